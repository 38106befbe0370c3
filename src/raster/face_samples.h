// The sample fills of the visibility analyses: face numbers into an id
// buffer of their own with the walk and depth test of
// fill_flat_triangle_float_z, and depths alone with the walk of
// fill_depth_only. Both widen an extent by every span they walk, so that a
// caller can clear and scan exactly the part of its buffers a view touched;
// the largest depth of a block of them bounds what lies behind.
#pragma once

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

// Rows first_row .. end_row - 1 and columns left .. right - 1 that contain
// every walked span; empty while first_row >= end_row.
struct SampleExtent {
    int32_t first_row = INT32_MAX, end_row = INT32_MIN;
    int32_t left = INT32_MAX, right = INT32_MIN;

    bool empty() const { return first_row >= end_row; }
    void add_span(int32_t row, int32_t l, int32_t r) {
        first_row = std::min(first_row, row);
        end_row = std::max(end_row, row + 1);
        left = std::min(left, l);
        right = std::max(right, r);
    }
};

// Writes `value` into `ids` and the depth into `depth` at every pixel of
// the row_length x rows target where the triangle's float depth is smaller
// than the stored one (never when either is NaN): pixel for pixel what
// fill_flat_triangle_float_z writes with the whole target as its region and
// row_length as width and stride. Returns true when the walk covered at
// least one pixel of the target, whether or not it won the depth test there.
bool fill_face_samples(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       uint32_t value, uint32_t* ids, float* depth, int32_t row_length,
                       int32_t rows, SampleExtent& extent);

// The largest of the 8 x 8 depths from `first` on (rows `row_length`
// apart), none of them NaN (the fills never write one).
inline float largest_of_block(const float* first, int32_t row_length) {
    __m128 a = _mm_loadu_ps(first), b = _mm_loadu_ps(first + 4);
    for (int32_t y = 1; y < 8; ++y) {
        const float* row = first + ptrdiff_t(y) * row_length;
        a = _mm_max_ps(a, _mm_loadu_ps(row));
        b = _mm_max_ps(b, _mm_loadu_ps(row + 4));
    }
    a = _mm_max_ps(a, b);
    a = _mm_max_ps(a, _mm_movehl_ps(a, a));
    a = _mm_max_ss(a, _mm_shuffle_ps(a, a, 1));
    return _mm_cvtss_f32(a);
}

// The same over the 4 x 4 depths from `first` on.
inline float largest_of_cell(const float* first, int32_t row_length) {
    __m128 a = _mm_loadu_ps(first);
    for (int32_t y = 1; y < 4; ++y)
        a = _mm_max_ps(a, _mm_loadu_ps(first + ptrdiff_t(y) * row_length));
    a = _mm_max_ps(a, _mm_movehl_ps(a, a));
    a = _mm_max_ss(a, _mm_shuffle_ps(a, a, 1));
    return _mm_cvtss_f32(a);
}

// Pixel for pixel what fill_depth_only writes into a float target.
void fill_depth_samples(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        float* depth, int32_t row_length, int32_t rows, SampleExtent& extent);

}  // namespace quelmar
