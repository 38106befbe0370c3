/*
 * Builds byte images from texels or random draws, and shifts the texture in place. A bump map is
 * filled first, then smoothed. The noise path continues the caller's seed while the fur path
 * overwrites it, so the order of these calls affects later noise.
 */
#include "files/bump_map.h"

#include <cstddef>
#include <cstring>

#include "platform/random.h"

namespace quelmar {

namespace {
constexpr int SIZE = 512;
constexpr uint32_t TEXELS = uint32_t(SIZE) * SIZE;
// Works as a modulo mask because TEXELS is a power of two: at i = 0, i - 1 becomes 0xFFFFFFFF and
// masks to 262143, the last texel.
constexpr uint32_t WRAP = TEXELS - 1;
}  // namespace

void smooth_bump_map(uint8_t* b, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < TEXELS; ++i) {
            const unsigned sum =
                b[(i - 1) & WRAP] + b[(i + 1) & WRAP] + b[(i - SIZE) & WRAP] + b[(i + SIZE) & WRAP];
            // Past the first row, i - 1 and i - SIZE already hold this pass's values; writing to a
            // second buffer would change the result.
            b[i] = uint8_t(sum / 4);
        }
    }
}

void build_bump_map(BumpSource source, const uint32_t* texture_image, uint16_t& random_seed,
                    uint8_t* bump_map) {
    if (source == BumpSource::Texture) {
        for (uint32_t i = 0; i < TEXELS; ++i) {
            const uint32_t t = texture_image[i];
            bump_map[i] = uint8_t(((t & 0xFF) + (t >> 8 & 0xFF) + (t >> 16 & 0xFF)) / 3);
        }
    } else {
        for (uint32_t i = 0; i < TEXELS; ++i) {
            bump_map[i] = uint8_t(random_in_range(random_seed, 0, 255));
        }
    }
    smooth_bump_map(bump_map, 4);
}

void make_fur_layers(uint16_t& random_seed, uint8_t* fur_layers) {
    for (int p = 0; p < FUR_PLANE_COUNT; ++p) {
        // Restarting here gives every plane the same starting seed, so only the range passed below
        // differs between planes.
        random_seed = FUR_SEED;
        uint8_t* plane = fur_layers + size_t(p) * TEXELS;
        for (uint32_t i = 0; i < TEXELS; ++i) {
            plane[i] = uint8_t(random_in_range(random_seed, 0, p - 4));
        }
    }
}

void scroll_texture(uint32_t* image, int dx, int dy) {
    // Each step reads only texels it has not yet overwritten, which is what
    // an overlapping move does.
    if (dy > 0 && dy < SIZE) {
        std::memmove(image, image + size_t(dy) * SIZE, size_t(SIZE - dy) * SIZE * 4);
    } else if (dy < 0 && dy > -SIZE) {
        std::memmove(image + size_t(-dy) * SIZE, image, size_t(SIZE + dy) * SIZE * 4);
    }
    if (dx > 0 && dx < SIZE) {
        for (int y = 0; y < SIZE; ++y) {
            uint32_t* row = image + size_t(y) * SIZE;
            std::memmove(row, row + dx, size_t(SIZE - dx) * 4);
        }
    } else if (dx < 0 && dx > -SIZE) {
        for (int y = 0; y < SIZE; ++y) {
            uint32_t* row = image + size_t(y) * SIZE;
            // dx is negative here, so row - dx lies to the right of row.
            std::memmove(row - dx, row, size_t(SIZE + dx) * 4);
        }
    }
}

}  // namespace quelmar
