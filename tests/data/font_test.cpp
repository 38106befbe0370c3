/*
 * Checks the built-in bitmap font sheet and the table of Unicode glyphs that goes with it. The
 * sheet tests read header fields straight from FONT_BMP, then count inked pixels through
 * glyph_scanline to judge shape and orientation. The Unicode tests walk the run table in order and
 * look glyphs up through unicode_glyph. The last test compares rows from both sources, which store
 * their pixels with opposite polarity and bit order.
 */
#include "data/font.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace quelmar {
namespace {

uint32_t le16(size_t at) {
    return uint32_t(FONT_BMP[at]) | uint32_t(FONT_BMP[at + 1]) << 8;
}
// Bytes 3E 10 00 00 at offset 2 give 0x103E from the low half and 0 from the high half, which is
// 4158.
uint32_t le32(size_t at) {
    return le16(at) | le16(at + 2) << 16;
}

// A clear bit is ink, because palette entry 0 is black and the sheet draws dark on white. The
// column is the bit number, and the test of '[' and ']' relies on bit 0 being the left edge.
bool ink(unsigned char c, int row, int column) {
    return !(glyph_scanline(c, row) & (1u << column));
}

int ink_in_rows(unsigned char c, int first_row, int last_row) {
    int n = 0;
    for (int r = first_row; r <= last_row; ++r) {
        for (int k = 0; k < 8; ++k) n += ink(c, r, k);
    }
    return n;
}

int ink_count(unsigned char c) {
    return ink_in_rows(c, 0, 15);
}

int ink_in_column(unsigned char c, int column) {
    int n = 0;
    for (int r = 0; r < 16; ++r) n += ink(c, r, column);
    return n;
}

// The numbers hang together: 14 + 40 header bytes and an 8-byte palette put the pixels at 62, and
// 128 x 256 pixels at one bit take 4096 bytes, so the file is 4158 bytes long.
TEST(FontBmp, HeadersDescribeA128By256MonochromeSheet) {
    EXPECT_EQ(FONT_BMP[0], 'B');
    EXPECT_EQ(FONT_BMP[1], 'M');
    EXPECT_EQ(le32(2), FONT_BMP_SIZE);
    EXPECT_EQ(le32(2), 4158u);
    EXPECT_EQ(le32(10), FONT_PIXEL_OFFSET);
    EXPECT_EQ(le32(10), 62u);
    EXPECT_EQ(le32(14), 40u);   // info header size
    EXPECT_EQ(le32(18), 128u);  // width
    EXPECT_EQ(le32(22), 256u);  // height (bottom-up)
    EXPECT_EQ(le16(26), 1u);    // planes
    EXPECT_EQ(le16(28), 1u);    // bits per pixel
    EXPECT_EQ(le32(30), 0u);    // no compression
    // An uncompressed bitmap may leave its image size as zero, so both forms pass.
    const uint32_t image_size = le32(34);
    EXPECT_TRUE(image_size == 4096u || image_size == 0u) << image_size;
    EXPECT_EQ(le32(46), 2u);  // palette colours
}

TEST(FontBmp, PaletteIsBlackThenWhite) {
    const std::array<uint8_t, 8> expected = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FONT_BMP[54 + i], expected[i]) << "palette byte " << i;
    }
}

TEST(FontBmp, SpaceIsBlankAndEveryOtherPrintableGlyphHasInk) {
    EXPECT_EQ(ink_count(' '), 0);
    EXPECT_GT(ink_count('A'), 0);
    for (int c = 33; c <= 126; ++c) EXPECT_GT(ink_count(c), 0) << "character " << c;
}

TEST(FontBmp, PrintableGlyphsAreDistinct) {
    std::set<std::array<uint8_t, 16>> seen;
    for (int c = 32; c <= 126; ++c) {
        std::array<uint8_t, 16> g{};
        for (int r = 0; r < 16; ++r) g[r] = glyph_scanline(c, r);
        // insert reports false when the same 16 rows are already in the set.
        EXPECT_TRUE(seen.insert(g).second) << "character " << c << " repeats another glyph";
    }
}

