// The generated images beside the texture: the 8-bit bump map (from the
// texture or from noise), the nine fur density planes, and the texture drag
// of the right mouse button.
#pragma once

#include <cstdint>

namespace quelmar {

inline constexpr int FUR_PLANE_COUNT = 9;
inline constexpr uint16_t FUR_SEED = 0x83A4;

// The options of "bumps     ": "rand" and "tex ".
enum class BumpSource : uint8_t { Noise, Texture };

// Texture: every byte := (blue + green + red of the texel) / 3. Noise: every
// byte := random_in_range(0, 255) in index order, going on with `random_seed`.
// Then four in-place smoothing passes, each setting b[i] := (sum of the four
// neighbours i - 1, i + 1, i - 512, i + 512, wrapped over the whole image) / 4
// for i = 0 .. 262143 in order. `bump_map` holds 512 x 512 bytes;
// `texture_image` is read only for BumpSource::Texture.
void build_bump_map(BumpSource source, const uint32_t* texture_image, uint16_t& random_seed,
                    uint8_t* bump_map);

// The smoothing passes alone.
void smooth_bump_map(uint8_t* bump_map, int passes);

// Plane p = 0 .. 8 of 512 x 512 bytes: the seed := FUR_SEED, then every byte
// := low byte of random_in_range(0, p - 4). `random_seed` is the shared
// generator state and keeps the value the last plane leaves.
void make_fur_layers(uint16_t& random_seed, uint8_t* fur_layers);

// Moves the picture by (-dx, -dy) texels: texel (x, y) := texel (x + dx,
// y + dy) where the source lies inside the image, rows first, then columns.
// The rows and columns that nothing moves into keep their old values; a
// move of 512 or more in a direction changes nothing in it.
void scroll_texture(uint32_t* texture_image, int dx, int dy);

}  // namespace quelmar
