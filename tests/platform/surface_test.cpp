/*
 * Checks ClientSurface's blit, stretch2x2 and resize by comparing the pixels with a simple model.
 * The drawing tests fill a surface with a marker value, draw once at a position that may lie
 * partly or wholly outside, and then work out for each surface pixel whether it should show a
 * source pixel or still hold the marker. A wrong copy and a stray write therefore both fail.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace quelmar {
namespace {

constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

ClientSurface make_surface(int w, int h) {
    ClientSurface s;
    s.resize(w, h);
    // resize clears new pixels to 0, so the marker has to be filled in afterwards.
    std::fill(s.pixels.begin(), s.pixels.end(), UNTOUCHED);
    return s;
}

uint32_t source_value(int sx, int sy) {
    // The row goes into the high half and the column into the low half, both counted from 1: (2,
    // 1) gives 0x00020003. Each source pixel is thus distinct, and a shifted or transposed copy
    // shows.
    return 0x00010000u * (sy + 1) + (sx + 1);
}

struct BlitCase {
    const char* name;
    int dx, dy, w, h;
};

class BlitClipping : public ::testing::TestWithParam<BlitCase> {};

// Every surface pixel inside the block shows the block's pixel, every other
// pixel keeps its value; the source buffer holds exactly the block so that
// any read past it is caught by the address sanitizer.
TEST_P(BlitClipping, CopiesOnlyTheVisiblePart) {
    const BlitCase& c = GetParam();
    constexpr int W = 9, H = 7;
    // Rows lie three pixels further apart than the block is wide, so mixing up stride and width
    // gives wrong pixels.
    const int stride = c.w + 3;
    // The last row has no padding: a block of 4 by 3 with stride 7 takes 7 * 2 + 4 = 18 values.
    std::vector<uint32_t> src(static_cast<size_t>(stride) * (c.h - 1) + c.w);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) src[static_cast<size_t>(y) * stride + x] = source_value(x, y);
    }
    ClientSurface s = make_surface(W, H);
    s.blit(c.dx, c.dy, c.w, c.h, src.data(), stride);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool inside = x >= c.dx && x - c.dx < c.w && y >= c.dy && y - c.dy < c.h;
            // With dx = -3 and w = 5, surface columns 0 and 1 show source columns 3 and 4.
            uint32_t want = inside ? source_value(x - c.dx, y - c.dy) : UNTOUCHED;
            ASSERT_EQ(s.pixels[y * W + x], want) << "at " << x << "," << y;
        }
    }
}

// "left_of" ends just before column 0 and "below" starts at row 7, the first one past the surface:
// they touch the edge without overlapping. The names become test names, so they must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Platform, BlitClipping,
    ::testing::Values(BlitCase{"inside", 2, 1, 4, 3}, BlitCase{"whole", 0, 0, 9, 7},
                      BlitCase{"negative_x", -3, 2, 5, 2}, BlitCase{"negative_y", 1, -4, 3, 6},
                      BlitCase{"negative_both", -2, -2, 4, 4}, BlitCase{"oversize", -5, -6, 30, 25},
                      BlitCase{"right_edge", 7, 0, 5, 7}, BlitCase{"bottom_edge", 0, 5, 9, 4},
                      BlitCase{"left_of", -4, 0, 4, 7}, BlitCase{"below", 0, 7, 9, 2},
                      BlitCase{"one_pixel", 8, 6, 1, 1}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ClientSurface, BlitIgnoresOffsetsThatWouldOverflow) {
    ClientSurface s = make_surface(4, 4);
    std::vector<uint32_t> src(16, 1);
    // INT_MAX - 1 + 4 does not fit into an int, so clipping cannot simply add the width to the
    // offset.
    s.blit(INT_MAX - 1, INT_MAX - 1, 4, 4, src.data(), 4);
    // INT_MIN has no positive counterpart in int, so negating the offset to find the skipped
    // columns would overflow.
    s.blit(INT_MIN, INT_MIN, 4, 4, src.data(), 4);
    // Empty or negative sizes and a null source must also leave the surface as it was.
    s.blit(0, 0, 0, 4, src.data(), 4);
    s.blit(0, 0, 4, -1, src.data(), 4);
    s.blit(0, 0, 4, 4, nullptr, 4);
    for (uint32_t p : s.pixels) EXPECT_EQ(p, UNTOUCHED);
}

struct StretchCase {
    const char* name;
    int dx, dy, w, h;
};

class StretchClipping : public ::testing::TestWithParam<StretchCase> {};

// Pixel (rx, ry) of the rectangle shows source pixel (ry * 2 / h, rx * 2 / w):
// with even sizes each covers one quarter, with odd ones the first row and
// column take the middle.
TEST_P(StretchClipping, FillsQuartersInsideTheSurface) {
    const StretchCase& c = GetParam();
    constexpr int W = 10, H = 8;
    const uint32_t src[4] = {0x11, 0x22, 0x33, 0x44};
    ClientSurface s = make_surface(W, H);
    s.stretch2x2(c.dx, c.dy, c.w, c.h, src);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int rx = x - c.dx, ry = y - c.dy;
            bool inside = rx >= 0 && rx < c.w && ry >= 0 && ry < c.h;
            uint32_t want = UNTOUCHED;
            // Evaluated from left to right: the first division gives row 0 or 1, and * 2 turns it
            // into an index. In a 5 by 3 rectangle, (2, 1) gives 2 / 3 = 0 and 4 / 5 = 0, so
            // src[0]; (3, 2) gives 1 and 1, so src[3].
            if (inside) want = src[ry * 2 / c.h * 2 + rx * 2 / c.w];
            ASSERT_EQ(s.pixels[y * W + x], want) << "at " << x << "," << y;
        }
    }
}

// The split follows the whole rectangle, not its visible part: in "odd_clipped" surface column 0
// is rx = 3, still in the left half (6 / 7 = 0), and column 1 is already in the right half (8 / 7
// = 1).
INSTANTIATE_TEST_SUITE_P(Platform, StretchClipping,
                         ::testing::Values(StretchCase{"whole", 0, 0, 10, 8},
                                           StretchCase{"inside", 2, 2, 4, 4},
                                           StretchCase{"negative", -6, -4, 10, 8},
                                           StretchCase{"oversize", -20, -10, 40, 30},
                                           StretchCase{"past_corner", 6, 6, 8, 8},
                                           StretchCase{"outside", 10, 0, 4, 4},
                                           StretchCase{"odd", 1, 2, 5, 3},
                                           StretchCase{"odd_clipped", -3, -2, 7, 5},
                                           StretchCase{"odd_past_corner", 7, 5, 9, 7},
                                           StretchCase{"one_by_one", 4, 4, 1, 1},
                                           StretchCase{"one_column", 3, -1, 1, 9}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ClientSurface, StretchOfOddSizeStaysInItsRectangle) {
    const uint32_t src[4] = {1, 2, 3, 4};
    ClientSurface s = make_surface(7, 7);
    s.stretch2x2(1, 2, 5, 3, src);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            // Columns 1 to 5 and rows 2 to 4. Inside, only the range of values is checked,
            // independently of the quarter formula.
            bool inside = x >= 1 && x < 6 && y >= 2 && y < 5;
            uint32_t p = s.pixels[y * 7 + x];
            if (inside) {
                EXPECT_GE(p, 1u);
                EXPECT_LE(p, 4u);
            } else {
                EXPECT_EQ(p, UNTOUCHED);
            }
        }
    }
    // The corners of the rectangle come from the corners of the image.
    EXPECT_EQ(s.pixels[2 * 7 + 1], 1u);
    EXPECT_EQ(s.pixels[2 * 7 + 5], 2u);
    EXPECT_EQ(s.pixels[4 * 7 + 1], 3u);
    EXPECT_EQ(s.pixels[4 * 7 + 5], 4u);
}

TEST(ClientSurface, ResizeKeepsTheOverlapAndClearsTheRest) {
    ClientSurface s;
    s.resize(3, 2);
    for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = static_cast<uint32_t>(i + 1);
    s.resize(4, 3);
    ASSERT_EQ(s.pixels.size(), 12u);
    // Growing the width from 3 to 4 moves the second row: its first pixel, 4, goes from index 3 to
    // index 4. Keeping the buffer in place would skew the image.
    const std::vector<uint32_t> grown = {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(s.pixels, grown);
    s.resize(2, 1);
    EXPECT_EQ(s.pixels, (std::vector<uint32_t>{1, 2}));
    // A negative width counts as 0, which leaves no pixels whatever the height.
    s.resize(-5, 3);
    EXPECT_EQ(s.width, 0);
    EXPECT_TRUE(s.pixels.empty());
}

}  // namespace
}  // namespace quelmar
