// The three generated textures of the "texture   " control, each written over
// a whole 512 x 512 image of 32-bit texels (texel (x, y) at y * 512 + x).
#pragma once

#include <cstdint>

namespace quelmar {

inline constexpr int BUILTIN_TEXTURE_SIZE = 512;

// "str.": every row is 16 texels 0xFFFFFFFF then 16 texels 0x00FF0000,
// sixteen times over (vertical white and red stripes 16 texels wide).
void make_stripes_texture(uint32_t* image);

// "xor ": texel (x, y) := v * 0x010101 with v = (x XOR y) AND 255.
void make_xor_texture(uint32_t* image);

// "none": every texel 0xFFFFFFFF.
void make_white_texture(uint32_t* image);

}  // namespace quelmar
