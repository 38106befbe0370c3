#include "raster/triangle.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include "raster/span4.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

using walk::Clip;

inline bool nearer(uint32_t depth, uint32_t stored) {
    return int32_t(depth) < int32_t(stored);
}

// Flat span of n >= 1 pixels: pixel i has depth z + i * step, colour the
// face colour. Four pixels at a time (raster/span4.h); `after` is the
// number of the clip's columns right of the span.
[[gnu::always_inline]] inline void flat_span(uint32_t* colour, uint32_t* depth, int32_t n,
                                             int32_t after, uint32_t z, uint32_t step,
                                             uint32_t face_colour) {
    const __m128i cv = _mm_set1_epi32(int(face_colour));
    const uint32_t value[1] = {z}, steps[1] = {step};
    span4::draw<1>(
        colour, depth, n, after, value, steps, [cv](const __m128i(&)[1]) { return cv; },
        [&] {
            uint32_t zi = z;
            for (int32_t i = 0; i < n; ++i, zi += step) {
                if (nearer(zi, depth[i])) {
                    depth[i] = zi;
                    colour[i] = face_colour;
                }
            }
        });
}

// The two-half scan of rows first .. end - 1 over sorted corners t, m, b
// (each with x and y) with the long edge expected on the left (LONG_LEFT)
// or on the right of the short edges, so that the test choosing the sides
// of a row goes the same way row after row. `make_edge(upper, lower)`
// builds an edge whose `x` holds FRACTION fraction bits, with next() and
// skip(rows); `row(y, l, r, left, right)` draws columns l .. r - 1 between
// the edges at l and at r, and `swapped_row` the same where the edges lie
// the other way round (rare: it may stay out of line).
template <bool LONG_LEFT, int FRACTION, typename Corner, typename MakeEdge, typename Row,
          typename SwappedRow>
[[gnu::always_inline]] inline void sided_walk(const Corner& t, const Corner& m, const Corner& b,
                                              int32_t first, int32_t end,
                                              const MakeEdge& make_edge, const Row& row,
                                              const SwappedRow& swapped_row) {
    auto long_edge = make_edge(t, b);
    if (first != t.y) long_edge.skip(first - t.y);
    int32_t y = first;
    const bool upper_half = y < m.y;
    auto short_edge = upper_half ? make_edge(t, m) : make_edge(m, b);
    const int32_t skipped = upper_half ? y - t.y : y - m.y;
    if (skipped != 0) short_edge.skip(skipped);
    int32_t stop = upper_half ? std::min(end, m.y) : end;
    for (;;) {
        for (; y < stop; ++y) {
            const int32_t xl = int32_t(long_edge.x) >> FRACTION;
            const int32_t xs = int32_t(short_edge.x) >> FRACTION;
            if (LONG_LEFT ? xl < xs : xs < xl) [[likely]] {
                if (LONG_LEFT) {
                    row(y, xl, xs, long_edge, short_edge);
                } else {
                    row(y, xs, xl, short_edge, long_edge);
                }
            } else if (xl != xs) {
                if (LONG_LEFT) {
                    swapped_row(y, xs, xl, short_edge, long_edge);
                } else {
                    swapped_row(y, xl, xs, long_edge, short_edge);
                }
            }
            long_edge.next();
            short_edge.next();
        }
        if (stop == end) return;
        // The short edge restarts at the middle corner (y == m.y here).
        short_edge = make_edge(m, b);
        stop = end;
    }
}

// Whether the long edge of sorted corners t, m, b lies left of the middle
// corner: the turn t, m, b is clockwise on screen.
template <typename Corner>
inline bool long_edge_left(const Corner& t, const Corner& m, const Corner& b) {
    return int64_t(m.x - t.x) * (b.y - t.y) - int64_t(m.y - t.y) * (b.x - t.x) > 0;
}

// ---- The Gouraud walk with each edge in registers: x as a scalar, the
// depth and the three channels as the four lanes of one vector.

// Lane-wise low 32 bits of a x b for 0 <= b < 2^16 with SSE2 alone: the
// products of b with the two 16-bit halves of each lane, the low half's
// product whole and the high half's shifted up by 16.
[[gnu::always_inline]] inline __m128i mul_lanes_u16(__m128i a, int32_t b) {
    const __m128i bw = _mm_set1_epi16(int16_t(uint16_t(b)));
    const __m128i lo = _mm_mullo_epi16(a, bw);
    const __m128i hi = _mm_mulhi_epu16(a, bw);
    return _mm_add_epi32(lo, _mm_slli_epi32(hi, 16));
}