// Glyphs must come out upright and unmirrored through glyph_scanline.
TEST(FontBmp, GlyphsAreUprightAndUnmirrored) {
    EXPECT_EQ(ink_in_rows('_', 0, 9), 0) << "underscore ink above the baseline area";
    EXPECT_GT(ink_in_rows('_', 10, 15), 0);
    EXPECT_EQ(ink_in_rows('.', 0, 7), 0);
    EXPECT_EQ(ink_in_rows('\'', 9, 15), 0);

    // The long stroke of '[' and 'L' is on the left, that of ']' on the right.
    for (unsigned char c : {'[', ']', 'L'}) {
        int left = 0;
        while (left < 8 && ink_in_column(c, left) == 0) ++left;
        int right = 7;
        while (right >= 0 && ink_in_column(c, right) == 0) --right;
        // A blank glyph would end with left at 8 and right at -1 and stop here, before those
        // values are used as columns.
        ASSERT_LT(left, right) << c;
        if (c == ']') {
            EXPECT_GT(ink_in_column(c, right), ink_in_column(c, left)) << c;
        } else {
            EXPECT_GT(ink_in_column(c, left), ink_in_column(c, right)) << c;
        }
    }
}

}  // namespace
}  // namespace quelmar

namespace quelmar {
namespace {

TEST(UnicodeGlyphs, RunsAreOrderedAndBeyondAscii) {
    ASSERT_GT(UNICODE_GLYPH_RUN_COUNT, 0u);
    // Runs must start past ASCII and may not overlap. A run with first 0x80, count 10 and cells 2
    // moves next_free to 0x8A and offset on by 320 bytes.
    uint32_t next_free = 0x80;
    size_t offset = 0;
    for (size_t i = 0; i < UNICODE_GLYPH_RUN_COUNT; ++i) {
        const UnicodeGlyphRun& r = UNICODE_GLYPH_RUNS[i];
        EXPECT_GE(r.first, next_free) << "run " << i;
        EXPECT_GT(r.count, 0u);
        EXPECT_TRUE(r.cells == 1 || r.cells == 2) << "run " << i;
        EXPECT_EQ(r.offset, offset) << "run " << i;
        next_free = r.first + r.count;
        offset += size_t(r.count) * 16 * r.cells;
    }
    EXPECT_LE(next_free, 0x110000u);
}

TEST(UnicodeGlyphs, CoverNamesInManyScriptsAndShowThem) {
    struct Case {
        char32_t code_point;
        int cells;
    };
    // Latin, Greek, Cyrillic, Hebrew, CJK, Hangul, the replacement.
    const Case cases[] = {{U'\u00F6', 1}, {U'\u00DF', 1}, {U'\u03A9', 1}, {U'\u0416', 1},
                          {U'\u05D0', 1}, {U'\u6A21', 2}, {U'\u578B', 2}, {U'\uD55C', 2},
                          {U'\uFFFD', 1}};
    for (const Case& c : cases) {
        const UnicodeGlyph g = unicode_glyph(c.code_point);
        ASSERT_EQ(g.cells, c.cells) << uint32_t(c.code_point);
        int ink = 0;
        for (int b = 0; b < 16 * g.cells; ++b) ink += __builtin_popcount(g.rows[b]);
        EXPECT_GT(ink, 4) << uint32_t(c.code_point);
    }
    // ASCII comes from the sheet; a surrogate and a code point past the
    // table have no glyph.
    for (char32_t none : {U'A', char32_t(0xD800), char32_t(0x10FFFF), char32_t(0x110000)})
        EXPECT_EQ(unicode_glyph(none).cells, 0) << uint32_t(none);
}

TEST(UnicodeGlyphs, AccentedLettersComeFromTheConsoleFont) {
    // The console font draws 'o' and 'ö' with the same bowl: the rows below
    // the dots agree.
    const UnicodeGlyph umlaut = unicode_glyph(U'\u00F6');
    ASSERT_EQ(umlaut.cells, 1);
    int same = 0, inked = 0;
    for (int r = 8; r < 16; ++r) {
        uint8_t o = 0;
        // Converts to the Unicode table's form, where a set bit is ink and the leftmost pixel is
        // the high bit: column 0 becomes 0x80, column 7 becomes 0x01.
        for (int k = 0; k < 8; ++k) o |= uint8_t(ink('o', r, k) ? 0x80u >> k : 0u);
        same += o == umlaut.rows[r];
        inked += o != 0;
    }
    // Without some inked rows, two blank lower halves would agree and prove nothing.
    EXPECT_GT(inked, 2);
    EXPECT_EQ(same, 8);
}

}  // namespace
}  // namespace quelmar
