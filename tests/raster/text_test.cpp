#include "raster/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/font.h"

namespace quelmar {
namespace {

constexpr uint32_t WHITE = 0x00FFFFFF;
constexpr uint32_t GREEN = 0x0000FF00;
constexpr uint32_t BACKGROUND = 0x00123456;

bool glyph_ink(unsigned char c, int row, int column) {
    return !(glyph_scanline(c, row) & (1u << column));
}

struct Image {
    Image(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

TEST(DrawText, InkBecomesWhiteInsideTheGlyphCellsOnly) {
    Image image(30, 24, BACKGROUND);
    draw_text("AB", 3, 2, image.pixels.data(), image.width);

    int white_a = 0, white_b = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            bool expect_ink = false;
            if (x >= 3 && x <= 18 && y >= 2 && y <= 17) {
                const unsigned char c = x < 11 ? 'A' : 'B';
                expect_ink = glyph_ink(c, y - 2, (x - 3) % 8);
            }
            ASSERT_EQ(image.at(x, y), expect_ink ? WHITE : BACKGROUND) << x << "," << y;
            if (expect_ink) ++(x < 11 ? white_a : white_b);
        }
    }
    EXPECT_GT(white_a, 0);
    EXPECT_GT(white_b, 0);
}

TEST(DrawText, DrawsOverExistingPixels) {
    // Every pixel differs, so a glyph that cleared its 1 bits would show.
    Image image(20, 20, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint32_t(i) + 1;
    const std::vector<uint32_t> before = image.pixels;
    draw_text("W", 5, 1, image.pixels.data(), image.width);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool in_cell = x >= 5 && x < 13 && y >= 1 && y < 17;
            const bool ink = in_cell && glyph_ink('W', y - 1, x - 5);
            EXPECT_EQ(image.at(x, y), ink ? WHITE : before[size_t(y) * image.width + x])
                << x << "," << y;
        }
    }
}

TEST(DrawText, EmptyStringAndSpacesDrawNothing) {
    Image image(40, 20, BACKGROUND);
    draw_text("", 2, 2, image.pixels.data(), image.width);
    draw_text("   ", 2, 2, image.pixels.data(), image.width);
    for (uint32_t p : image.pixels) ASSERT_EQ(p, BACKGROUND);
}

struct RectangleCase {
    const char* name;
    int x1, y1, x2, y2;
    // Expected outline: the closed frame when `closed`, else only the bottom
    // edge without its right end (the other three lines touch row 1).
    bool closed;
};

class DrawRectangle : public testing::TestWithParam<RectangleCase> {};

TEST_P(DrawRectangle, WritesExactlyTheOutline) {
    const RectangleCase& rc = GetParam();
    Image image(20, 15, 0);
    draw_rectangle(rc.x1, rc.y1, rc.x2, rc.y2, GREEN, image.pixels.data(), image.width, image.width,
                   image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            bool on = false;
            if (rc.closed) {
                const bool horizontal = (y == rc.y1 || y == rc.y2) && x >= rc.x1 && x <= rc.x2;
                const bool vertical = (x == rc.x1 || x == rc.x2) && y >= rc.y1 && y <= rc.y2;
                on = horizontal || vertical;
            } else {
                on = y == rc.y2 && x >= rc.x1 && x < rc.x2;
            }
            EXPECT_EQ(image.at(x, y), on ? GREEN : 0u) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outlines, DrawRectangle,
                         testing::Values(RectangleCase{"Frame", 4, 3, 12, 9, true},
                                         RectangleCase{"AtFarBounds", 2, 2, 19, 14, true},
                                         RectangleCase{"TopOnRowOne", 4, 1, 12, 9, false}),
                         [](const testing::TestParamInfo<RectangleCase>& c) {
                             return std::string(c.param.name);
                         });

}  // namespace
}  // namespace quelmar