// Lane-wise low 32 bits of a x b for any b: the even and the odd lanes'
// 64-bit products interleaved again.
inline __m128i mul_lanes_u32(__m128i a, uint32_t b) {
    const __m128i bv = _mm_set1_epi32(int(b));
    const __m128i even = _mm_mul_epu32(a, bv);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), bv);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// A corner's depth16, blue, green and red as 32-bit integers in lanes 0..3
// (the depth sign-extended, the channels zero-extended).
[[gnu::always_inline]] inline __m128i shaded_corner(const ScreenVertex& v) {
    __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.light));  // b g r a
    w = _mm_insert_epi16(_mm_slli_si128(w, 2), v.depth16, 0);                 // z b g r
    w = _mm_unpacklo_epi16(w, _mm_setzero_si128());
    const __m128i sign = _mm_setr_epi32(0x8000, 0, 0, 0);
    return _mm_sub_epi32(_mm_xor_si128(w, sign), sign);
}

struct ShadedCorner {
    int32_t x, y;
    __m128i v;  // depth16, blue, green, red
};

[[gnu::always_inline]] inline ShadedCorner shaded(const ScreenVertex& c) {
    return {c.x, c.y, shaded_corner(c)};
}

// The same from a screen point: its depth16 and the blue, green and red
// bytes of its light-map texel (byte 3 is left out).
[[gnu::always_inline]] inline ShadedCorner shaded(const ScreenPoint& p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i w = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p.light)), zero);  // b g r a
    w = _mm_insert_epi16(_mm_slli_si128(w, 2), p.depth16, 0);              // z b g r
    w = _mm_unpacklo_epi16(w, zero);
    const __m128i sign = _mm_setr_epi32(0x8000, 0, 0, 0);
    return {p.x, p.y, _mm_sub_epi32(_mm_xor_si128(w, sign), sign)};
}

// A Gouraud edge: x and, lane by lane, depth, blue, green, red, all 24.8,
// wrapping as 32-bit registers do.
struct ShadedEdge {
    uint32_t x, x_step;
    __m128i v, v_step;

    [[gnu::always_inline]] void next() {
        x += x_step;
        v = _mm_add_epi32(v, v_step);
    }
    void skip(int32_t rows) {
        x += x_step * uint32_t(rows);
        v = _mm_add_epi32(v, mul_lanes_u32(v_step, uint32_t(rows)));
    }
};

// The edge from `upper` down to `lower` (dy > 0 on every edge the walk
// builds). Each step is (delta x (32768 / dy)) >> 7; |delta| < 2^16 and
// 32768 / dy <= 2^15, so the product fits in 32 signed bits and its
// arithmetic shift is the 64-bit one.
[[gnu::always_inline]] inline ShadedEdge shaded_edge(const ShadedCorner& upper,
                                                     const ShadedCorner& lower) {
    const int32_t q = quotient_32768(lower.y - upper.y);
    ShadedEdge e;
    e.x = uint32_t(upper.x) * 256u;
    e.x_step = uint32_t(((lower.x - upper.x) * q) >> 7);
    e.v = _mm_slli_epi32(upper.v, 8);
    e.v_step = _mm_srai_epi32(mul_lanes_u16(_mm_sub_epi32(lower.v, upper.v), q), 7);
    return e;
}

// The colour of one pixel from its vector (depth, blue, green, red in
// 24.8): each channel (c >> 8) limited to 0..255 by the two packs, byte 3
// zero.
[[gnu::always_inline]] inline uint32_t shaded_colour(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_packs_epi32(_mm_srai_epi32(v, 8), zero);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c16, zero))) >> 8;
}

// Gouraud spans shorter than this go one pixel at a time (bench_raster,
// sphere and small cases, tried at 2, 4 and 8).
constexpr int32_t SHADED_GROUPS_FROM = 4;

// Pixels 0 .. n - 1 one at a time, pixel i with the values v + i x step.
[[gnu::always_inline]] inline void shaded_pixels(uint32_t* colour, uint32_t* depth, int32_t n,
                                                 __m128i v, __m128i step) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t z = _mm_cvtsi128_si32(v);
        if (z < int32_t(depth[i])) {
            depth[i] = uint32_t(z);
            colour[i] = shaded_colour(v);
        }
        v = _mm_add_epi32(v, step);
    }
}

