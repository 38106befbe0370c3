// Pieces of the triangle walk shared by the fillers (private to src/raster).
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
#include <utility>

#include "raster/division.h"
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

// Three corners of any kind with a row y, sorted as sort_by_row sorts them.
template <typename Corner>
struct Sorted {
    const Corner* top;
    const Corner* middle;
    const Corner* bottom;
};

template <typename Corner>
inline Sorted<Corner> sort_rows(const Corner& a, const Corner& b, const Corner& c) {
    const Corner* v[3] = {&a, &b, &c};
    for (;;) {
        if (v[0]->y > v[1]->y) std::swap(v[0], v[1]);
        if (v[1]->y > v[2]->y) {
            std::swap(v[1], v[2]);
            continue;
        }
        break;
    }
    return {v[0], v[1], v[2]};
}

// The rows of the walk (y0 .. y2 - 1) inside the clip; false when none.
template <typename Corners>
inline bool rows_to_draw(const Corners& s, const Clip& clip, int32_t& first, int32_t& end) {
    if (clip.left >= clip.right) return false;
    first = std::max<int32_t>(s.top->y, clip.first_row);
    end = std::min<int32_t>(s.bottom->y, clip.end_row);
    return first < end;
}

// True when the walk of the triangle a, b, c (rows by the row rule of
// rows_to_draw, 22.10 edge x stepped by any of the EdgeX rules) cannot draw a
// pixel of `clip`, told from the corners alone, before any sort or edge is
// made. An edge's x strays from the straight line between its corners by
// less than 9/1024 of a column per row stepped (the rounded step's error),
// so a span's columns stay within [min x - m, max x + m] with m = 2 + rows /
// 64; a triangle whose rows or whose widened columns miss the clip draws
// nothing.
inline bool corners_miss_clip(const int16_t xs[3], const int16_t ys[3], const Clip& clip) {
    const int32_t top = std::min({ys[0], ys[1], ys[2]});
    const int32_t bottom = std::max({ys[0], ys[1], ys[2]});
    if (std::max(top, clip.first_row) >= std::min(bottom, clip.end_row)) return true;
    if (clip.left >= clip.right) return true;
    const int32_t margin = 2 + (bottom - top) / 64;
    const int32_t left = int32_t(std::min({xs[0], xs[1], xs[2]})) - margin;
    const int32_t right = int32_t(std::max({xs[0], xs[1], xs[2]})) + margin;
    return right < clip.left || left >= clip.right;
}

inline bool corners_miss_clip(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              const Clip& clip) {
    const int16_t xs[3] = {a.x, b.x, c.x}, ys[3] = {a.y, b.y, c.y};
    return corners_miss_clip(xs, ys, clip);
}

// An integer edge carrying N fixed-point values (x first). Values wrap as
// 32-bit registers do, so skipping rows by one multiply equals adding the
// steps row by row.
template <int N>
struct FixedEdge {
    uint32_t value[N];
    uint32_t step[N];

