// The image fillers: environment, texture, lit texture, double texture and
// the two bump fillers. They follow the triangle walk of raster/triangle.h
// (row sort, long edge against the two short edges, spans floor(left) ..
// floor(right) - 1, clipping to the region and the target with the values
// advanced to the first drawn column, strict depth test) and write the
// depth depth16 x 256 (24.8) as signed 32-bit words with the colour.
//
// Every image is 512 x 512 (entry column + 512 x row). Image coordinates
// travel as 24.8 values; a texel index is (c >> 8) + 512 x (r >> 8) reduced
// to its low 18 bits, so coordinates outside the image wrap around the image
// as one linear array and no call reads outside it. Edge values start at the
// corner value x 256; the spans receive floor(x) at both ends and every
// other value in 24.8. Differences between corner values are taken in full
// (never wrapped to 16 bits).
#pragma once

#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

// Which corner coordinates fill_textured_triangle reads.
enum class ImageCoords : uint8_t {
    Sphere,  // sphere_coords, with the environment map
    Tex,     // tex, with the texture image
};

// "Spherical Environment Mapping" (Sphere with the environment map) and
// "Texture Maping" (Tex with the texture image). The whole triangle is
// skipped when any of its six coordinates is negative or at least 512.
// Edge steps of x, depth and coordinates: (delta x 256) / dy; span steps
// (v_r - v_l) / (r - l), truncating. The pixel is the image entry, all four
// bytes.
void fill_textured_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            ImageCoords coords, const uint32_t* image, const DrawRegion& region,
                            const RasterTarget& target);

// "Bump Mapping": bump heights at tex, environment at the perturbed
// sphere_coords. Edge steps of x and depth (delta x 256) / dy, of the four
// coordinates round(delta x 255 x (1 / dy)); span steps of the coordinates
// round((v_r - v_l) / (r - l)) (a true float division), of the depth
// (z_r - z_l) / (r - l). With b the texel index of tex, gx = h(b - 1) -
// h(b + 1) and gy = h(b - 512) - h(b + 512) (neighbour indices wrapped to 18
// bits); column = (sphere v >> 8) + gx, row = (sphere u >> 8) + gy, i.e. the
// environment is read transposed. Outside 0..511 the pixel is black.
void fill_bump_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        const uint32_t* environment_map, const uint8_t* bump_map,
                        const DrawRegion& region, const RasterTarget& target);

// "Gouraud Shading and Texture Mapping": the texture at tex lit by the
// corner colours light.b, light.g, light.r. All edge steps are
// (delta x (32768 / dy)) >> 7, all span steps ((v_r - v_l) x (32768 /
// (r - l))) >> 15 on the 24.8 values (light channels included). Each of
// blue, green, red = (texel x L) >> 8 with L = (light >> 8) limited to
// 0..255; byte 3 is 0.
void fill_lit_textured_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const uint32_t* texture_image, const DrawRegion& region,
                                const RasterTarget& target);

// "Double Texture Mapping": texture at tex times environment at
// sphere_coords, each of the four bytes (t x e) >> 8. Edge steps of x and
// depth (delta x 256) / dy, of the coordinates round(delta x 255 x
// (1 / dy)); span steps of the coordinates round((v_r - v_l) x (1 /
// (r - l))), of the depth (z_r - z_l) / (r - l).
void fill_double_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                   const ScreenVertex& c, const uint32_t* texture_image,
                                   const uint32_t* environment_map, const DrawRegion& region,
                                   const RasterTarget& target);

// "Bump and Texture Mapping Pararell": the bump look-up of
// fill_bump_triangle, its environment index (column + 512 x row) wrapped to
// 18 bits instead of tested, times the texture at tex: each of the four
// bytes (e x t) >> 8. Every edge step is round(delta x 256 x (1 / dy)),
// every span step round((v_r - v_l) x (1 / (r - l))).
void fill_bump_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                 const ScreenVertex& c, const uint32_t* environment_map,
                                 const uint8_t* bump_map, const uint32_t* texture_image,
                                 const DrawRegion& region, const RasterTarget& target);

}  // namespace quelmar
