#include "render/fragment_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mesh/report.h"
#include "raster/depth.h"

namespace quelmar {
namespace {

TEST(FragmentStore, SlicesAreIndicesInPixelOrder) {
    const std::vector<uint8_t> counts = {0, 3, 0, 0, 1, 255, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    std::vector<uint32_t> offsets(counts.size(), 0xDEADBEEFu);
    FragmentStore store;
    RecordingReport report;
    ASSERT_TRUE(
        prepare_fragment_store(store, counts.data(), offsets.data(), counts.size(), report));
    EXPECT_TRUE(report.said.empty());
    const std::vector<uint32_t> want = {0, 0, 0, 0, 3, 4, 259, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 261};
    EXPECT_EQ(offsets, want);
    ASSERT_GE(store.depths.capacity(), 265u);
    for (size_t i = 0; i < 265; ++i) ASSERT_EQ(store.depths[i], FAR_FLOAT_DEPTH) << i;
}

// Random counts, many of them 0, over lengths that end inside and after a
// group of four: every slice starts at the sum of the counts before it.
TEST(FragmentStore, SlicesStartAtTheSumOfTheCountsBefore) {
    std::mt19937 rng(28);
    for (size_t pixels : {size_t(1), size_t(7), size_t(1001), size_t(4096)}) {
        std::vector<uint8_t> counts(pixels);
        for (uint8_t& c : counts) c = rng() % 3 == 0 ? 0 : uint8_t(rng());
        std::vector<uint32_t> offsets(pixels, 0xDEADBEEFu);
        FragmentStore store;
        RecordingReport report;
        if (total_fragment_count(counts.data(), pixels) == 0) counts[0] = 1;
        ASSERT_TRUE(prepare_fragment_store(store, counts.data(), offsets.data(), pixels, report));
        uint32_t before = 0;
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(offsets[i], counts[i] != 0 ? before : 0u) << pixels << " pixels, at " << i;
            before += counts[i];
        }
    }
}

// The total is summed in 64 bits: 17 million pixels of 255 fragments are
// more than a 32-bit count holds.
TEST(FragmentStore, TotalsAreSixtyFourBit) {
    const size_t pixels = 17'000'003;
    std::vector<uint8_t> counts(pixels, 255);
    EXPECT_EQ(total_fragment_count(counts.data(), pixels), uint64_t(pixels) * 255u);
    counts[pixels - 1] = 1;
    EXPECT_EQ(total_fragment_count(counts.data(), pixels), uint64_t(pixels - 1) * 255u + 1u);
}

// A frame without fragments or with more than the cap is refused, and a run
// of refused frames says "Memory fail." once; a frame that succeeds ends the
// run, and the store is kept and grown only when a frame needs more.
TEST(FragmentStore, RefusedFramesReportOncePerRun) {
    FragmentStore store;
    RecordingReport report;
    std::vector<uint8_t> empty(64, 0), some(64, 2), more(64, 9);
    std::vector<uint32_t> offsets(64);
    const size_t over_cap_pixels = size_t(FRAGMENT_STORE_CAP / 255 + 1);
    std::vector<uint8_t> huge(over_cap_pixels, 255);
    std::vector<uint32_t> huge_offsets(over_cap_pixels, 7);

    EXPECT_FALSE(prepare_fragment_store(store, empty.data(), offsets.data(), 64, report));
    EXPECT_FALSE(prepare_fragment_store(store, empty.data(), offsets.data(), 64, report));
    EXPECT_FALSE(
        prepare_fragment_store(store, huge.data(), huge_offsets.data(), huge.size(), report));
    EXPECT_EQ(report.said, std::vector<std::string>{"memory fail"});
    EXPECT_EQ(huge_offsets[5], 7u);  // nothing written for a refused frame

    ASSERT_TRUE(prepare_fragment_store(store, some.data(), offsets.data(), 64, report));
    const float* kept = store.depths.data();
    ASSERT_TRUE(prepare_fragment_store(store, some.data(), offsets.data(), 64, report));
    EXPECT_EQ(store.depths.data(), kept);
    ASSERT_TRUE(prepare_fragment_store(store, more.data(), offsets.data(), 64, report));
    EXPECT_GE(store.depths.capacity(), 64u * 9u);
    EXPECT_EQ(offsets[63], 63u * 9u);

    EXPECT_FALSE(prepare_fragment_store(store, empty.data(), offsets.data(), 64, report));
    EXPECT_EQ(report.said, (std::vector<std::string>{"memory fail", "memory fail"}));
}

}  // namespace
}  // namespace quelmar