// The same pixels four at a time: lane j of a group is pixel i + j, whose
// values v + (i + j) x step are the one-pixel sums, and whose colours come
// from one pack of the four pixels' vectors. As in raster/span4.h, a group
// reaching past the span stays inside the clip (`after` is the number of
// the clip's columns right of the span) and stores back the words it
// found there; without that room the last group ends at the span's last
// pixel and passes some pixels again, which changes nothing.
[[gnu::always_inline]] inline void shaded_groups(uint32_t* colour, uint32_t* depth, int32_t n,
                                                 int32_t after, __m128i v, __m128i step) {
    const int32_t tail = (4 - (n & 3)) & 3;  // lanes of the last group past the span
    if (tail > after && n < 4) {
        shaded_pixels(colour, depth, n, v, step);
        return;
    }
    const __m128i step2 = _mm_add_epi32(step, step);
    const __m128i step4 = _mm_add_epi32(step2, step2);
    __m128i p0 = v, p1 = _mm_add_epi32(v, step);
    __m128i p2 = _mm_add_epi32(v, step2), p3 = _mm_add_epi32(p1, step2);
    const auto group = [&](int32_t i, __m128i in_span) __attribute__((always_inline)) {
        __m128i* dp = reinterpret_cast<__m128i*>(depth + i);
        __m128i* cp = reinterpret_cast<__m128i*>(colour + i);
        const __m128i z =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
        const __m128i old_z = _mm_loadu_si128(dp);
        const __m128i mask = _mm_and_si128(_mm_cmplt_epi32(z, old_z), in_span);
        if (_mm_movemask_epi8(mask) == 0) return;
        const __m128i c01 = _mm_packs_epi32(_mm_srai_epi32(p0, 8), _mm_srai_epi32(p1, 8));
        const __m128i c23 = _mm_packs_epi32(_mm_srai_epi32(p2, 8), _mm_srai_epi32(p3, 8));
        const __m128i colours = _mm_srli_epi32(_mm_packus_epi16(c01, c23), 8);
        _mm_storeu_si128(dp, span4::select(mask, z, old_z));
        _mm_storeu_si128(cp, span4::select(mask, colours, _mm_loadu_si128(cp)));
    };
    const auto advance = [&](__m128i by) __attribute__((always_inline)) {
        p0 = _mm_add_epi32(p0, by);
        p1 = _mm_add_epi32(p1, by);
        p2 = _mm_add_epi32(p2, by);
        p3 = _mm_add_epi32(p3, by);
    };
    const __m128i all = _mm_set1_epi32(-1);
    int32_t i = 0;
    for (; n - i > 4; i += 4) {
        group(i, all);
        advance(step4);
    }
    if (n - i == 4) {
        group(i, all);
    } else if (tail <= after) {
        group(i, span4::lanes_between(0, n - i));
    } else {
        // Back to pixel n - 4 (n > 4 here).
        advance(_mm_sub_epi32(_mm_setzero_si128(), mul_lanes_u16(step, tail)));
        group(n - 4, all);
    }
}

