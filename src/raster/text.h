// Text in the program's 8 x 16 bitmap font, and rectangle outlines.
#pragma once

#include <cstdint>

namespace quelmar {

// Draws the NUL-terminated `text` with its first glyph's top-left corner at
// (x, y); pixel (x, y) is dest[y * row_length + x]. Ink pixels become white
// 0x00FFFFFF, all others are left as they are; each character advances x by 8.
// There is no clipping: the caller keeps the text inside the image.
void draw_text(const char* text, int x, int y, uint32_t* dest, int row_length);

// Outline of the rectangle (x1, y1)-(x2, y2) as four draw_simple_line calls,
// bounds-tested against width x height.
void draw_rectangle(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* dest, int row_length,
                    int width, int height);

}  // namespace quelmar
