/*
 * Checks the sorts of single 32-bit keys, of two-word records and of face corners, all under the
 * rule that keys ascend as signed numbers. One table of key patterns drives two parameterized
 * suites, while larger random inputs compare the worker path with the calling thread alone.
 * Expected results come from std::sort where only the keys matter, and from
 * reference::reference_sort where the order of equal keys matters too. Most record tests store the
 * input index as payload, so a lost, doubled or swapped record shows even among equal keys.
 */
#include "mesh/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/reference_chain.h"

namespace quelmar {
namespace {

// Both bounds are inclusive and lo must not exceed hi. The generator starts from the given seed on
// each call, so repeated calls with the same arguments return the same keys.
std::vector<uint32_t> random_keys(uint32_t n, uint32_t seed, uint32_t lo, uint32_t hi) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<uint32_t> dist(lo, hi);
    std::vector<uint32_t> keys(n);
    for (uint32_t& k : keys) k = dist(gen);
    return keys;
}

// Rising ramps hold 0 to n - 1, falling ones n down to 1: ramp(100, true) starts at 100 and ends
// at 1.
std::vector<uint32_t> ramp(uint32_t n, bool down) {
    std::vector<uint32_t> keys(n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = down ? n - i : i;
    return keys;
}

// The name becomes part of the gtest test name, so it must be unique in the table and made of
// letters and digits only.
struct KeyCase {
    std::string name;
    std::vector<uint32_t> keys;
};

std::vector<KeyCase> key_cases() {
    std::vector<KeyCase> cases = {
        {"Empty", {}},
        {"One", {7}},
        {"Two", {9, 3}},
        {"ShortRangeOnly", {5, 4, 3, 2, 1, 0}},
        {"Equal5001", std::vector<uint32_t>(5001, 42)},
        {"Sorted5001", ramp(5001, false)},
        {"Reversed5001", ramp(5001, true)},
        {"Sorted101", ramp(101, false)},
        {"Reversed100", ramp(100, true)},
        {"Random4999", random_keys(4999, 1, 0, 1000)},
        {"Random20000", random_keys(20000, 2, 0, 0x7FFFFFFF)},
        {"FewDistinct30000", random_keys(30000, 3, 0, 3)},
        {"SignBitAll", random_keys(7001, 4, 0x80000000u, 0xFFFFFFFFu)},
        {"SignBitMixed", random_keys(9000, 5, 0, 0xFFFFFFFFu)},
        {"AllOnes6000", std::vector<uint32_t>(6000, 0xFFFFFFFFu)},
        {"ExtremesOnly",
         {0x7FFFFFFF, 0x80000000u, 0x7FFFFFFF, 0x80000000u, 0, 0xFFFFFFFFu, 1, 0x7FFFFFFE}},
    };
    // Organ pipe: rises then falls.
    std::vector<uint32_t> pipe(12000);
    // The two indices close in from both ends: i = 0 fills entries 0 and 11999, i = 5999 fills
    // 5999 and 6000. Every value thus occurs exactly twice.
    for (uint32_t i = 0; i < 6000; ++i) pipe[i] = pipe[11999 - i] = i;
    cases.push_back({"OrganPipe12000", pipe});
    // The first entry is the largest and must travel through the whole array.
    std::vector<uint32_t> head = ramp(7000, false);
    // The rest of the ramp ends at 6999, so this is the only entry out of place.
    head[0] = 100000;
    cases.push_back({"LargestFirst7000", head});
    return cases;
}

// The order the sorts promise: signed 32-bit keys, ascending.
std::vector<uint32_t> signed_sorted(std::vector<uint32_t> keys) {
    // Keys with the top bit set are negative here and come first: 0x80000000 sorts before
    // 0xFFFFFFFF (-1), which sorts before 0. Equal keys are indistinguishable, so the unstable
    // std::sort still gives a single possible result.
    std::sort(keys.begin(), keys.end(),
              [](uint32_t a, uint32_t b) { return int32_t(a) < int32_t(b); });
    return keys;
}

class SortU32Test : public testing::TestWithParam<KeyCase> {};

TEST_P(SortU32Test, SortsAscendingAsSignedAndReleasesScratch) {
    std::vector<uint32_t> keys = GetParam().keys;
    Buffer<uint32_t> scratch;
    // For the Empty case this asks for zero entries, which must count as success as well.
    ASSERT_TRUE(scratch.allocate_count(keys.size()));
    sort_u32(keys.data(), uint32_t(keys.size()), scratch);
    EXPECT_EQ(keys, signed_sorted(GetParam().keys));
    // sort_u32 hands the buffer back empty, unlike sort_pairs, so a caller that sorts keys twice
    // has to allocate again in between.
    EXPECT_FALSE(scratch);
}

TEST_P(SortU32Test, ScratchTooSmallStillSorts) {
    std::vector<uint32_t> keys = GetParam().keys;
    Buffer<uint32_t> scratch;
    // Four entries are enough for the Empty, One and Two cases only; the longer ones must come out
    // sorted in spite of the short buffer.
    ASSERT_TRUE(scratch.allocate_count(4));
    sort_u32(keys.data(), uint32_t(keys.size()), scratch);
    EXPECT_EQ(keys, signed_sorted(GetParam().keys));
}

INSTANTIATE_TEST_SUITE_P(Keys, SortU32Test, testing::ValuesIn(key_cases()),
                         [](const testing::TestParamInfo<KeyCase>& c) { return c.param.name; });

class SortPairsTest : public testing::TestWithParam<KeyCase> {};

TEST_P(SortPairsTest, OrdersByFirstWordAndKeepsEveryRecord) {
    const std::vector<uint32_t>& keys = GetParam().keys;
    std::vector<VertexFacePair> pairs(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], uint32_t(i)};
    Buffer<VertexFacePair> scratch;
    ASSERT_TRUE(scratch.allocate_count(pairs.size()));
    sort_pairs(pairs.data(), uint32_t(pairs.size()), scratch);
    EXPECT_TRUE(scratch);  // the caller releases it

    for (size_t i = 1; i < pairs.size(); ++i) {
        ASSERT_LE(int32_t(pairs[i - 1].vertex), int32_t(pairs[i].vertex)) << "at " << i;
    }
    // Every record is still there with its own payload.
    std::vector<bool> seen(keys.size(), false);
    for (const VertexFacePair& p : pairs) {
        // This has to stop the test before the payload is used as an index into seen. With as many
        // records as keys, payloads in range and none met twice, every input record must be
        // present.
        ASSERT_LT(p.face, keys.size());
        EXPECT_FALSE(seen[p.face]);
        seen[p.face] = true;
        EXPECT_EQ(p.vertex, keys[p.face]);
    }
}

TEST_P(SortPairsTest, EdgesSortByLowIndex) {
    const std::vector<uint32_t>& keys = GetParam().keys;
    std::vector<Edge> edges(keys.size());
    // The second word is the complement of the first, so an edge whose halves were separated is
    // noticed without an index. Equal keys make identical edges, hence their order is not tested
    // here.
    for (size_t i = 0; i < keys.size(); ++i) edges[i] = {keys[i], ~keys[i]};
    Buffer<Edge> scratch;
    ASSERT_TRUE(scratch.allocate_count(edges.size()));
    sort_pairs(edges.data(), uint32_t(edges.size()), scratch);
    std::vector<uint32_t> lows;
    for (const Edge& e : edges) {
        EXPECT_EQ(e.hi, ~e.lo);
        lows.push_back(e.lo);
    }
    EXPECT_EQ(lows, signed_sorted(keys));
}

INSTANTIATE_TEST_SUITE_P(Keys, SortPairsTest, testing::ValuesIn(key_cases()),
                         [](const testing::TestParamInfo<KeyCase>& c) { return c.param.name; });

TEST(SortDeterminismTest, SameInputGivesSameRecordOrder) {
    // Only 51 values for 40000 keys leave about 780 records per key, so nearly the whole order
    // depends on how ties fall.
    const std::vector<uint32_t> keys = random_keys(40000, 9, 0, 50);
    std::vector<VertexFacePair> a(keys.size()), b(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) a[i] = b[i] = {keys[i], uint32_t(i)};
    Buffer<VertexFacePair> scratch;
    ASSERT_TRUE(scratch.allocate_count(a.size()));
    sort_pairs(a.data(), uint32_t(a.size()), scratch);
    // The scratch still holds what the first sort left in it, and that must not influence the
    // result.
    sort_pairs(b.data(), uint32_t(b.size()), scratch);
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].vertex, b[i].vertex);
        ASSERT_EQ(a[i].face, b[i].face);
    }
}

