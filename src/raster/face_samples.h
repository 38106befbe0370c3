// The sample fill of the visibility analyses: face numbers into an id
// buffer of their own, with the walk and depth test of
// fill_flat_triangle_float_z, telling the caller whether the triangle
// covered any sample at all.
#pragma once

#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

// Writes `value` into `ids` and the depth into `depth` at every pixel of
// the row_length x rows target where the triangle's float depth is smaller
// than the stored one (never when either is NaN): pixel for pixel what
// fill_flat_triangle_float_z writes with the whole target as its region and
// row_length as width and stride. Returns true when the walk covered at
// least one pixel of the target, whether or not it won the depth test there.
bool fill_face_samples(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       uint32_t value, uint32_t* ids, float* depth, int32_t row_length,
                       int32_t rows);

}  // namespace quelmar