// One row of a Gouraud triangle: columns l .. r - 1 (l < r), `left` the
// values (depth, blue, green, red) of the edge at l and `right` those of the
// edge at r.
[[gnu::always_inline]] inline void shaded_row(int32_t y, int32_t l, int32_t r, __m128i left,
                                              __m128i right, const Clip& clip,
                                              const RasterTarget& target) {
    if (l >= clip.right || r <= clip.left) return;
    // Depth as it is; each channel its integer part x 256.
    __m128i v = _mm_and_si128(left, _mm_setr_epi32(-1, ~0xFF, ~0xFF, ~0xFF));
    __m128i step = _mm_setzero_si128();
    if (r - l > 1) {
        // A span of one pixel needs no steps (it starts inside the clip).
        // From two pixels 32768 / (r - l) <= 2^14, and an edge's channel
        // lies within its corners' 0 .. 65535 less at most 257 (its floored
        // steps lose less than 1/256 a row over at most 65535 rows), so the
        // channel differences are below 2^16 + 2^9 and their products fit
        // in 32 signed bits; the depth's may not and takes 64.
        const int32_t reciprocal = quotient_32768(r - l);
        const int32_t zl = _mm_cvtsi128_si32(left);
        const int32_t zr = _mm_cvtsi128_si32(right);
        const int32_t z_step = int32_t(((int64_t(zr) - zl) * reciprocal) >> 15);
        const __m128i channels = _mm_sub_epi32(_mm_srai_epi32(right, 8),
                                               _mm_srai_epi32(left, 8));
        step = _mm_srai_epi32(mul_lanes_u16(channels, reciprocal), 7);
        step = _mm_castps_si128(_mm_move_ss(_mm_castsi128_ps(step),
                                            _mm_castsi128_ps(_mm_cvtsi32_si128(z_step))));
        if (l < clip.left) {
            v = _mm_add_epi32(v, mul_lanes_u32(step, uint32_t(clip.left - l)));
            l = clip.left;
        }
        r = std::min(r, clip.right);
    }
    const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
    uint32_t* colour = target.colour + at;
    uint32_t* depth = target.depth + at;
    const int32_t n = r - l;
    if (n < SHADED_GROUPS_FROM) {
        shaded_pixels(colour, depth, n, v, step);
    } else {
        shaded_groups(colour, depth, n, clip.right - r, v, step);
    }
}

// The same row where the edges cross the side the walk expects them on:
// rare, so out of line.
[[gnu::noinline]] void shaded_row_swapped(int32_t y, int32_t l, int32_t r, __m128i left,
                                          __m128i right, Clip clip, RasterTarget target) {
    shaded_row(y, l, r, left, right, clip, target);
}

// Rows first .. end - 1 of the sorted corners t, m, b with the long edge
// expected on the left (LONG_LEFT) or on the right; a row where the edges
// lie the other way round is drawn all the same.
template <bool LONG_LEFT>
void shaded_walk(const ShadedCorner& t, const ShadedCorner& m, const ShadedCorner& b,
                 int32_t first, int32_t end, const Clip clip, const RasterTarget target) {
    sided_walk<LONG_LEFT, 8>(
        t, m, b, first, end,
        [](const ShadedCorner& upper, const ShadedCorner& lower) __attribute__((always_inline)) {
            return shaded_edge(upper, lower);
        },
        [&](int32_t y, int32_t l, int32_t r, const ShadedEdge& left, const ShadedEdge& right)
            __attribute__((always_inline)) { shaded_row(y, l, r, left.v, right.v, clip, target); },
        [&](int32_t y, int32_t l, int32_t r, const ShadedEdge& left, const ShadedEdge& right)
            __attribute__((always_inline)) {
                shaded_row_swapped(y, l, r, left.v, right.v, clip, target);
            });
}

// The rows first .. end - 1 of a triangle, its corners t, m, b sorted by
// row.
// The corners come by reference: copies of them would be read as whole
// vectors just after their x and y were stored one by one.
[[gnu::noinline]] void shaded_triangle(const ShadedCorner& t, const ShadedCorner& m,
                                       const ShadedCorner& bottom, int32_t first, int32_t end,
                                       const Clip clip, const RasterTarget target) {
    if (first == t.y && end == first + 1) {
        // Only the top row: empty unless the middle corner shares it, and
        // then drawn between the two corners themselves.
        if (m.y != t.y) return;
        const __m128i top = _mm_slli_epi32(t.v, 8), middle = _mm_slli_epi32(m.v, 8);
        if (t.x < m.x) {
            shaded_row(first, t.x, m.x, top, middle, clip, target);
        } else if (m.x < t.x) {
            shaded_row(first, m.x, t.x, middle, top, clip, target);
        }
        return;
    }
    if (long_edge_left(t, m, bottom)) {
        shaded_walk<true>(t, m, bottom, first, end, clip, target);
    } else {
        shaded_walk<false>(t, m, bottom, first, end, clip, target);
    }
}

// ---- The flat walk: x and depth, both 22.10, as scalars.

struct FlatCorner {
    int32_t x, y, z;  // z: depth16
};

template <typename Corner>
[[gnu::always_inline]] inline FlatCorner flat_corner(const Corner& c) {
    return {c.x, c.y, c.depth16};
}

struct FlatEdge {
    uint32_t x, x_step, z, z_step;

    [[gnu::always_inline]] void next() {
        x += x_step;
        z += z_step;
    }
    void skip(int32_t rows) {
        x += x_step * uint32_t(rows);
        z += z_step * uint32_t(rows);
    }
};