TEST(SortWorkersTest, SharedWorkGivesTheSameRecordOrder) {
    // The range doubles as the seed. It goes from four distinct keys, through about 300 records
    // per key, to keys that seldom repeat.
    for (uint32_t range : {3u, 1000u, 0xFFFFFFFFu}) {
        const std::vector<uint32_t> keys = random_keys(300000, range, 0, range);
        std::vector<VertexFacePair> a(keys.size()), b(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) a[i] = b[i] = {keys[i], uint32_t(i)};
        Buffer<VertexFacePair> scratch;
        ASSERT_TRUE(scratch.allocate_count(a.size()));
        sort_pairs(a.data(), uint32_t(a.size()), scratch, SortThreads::Workers);
        sort_pairs(b.data(), uint32_t(b.size()), scratch, SortThreads::CallingThreadOnly);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].vertex, b[i].vertex) << i;
            ASSERT_EQ(a[i].face, b[i].face) << i;
        }
        for (size_t i = 1; i < a.size(); ++i)
            ASSERT_LE(int32_t(a[i - 1].vertex), int32_t(a[i].vertex));
    }
}

TEST(SortWorkersTest, LargeKeySortsMatchOnBothPaths) {
    std::vector<uint32_t> a = random_keys(200000, 11, 0, 0xFFFFFFFFu);
    std::vector<uint32_t> b = a;
    Buffer<uint32_t> scratch;
    ASSERT_TRUE(scratch.allocate_count(a.size()));
    sort_u32(a.data(), uint32_t(a.size()), scratch, SortThreads::Workers);
    // The first sort released the scratch, so without this the second would start with none.
    ASSERT_TRUE(scratch.allocate_count(b.size()));
    sort_u32(b.data(), uint32_t(b.size()), scratch, SortThreads::CallingThreadOnly);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, signed_sorted(a));
}