    void skip(int32_t rows) {
        if (rows == 0) return;  // the usual case: the edge starts inside the clip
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
// short_edge)` draws one row. The row loop is written once for both halves,
// so each filler's span code is made (and inlined) once.
template <typename MakeEdge, typename Span>
void walk_rows(const SortedCorners& s, int32_t first, int32_t end, MakeEdge make_edge, Span span) {
    const ScreenVertex& t = *s.top;
    const ScreenVertex& m = *s.middle;
    const ScreenVertex& b = *s.bottom;
    auto long_edge = make_edge(t, b);
    long_edge.skip(first - t.y);
    int32_t y = first;
    const bool upper_half = y < m.y;
    auto short_edge = upper_half ? make_edge(t, m) : make_edge(m, b);
    short_edge.skip(upper_half ? y - t.y : y - m.y);
    int32_t stop = upper_half ? std::min<int32_t>(end, m.y) : end;
    for (;;) {
        for (; y < stop; ++y) {
            span(y, long_edge, short_edge);
            long_edge.next();
            short_edge.next();
        }
        if (y >= end || stop == end) return;
        // The short edge restarts at the middle corner.
        short_edge = make_edge(m, b);
        short_edge.skip(y - m.y);
        stop = end;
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

enum class EdgeX : uint8_t {
    Truncated,  // (delta x x 1024) / dy
    Rounded,    // round(delta x x 1024 x (1 / dy))
};

enum class Steps : uint8_t {
    Divide,      // delta / n
    Reciprocal,  // delta x (1 / n)
};

// A float-depth edge: x in 22.10 stepped as X says over the signed row
// difference dy and wrapping as a 32-bit register does, and the depth as a
// float stepped as S says. The depth is a float sum, so skipped rows still
// add its step one by one. These are the x and depth lane of the attribute
// walk's edges (raster/attribute_walk.h), stepped by the same operations.
template <EdgeX X, Steps S>
struct DepthEdge {
    int32_t x = 0, x_step = 0;
    float z = 0.0f, z_step = 0.0f;

    DepthEdge(const ScreenVertex& upper, const ScreenVertex& lower)
        : x(int32_t(upper.x) * 1024), z(upper.z) {
        const int32_t dy = int32_t(lower.y) - upper.y;
        if (dy == 0) return;
        const int32_t dx = (int32_t(lower.x) - upper.x) * 1024;
        if constexpr (X == EdgeX::Truncated) {
            x_step = divide(dx, dy);
        } else {
            x_step = round_float(float(dx) * (1.0f / float(dy)));
        }
        z_step = step_of(lower.z - z, dy);
    }
    static float step_of(float delta, int32_t n) {
        if constexpr (S == Steps::Divide) {
            return delta / float(n);
        } else {
            return delta * (1.0f / float(n));
        }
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

// The walk with float-depth edges. Each row's span has the depth step
// (z_r - z_l) / (r - l) as S says; a span starting left of column 0 starts
// there with its depth advanced by step * (-l), and columns up to the
// clip's left edge are passed one step at a time, so every pixel gets the
// depth of the walk over the whole row, the depth walk_attributes<X, S>
// gives it. `span(row, l, r, z, step)` fills columns l .. r - 1 (inside the
// clip), `z` the depth at column l.
template <EdgeX X, Steps S, typename SpanFn>
void walk_depth(const SortedCorners& s, const Clip& clip, SpanFn span) {
    using Edge = DepthEdge<X, S>;
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;
    walk_rows(
        s, first, end,
        [](const ScreenVertex& upper, const ScreenVertex& lower) { return Edge(upper, lower); },
        [&](int32_t y, const Edge& long_edge, const Edge& short_edge) {
            int32_t l, r;
            const Edge* left;
            const Edge* right;
            if (!order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge, clip, l,
                            r, left, right)) {
                return;
            }
            const float z_step = Edge::step_of(right->z - left->z, r - l);
            float z = left->z;
            if (l < 0) {
                z = z + z_step * float(-l);
                l = 0;
            }
            for (; l < clip.left; ++l) z += z_step;
            span(y, l, std::min(r, clip.right), z, z_step);
        });
}

// False when a walk (walk_depth, walk_attributes, either edge rule) surely
// draws nothing of the sorted corners inside `clip`. A face of at most
// SMALL_FACE_ROWS rows (the most of a fine mesh, where many cover no pixel
// centre) is looked at row by row through the edges' x alone: true exactly
// when some row's span is not empty and meets the clip's columns. Over dy =
// 1 or 2 rows the step (delta x x 1024) / dy is exact, so both edge rules
// give it (truncating, and rounding the product with 1 / dy) without a
// division, and x at row y is the corner's x plus the step times the rows
// from it, as walk_rows's skip and next make it. A taller face gives true
// without looking.
inline constexpr int32_t SMALL_FACE_ROWS = 2;

[[gnu::always_inline]] inline bool may_draw(const SortedCorners& s, const Clip& clip) {
    const ScreenVertex& t = *s.top;
    const ScreenVertex& m = *s.middle;
    const ScreenVertex& b = *s.bottom;
    if (int32_t(b.y) - int32_t(t.y) > SMALL_FACE_ROWS) return true;
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return false;
    // The column of the edge from u to v (dy = 1 or 2 rows) at row y.
    const auto column = [](const ScreenVertex& u, const ScreenVertex& v, int32_t y) {
        const int32_t dy = int32_t(v.y) - u.y;
        const int32_t dx = (int32_t(v.x) - u.x) * 1024;
        const int32_t step = dy == 1 ? dx : dy == 2 ? dx / 2 : 0;
        return int32_t(uint32_t(u.x) * 1024u + uint32_t(step) * uint32_t(y - u.y)) >> 10;
    };
    for (int32_t y = first; y < end; ++y) {
        const int32_t x_long = column(t, b, y);
        const int32_t x_short = y < m.y ? column(t, m, y) : column(m, b, y);
        if (x_long == x_short) continue;
        const int32_t l = std::min(x_long, x_short), r = std::max(x_long, x_short);
        if (l < clip.right && r > clip.left) return true;
    }
    return false;
}

// The depth walk of the fillers without attributes: edge x rounded, steps
// by reciprocals.
template <typename Span>
void walk_float_depth(const SortedCorners& s, const Clip& clip, Span span) {
    walk_depth<EdgeX::Rounded, Steps::Reciprocal>(s, clip, span);
}

}  // namespace quelmar::walk
