/*
 * Draws UTF-8 text into a 32-bit image, measures it in cells and shortens it to a given width.
 * Drawing, measuring and shortening all step through decode_utf8 and take widths from
 * character_cells, so a measured width matches the distance the drawing position moves. Rectangle
 * outlines are handed to the line drawer with the image bounds, whereas glyph pixels are written
 * without a bounds test.
 */
#include "raster/text.h"

#include <cstring>

#include "data/font.h"
#include "raster/lines.h"
#include "raster/utf8.h"

namespace quelmar {

namespace {

constexpr uint32_t TEXT_COLOUR = 0x00FFFFFF;
constexpr int GLYPH_WIDTH = 8;

// The table's glyph for a character from U+0080 on, or for an ill-formed
// sequence: the replacement glyph where the table has none.
UnicodeGlyph table_glyph(const Utf8Character& ch) {
    const UnicodeGlyph g = ch.valid ? unicode_glyph(ch.code_point) : UnicodeGlyph{};
    return g.cells > 0 ? g : unicode_glyph(REPLACEMENT_CHARACTER);
}

// The valid test keeps an ill-formed sequence from being drawn as ASCII, whatever its code_point
// holds.
bool is_ascii(const Utf8Character& ch) {
    return ch.valid && ch.code_point < 0x80;
}

// Cells of the character, one when even the replacement glyph is missing.
size_t character_cells(const Utf8Character& ch) {
    if (is_ascii(ch)) return 1;
    const UnicodeGlyph g = table_glyph(ch);
    return g.cells > 0 ? size_t(g.cells) : 1;
}

void draw_console_glyph(unsigned char c, int x, int y, uint32_t* dest, int row_length) {
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        const uint8_t bits = glyph_scanline(c, r);
        uint32_t* row = dest + ptrdiff_t(y + r) * row_length + x;
        for (int k = 0; k < GLYPH_WIDTH; ++k) {
            // Ink is a clear bit here and bit 0 is the leftmost pixel: a scanline of 0xFE sets
            // only column 0. The table glyphs use the opposite sense and bit order.
            if (!(bits & (1u << k))) row[k] = TEXT_COLOUR;
        }
    }
}

void draw_table_glyph(const UnicodeGlyph& g, int x, int y, uint32_t* dest, int row_length) {
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        uint32_t* row = dest + ptrdiff_t(y + r) * row_length + x;
        for (int k = 0; k < g.cells * GLYPH_WIDTH; ++k) {
            // Each row takes g.cells bytes, left cell first. In a two-cell glyph, row 3, pixel 10
            // reads byte 7 and tests 0x20.
            const uint8_t bits = g.rows[r * g.cells + k / GLYPH_WIDTH];
            if (bits & (0x80u >> (k % GLYPH_WIDTH))) row[k] = TEXT_COLOUR;
        }
    }
}

}  // namespace

void draw_text(const char* text, int x, int y, uint32_t* dest, int row_length) {
    const std::string_view s(text, std::strlen(text));
    for (size_t at = 0; at < s.size();) {
        const Utf8Character ch = decode_utf8(s, at);
        at += ch.length;
        if (is_ascii(ch)) {
            draw_console_glyph(static_cast<unsigned char>(ch.code_point), x, y, dest, row_length);
            x += GLYPH_WIDTH;
            continue;
        }
        const UnicodeGlyph g = table_glyph(ch);
        if (g.cells > 0) draw_table_glyph(g, x, y, dest, row_length);
        // The position moves on even when no glyph was drawn, leaving a one-cell gap that
        // text_cells counts too.
        x += int(character_cells(ch)) * GLYPH_WIDTH;
    }
}

size_t text_cells(std::string_view text) {
    size_t cells = 0;
    for (size_t at = 0; at < text.size();) {
        const Utf8Character ch = decode_utf8(text, at);
        at += ch.length;
        cells += character_cells(ch);
    }
    return cells;
}

std::string fit_text_tail(std::string_view text, size_t cells, std::string_view ellipsis) {
    size_t total = text_cells(text);
    if (total <= cells) return std::string(text);
    const size_t mark = text_cells(ellipsis);
    size_t at = 0;
    // Equality lands here as well, since the mark alone would leave no room for text: "abcdef" in
    // 3 cells with "..." gives "abc".
    if (cells <= mark) {
        // The start, whole characters that fit.
        for (size_t used = 0; at < text.size();) {
            const Utf8Character ch = decode_utf8(text, at);
            // Stops at the first character that doesn't fit, even if a narrower one follows, so
            // the result is an unbroken prefix.
            if (used + character_cells(ch) > cells) break;
            used += character_cells(ch);
            at += ch.length;
        }
        return std::string(text.substr(0, at));
    }
    // Drop characters from the front until the rest fits behind the mark.
    while (at < text.size() && total > cells - mark) {
        const Utf8Character ch = decode_utf8(text, at);
        total -= character_cells(ch);
        at += ch.length;
    }
    std::string out(ellipsis);
    out += text.substr(at);
    return out;
}

void draw_rectangle(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* dest, int row_length,
                    int width, int height) {
    draw_simple_line(x2, y2, x1, y2, colour, dest, row_length, width, height);
    draw_simple_line(x2, y2, x2, y1, colour, dest, row_length, width, height);
    draw_simple_line(x2, y1, x1, y1, colour, dest, row_length, width, height);
    draw_simple_line(x1, y2, x1, y1, colour, dest, row_length, width, height);
}

}  // namespace quelmar
