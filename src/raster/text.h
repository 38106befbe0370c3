// Text in the program's bitmap font, and rectangle outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmar {

// Draws the NUL-terminated UTF-8 `text` with its first glyph's top-left
// corner at (x, y); pixel (x, y) is dest[y * row_length + x]. Ink pixels
// become white 0x00FFFFFF, all others are left as they are. ASCII takes the
// console font's 8 x 16 glyphs; every other character takes the glyph of the
// character table, one cell of 8 pixels or two for a wide one, and a
// character the table lacks or an ill-formed byte sequence shows as U+FFFD.
// There is no clipping: the caller keeps the text inside the image
// (text_cells gives its width in cells of 8 pixels).
void draw_text(const char* text, int x, int y, uint32_t* dest, int row_length);

// The 8-pixel cells draw_text takes for the text.
size_t text_cells(std::string_view text);

// The text when it fits `cells` cells; else as much of its end as fits
// behind `ellipsis`, where a file name or a reason is (or, when not even the
// ellipsis fits, as much of its start as fits). Characters are kept whole.
std::string fit_text_tail(std::string_view text, size_t cells, std::string_view ellipsis);

// Outline of the rectangle (x1, y1)-(x2, y2) as four draw_simple_line calls,
// bounds-tested against width x height.
void draw_rectangle(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* dest, int row_length,
                    int width, int height);

}  // namespace quelmar
