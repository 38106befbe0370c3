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

    // Allocates the four images (with a row more each, which the filtered
    // reads at the last row reach); false when the memory cannot be had.
    bool allocate() {
        const size_t texels = TEXTURE_TEXELS + TEXTURE_SIZE;
        return texture_image.allocate_count(texels) && light_map.allocate_count(texels) &&
               environment_map.allocate_count(texels) && bump_map.allocate_count(texels);
    }
};

}  // namespace quelmar
