// The per-pixel Phong fillers: every pixel is lit from the interpolated and
// renormalised vertex normal by the three phong lights.
//
// Both walk as raster/attribute_walk.h says, with a 22.10 edge x and float
// depth, normal and (textured) image coordinates, stepped per row by
// delta x (1 / dy) over the signed row difference dy and per pixel by
// (right - left) x (1 / (r - l)); reciprocals and reciprocal square roots
// are exact. They write only inside the region (a tile) cut to the target;
// a pixel's values do not depend on the region that draws it, so the four
// tiles together draw what one call over the whole target draws. Depths are
// floats in the depth words; a pixel is drawn when its depth is smaller than
// the stored float (never when either is NaN), and then the depth is stored
// with the colour.
//
// Dot products are summed as (x + y) + (z + w) in every build. A normal of
// length zero lights the pixel as if every dot product were 0.
#pragma once

#include <cstdint>

#include "raster/phong_light.h"
#include "raster/screen_vertex.h"

namespace quelmar {

// Material of "Real Phongs Shading": blue 51, green 51, red 170.
inline constexpr uint32_t PHONG_MATERIAL = 0x00AA3333;

// Front test of a fragment at depth z against the nearest depth D of the
// pixel: z - 1.1 < D <= z + 1.1.
inline bool is_front(float z, float nearest) {
    return z - 1.1f < nearest && nearest <= z + 1.1f;
}

// "Real Phongs Shading": corners x, y, z, normal. Edge x steps are
// round(delta x x 1024 x (1 / dy)). Per light k, with d = direction . n
// (not clamped) and s = d^8 x specular when the pixel is front (see
// is_front; `nearest_depth` holds float words at the target's indices),
// s = d otherwise: c_k = min(65535, (d x diffuse + ambient + s) x material)
// per channel; each channel is round(max(0, c_1, c_2, c_3)) >> 8; byte 3 is
// 0. `material` is a pixel value (blue in the low byte).
void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, uint32_t material, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest_depth);

// "Tex. with bilinear filtering + Phong": corners x, y, z, normal and tex
// (u, v read as unsigned 16-bit values). Edge x steps are (delta x x 1024) /
// dy, truncating. Light l = min(255, max(0, l_1, l_2, l_3)) with l_k =
// d x diffuse + d^16 x specular and d = max(0, direction . n); the texel is
// the bilinear blend of the four texels at (trunc(u), trunc(v)) ..
// (trunc(u) + 1, trunc(v) + 1) with u, v limited to at most 510 (and taken
// as 0 below -1, where the blend would leave the image); each of blue,
// green, red is round(l x t) >> 8 limited to 0..255; byte 3 is 0.
void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target);

}  // namespace quelmar
