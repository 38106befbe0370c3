#include "raster/text.h"

#include <cstddef>

#include "data/font.h"
#include "raster/lines.h"

namespace quelmar {

namespace {

constexpr uint32_t TEXT_COLOUR = 0x00FFFFFF;
constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

}  // namespace

void draw_text(const char* text, int x, int y, uint32_t* dest, int row_length) {
    for (; *text != '\0'; ++text, x += GLYPH_WIDTH) {
        const unsigned char c = static_cast<unsigned char>(*text);
        for (int r = 0; r < GLYPH_HEIGHT; ++r) {
            const uint8_t bits = glyph_scanline(c, r);
            uint32_t* row = dest + ptrdiff_t(y + r) * row_length + x;
            for (int k = 0; k < GLYPH_WIDTH; ++k) {
                if (!(bits & (1u << k))) row[k] = TEXT_COLOUR;
            }
        }
    }
}

void draw_rectangle(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* dest, int row_length,
                    int width, int height) {
    draw_simple_line(x2, y2, x1, y2, colour, dest, row_length, width, height);
    draw_simple_line(x2, y2, x2, y1, colour, dest, row_length, width, height);
    draw_simple_line(x2, y1, x1, y1, colour, dest, row_length, width, height);
    draw_simple_line(x1, y2, x1, y1, colour, dest, row_length, width, height);
}

}  // namespace quelmar
