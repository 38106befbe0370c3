// The 512 x 512 images the drawing modes sample: the texture, the light map,
// the environment map and the bump map.
#pragma once

#include <cstdint>

#include "platform/buffer.h"

namespace quelmar {

inline constexpr int TEXTURE_SIZE = 512;
inline constexpr uint32_t TEXTURE_TEXELS = 512u * 512u;

struct Textures {
    Buffer<uint32_t> texture_image;
    Buffer<uint32_t> light_map;
    Buffer<uint32_t> environment_map;
    Buffer<uint8_t> bump_map;

    // Allocates the four images (with a row of slack each); false when the
    // memory cannot be had.
    bool allocate() {
        const size_t slack = 4 * TEXTURE_SIZE;
        return texture_image.allocate(4 * TEXTURE_TEXELS + slack) &&
               light_map.allocate(4 * TEXTURE_TEXELS + slack) &&
               environment_map.allocate(4 * TEXTURE_TEXELS + slack) &&
               bump_map.allocate(TEXTURE_TEXELS + TEXTURE_SIZE);
    }
};

}  // namespace quelmar
