// The glass fillers: every face, hidden or not, adds its light to the
// colour buffer, so that the surfaces behind show through the front ones.
// A depth-only pass over all faces (raster/depth_only.h) has left the
// nearest depth of every pixel in `nearest` before they run.
//
// Both walk as raster/attribute_walk.h says, with a 22.10 edge x stepped by
// (delta x x 1024) / dy (truncating); there is no depth test and nothing is
// written but the colour. A fragment of depth z is front when the pixel's
// nearest depth D satisfies z - 1.1 < D <= z + 1.1. Every pixel becomes the
// old pixel plus the contribution per byte, saturating at 255 (all four
// bytes), so a frame does not depend on the order of the faces or on the
// tile split. Reciprocals and reciprocal square roots are exact; a normal of
// length zero lights as if every dot product were 0.
#pragma once

#include <cstdint>

#include "raster/phong_light.h"
#include "raster/screen_vertex.h"

namespace quelmar {

// "Glass like rendering": corners x, y, z, normal. Depth and normal step by
// exact divisions along edges and spans. Per light k, d = direction . n
// (not clamped): front c_k = d^8 x specular, otherwise c_k = d x diffuse +
// ambient, each limited to at most 255 per channel; the contribution is
// round(max(0, c_1, c_2, c_3)) per channel. `nearest` holds float words at
// the target's indices; target.depth is not used.
void fill_glass_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest);

// "Glass + texture mapping rendering": corners x, y, z, normal, tex (u, v
// as unsigned 16-bit values). Values step by delta x (1 / n). Per light k:
// front c_k = d^16 x specular + ambient, otherwise max(0, d) x diffuse +
// ambient; l = min(255, max(0, c_1, c_2, c_3)); t = the bilinear texel of
// "Tex. with bilinear filtering + Phong"; the contribution is
// round(l x t) >> 8 per channel.
void fill_glass_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target, const uint32_t* nearest);

}  // namespace quelmar
