/*
 * Fills a caller's image with one of three fixed patterns, overwriting every texel without reading
 * it, so repeated calls give identical images.
 */
#include "files/builtin_textures.h"

#include <cstddef>

namespace quelmar {

void make_stripes_texture(uint32_t* image) {
    for (int y = 0; y < BUILTIN_TEXTURE_SIZE; ++y) {
        uint32_t* row = image + size_t(y) * BUILTIN_TEXTURE_SIZE;
        for (int x = 0; x < BUILTIN_TEXTURE_SIZE; ++x) {
            row[x] = (x & 16) ? 0x00FF0000u : 0xFFFFFFFFu;
        }
    }
}

void make_xor_texture(uint32_t* image) {
    for (int y = 0; y < BUILTIN_TEXTURE_SIZE; ++y) {
        uint32_t* row = image + size_t(y) * BUILTIN_TEXTURE_SIZE;
        for (int x = 0; x < BUILTIN_TEXTURE_SIZE; ++x) {
            // The product copies v into the three low bytes and leaves the top one zero: x = 5, y
            // = 3 gives 0x00060606.
            row[x] = uint32_t((x ^ y) & 255) * 0x010101u;
        }
    }
}

void make_white_texture(uint32_t* image) {
    const size_t n = size_t(BUILTIN_TEXTURE_SIZE) * BUILTIN_TEXTURE_SIZE;
    for (size_t i = 0; i < n; ++i) image[i] = 0xFFFFFFFFu;
}

}  // namespace quelmar
