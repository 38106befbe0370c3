// The depth-only pass: the nearest depth of every pixel over a set of
// triangles, before a colour pass that needs to know which fragment is in
// front ("Real Phongs Shading", the glass modes, the ray-cast shadows) and in
// the mesh analyses with their own buffers.
#pragma once

#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

// Enters the triangle (corners x, y, z) into `depth`, row_length x rows
// float depths stored as 32-bit words (pixel (x, y) at y * row_length + x):
// a pixel takes the triangle's depth when it is smaller than the stored
// float (never when either is NaN). The walk is that of
// fill_flat_triangle_float_z over the whole target: 22.10 edge x stepped by
// round(delta x x 1024 x (1 / dy)) over the signed row difference, float
// depth stepped by delta z x (1 / dy) per row and by (z_r - z_l) x
// (1 / (r - l)) per pixel; rows 0 .. rows - 1, columns 0 .. row_length - 1,
// a span starting left of column 0 starting there with its depth advanced
// by step x (-l). Reciprocals are exact.
void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     uint32_t* depth, int32_t row_length, int32_t rows);
// The same over the rows and columns of `region` only (cut to the target):
// a pixel gets the same depth whichever region enters it, and the nearest
// depth does not depend on the face order, so workers may each enter their
// own tile.
void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     uint32_t* depth, int32_t row_length, int32_t rows, const DrawRegion& region);
// The same into an array of floats.
void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     float* depth, int32_t row_length, int32_t rows);

}  // namespace quelmar