// The order of equal keys is the plain sort's, entry for entry: the vertex
// normals add up their faces in that order. Every key table, as pairs and as
// edges, on both paths, against the sort as it was first built.
TEST(SortOrderTest, EqualKeysComeOutInThePlainSortsOrder) {
    std::vector<KeyCase> cases = key_cases();
    cases.push_back({"Random300000", random_keys(300000, 21, 0, 40000)});
    cases.push_back({"FewDistinct250000", random_keys(250000, 22, 0, 6)});
    cases.push_back({"Wide200000", random_keys(200000, 23, 0, 0xFFFFFFFFu)});
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t n = uint32_t(c.keys.size());
        std::vector<VertexFacePair> expected(n);
        for (uint32_t i = 0; i < n; ++i) expected[i] = {c.keys[i], i};
        std::vector<Edge> expected_edges(n);
        // The input position goes into the second word, which makes ties visible for edges too; hi
        // is a plain payload here and may be smaller than lo.
        for (uint32_t i = 0; i < n; ++i) expected_edges[i] = {c.keys[i], i};
        reference::reference_sort(expected.data(), n);
        reference::reference_sort(expected_edges.data(), n);
        for (SortThreads threads : {SortThreads::Workers, SortThreads::CallingThreadOnly}) {
            std::vector<VertexFacePair> pairs(n);
            for (uint32_t i = 0; i < n; ++i) pairs[i] = {c.keys[i], i};
            std::vector<Edge> edges(n);
            for (uint32_t i = 0; i < n; ++i) edges[i] = {c.keys[i], i};
            // Neither scratch buffer is allocated, so the reference order must also come out when
            // the sorts are given empty ones.
            Buffer<VertexFacePair> scratch;
            Buffer<Edge> edge_scratch;
            sort_pairs(pairs.data(), n, scratch, threads);
            sort_pairs(edges.data(), n, edge_scratch, threads);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(pairs[i].vertex, expected[i].vertex) << i;
                ASSERT_EQ(pairs[i].face, expected[i].face) << i;
                ASSERT_EQ(edges[i], expected_edges[i]) << i;
            }
        }
    }
}

// The corners of faces sorted straight from the faces: the pairs written
// out face by face and sorted, record for record.
TEST(SortOrderTest, FaceCornersSortLikeTheirWrittenPairs) {
    std::mt19937 rng(77);
    for (uint32_t f : {0u, 1u, 2u, 33u, 34u, 35u, 1000u, 45000u, 200001u}) {
        SCOPED_TRACE(std::to_string(f) + " faces");
        // Roughly half as many vertices as faces gives about six corners per vertex: 1000 faces
        // draw from 0 to 502. A face may name a vertex twice, and with no faces the range is still
        // valid, 0 to 2.
        std::uniform_int_distribution<uint32_t> pick(0, f / 2 + 2);
        std::vector<Face> faces(f);
        for (Face& face : faces) face = {pick(rng), pick(rng), pick(rng)};
        std::vector<VertexFacePair> expected(3 * size_t(f));
        for (uint32_t i = 0; i < f; ++i) {
            // Corner order a, b, c within ascending faces is the input order that the reference
            // sort starts from, and the order of equal vertices depends on it. Face 2 fills
            // entries 6 to 8.
            expected[3 * i] = {faces[i].a, i};
            expected[3 * i + 1] = {faces[i].b, i};
            expected[3 * i + 2] = {faces[i].c, i};
        }
        reference::reference_sort(expected.data(), 3 * f);
        for (SortThreads threads : {SortThreads::Workers, SortThreads::CallingThreadOnly}) {
            // One entry more than the corners need, so data() points at a real element even for
            // zero faces; the comparison below leaves that entry out.
            std::vector<VertexFacePair> pairs(3 * size_t(f) + 1);
            sort_face_corners(faces.data(), f, pairs.data(), threads);
            for (uint32_t i = 0; i < 3 * f; ++i) {
                ASSERT_EQ(pairs[i].vertex, expected[i].vertex) << i;
                ASSERT_EQ(pairs[i].face, expected[i].face) << i;
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
