/*
 * Runs a triangle through the shared float-depth walk and keeps the smaller of the stored and the
 * walked depth at each pixel, writing no colour. The three public overloads differ only in buffer
 * type and region. They meet in one template, where small load and store overloads hide whether a
 * pixel is a float or a 32-bit word holding the float's bits.
 */
#include "raster/depth_only.h"

#include <bit>
#include <cstddef>

#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

inline float as_float(uint32_t w) {
    return std::bit_cast<float>(w);
}
inline float as_float(float f) {
    return f;
}
inline void store(uint32_t& w, float z) {
    w = std::bit_cast<uint32_t>(z);
}
inline void store(float& f, float z) {
    f = z;
}

template <typename Word>
void depth_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, Word* depth,
                int32_t row_length, int32_t rows, const DrawRegion& region) {
    const walk::Clip clip = walk::clip_of(region, row_length, rows);
    // Tested on the unsorted corners, so a triangle rejected here costs no sort.
    if (walk::corners_miss_clip(a, b, c, clip)) return;
    const SortedCorners s = sort_by_row(a, b, c);
    if (!walk::may_draw(s, clip)) return;  // most faces of a fine mesh
    walk::walk_float_depth(s, clip, [&](int32_t y, int32_t l, int32_t r, float z, float step) {
        Word* row = depth + ptrdiff_t(y) * row_length;
        for (int32_t x = l; x < r; ++x) {
            if (z < as_float(row[x])) store(row[x], z);  // false when unordered
            // Added whether or not the pixel passed, so z never depends on what the buffer held.
            z += step;
        }
    });
}

}  // namespace

void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     uint32_t* depth, int32_t row_length, int32_t rows) {
    // The whole target as region, row bounds first; row_length serves as both width and stride.
    depth_walk(a, b, c, depth, row_length, rows, {0, rows, 0, row_length});
}

void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     uint32_t* depth, int32_t row_length, int32_t rows, const DrawRegion& region) {
    depth_walk(a, b, c, depth, row_length, rows, region);
}

void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     float* depth, int32_t row_length, int32_t rows) {
    depth_walk(a, b, c, depth, row_length, rows, {0, rows, 0, row_length});
}

}  // namespace quelmar
