// The integer fillers as they were before the division tables and the
// vector spans: one hardware division per edge and per span and one pixel
// at a time. Kept as the reference the tests compare the fillers with and
// the benchmarks measure them against; nothing in the program uses it.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/screen_vertex.h"
#include "raster/texture_fillers.h"
#include "raster/triangle.h"

namespace quelmar::legacy {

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
inline void walk_rows(const SortedCorners& s, int32_t first, int32_t end, MakeEdge make_edge,
                      Span span) {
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

// Per-row step of a 24.8 edge value over an edge of height dy > 0:
// (delta x (32768 / dy)) >> 7, the product formed without overflow.
inline int32_t edge_step_24_8(int32_t delta, int32_t dy) {
    return int32_t((int64_t(delta) * (32768 / dy)) >> 7);
}

// Per-row step of a 22.10 edge value over an edge of height dy > 0:
// (delta x (65536 / dy)) >> 6.
inline int32_t edge_step_22_10(int32_t delta, int32_t dy) {
    return int32_t((int64_t(delta) * (65536 / dy)) >> 6);
}

namespace detail {

inline bool nearer(uint32_t depth, uint32_t stored) {
    return int32_t(depth) < int32_t(stored);
}

// Flat span: pixel i has depth z + i * step. One pixel at a time up to the
// first 16-byte aligned colour address, then four at a time, then the rest.
inline void flat_span(uint32_t* colour, uint32_t* depth, int32_t n, uint32_t z, uint32_t step,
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

inline FixedEdge<GOURAUD_VALUES> gouraud_edge(const ScreenVertex& upper,
                                              const ScreenVertex& lower) {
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
inline FixedEdge<2> flat_edge(const ScreenVertex& upper, const ScreenVertex& lower) {
    const int32_t dy = int32_t(lower.y) - upper.y;
    FixedEdge<2> e;
    e.value[0] = uint32_t(int32_t(upper.x)) * 1024u;
    e.value[1] = uint32_t(int32_t(upper.depth16)) * 1024u;
    e.step[0] = dy == 0 ? 0u : uint32_t(edge_step_22_10(int32_t(lower.x) - upper.x, dy));
    e.step[1] =
        dy == 0 ? 0u : uint32_t(edge_step_22_10(int32_t(lower.depth16) - upper.depth16, dy));
    return e;
}

}  // namespace detail
using namespace detail;

inline SortedCorners sort_rows(const ScreenVertex& a, const ScreenVertex& b,
                               const ScreenVertex& c) {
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

inline void fill_flat_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                               uint32_t colour, const DrawRegion& region,
                               const RasterTarget& target) {
    const SortedCorners s = sort_rows(a, b, c);
    const Clip clip = clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    walk_rows(s, first, end, flat_edge,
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

inline void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& region,
                                  const RasterTarget& target) {
    using ShadedEdge = FixedEdge<GOURAUD_VALUES>;
    const SortedCorners s = sort_rows(a, b, c);
    const Clip clip = clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    const __m128i zero = _mm_setzero_si128();
    walk_rows(s, first, end, gouraud_edge,
              [&](int32_t y, const ShadedEdge& long_edge, const ShadedEdge& short_edge) {
                  int32_t l, r;
                  const ShadedEdge* left;
                  const ShadedEdge* right;
                  if (!order_span(long_edge.at(GX) >> 8, short_edge.at(GX) >> 8, long_edge,
                                  short_edge, clip, l, r, left, right)) {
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

// ---- Image fillers.

namespace tex {

constexpr uint32_t TEXEL_MASK = 0x3FFFF;  // 512 x 512 entries

// Index of the texel at 24.8 coordinates (column, row), wrapped to the image.
inline uint32_t texel_index(int32_t column, int32_t row) {
    return (uint32_t(column >> 8) + (uint32_t(row >> 8) << 9)) & TEXEL_MASK;
}

// (a byte x b byte) >> 8 for each of the four bytes.
inline uint32_t modulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= ((((a >> shift) & 0xFF) * ((b >> shift) & 0xFF)) >> 8) << shift;
    }
    return out;
}

// Per-row step of a 24.8 edge value whose corners differ by `delta` over dy
// rows (dy != 0, the signed row difference).
enum class EdgeRule : uint8_t {
    Truncated,  // (delta x 256) / dy
    Gouraud,    // (delta x (32768 / dy)) >> 7
    Round255,   // round(delta x 255 x (1 / dy))
    Round256,   // round(delta x 256 x (1 / dy))
};

inline int32_t edge_step(EdgeRule rule, int32_t delta, int32_t dy) {
    switch (rule) {
        case EdgeRule::Truncated:
            return delta * 256 / dy;
        case EdgeRule::Gouraud:
            return edge_step_24_8(delta, dy);
        case EdgeRule::Round255:
            return round_float(float(delta * 255) * (1.0f / float(dy)));
        case EdgeRule::Round256:
            return round_float(float(delta * 256) * (1.0f / float(dy)));
    }
    return 0;
}

// Per-pixel step of a 24.8 span value whose ends differ by `diff` over n > 0
// columns.
enum class SpanRule : uint8_t {
    Truncated,        // diff / n
    Gouraud,          // (diff x (32768 / n)) >> 15
    RoundReciprocal,  // round(diff x (1 / n))
    RoundQuotient,    // round(diff / n), a true division
};

inline int32_t span_step(SpanRule rule, int64_t diff, int32_t n) {
    switch (rule) {
        case SpanRule::Truncated:
            return int32_t(diff / n);
        case SpanRule::Gouraud:
            return int32_t((diff * (32768 / n)) >> 15);
        case SpanRule::RoundReciprocal:
            return round_float(float(diff) * (1.0f / float(n)));
        case SpanRule::RoundQuotient:
            return round_float(float(diff) / float(n));
    }
    return 0;
}

// Value slots of every image filler: x and depth first, then its image
// coordinates (and light channels).
enum { SX, SZ, S2 };

// The walk of all image fillers. `attrs(corner, values)` fills the N corner
// values (x, depth16, then the filler's own); `pixel(values)` gives the
// colour of a pixel from its N current values (24.8).
template <int N, typename Attrs, typename Pixel>
inline void fill_image_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const EdgeRule (&edge_rule)[N], const SpanRule (&span_rule)[N],
                                Attrs attrs, Pixel pixel, const DrawRegion& region,
                                const RasterTarget& target) {
    const SortedCorners s = sort_rows(a, b, c);
    const Clip clip = clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;

    auto make_edge = [&](const ScreenVertex& upper, const ScreenVertex& lower) {
        int32_t from[N], to[N];
        attrs(upper, from);
        attrs(lower, to);
        const int32_t dy = int32_t(lower.y) - upper.y;
        FixedEdge<N> e;
        for (int k = 0; k < N; ++k) {
            e.value[k] = uint32_t(from[k]) * 256u;
            e.step[k] = dy == 0 ? 0u : uint32_t(edge_step(edge_rule[k], to[k] - from[k], dy));
        }
        return e;
    };

    walk_rows(s, first, end, make_edge,
              [&](int32_t y, const FixedEdge<N>& long_edge, const FixedEdge<N>& short_edge) {
                  int32_t l, r;
                  const FixedEdge<N>* left;
                  const FixedEdge<N>* right;
                  if (!order_span(long_edge.at(SX) >> 8, short_edge.at(SX) >> 8, long_edge,
                                  short_edge, clip, l, r, left, right)) {
                      return;
                  }
                  const int32_t n = r - l;
                  uint32_t value[N], step[N];
                  value[SX] = step[SX] = 0;
                  for (int k = SZ; k < N; ++k) {
                      value[k] = left->value[k];
                      step[k] =
                          uint32_t(span_step(span_rule[k], int64_t(right->at(k)) - left->at(k), n));
                  }
                  if (l < clip.left) {
                      const uint32_t skipped = uint32_t(clip.left - l);
                      for (int k = SZ; k < N; ++k) value[k] += step[k] * skipped;
                      l = clip.left;
                  }
                  r = std::min(r, clip.right);
                  const ptrdiff_t at = ptrdiff_t(y) * target.stride;
                  uint32_t* colour = target.colour + at;
                  uint32_t* depth = target.depth + at;
                  for (int32_t x = l; x < r; ++x) {
                      if (int32_t(value[SZ]) < int32_t(depth[x])) {
                          int32_t v[N];
                          for (int k = 0; k < N; ++k) v[k] = int32_t(value[k]);
                          depth[x] = value[SZ];
                          colour[x] = pixel(v);
                      }
                      for (int k = SZ; k < N; ++k) value[k] += step[k];
                  }
              });
}

// The bump look-up shared by the two bump fillers: the environment column
// and row for the bump texel at (u, v) and the sphere coordinates (su, sv),
// all 24.8.
struct BumpLookup {
    int32_t column, row;
};

inline BumpLookup bump_lookup(const uint8_t* bump_map, int32_t u, int32_t v, int32_t su,
                              int32_t sv) {
    const uint32_t b = texel_index(u, v);
    const int32_t gx =
        int32_t(bump_map[(b - 1u) & TEXEL_MASK]) - int32_t(bump_map[(b + 1u) & TEXEL_MASK]);
    const int32_t gy =
        int32_t(bump_map[(b - 512u) & TEXEL_MASK]) - int32_t(bump_map[(b + 512u) & TEXEL_MASK]);
    return {(sv >> 8) + gx, (su >> 8) + gy};
}

// Slots of the fillers with both tex and sphere coordinates.
enum { TU = S2, TV, SU, SV, TEX_AND_SPHERE };

inline void tex_and_sphere(const ScreenVertex& p, int32_t* v) {
    v[SX] = p.x;
    v[SZ] = p.depth16;
    v[TU] = p.tex.u;
    v[TV] = p.tex.v;
    v[SU] = p.sphere_coords.u;
    v[SV] = p.sphere_coords.v;
}

}  // namespace tex
using namespace tex;

inline void fill_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                   const ScreenVertex& c, ImageCoords coords, const uint32_t* image,
                                   const DrawRegion& region, const RasterTarget& target) {
    const auto coord = [coords](const ScreenVertex& p) {
        return coords == ImageCoords::Sphere ? p.sphere_coords : p.tex;
    };
    for (const ScreenVertex* p : {&a, &b, &c}) {
        const TexCoord t = coord(*p);
        if (t.u < 0 || t.u >= 512 || t.v < 0 || t.v >= 512) return;
    }
    enum { U = S2, V, COUNT };
    static constexpr EdgeRule edge[COUNT] = {EdgeRule::Truncated, EdgeRule::Truncated,
                                             EdgeRule::Truncated, EdgeRule::Truncated};
    static constexpr SpanRule span[COUNT] = {SpanRule::Truncated, SpanRule::Truncated,
                                             SpanRule::Truncated, SpanRule::Truncated};
    fill_image_triangle<COUNT>(
        a, b, c, edge, span,
        [&](const ScreenVertex& p, int32_t* v) {
            const TexCoord t = coord(p);
            v[SX] = p.x;
            v[SZ] = p.depth16;
            v[U] = t.u;
            v[V] = t.v;
        },
        [image](const int32_t* v) { return image[texel_index(v[U], v[V])]; }, region, target);
}

inline void fill_bump_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                               const uint32_t* environment_map, const uint8_t* bump_map,
                               const DrawRegion& region, const RasterTarget& target) {
    static constexpr EdgeRule edge[TEX_AND_SPHERE] = {EdgeRule::Truncated, EdgeRule::Truncated,
                                                      EdgeRule::Round255,  EdgeRule::Round255,
                                                      EdgeRule::Round255,  EdgeRule::Round255};
    static constexpr SpanRule span[TEX_AND_SPHERE] = {
        SpanRule::Truncated,     SpanRule::Truncated,     SpanRule::RoundQuotient,
        SpanRule::RoundQuotient, SpanRule::RoundQuotient, SpanRule::RoundQuotient};
    fill_image_triangle<TEX_AND_SPHERE>(
        a, b, c, edge, span, tex_and_sphere,
        [=](const int32_t* v) -> uint32_t {
            const BumpLookup e = bump_lookup(bump_map, v[TU], v[TV], v[SU], v[SV]);
            if (uint32_t(e.column) > 511u || uint32_t(e.row) > 511u) return 0;
            return environment_map[uint32_t(e.column) + 512u * uint32_t(e.row)];
        },
        region, target);
}

inline void fill_lit_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                       const ScreenVertex& c, const uint32_t* texture_image,
                                       const DrawRegion& region, const RasterTarget& target) {
    enum { U = S2, V, LB, LG, LR, COUNT };
    static constexpr EdgeRule edge[COUNT] = {
        EdgeRule::Gouraud, EdgeRule::Gouraud, EdgeRule::Gouraud, EdgeRule::Gouraud,
        EdgeRule::Gouraud, EdgeRule::Gouraud, EdgeRule::Gouraud};
    static constexpr SpanRule span[COUNT] = {
        SpanRule::Gouraud, SpanRule::Gouraud, SpanRule::Gouraud, SpanRule::Gouraud,
        SpanRule::Gouraud, SpanRule::Gouraud, SpanRule::Gouraud};
    fill_image_triangle<COUNT>(
        a, b, c, edge, span,
        [](const ScreenVertex& p, int32_t* v) {
            v[SX] = p.x;
            v[SZ] = p.depth16;
            v[U] = p.tex.u;
            v[V] = p.tex.v;
            v[LB] = p.light.b;
            v[LG] = p.light.g;
            v[LR] = p.light.r;
        },
        [texture_image](const int32_t* v) {
            const uint32_t t = texture_image[texel_index(v[U], v[V])];
            uint32_t out = 0;
            for (int k = 0; k < 3; ++k) {
                const uint32_t light = uint32_t(std::clamp(v[LB + k] >> 8, 0, 255));
                out |= ((((t >> (8 * k)) & 0xFF) * light) >> 8) << (8 * k);
            }
            return out;
        },
        region, target);
}

inline void fill_double_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                          const ScreenVertex& c, const uint32_t* texture_image,
                                          const uint32_t* environment_map, const DrawRegion& region,
                                          const RasterTarget& target) {
    static constexpr EdgeRule edge[TEX_AND_SPHERE] = {EdgeRule::Truncated, EdgeRule::Truncated,
                                                      EdgeRule::Round255,  EdgeRule::Round255,
                                                      EdgeRule::Round255,  EdgeRule::Round255};
    static constexpr SpanRule span[TEX_AND_SPHERE] = {
        SpanRule::Truncated,       SpanRule::Truncated,       SpanRule::RoundReciprocal,
        SpanRule::RoundReciprocal, SpanRule::RoundReciprocal, SpanRule::RoundReciprocal};
    fill_image_triangle<TEX_AND_SPHERE>(
        a, b, c, edge, span, tex_and_sphere,
        [=](const int32_t* v) {
            return modulate(texture_image[texel_index(v[TU], v[TV])],
                            environment_map[texel_index(v[SU], v[SV])]);
        },
        region, target);
}

inline void fill_bump_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                        const ScreenVertex& c, const uint32_t* environment_map,
                                        const uint8_t* bump_map, const uint32_t* texture_image,
                                        const DrawRegion& region, const RasterTarget& target) {
    static constexpr EdgeRule edge[TEX_AND_SPHERE] = {EdgeRule::Round256, EdgeRule::Round256,
                                                      EdgeRule::Round256, EdgeRule::Round256,
                                                      EdgeRule::Round256, EdgeRule::Round256};
    static constexpr SpanRule span[TEX_AND_SPHERE] = {
        SpanRule::RoundReciprocal, SpanRule::RoundReciprocal, SpanRule::RoundReciprocal,
        SpanRule::RoundReciprocal, SpanRule::RoundReciprocal, SpanRule::RoundReciprocal};
    fill_image_triangle<TEX_AND_SPHERE>(
        a, b, c, edge, span, tex_and_sphere,
        [=](const int32_t* v) {
            const BumpLookup e = bump_lookup(bump_map, v[TU], v[TV], v[SU], v[SV]);
            const uint32_t env =
                environment_map[(uint32_t(e.column) + 512u * uint32_t(e.row)) & TEXEL_MASK];
            return modulate(env, texture_image[texel_index(v[TU], v[TV])]);
        },
        region, target);
}

}  // namespace quelmar::legacy
