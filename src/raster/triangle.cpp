#include "raster/triangle.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quelmar {

namespace {

// Rows and columns a call may touch: the region cut to the target.
struct Clip {
    int32_t first_row, end_row;
    int32_t left, right;  // columns left .. right - 1
};

Clip clip_of(const DrawRegion& region, const RasterTarget& target) {
    return {std::max(region.y_min, 0), std::min(region.y_max, target.height),
            std::max(region.x_min, 0), std::min(region.x_max, target.width)};
}

// The rows of the walk (y0 .. y2 - 1) inside the clip; empty when first >= end.
bool rows_to_draw(const SortedCorners& s, const Clip& clip, int32_t& first, int32_t& end) {
    if (clip.left >= clip.right) return false;
    first = std::max<int32_t>(s.top->y, clip.first_row);
    end = std::min<int32_t>(s.bottom->y, clip.end_row);
    return first < end;
}

// An integer edge carrying N fixed-point values (x first). Values wrap as
// the 32-bit registers of the walk do; no well-formed input comes near that.
template <int N>
struct FixedEdge {
    uint32_t value[N];
    uint32_t step[N];

    // Moves the edge down by `rows` rows; equal to adding the steps that often.
    void skip(int32_t rows) {
        for (int k = 0; k < N; ++k) value[k] += step[k] * uint32_t(rows);
    }
    void next() {
        for (int k = 0; k < N; ++k) value[k] += step[k];
    }
    int32_t at(int k) const { return int32_t(value[k]); }
};

// The two-half scan: the long edge top-bottom against top-middle for rows
// y0 .. y1 - 1 and against middle-bottom, restarted at the middle corner,
// for rows y1 .. y2 - 1. `span(row, long_edge, short_edge)` draws one row.
template <int N, typename MakeEdge, typename Span>
void walk_fixed(const SortedCorners& s, int32_t first, int32_t end, MakeEdge make_edge, Span span) {
    const ScreenVertex& t = *s.top;
    const ScreenVertex& m = *s.middle;
    const ScreenVertex& b = *s.bottom;
    FixedEdge<N> long_edge = make_edge(t, b);
    long_edge.skip(first - t.y);
    int32_t y = first;
    if (y < m.y) {
        FixedEdge<N> upper = make_edge(t, m);
        upper.skip(y - t.y);
        const int32_t stop = std::min<int32_t>(end, m.y);
        for (; y < stop; ++y) {
            span(y, long_edge, upper);
            long_edge.next();
            upper.next();
        }
    }
    if (y < end) {
        FixedEdge<N> lower = make_edge(m, b);
        lower.skip(y - m.y);
        for (; y < end; ++y) {
            span(y, long_edge, lower);
            long_edge.next();
            lower.next();
        }
    }
}

// Span ends of one row: columns l .. r - 1 with the values of edge `left` at
// l and of edge `right` at r. False when the span is empty or wholly outside
// the clip columns.
template <typename EdgeValues>
bool order_span(int32_t x_long, int32_t x_short, const EdgeValues& long_edge,
                const EdgeValues& short_edge, const Clip& clip, int32_t& l, int32_t& r,
                const EdgeValues*& left, const EdgeValues*& right) {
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

inline bool nearer(uint32_t depth, uint32_t stored) {
    return int32_t(depth) < int32_t(stored);
}

// Flat span: pixel i has depth z + i * step. One pixel at a time up to the
// first 16-byte aligned colour address, then four at a time, then the rest.
void flat_span(uint32_t* colour, uint32_t* depth, int32_t n, uint32_t z, uint32_t step,
               uint32_t face_colour) {
    int32_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(colour + i) & 15) != 0; ++i, z += step) {
        if (nearer(z, depth[i])) {
            depth[i] = z;
            colour[i] = face_colour;
        }
    }
    if (n - i >= 4) {
        __m128i zv = _mm_setr_epi32(int(z), int(z + step), int(z + 2 * step), int(z + 3 * step));
        const __m128i step4 = _mm_set1_epi32(int(4 * step));
        const __m128i cv = _mm_set1_epi32(int(face_colour));
        for (; n - i >= 4; i += 4) {
            __m128i* dp = reinterpret_cast<__m128i*>(depth + i);
            __m128i* cp = reinterpret_cast<__m128i*>(colour + i);
            const __m128i old_z = _mm_loadu_si128(dp);
            const __m128i mask = _mm_cmplt_epi32(zv, old_z);
            _mm_storeu_si128(dp,
                             _mm_or_si128(_mm_and_si128(mask, zv), _mm_andnot_si128(mask, old_z)));
            const __m128i old_c = _mm_load_si128(cp);
            _mm_store_si128(cp,
                            _mm_or_si128(_mm_and_si128(mask, cv), _mm_andnot_si128(mask, old_c)));
            zv = _mm_add_epi32(zv, step4);
            z += 4 * step;
        }
    }
    for (; i < n; ++i, z += step) {
        if (nearer(z, depth[i])) {
            depth[i] = z;
            colour[i] = face_colour;
        }
    }
}

