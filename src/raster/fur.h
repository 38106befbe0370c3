// "Fur rendering": the mesh lit per pixel, with short hairs grown out of it
// along the pixel's view-space normal from a fixed random pattern.
#pragma once

#include <cstdint>

#include "raster/phong_light.h"
#include "raster/screen_vertex.h"

namespace quelmar {

// Bytes of one pattern layer (512 x 512); shell k = 1 .. 7 reads layer k - 1.
inline constexpr uint32_t FUR_LAYER_BYTES = 512u * 512u;
inline constexpr int FUR_SHELLS = 7;

// Corners x, y, z, normal and tex (u, v read as unsigned 16-bit values and
// limited to 0..511 at each corner). The walk is that of
// raster/attribute_walk.h with a 22.10 edge x stepped by (delta x x 1024) /
// dy (truncating) and the other values by delta x (1 / n). A pixel is drawn
// when its depth is smaller than the stored float (never when either is
// NaN); then, with n the unit normal and d_k = direction_k . n (not
// clamped), it takes round(max(0, c_1, c_2, c_3)) with c_k = min(255, d_k x
// diffuse + d_k^8 x specular) per channel, byte 3 0.
//
// Its hairs: the pattern index is trunc(v) + 512 x trunc(u), each clamped
// per pixel to 0..511 (a stepped value may overshoot the corners; NaN reads
// as 0), so no read leaves the layers. For shell k with a non-zero byte b,
// the hair point (x + round(4k nx), y + round(4k ny)) at depth z + 4k nz is
// used only inside the region cut to the target and shrunk by 3 at its low
// sides and 2 at its high sides (x_min + 3 <= px <= x_max - 2, likewise
// rows); it is depth-tested like a pixel and written as the value b x 32.
// Nothing is written outside the region. Reciprocals and reciprocal square
// roots are exact; a normal of length zero lights as if every dot product
// were 0 and plants its hairs on the pixel itself.
void fill_fur_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       const DrawRegion& tile, const uint8_t* fur_layers,
                       const PhongLight lights[3], const RasterTarget& target);

}  // namespace quelmar
