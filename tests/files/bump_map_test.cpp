/*
 * Tests the byte-per-texel bump map, the fur planes and the in-place scrolling of a 512 by 512
 * texture. Expected noise is rebuilt with the same random_in_range generator, whose 16-bit seed is
 * passed by reference and carried from call to call, so the tests check the seed left behind as
 * well as the bytes. Scrolling is checked on a texture in which each texel holds its own
 * coordinates.
 */
#include "files/bump_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/buffers.h"
#include "render/lights.h"

namespace quelmar {
namespace {

constexpr int N = 512;
constexpr size_t TEXELS = size_t(N) * N;

// Works on its own copy of the seed. The range 0 to 1 can stand in for the ranges used by the
// builders because the tests count on one call moving the seed one step, whatever the range.
uint16_t seed_after(uint16_t seed, size_t steps) {
    for (size_t i = 0; i < steps; ++i) (void)random_in_range(seed, 0, 1);
    return seed;
}

TEST(BumpMap, FromTheTextureIsTheTruncatedMeanOfItsChannels) {
    struct Case {
        // The top byte stays out of the mean: 0xFF020100 gives (2 + 1 + 0) / 3 = 1, and 0x00FEFFFF
        // gives 764 / 3 = 254 after truncation.
        uint32_t texel;
        uint8_t expected;
    };
    // A uniform image stays uniform under the smoothing.
    for (const Case c : {Case{0x00FF0000, 85}, Case{0xFF020100, 1}, Case{0x00010100, 0},
                         Case{0xFFFFFFFF, 255}, Case{0x00FEFFFF, 254}}) {
        std::vector<uint32_t> texture(TEXELS, c.texel);
        std::vector<uint8_t> bumps(TEXELS, 7);
        uint16_t seed = 0x1234;
        build_bump_map(BumpSource::Texture, texture.data(), seed, bumps.data());
        // Building from the texture must not draw from the generator.
        EXPECT_EQ(seed, 0x1234);
        EXPECT_TRUE(
            std::all_of(bumps.begin(), bumps.end(), [&](uint8_t b) { return b == c.expected; }))
            << std::hex << c.texel;
    }
}

TEST(BumpMap, SmoothingRunsInPlaceAndWrapsOverTheWholeImage) {
    struct Case {
        const char* name;
        size_t peak;
        std::map<size_t, uint8_t> expected;  // some bytes after one pass
    };
    // A byte becomes the sum of its four neighbours divided by 4, without its own value. Around
    // the peak at 1000, byte 999 sees 255 and gets 63; byte 1000 then finds the new 63 both at its
    // left and above, 126 / 4 = 31; byte 1001 gets (31 + 15) / 4 = 11.
    const Case cases[] = {
        // Left and upper neighbours already carry this pass's values.
        {"inside",
         1000,
         {{488, 63}, {489, 15}, {999, 63}, {1000, 31}, {1001, 11}, {1511, 15}, {1512, 11}}},
        // The last byte is the left neighbour of the first and the upper
        // neighbour of the first row's last byte; the last row's lower
        // neighbours are the first row.
        {"last byte", TEXELS - 1, {{0, 63}, {511, 63}, {TEXELS - 513, 63}, {TEXELS - 512, 31}}},
    };
    // With the peak in the last byte, byte TEXELS - 512 sees 63 in its left neighbour and the new
    // 63 of byte 0 below it, again 126 / 4 = 31.
    for (const Case& c : cases) {
        std::vector<uint8_t> b(TEXELS, 0);
        b[c.peak] = 255;
        smooth_bump_map(b.data(), 1);
        for (auto [i, v] : c.expected) EXPECT_EQ(b[i], v) << c.name << " byte " << i;
    }
}

TEST(BumpMap, FromNoiseGoesOnWithTheGeneratorThenSmoothsFourTimes) {
    uint16_t seed = 0xBEEF;
    std::vector<uint8_t> expected(TEXELS);
    uint16_t s = seed;
    // One draw per byte in memory order; another order would give other bytes for the same seed.
    for (uint8_t& e : expected) e = uint8_t(random_in_range(s, 0, 255));
    smooth_bump_map(expected.data(), 4);

    std::vector<uint8_t> bumps(TEXELS, 7);
    build_bump_map(BumpSource::Noise, nullptr, seed, bumps.data());
    EXPECT_EQ(seed, seed_after(0xBEEF, TEXELS));
    EXPECT_EQ(bumps, expected);

    // The next build continues the sequence.
    std::vector<uint8_t> again(TEXELS);
    build_bump_map(BumpSource::Noise, nullptr, seed, again.data());
    EXPECT_NE(again, bumps);
}

TEST(FurLayers, EveryPlaneRestartsTheSameSequence) {
    std::vector<uint8_t> fur(FUR_LAYERS_BYTES, 0xEE);
    uint16_t seed = 0x1111;
    make_fur_layers(seed, fur.data());
    // The incoming 0x1111 has no influence. The seed ends one plane's worth of steps after
    // FUR_SEED, not nine, since the planes restart it.
    EXPECT_EQ(seed, seed_after(FUR_SEED, TEXELS));
    auto plane = [&](int p) { return fur.begin() + ptrdiff_t(p) * ptrdiff_t(TEXELS); };
    auto max_of = [&](int p) { return *std::max_element(plane(p), plane(p + 1)); };

    EXPECT_EQ(max_of(4), 0);
    EXPECT_EQ(max_of(5), 0);
    EXPECT_EQ(max_of(6), 1);
    EXPECT_EQ(max_of(7), 2);
    EXPECT_EQ(max_of(8), 3);
    // First step from 0x83A4 gives the seed 0x82BD.
    EXPECT_EQ(plane(8)[0], 2);
    EXPECT_EQ(plane(7)[0], 1);
    EXPECT_EQ(plane(6)[0], 1);
    for (size_t i = 0; i < TEXELS; ++i) {
        // Holds because both planes scale the same draws, one up to 3 and the other up to 1.
        ASSERT_EQ(plane(6)[ptrdiff_t(i)], plane(8)[ptrdiff_t(i)] >> 1) << i;
    }
    for (int p = 0; p < 4; ++p) {
        const auto [lo, hi] = std::minmax_element(plane(p), plane(p + 1));
        EXPECT_EQ(*lo, 0) << p;
        EXPECT_EQ(*hi, 255) << p;
    }
    // The slack behind the nine planes is not touched.
    EXPECT_TRUE(std::all_of(plane(9), fur.end(), [](uint8_t b) { return b == 0xEE; }));
}

// x and y stay below 512, so the two halves don't overlap and a value tells where its texel came
// from.
uint32_t original(int x, int y) {
    return uint32_t(y) << 16 | uint32_t(x);
}

std::vector<uint32_t> numbered_texture() {
    std::vector<uint32_t> t(TEXELS);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) t[size_t(y) * N + size_t(x)] = original(x, y);
    return t;
}

TEST(ScrollTexture, RightDragOfTenPixelsMovesThePictureRight) {
    // The window passes d = last point - new point.
    std::vector<uint32_t> t = numbered_texture();
    scroll_texture(t.data(), -10, 0);
    for (int y : {0, 200, 511}) {
        for (int x = 0; x < 10; ++x) EXPECT_EQ(t[size_t(y) * N + size_t(x)], original(x, y));
        for (int x = 10; x < N; ++x)
            ASSERT_EQ(t[size_t(y) * N + size_t(x)], original(x - 10, y)) << x << ", " << y;
    }
}

TEST(ScrollTexture, MovesRowsThenColumnsAndKeepsWhatIsUncovered) {
    struct Case {
        int dx, dy;
    };
    const Case cases[] = {{10, 0},   {0, 5},   {0, -5},   {3, -7},     {-4, 9},        {511, 0},
                          {0, -511}, {512, 0}, {-512, 3}, {600, -600}, {-32768, 32767}};
    // Texel (x, y) := texel (x + dx, y + dy) where that lies inside the image.
    auto source = [](int v, int d) { return v + d >= 0 && v + d < N ? v + d : v; };
    // The axes are independent. With d = (3, -7), texel (0, 0) takes column 3 but keeps row 0,
    // because 0 - 7 lies outside. From 512 on, in either direction, an axis has no source inside
    // the image and stays as it was.
    for (const Case& c : cases) {
        std::vector<uint32_t> t = numbered_texture();
        scroll_texture(t.data(), c.dx, c.dy);
        for (int y = 0; y < N; ++y) {
            for (int x = 0; x < N; ++x) {
                const uint32_t expected = original(source(x, c.dx), source(y, c.dy));
                ASSERT_EQ(t[size_t(y) * N + size_t(x)], expected)
                    << "d = (" << c.dx << ", " << c.dy << ") at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