// Gouraud edge values: x, depth, blue, green, red, all 24.8. Differences
// between corners are taken in full, never wrapped to 16 bits: two depth16
// values may lie more than 32767 apart.
enum { GX, GZ, GB, GG, GR, GOURAUD_VALUES };

FixedEdge<GOURAUD_VALUES> gouraud_edge(const ScreenVertex& upper, const ScreenVertex& lower) {
    const int32_t start[GOURAUD_VALUES] = {upper.x, upper.depth16, upper.light.b, upper.light.g,
                                           upper.light.r};
    const int32_t end[GOURAUD_VALUES] = {lower.x, lower.depth16, lower.light.b, lower.light.g,
                                         lower.light.r};
    const int32_t dy = int32_t(lower.y) - upper.y;
    FixedEdge<GOURAUD_VALUES> e;
    for (int k = 0; k < GOURAUD_VALUES; ++k) {
        e.value[k] = uint32_t(start[k]) * 256u;
        e.step[k] = dy == 0 ? 0u : uint32_t(edge_step_24_8(end[k] - start[k], dy));
    }
    return e;
}

// Flat edge values: x and depth, both 22.10.
FixedEdge<2> flat_edge(const ScreenVertex& upper, const ScreenVertex& lower) {
    const int32_t dy = int32_t(lower.y) - upper.y;
    FixedEdge<2> e;
    e.value[0] = uint32_t(int32_t(upper.x)) * 1024u;
    e.value[1] = uint32_t(int32_t(upper.depth16)) * 1024u;
    e.step[0] = dy == 0 ? 0u : uint32_t(edge_step_22_10(int32_t(lower.x) - upper.x, dy));
    e.step[1] =
        dy == 0 ? 0u : uint32_t(edge_step_22_10(int32_t(lower.depth16) - upper.depth16, dy));
    return e;
}

// Float-depth edge: x in 22.10, depth as a float.
struct FloatEdge {
    int32_t x, x_step;
    float z, z_step;

    FloatEdge(const ScreenVertex& upper, const ScreenVertex& lower)
        : x(int32_t(upper.x) * 1024), x_step(0), z(upper.z), z_step(0.0f) {
        const int32_t dy = int32_t(lower.y) - upper.y;  // signed rows, also above the viewport
        if (dy == 0) return;
        const float inv = 1.0f / float(dy);
        x_step = int32_t(std::lrintf(float((int32_t(lower.x) - upper.x) * 1024) * inv));
        z_step = (lower.z - upper.z) * inv;
    }
    // The depth is a float sum, so skipped rows still add the step one by one.
    void skip(int32_t rows) {
        x = int32_t(x + int64_t(x_step) * rows);
        for (int32_t k = 0; k < rows; ++k) z += z_step;
    }
    void next() {
        x += x_step;
        z += z_step;
    }
};

}  // namespace

SortedCorners sort_by_row(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const ScreenVertex* v[3] = {&a, &b, &c};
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

void fill_flat_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        uint32_t colour, const DrawRegion& region, const RasterTarget& target) {
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = clip_of(region, target);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    walk_fixed<2>(s, first, end, flat_edge,
                  [&](int32_t y, const FixedEdge<2>& long_edge, const FixedEdge<2>& short_edge) {
                      int32_t l, r;
                      const FixedEdge<2>* left;
                      const FixedEdge<2>* right;
                      if (!order_span(long_edge.at(0) >> 10, short_edge.at(0) >> 10, long_edge,
                                      short_edge, clip, l, r, left, right)) {
                          return;
                      }
                      const int32_t zl = left->at(1);
                      // Edge depths stay within the corners' depth16 x 1024, so the
                      // difference and the division fit in 32 bits.
                      const uint32_t step = uint32_t((right->at(1) - zl) / (r - l));
                      uint32_t z = uint32_t(zl);
                      if (l < clip.left) {
                          z += step * uint32_t(clip.left - l);
                          l = clip.left;
                      }
                      r = std::min(r, clip.right);
                      const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
                      flat_span(target.colour + at, target.depth + at, r - l, z, step, colour);
                  });
}