// The edge from `upper` down to `lower` (dy > 0 on every edge the walk
// builds).
[[gnu::always_inline]] inline FlatEdge flat_edge(const FlatCorner& upper,
                                                 const FlatCorner& lower) {
    const int32_t dy = lower.y - upper.y;
    return {uint32_t(upper.x) * 1024u, uint32_t(edge_step_22_10(lower.x - upper.x, dy)),
            uint32_t(upper.z) * 1024u, uint32_t(edge_step_22_10(lower.z - upper.z, dy))};
}

// One row of a flat triangle: columns l .. r - 1 (l < r) between the edge
// depths zl at l and zr at r.
[[gnu::always_inline]] inline void flat_row(int32_t y, int32_t l, int32_t r, uint32_t zl,
                                            uint32_t zr, uint32_t face_colour, const Clip& clip,
                                            const RasterTarget& target) {
    if (l >= clip.right || r <= clip.left) return;
    uint32_t z = zl, step = 0;
    if (r - l > 1) {  // a span of one pixel needs no step (it starts inside the clip)
        // Edge depths stay within the corners' depth16 x 1024, so the
        // difference and the division fit in 32 bits.
        step = uint32_t(divide(int32_t(zr) - int32_t(zl), r - l));
        if (l < clip.left) {
            z += step * uint32_t(clip.left - l);
            l = clip.left;
        }
        r = std::min(r, clip.right);
    }
    const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
    flat_span(target.colour + at, target.depth + at, r - l, clip.right - r, z, step,
              face_colour);
}

[[gnu::noinline]] void flat_row_swapped(int32_t y, int32_t l, int32_t r, uint32_t zl,
                                        uint32_t zr, uint32_t face_colour, Clip clip,
                                        RasterTarget target) {
    flat_row(y, l, r, zl, zr, face_colour, clip, target);
}

template <bool LONG_LEFT>
void flat_walk(const FlatCorner& t, const FlatCorner& m, const FlatCorner& b, int32_t first,
               int32_t end, uint32_t face_colour, const Clip clip, const RasterTarget target) {
    sided_walk<LONG_LEFT, 10>(
        t, m, b, first, end,
        [](const FlatCorner& upper, const FlatCorner& lower) __attribute__((always_inline)) {
            return flat_edge(upper, lower);
        },
        [&](int32_t y, int32_t l, int32_t r, const FlatEdge& left, const FlatEdge& right)
            __attribute__((always_inline)) {
                flat_row(y, l, r, left.z, right.z, face_colour, clip, target);
            },
        [&](int32_t y, int32_t l, int32_t r, const FlatEdge& left, const FlatEdge& right)
            __attribute__((always_inline)) {
                flat_row_swapped(y, l, r, left.z, right.z, face_colour, clip, target);
            });
}

// The rows first .. end - 1 of a flat triangle, its corners t, m, b sorted
// by row (by reference, as for shaded_triangle).
[[gnu::noinline]] void flat_triangle(const FlatCorner& t, const FlatCorner& m,
                                     const FlatCorner& bottom, int32_t first, int32_t end,
                                     uint32_t face_colour, const Clip clip,
                                     const RasterTarget target) {
    if (first == t.y && end == first + 1) {
        // Only the top row: empty unless the middle corner shares it, and
        // then drawn between the two corners themselves.
        if (m.y != t.y) return;
        const uint32_t zt = uint32_t(t.z) * 1024u, zm = uint32_t(m.z) * 1024u;
        if (t.x < m.x) {
            flat_row(first, t.x, m.x, zt, zm, face_colour, clip, target);
        } else if (m.x < t.x) {
            flat_row(first, m.x, t.x, zm, zt, face_colour, clip, target);
        }
        return;
    }
    if (long_edge_left(t, m, bottom)) {
        flat_walk<true>(t, m, bottom, first, end, face_colour, clip, target);
    } else {
        flat_walk<false>(t, m, bottom, first, end, face_colour, clip, target);
    }
}

// The flat and Gouraud fillers over corners of either kind (ScreenVertex
// or ScreenPoint): sorted, clipped to their rows, then walked.
template <typename Corner>
[[gnu::always_inline]] inline void flat_clipped(const Corner& a, const Corner& b, const Corner& c,
                                                uint32_t colour, const Clip& clip,
                                                const RasterTarget& target) {
    const walk::Sorted<Corner> s = walk::sort_rows(a, b, c);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;
    flat_triangle(flat_corner(*s.top), flat_corner(*s.middle), flat_corner(*s.bottom), first, end,
                  colour, clip, target);
}

