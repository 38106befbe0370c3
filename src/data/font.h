// The program's 8 x 16 glyph sheet, stored as a complete monochrome BMP file.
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

}  // namespace quelmar
