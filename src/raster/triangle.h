// The triangle walk shared by the fillers, and the flat and Gouraud fillers.
//
// Every filler sorts its corners by row (a stable three-element bubble sort),
// walks the long edge top-bottom against the short edges top-middle (rows
// y0 .. y1 - 1) and middle-bottom (rows y1 .. y2 - 1), starting each edge
// exactly at its upper corner, and fills pixels floor(x_a) .. floor(x_b) - 1
// of each row, the smaller end on the left. Row y2 is never drawn, so
// triangles sharing an edge neither overlap nor leave a gap. A pixel is
// written only when its depth is strictly smaller than the stored one.
//
// Rows outside the region's [y_min, y_max) and columns outside its
// [x_min, x_max) are clipped exactly: the pixels drawn are those an
// unclipped walk would draw inside the region, with the values that walk
// would give them. The region is further limited to the target's
// width x height, so no call writes outside the target.
#pragma once

#include <cstdint>

#include "raster/division.h"
#include "raster/screen_vertex.h"

namespace quelmar {

// "Flat Shading": corners x, y, depth16. Writes `colour` and the depth
// (depth16 x 1024, 22.10) into target.depth as signed 32-bit words.
// Edge steps are (delta x (65536 / dy)) >> 6; the span depth step is the
// truncated quotient of the end depths' difference by the span length.
void fill_flat_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        uint32_t colour, const DrawRegion& region, const RasterTarget& target);

// "Gouraud Shading" (and the object of "Shadow + spot light"): corners x, y,
// depth16 and light.b, light.g, light.r. Writes the interpolated colour
// (each channel clamped to 0..255, byte 3 = 0) and the depth (depth16 x 256,
// 24.8) as signed 32-bit words. Edge steps are (delta x (32768 / dy)) >> 7;
// span steps (delta x (32768 / length)) >> 15 for the depth and >> 7 for the
// channels, which start at the integer channel of the left end.
void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, const RasterTarget& target);

// The same two fillers with their corners straight from the frame's screen
// points (x, y, depth16, and for Gouraud the blue, green and red bytes of the
// light texel): the same pixels as the calls above with corners made from
// those points.
void fill_flat_points(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                      uint32_t colour, const DrawRegion& region, const RasterTarget& target);
void fill_gouraud_points(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                         const DrawRegion& region, const RasterTarget& target);

// The coarse test of a face against a region: true when one of the six
// rounded corner coordinates lies in (min, max] of its axis range.
inline bool face_touches_region(const int16_t xs[3], const int16_t ys[3], const DrawRegion& r) {
    for (int i = 0; i < 3; ++i) {
        if (r.x_min < xs[i] && xs[i] <= r.x_max) return true;
        if (r.y_min < ys[i] && ys[i] <= r.y_max) return true;
    }
    return false;
}

// floor((c0 + c1 + c2) * 21845 / 65536) per byte.
inline uint32_t flat_colour(uint32_t c0, uint32_t c1, uint32_t c2) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum =
            ((c0 >> shift) & 0xFF) + ((c1 >> shift) & 0xFF) + ((c2 >> shift) & 0xFF);
        out |= ((sum * 21845u) >> 16) << shift;
    }
    return out;
}

// The faces one walk hands the point fillers at once, drawn in this order.
// With `listed`: faces listed[0 .. count - 1], which passed culling and the
// region test already. Without: faces 0 .. count - 1, each drawn only when
// culling keeps it (culling off, or front[f] != 0, or without `front` the
// view face normal's z negative) and face_touches_region puts it in
// `touch`. A face's corners are points[face.a], points[face.b],
// points[face.c].
struct PointFaceRun {
    const ScreenPoint* points;
    const Face* faces;
    const uint32_t* listed;
    uint32_t count;
    bool culling;
    const uint8_t* front;
    const Vec3* face_normals;
    DrawRegion touch;
};

// Every face of the run as fill_flat_points draws it, in the colour
// flat_colour of its corners' light texels with byte 3 set, and as
// fill_gouraud_points draws it: the same pixels as those calls one face
// after another, with the clip, the target and the walk's set-up kept in
// registers from face to face.
void fill_flat_point_faces(const PointFaceRun& run, const DrawRegion& region,
                           const RasterTarget& target);
void fill_gouraud_point_faces(const PointFaceRun& run, const DrawRegion& region,
                              const RasterTarget& target);

// "Flat Shading with Float zBuffer" and the inside-face analysis: corners x,
// y, z. Writes `value` unchanged and the float depth (its bits) into
// target.depth where the depth is smaller than the stored float (never when
// either is NaN). The row length is both target.width (the right clipping
// limit) and target.stride; the face loop passes W for both, the analysis
// its 1000. Edge x steps are round(delta x * 1024 * (1 / dy)) (22.10) over
// the signed row difference dy, edge depth steps delta z * (1 / dy); the
// span depth step is (z_r - z_l) * (1 / (r - l)). A span starting left of
// column 0 starts there with its depth advanced by step * (-l); from there
// the depth adds its step per pixel. Reciprocals are exact divisions.
void fill_flat_triangle_float_z(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                uint32_t value, const DrawRegion& region,
                                const RasterTarget& target);

// The three corners in walk order: sorted by row with a three-element bubble
// sort that never swaps equal rows (compare 0-1, compare 1-2, and after a
// swap of 1-2 start again).
struct SortedCorners {
    const ScreenVertex* top;
    const ScreenVertex* middle;
    const ScreenVertex* bottom;
};
SortedCorners sort_by_row(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);

// Per-row step of a 24.8 edge value over an edge of height dy > 0:
// (delta x (32768 / dy)) >> 7, the product formed without overflow and the
// quotient taken from the division table (raster/division.h).
inline int32_t edge_step_24_8(int32_t delta, int32_t dy) {
    return int32_t((int64_t(delta) * quotient_32768(dy)) >> 7);
}

// Per-row step of a 22.10 edge value over an edge of height dy > 0:
// (delta x (65536 / dy)) >> 6.
inline int32_t edge_step_22_10(int32_t delta, int32_t dy) {
    return int32_t((int64_t(delta) * quotient_65536(dy)) >> 6);
}

}  // namespace quelmar