void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, const RasterTarget& target) {
    using ShadedEdge = FixedEdge<GOURAUD_VALUES>;
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = clip_of(region, target);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    const __m128i zero = _mm_setzero_si128();
    walk_fixed<GOURAUD_VALUES>(
        s, first, end, gouraud_edge,
        [&](int32_t y, const ShadedEdge& long_edge, const ShadedEdge& short_edge) {
            int32_t l, r;
            const ShadedEdge* left;
            const ShadedEdge* right;
            if (!order_span(long_edge.at(GX) >> 8, short_edge.at(GX) >> 8, long_edge, short_edge,
                            clip, l, r, left, right)) {
                return;
            }
            const int32_t reciprocal = 32768 / (r - l);
            const int32_t zl = left->at(GZ);
            uint32_t z = uint32_t(zl);
            const uint32_t z_step =
                uint32_t(int32_t(((int64_t(right->at(GZ)) - zl) * reciprocal) >> 15));
            // Channels blue, green, red in lanes 0..2 as 24.8; lane 3 stays 0.
            int32_t channel[3], channel_step[3];
            for (int k = 0; k < 3; ++k) {
                const int32_t cl = left->at(GB + k) >> 8;
                const int32_t cr = right->at(GB + k) >> 8;
                channel[k] = int32_t(uint32_t(cl) * 256u);
                channel_step[k] = int32_t((int64_t(cr - cl) * reciprocal) >> 7);
            }
            __m128i cv = _mm_setr_epi32(channel[0], channel[1], channel[2], 0);
            const __m128i cstep =
                _mm_setr_epi32(channel_step[0], channel_step[1], channel_step[2], 0);
            if (l < clip.left) {
                const uint32_t skipped = uint32_t(clip.left - l);
                z += z_step * skipped;
                for (int k = 0; k < 3; ++k) {
                    channel[k] =
                        int32_t(uint32_t(channel[k]) + uint32_t(channel_step[k]) * skipped);
                }
                cv = _mm_setr_epi32(channel[0], channel[1], channel[2], 0);
                l = clip.left;
            }
            r = std::min(r, clip.right);
            const ptrdiff_t at = ptrdiff_t(y) * target.stride;
            uint32_t* colour = target.colour + at;
            uint32_t* depth = target.depth + at;
            for (int32_t x = l; x < r; ++x) {
                if (nearer(z, depth[x])) {
                    depth[x] = z;
                    // (channel >> 8) saturated to 0..255 by the two packs.
                    const __m128i c16 = _mm_packs_epi32(_mm_srai_epi32(cv, 8), zero);
                    colour[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c16, zero)));
                }
                z += z_step;
                cv = _mm_add_epi32(cv, cstep);
            }
        });
}

void fill_flat_triangle_float_z(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                uint32_t value, const DrawRegion& region,
                                const RasterTarget& target) {
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = clip_of(region, target);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    auto span = [&](int32_t y, const FloatEdge& long_edge, const FloatEdge& short_edge) {
        int32_t l, r;
        const FloatEdge* left;
        const FloatEdge* right;
        if (!order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge, clip, l, r,
                        left, right)) {
            return;
        }
        const float step = (right->z - left->z) * (1.0f / float(r - l));
        float z = left->z;
        // A span starting left of the viewport starts at column 0 with its
        // depth advanced by step * (-l); columns of a region further right
        // are then passed one step at a time, so every pixel gets the depth
        // of the whole-viewport walk.
        if (l < 0) {
            z = z + step * float(-l);
            l = 0;
        }
        for (; l < clip.left; ++l) z += step;
        r = std::min(r, clip.right);
        const ptrdiff_t at = ptrdiff_t(y) * target.stride;
        uint32_t* colour = target.colour + at;
        uint32_t* depth = target.depth + at;
        for (int32_t x = l; x < r; ++x) {
            if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                depth[x] = std::bit_cast<uint32_t>(z);
                colour[x] = value;
            }
            z += step;
        }
    };

    const ScreenVertex& t = *s.top;
    const ScreenVertex& m = *s.middle;
    const ScreenVertex& bt = *s.bottom;
    FloatEdge long_edge(t, bt);
    long_edge.skip(first - t.y);
    int32_t y = first;
    if (y < m.y) {
        FloatEdge upper(t, m);
        upper.skip(y - t.y);
        const int32_t stop = std::min<int32_t>(end, m.y);
        for (; y < stop; ++y) {
            span(y, long_edge, upper);
            long_edge.next();
            upper.next();
        }
    }
    if (y < end) {
        FloatEdge lower(m, bt);
        lower.skip(y - m.y);
        for (; y < end; ++y) {
            span(y, long_edge, lower);
            long_edge.next();
            lower.next();
        }
    }
}

}  // namespace quelmar
