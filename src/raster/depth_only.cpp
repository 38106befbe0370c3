#include "raster/depth_only.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

// x in 22.10 and the float depth; skipped rows add the depth step one by
// one, as the walk over them would.
struct DepthEdge {
    int32_t x = 0, x_step = 0;
    float z = 0.0f, z_step = 0.0f;

    DepthEdge(const ScreenVertex& upper, const ScreenVertex& lower)
        : x(int32_t(upper.x) * 1024), z(upper.z) {
        const int32_t dy = int32_t(lower.y) - upper.y;
        if (dy == 0) return;
        const float inv = 1.0f / float(dy);
        x_step = walk::round_float(float((int32_t(lower.x) - upper.x) * 1024) * inv);
        z_step = (lower.z - upper.z) * inv;
    }
    void skip(int32_t rows) {
        x = int32_t(uint32_t(x) + uint32_t(x_step) * uint32_t(rows));
        for (int32_t k = 0; k < rows; ++k) z += z_step;
    }
    void next() {
        x = int32_t(uint32_t(x) + uint32_t(x_step));
        z += z_step;
    }
};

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
                int32_t row_length, int32_t rows) {
    const SortedCorners s = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of({0, rows, 0, row_length}, row_length, rows);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;
    walk::walk_rows(
        s, first, end, [](const ScreenVertex& u, const ScreenVertex& w) { return DepthEdge(u, w); },
        [&](int32_t y, const DepthEdge& long_edge, const DepthEdge& short_edge) {
            int32_t l, r;
            const DepthEdge* left;
            const DepthEdge* right;
            if (!walk::order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge,
                                  clip, l, r, left, right)) {
                return;
            }
            const float step = (right->z - left->z) * (1.0f / float(r - l));
            float z = left->z;
            if (l < 0) {
                z = z + step * float(-l);
                l = 0;
            }
            r = std::min(r, row_length);
            Word* row = depth + ptrdiff_t(y) * row_length;
            for (int32_t x = l; x < r; ++x) {
                if (z < as_float(row[x])) store(row[x], z);  // false when unordered
                z += step;
            }
        });
}

}  // namespace

void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     uint32_t* depth, int32_t row_length, int32_t rows) {
    depth_walk(a, b, c, depth, row_length, rows);
}

void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     float* depth, int32_t row_length, int32_t rows) {
    depth_walk(a, b, c, depth, row_length, rows);
}

}  // namespace quelmar
