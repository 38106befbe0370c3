/*
 * Fills triangles into sample buffers, one filler recording a value beside the nearest depth, the
 * other the depth alone. Both take the walk over the whole target and widen the caller's extent by
 * each non-empty span before testing its pixels, so the extent also covers spans hidden
 * everywhere. Neither resets it: it accumulates over calls until the caller starts a new one.
 */
#include "raster/face_samples.h"

#include <cstddef>

#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

bool fill_face_samples(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       uint32_t value, uint32_t* ids, float* depth, int32_t row_length,
                       int32_t rows, SampleExtent& extent) {
    bool covered = false;
    walk::walk_float_depth(sort_by_row(a, b, c),
                           walk::clip_of({0, rows, 0, row_length}, row_length, rows),
                           [&](int32_t y, int32_t l, int32_t r, float z, float step) {
                               // Must come before the flag and the extent change: add_span(5, 8,
                               // 3) would mark row 5 as touched although no pixel is walked.
                               if (l >= r) return;
                               covered = true;
                               extent.add_span(y, l, r);
                               const ptrdiff_t at = ptrdiff_t(y) * row_length;
                               uint32_t* id_row = ids + at;
                               float* depth_row = depth + at;
                               for (int32_t x = l; x < r; ++x) {
                                   // On equal depths the face entered first keeps its value, so
                                   // ids can depend on the call order where depths tie.
                                   if (z < depth_row[x]) {  // false when unordered
                                       depth_row[x] = z;
                                       id_row[x] = value;
                                   }
                                   z += step;
                               }
                           });
    return covered;
}

void fill_depth_samples(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        float* depth, int32_t row_length, int32_t rows, SampleExtent& extent) {
    walk::walk_float_depth(sort_by_row(a, b, c),
                           walk::clip_of({0, rows, 0, row_length}, row_length, rows),
                           [&](int32_t y, int32_t l, int32_t r, float z, float step) {
                               if (l >= r) return;
                               extent.add_span(y, l, r);
                               float* row = depth + ptrdiff_t(y) * row_length;
                               for (int32_t x = l; x < r; ++x) {
                                   if (z < row[x]) row[x] = z;  // false when unordered
                                   z += step;
                               }
                           });
}

}  // namespace quelmar
