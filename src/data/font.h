// The program's glyphs: the 8 x 16 sheet of the console font, stored as a
// complete monochrome BMP file, which draws ASCII; and the table of every
// other character the fonts cover, 8 x 16 or 16 x 16 (two cells wide).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelmar {

inline constexpr size_t FONT_BMP_SIZE = 4158;
inline constexpr size_t FONT_PIXEL_OFFSET = 62;  // 14 + 40 + 2 palette entries

extern const uint8_t FONT_BMP[FONT_BMP_SIZE];

// Scanline r (0 = top) of the glyph for character c: bit k is column k, a 0
// bit is ink.
inline uint8_t glyph_scanline(unsigned char c, int r) {
    return FONT_BMP[FONT_PIXEL_OFFSET + (c / 16) * 256 + r * 16 + (15 - c % 16)];
}

inline constexpr int GLYPH_ROWS = 16;

// Consecutive code points whose glyphs are all `cells` wide (1 or 2 cells
// of 8 pixels); the glyph of first + i starts at byte offset + i * 16 * cells
// of UNICODE_GLYPH_ROWS.
struct UnicodeGlyphRun {
    uint32_t first;
    uint32_t count;
    uint32_t cells;
    uint32_t offset;
};

// Built at build time from the console font (the characters it has) and
// GNU Unifont (the rest), in code-point order, none below U+0080.
extern const UnicodeGlyphRun UNICODE_GLYPH_RUNS[];
extern const size_t UNICODE_GLYPH_RUN_COUNT;
extern const char UNICODE_GLYPH_ROWS[];

// A glyph of the table: GLYPH_ROWS rows of `cells` bytes each, the leftmost
// pixel in the most significant bit, a 1 bit is ink. No rows and no cells
// when the table has no glyph for the code point.
struct UnicodeGlyph {
    const uint8_t* rows = nullptr;
    int cells = 0;
};

UnicodeGlyph unicode_glyph(char32_t code_point);

}  // namespace quelmar
