// Shared body of the texture-decoder fuzz targets. The input is copied into a
// block of exactly its size, so a read past the file's end is caught, and
// decoded into a 512 x 512 image without slack, so a stray write is too. A
// decoder that reports failure must leave the image as it was.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/texture_files.h"

namespace quelmar::fuzz {

inline constexpr uint32_t SENTINEL = 0xA5A5A5A5u;

inline bool decode_checked(const std::vector<uint8_t>& file, std::vector<uint32_t>& image) {
    std::fill(image.begin(), image.end(), SENTINEL);
    const bool decoded = decode_texture(file, image.data());
    if (!decoded &&
        std::any_of(image.begin(), image.end(), [](uint32_t t) { return t != SENTINEL; }))
        std::abort();
    return decoded;
}

// Runs the decoder on inputs that it takes for `wanted`; others are refused.
inline int decode_as(TextureFormat wanted, const uint8_t* data, size_t size) {
    static std::vector<uint32_t> image(512u * 512u);
    const std::vector<uint8_t> file(data, data + size);
    if (texture_format(file) != wanted) return -1;
    const bool decoded = decode_checked(file, image);
    if (wanted != TextureFormat::Raw) return 0;

    // Raw: short files change nothing; in a whole image (the input repeated)
    // every texel holds its three bytes, checked on a sample of texels and on
    // the last ones.
    if (decoded != (size >= RAW_TEXTURE_BYTES)) std::abort();
    if (size == 0) return 0;
    static std::vector<uint8_t> whole;
    whole.resize(RAW_TEXTURE_BYTES + size % 3);
    const size_t first = std::min(size, whole.size());
    std::copy(data, data + first, whole.begin());
    for (size_t done = first; done < whole.size(); done *= 2) {
        std::copy_n(whole.begin(), std::min(done, whole.size() - done),
                    whole.begin() + ptrdiff_t(done));
    }
    if (texture_format(whole) != TextureFormat::Raw) return 0;
    if (!decode_checked(whole, image)) std::abort();
    for (size_t i = 0; i < image.size(); i += (i + 997 < image.size() ? 997 : 1)) {
        const uint32_t t = uint32_t(whole[3 * i]) | uint32_t(whole[3 * i + 1]) << 8 |
                           uint32_t(whole[3 * i + 2]) << 16;
        if (image[i] != t) std::abort();
    }
    return 0;
}

}  // namespace quelmar::fuzz
