// The triangle walk with float attributes of the Phong, glass, transparency,
// fur and ray-shadow fillers (private to src/raster).
//
// Each edge carries x in 22.10 and two four-lane float values: `n` = (nx,
// ny, nz, depth) and `uv` = (u, v, 0, 0) as the filler's `uv_of` makes them
// from a corner. Edge x steps by (delta x x 1024) / dy (truncating) or by
// round(delta x x 1024 x (1 / dy)); the floats step by delta / dy or by
// delta x (1 / dy) over the signed row difference dy, and along a span by
// (right - left) / (r - l) or x (1 / (r - l)), as the filler chooses. Rows
// above the clip are passed by adding the steps one by one.
//
// Left clipping is region independent: a span starting left of column 0
// starts there with its values advanced by step x (-l), and from there
// every column adds its step once, also the columns left of the region.
// So a pixel gets the same values whichever region (band, tile or the whole
// target) draws it, and a tiled frame equals the whole-viewport one bit for
// bit; the passes of one mode that walk the same face (depth pass and
// colour pass) see the same depths. walk_depth (raster/triangle_walk.h)
// walks x and the depth alone by the same rules, for the passes that need
// nothing else.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>

#include "raster/division.h"
#include "raster/screen_vertex.h"
#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar::walk {

struct AttributeEdge {
    int32_t x = 0, x_step = 0;
    __m128 n, n_step, uv, uv_step;

    void skip(int32_t rows) {
        x = int32_t(uint32_t(x) + uint32_t(x_step) * uint32_t(rows));
        for (int32_t k = 0; k < rows; ++k) {
            n = _mm_add_ps(n, n_step);
            uv = _mm_add_ps(uv, uv_step);
        }
    }
    void next() {
        x = int32_t(uint32_t(x) + uint32_t(x_step));
        n = _mm_add_ps(n, n_step);
        uv = _mm_add_ps(uv, uv_step);
    }
};

inline __m128 normal_and_depth(const ScreenVertex& p) {
    return _mm_setr_ps(p.normal.x, p.normal.y, p.normal.z, p.z);
}

template <Steps S>
inline __m128 step_of(__m128 delta, int32_t n) {
    if constexpr (S == Steps::Divide) {
        return _mm_div_ps(delta, _mm_set1_ps(float(n)));
    } else {
        return _mm_mul_ps(delta, _mm_set1_ps(float_reciprocal(n)));  // n > 0
    }
}

template <EdgeX X, Steps S, typename UV>
AttributeEdge make_attribute_edge(const ScreenVertex& upper, const ScreenVertex& lower,
                                  const UV& uv_of) {
    AttributeEdge e;
    e.x = int32_t(upper.x) * 1024;
    e.n = normal_and_depth(upper);
    e.uv = uv_of(upper);
    e.n_step = _mm_setzero_ps();
    e.uv_step = _mm_setzero_ps();
    const int32_t dy = int32_t(lower.y) - upper.y;
    if (dy == 0) return e;
    const int32_t dx = (int32_t(lower.x) - upper.x) * 1024;
    if constexpr (X == EdgeX::Truncated) {
        e.x_step = divide(dx, dy);
    } else {
        e.x_step = round_float(float(dx) * float_reciprocal(dy));  // dy > 0: rows sorted
    }
    e.n_step = step_of<S>(_mm_sub_ps(normal_and_depth(lower), e.n), dy);
    e.uv_step = step_of<S>(_mm_sub_ps(uv_of(lower), e.uv), dy);
    return e;
}

// One row's span inside the clip: columns l .. r - 1, the values at column l
// and their per-column steps.
struct AttributeSpan {
    int32_t y, l, r;
    __m128 n, n_step, uv, uv_step;
};

// Walks the triangle over the rows and columns of `clip`; `span(const
// AttributeSpan&)` draws each non-empty row.
template <EdgeX X, Steps S, typename UV, typename SpanFn>
void walk_attributes(const SortedCorners& s, const Clip& clip, const UV& uv_of, SpanFn span) {
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;
    walk_rows(
        s, first, end,
        [&uv_of](const ScreenVertex& upper, const ScreenVertex& lower) {
            return make_attribute_edge<X, S>(upper, lower, uv_of);
        },
        [&](int32_t y, const AttributeEdge& long_edge, const AttributeEdge& short_edge) {
            int32_t l, r;
            const AttributeEdge* left;
            const AttributeEdge* right;
            if (!order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge, clip, l,
                            r, left, right)) {
                return;
            }
            AttributeSpan sp;
            sp.y = y;
            sp.n_step = step_of<S>(_mm_sub_ps(right->n, left->n), r - l);
            sp.uv_step = step_of<S>(_mm_sub_ps(right->uv, left->uv), r - l);
            sp.n = left->n;
            sp.uv = left->uv;
            if (l < 0) {
                const __m128 skipped = _mm_set1_ps(float(-l));
                sp.n = _mm_add_ps(sp.n, _mm_mul_ps(sp.n_step, skipped));
                sp.uv = _mm_add_ps(sp.uv, _mm_mul_ps(sp.uv_step, skipped));
                l = 0;
            }
            for (; l < clip.left; ++l) {
                sp.n = _mm_add_ps(sp.n, sp.n_step);
                sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
            }
            sp.l = l;
            sp.r = std::min(r, clip.right);
            if (sp.l < sp.r) span(sp);
        });
}

// The depth lane of an attribute value.
inline float depth_of(__m128 n) {
    return _mm_cvtss_f32(_mm_shuffle_ps(n, n, _MM_SHUFFLE(3, 3, 3, 3)));
}

// No image coordinates.
struct NoUV {
    __m128 operator()(const ScreenVertex&) const { return _mm_setzero_ps(); }
};

// The corner's tex as unsigned 16-bit values, as floats.
struct TexUV {
    __m128 operator()(const ScreenVertex& p) const {
        return _mm_setr_ps(float(uint16_t(p.tex.u)), float(uint16_t(p.tex.v)), 0.0f, 0.0f);
    }
};

}  // namespace quelmar::walk