template <typename Corner>
[[gnu::always_inline]] inline void shaded_clipped(const Corner& a, const Corner& b,
                                                  const Corner& c, const Clip& clip,
                                                  const RasterTarget& target) {
    const walk::Sorted<Corner> s = walk::sort_rows(a, b, c);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;
    shaded_triangle(shaded(*s.top), shaded(*s.middle), shaded(*s.bottom), first, end, clip, target);
}

// The faces of a run (see PointFaceRun), each handed to draw(a, b, c).
template <bool LISTED, typename Draw>
[[gnu::always_inline]] inline void each_run_face(const PointFaceRun& run, const Draw& draw) {
    const ScreenPoint* points = run.points;
    for (uint32_t i = 0; i < run.count; ++i) {
        const uint32_t f = LISTED ? run.listed[i] : i;
        if (!LISTED && run.culling &&
            !(run.front ? run.front[f] != 0 : std::signbit(run.face_normals[f].z)))
            continue;
        const Face& face = run.faces[f];
        const ScreenPoint& a = points[face.a];
        const ScreenPoint& b = points[face.b];
        const ScreenPoint& c = points[face.c];
        if (!LISTED) {
            const int16_t xs[3] = {a.x, b.x, c.x}, ys[3] = {a.y, b.y, c.y};
            if (!face_touches_region(xs, ys, run.touch)) continue;
        }
        draw(a, b, c);
    }
}

// The faces of a run drawn inside the clip of `region`: each handed to
// draw(a, b, c, clip).
template <typename Draw>
inline void draw_run(const PointFaceRun& run, const DrawRegion& region,
                     const RasterTarget& target, const Draw& draw) {
    const Clip clip = walk::clip_of(region, target.width, target.height);
    if (clip.left >= clip.right) return;
    const auto face = [&clip, &draw](const ScreenPoint& a, const ScreenPoint& b,
                                     const ScreenPoint& c)
                          __attribute__((always_inline)) { draw(a, b, c, clip); };
    if (run.listed) {
        each_run_face<true>(run, face);
    } else {
        each_run_face<false>(run, face);
    }
}

}  // namespace

SortedCorners sort_by_row(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
    const walk::Sorted<ScreenVertex> s = walk::sort_rows(a, b, c);
    return {s.top, s.middle, s.bottom};
}

void fill_flat_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        uint32_t colour, const DrawRegion& region, const RasterTarget& target) {
    flat_clipped(a, b, c, colour, walk::clip_of(region, target.width, target.height), target);
}

void fill_flat_points(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                      uint32_t colour, const DrawRegion& region, const RasterTarget& target) {
    flat_clipped(a, b, c, colour, walk::clip_of(region, target.width, target.height), target);
}

void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, const RasterTarget& target) {
    shaded_clipped(a, b, c, walk::clip_of(region, target.width, target.height), target);
}

void fill_gouraud_points(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                         const DrawRegion& region, const RasterTarget& target) {
    shaded_clipped(a, b, c, walk::clip_of(region, target.width, target.height), target);
}

void fill_flat_point_faces(const PointFaceRun& run, const DrawRegion& region,
                           const RasterTarget& target) {
    draw_run(run, region, target,
             [&target](const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                       const Clip& clip) __attribute__((always_inline)) {
                 const uint32_t colour = flat_colour(a.light, b.light, c.light) | 0xFF000000u;
                 flat_clipped(a, b, c, colour, clip, target);
             });
}

void fill_gouraud_point_faces(const PointFaceRun& run, const DrawRegion& region,
                              const RasterTarget& target) {
    draw_run(run, region, target,
             [&target](const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c,
                       const Clip& clip) __attribute__((always_inline)) {
                 shaded_clipped(a, b, c, clip, target);
             });
}

void fill_flat_triangle_float_z(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                uint32_t value, const DrawRegion& region,
                                const RasterTarget& target) {
    walk::walk_float_depth(
        sort_by_row(a, b, c), walk::clip_of(region, target.width, target.height),
        [&](int32_t y, int32_t l, int32_t r, float z, float step) {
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
        });
}

}  // namespace quelmar
