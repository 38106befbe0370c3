/*
 * Draws text and rectangle outlines into small in-memory images and compares the pixels with an
 * expectation worked out separately. The text tests take glyph shapes from the font tables through
 * glyph_ink and table_ink, so they check placement, colour and clipping to the cell rather than
 * the look of the font. expect_glyphs joins the two lookups for strings that mix ASCII with other
 * characters. A further test shortens strings to a number of cells, where a wide character counts
 * as two.
 */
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

// The console sheet stores ink as clear bits with bit 0 as the leftmost column, hence the
// negation. table_ink reads its table the opposite way: set bits, highest bit first.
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
                // Cells are 8 columns wide from x = 3, so A owns 3..10 and B owns 11..18. At x =
                // 11 the column is (11 - 3) % 8 = 0, the left edge of B.
                const unsigned char c = x < 11 ? 'A' : 'B';
                expect_ink = glyph_ink(c, y - 2, (x - 3) % 8);
            }
            ASSERT_EQ(image.at(x, y), expect_ink ? WHITE : BACKGROUND) << x << "," << y;
            if (expect_ink) ++(x < 11 ? white_a : white_b);
        }
    }
    // Without these counts a font with a blank A or B would pass on an image that is all
    // background.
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

// Ink of the character table's glyph at (row, column), for a glyph that
// the table has.
bool table_ink(char32_t cp, int row, int column) {
    const UnicodeGlyph g = unicode_glyph(cp);
    // A row takes g.cells bytes. In a two-cell glyph, row 2 and column 11 give byte 2 * 2 + 1 = 5
    // and mask 0x80 >> 3 = 0x10.
    return g.rows[row * g.cells + column / 8] & (0x80u >> (column % 8));
}

// Checks that the image holds, from x on rows y to y + 15, exactly the
// glyphs of the code points (ASCII from the console sheet) and then nothing.
void expect_glyphs(const Image& image, int x, int y, const std::u32string& code_points) {
    int at = x;
    // For a column of the image, owner holds the index of the glyph covering it, or -1, and start
    // holds that glyph's left column. Both are indexed without a check, so the whole string must
    // fit in the image width.
    std::vector<int> owner(size_t(image.width), -1);
    std::vector<int> start(size_t(image.width), 0);
    for (size_t i = 0; i < code_points.size(); ++i) {
        const int width = code_points[i] < 0x80 ? 8 : unicode_glyph(code_points[i]).cells * 8;
        // Zero cells means the table lacks the glyph. A failed assertion leaves only this helper;
        // the calling test goes on with its next statement.
        ASSERT_GT(width, 0) << "no glyph for " << uint32_t(code_points[i]);
        for (int k = 0; k < width; ++k) {
            owner[size_t(at + k)] = int(i);
            start[size_t(at + k)] = at;
        }
        at += width;
    }
    for (int yy = 0; yy < image.height; ++yy) {
        for (int xx = 0; xx < image.width; ++xx) {
            bool expect_ink = false;
            if (yy >= y && yy < y + 16 && owner[size_t(xx)] >= 0) {
                const char32_t cp = code_points[size_t(owner[size_t(xx)])];
                const int column = xx - start[size_t(xx)];
                expect_ink = cp < 0x80 ? glyph_ink(static_cast<unsigned char>(cp), yy - y, column)
                                       : table_ink(cp, yy - y, column);
            }
            ASSERT_EQ(image.at(xx, yy), expect_ink ? WHITE : BACKGROUND) << xx << "," << yy;
        }
    }
}

TEST(DrawText, WideGlyphTakesTwoCellsAndTheNextFollowsIt) {
    ASSERT_EQ(unicode_glyph(U'\u6A21').cells, 2);
    Image image(60, 20, BACKGROUND);
    // "A模B": A at 2, the wide glyph over 10..25, B at 26.
    draw_text("A\xE6\xA8\xA1" "B", 2, 1, image.pixels.data(), image.width);
    expect_glyphs(image, 2, 1, U"A\u6A21B");
    int right_half_ink = 0;
    for (int r = 0; r < 16; ++r)
        for (int k = 8; k < 16; ++k) right_half_ink += table_ink(U'\u6A21', r, k);
    EXPECT_GT(right_half_ink, 0) << "the glyph's right cell is blank";
    // Five bytes make 1 + 2 + 1 = 4 cells. The literal is split because B is a hex digit and would
    // otherwise be read as part of the \xA1 escape.
    EXPECT_EQ(text_cells("A\xE6\xA8\xA1" "B"), 4u);
}

TEST(DrawText, NonAsciiNamesAreReadAsUtf8) {
    Image image(120, 18, BACKGROUND);
    // "größe" with a stray byte between: each letter its own glyph, the bad
    // byte the replacement glyph, and no '?' anywhere.
    draw_text("gr\xC3\xB6\xC3\x9F" "e\xFF", 0, 1, image.pixels.data(), image.width);
    expect_glyphs(image, 0, 1, U"gr\u00F6\u00DFe\uFFFD");
    EXPECT_EQ(text_cells("gr\xC3\xB6\xC3\x9F" "e\xFF"), 6u);
}

TEST(FitTextTail, KeepsTheEndBehindTheEllipsisAndCharactersWhole) {
    struct Case {
        const char* text;
        size_t cells;
        const char* expected;
    };
    // The limit counts cells, not bytes. "object.3ds skipped" has 18 cells; a limit of 10 less 3
    // for the ellipsis leaves 7, exactly "skipped". In the fifth case 5 cells remain, ".3ds" takes
    // 4 and a wide glyph cannot use the last one, so the result is 7 cells long. With a limit of 3
    // the ellipsis would leave no room for text, so the start of the string is kept without it.
    const Case cases[] = {
        {"short", 10, "short"},
        {"object.3ds skipped", 10, "...skipped"},
        {"\xE6\xA8\xA1\xE5\x9E\x8B.3ds", 8, "\xE6\xA8\xA1\xE5\x9E\x8B.3ds"},
        // The wide glyph that would stick out by a cell goes whole.
        {"\xE6\xA8\xA1\xE5\x9E\x8B\xE5\x9E\x8B.3ds", 9, "...\xE5\x9E\x8B.3ds"},
        {"\xE6\xA8\xA1\xE5\x9E\x8B\xE5\x9E\x8B.3ds", 8, "....3ds"},
        {"gr\xC3\xB6\xC3\x9F" "e.3ds", 8, "...e.3ds"},
        {"abcdef", 3, "abc"},
        {"\xE6\xA8\xA1\xE5\x9E\x8B", 3, "\xE6\xA8\xA1"},
    };
    for (const Case& c : cases) {
        const std::string fitted = fit_text_tail(c.text, c.cells, "...");
        EXPECT_EQ(fitted, c.expected) << c.text << " in " << c.cells;
        EXPECT_LE(text_cells(fitted), c.cells) << c.text;
    }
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
                // Corners (4, 1) and (12, 9) give row 9, columns 4..11. Column 12 belongs to the
                // right-hand side, which is not drawn in this case.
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
