// Pieces of the triangle walk shared by the image, per-pixel lighting and
// depth-only fillers (private to src/raster).
//
// The walk: corners sorted by row, the long edge top-bottom against the
// short edge top-middle for rows y0 .. y1 - 1 and middle-bottom (restarted at
// the middle corner) for rows y1 .. y2 - 1; each row fills columns
// floor(left) .. floor(right) - 1. Rows above the clip are not drawn but the
// edges still pass them, so a clipped walk reaches every drawn row with the
// values the unclipped walk has there.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "raster/screen_vertex.h"
#include "raster/triangle.h"

namespace quelmar::walk {

// Rows and columns a call may touch: the region cut to the target.
struct Clip {
    int32_t first_row, end_row;
    int32_t left, right;  // columns left .. right - 1
};

inline Clip clip_of(const DrawRegion& region, int32_t width, int32_t height) {
    return {std::max(region.y_min, 0), std::min(region.y_max, height), std::max(region.x_min, 0),
            std::min(region.x_max, width)};
}

// The rows of the walk (y0 .. y2 - 1) inside the clip; false when none.
inline bool rows_to_draw(const SortedCorners& s, const Clip& clip, int32_t& first, int32_t& end) {
    if (clip.left >= clip.right) return false;
    first = std::max<int32_t>(s.top->y, clip.first_row);
    end = std::min<int32_t>(s.bottom->y, clip.end_row);
    return first < end;
}

// An integer edge carrying N fixed-point values (x first). Values wrap as
// 32-bit registers do, so skipping rows by one multiply equals adding the
// steps row by row.
template <int N>
struct FixedEdge {
    uint32_t value[N];
    uint32_t step[N];

    void skip(int32_t rows) {
        for (int k = 0; k < N; ++k) value[k] += step[k] * uint32_t(rows);
    }
    void next() {
        for (int k = 0; k < N; ++k) value[k] += step[k];
    }
    int32_t at(int k) const { return int32_t(value[k]); }
};

// The two-half scan over rows first .. end - 1. `make_edge(upper, lower)`
// builds an edge starting at `upper`; the edge type provides skip(rows)
// (equal to `rows` calls of next()) and next(). `span(row, long_edge,
// short_edge)` draws one row.
template <typename MakeEdge, typename Span>
void walk_rows(const SortedCorners& s, int32_t first, int32_t end, MakeEdge make_edge, Span span) {
    const ScreenVertex& t = *s.top;
    const ScreenVertex& m = *s.middle;
    const ScreenVertex& b = *s.bottom;
    auto long_edge = make_edge(t, b);
    long_edge.skip(first - t.y);
    int32_t y = first;
    if (y < m.y) {
        auto upper = make_edge(t, m);
        upper.skip(y - t.y);
        const int32_t stop = std::min<int32_t>(end, m.y);
        for (; y < stop; ++y) {
            span(y, long_edge, upper);
            long_edge.next();
            upper.next();
        }
    }
    if (y < end) {
        auto lower = make_edge(m, b);
        lower.skip(y - m.y);
        for (; y < end; ++y) {
            span(y, long_edge, lower);
            long_edge.next();
            lower.next();
        }
    }
}

// Span ends of one row from the integer columns of the two edges: columns
// l .. r - 1, `left` the edge at l and `right` the edge at r. False when
// the span is empty or wholly outside the clip columns.
template <typename Edge>
bool order_span(int32_t x_long, int32_t x_short, const Edge& long_edge, const Edge& short_edge,
                const Clip& clip, int32_t& l, int32_t& r, const Edge*& left, const Edge*& right) {
    if (x_long < x_short) {
        l = x_long;
        r = x_short;
        left = &long_edge;
        right = &short_edge;
    } else if (x_short < x_long) {
        l = x_short;
        r = x_long;
        left = &short_edge;
        right = &long_edge;
    } else {
        return false;
    }
    return l < clip.right && r > clip.left;
}

// A float rounded to the nearest integer, ties to even, as the packed
// conversion does (out-of-range and NaN give INT32_MIN).
inline int32_t round_float(float v) {
    return _mm_cvtss_si32(_mm_set_ss(v));
}

}  // namespace quelmar::walk
