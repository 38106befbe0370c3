#include "raster/triangle.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "raster/span4.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

using walk::Clip;
using walk::FixedEdge;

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

// Colours of four pixels from their 24.8 channels (lane i of each vector is
// pixel i): each channel (c >> 8) limited to 0..255 by the two packs, as the
// one-pixel path does, and byte 3 zero.
inline __m128i pack_pixels(__m128i b, __m128i g, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg16 = _mm_packs_epi32(_mm_srai_epi32(b, 8), _mm_srai_epi32(g, 8));
    const __m128i r16 = _mm_packs_epi32(_mm_srai_epi32(r, 8), zero);
    const __m128i bytes = _mm_packus_epi16(bg16, r16);  // b0..b3 g0..g3 r0..r3 0 0 0 0
    const __m128i bg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));  // b0 g0 b1 g1 ..
    const __m128i r0 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), zero);   // r0 0 r1 0 ..
    return _mm_unpacklo_epi16(bg, r0);
}

// Gouraud span of n >= 1 pixels: depth z and the channels c (blue, green,
// red, 24.8) at the first pixel, stepped per pixel by z_step and cs; four
// pixels at a time (raster/span4.h), `after` the number of the clip's
// columns right of the span.
[[gnu::always_inline]] inline void gouraud_span(uint32_t* colour, uint32_t* depth, int32_t n,
                                                int32_t after, uint32_t z, uint32_t z_step,
                                                const uint32_t (&c)[3], const uint32_t (&cs)[3]) {
    const uint32_t value[4] = {z, c[0], c[1], c[2]};
    const uint32_t step[4] = {z_step, cs[0], cs[1], cs[2]};
    span4::draw<4>(
        colour, depth, n, after, value, step,
        [](const __m128i(&v)[4]) { return pack_pixels(v[1], v[2], v[3]); },
        [&] {
            // The channels in lanes 0..2; lane 3 stays 0.
            const __m128i zero = _mm_setzero_si128();
            __m128i cv = _mm_setr_epi32(int(c[0]), int(c[1]), int(c[2]), 0);
            const __m128i cstep = _mm_setr_epi32(int(cs[0]), int(cs[1]), int(cs[2]), 0);
            uint32_t zi = z;
            for (int32_t x = 0; x < n; ++x) {
                if (nearer(zi, depth[x])) {
                    depth[x] = zi;
                    // (channel >> 8) saturated to 0..255 by the two packs.
                    const __m128i c16 = _mm_packs_epi32(_mm_srai_epi32(cv, 8), zero);
                    colour[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(c16, zero)));
                }
                zi += z_step;
                cv = _mm_add_epi32(cv, cstep);
            }
        });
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
    const Clip clip = walk::clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    walk::walk_rows(s, first, end, flat_edge,
                    [&](int32_t y, const FixedEdge<2>& long_edge, const FixedEdge<2>& short_edge) {
                        int32_t l, r;
                        const FixedEdge<2>* left;
                        const FixedEdge<2>* right;
                        if (!walk::order_span(long_edge.at(0) >> 10, short_edge.at(0) >> 10,
                                              long_edge, short_edge, clip, l, r, left, right)) {
                            return;
                        }
                        const int32_t zl = left->at(1);
                        // Edge depths stay within the corners' depth16 x 1024, so the
                        // difference and the division fit in 32 bits.
                        const uint32_t step = uint32_t(divide(right->at(1) - zl, r - l));
                        uint32_t z = uint32_t(zl);
                        if (l < clip.left) {
                            z += step * uint32_t(clip.left - l);
                            l = clip.left;
                        }
                        r = std::min(r, clip.right);
                        const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
                        flat_span(target.colour + at, target.depth + at, r - l, clip.right - r, z,
                                  step, colour);
                    });
}

void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, const RasterTarget& target) {
    using ShadedEdge = FixedEdge<GOURAUD_VALUES>;
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = walk::clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    walk::walk_rows(s, first, end, gouraud_edge,
                    [&](int32_t y, const ShadedEdge& long_edge, const ShadedEdge& short_edge) {
                        int32_t l, r;
                        const ShadedEdge* left;
                        const ShadedEdge* right;
                        if (!walk::order_span(long_edge.at(GX) >> 8, short_edge.at(GX) >> 8,
                                              long_edge, short_edge, clip, l, r, left, right)) {
                            return;
                        }
                        const int32_t reciprocal = quotient_32768(r - l);
                        const int32_t zl = left->at(GZ);
                        uint32_t z = uint32_t(zl);
                        const uint32_t z_step =
                            uint32_t(int32_t(((int64_t(right->at(GZ)) - zl) * reciprocal) >> 15));
                        // Channels blue, green, red as 24.8.
                        uint32_t channel[3], channel_step[3];
                        for (int k = 0; k < 3; ++k) {
                            const int32_t cl = left->at(GB + k) >> 8;
                            const int32_t cr = right->at(GB + k) >> 8;
                            channel[k] = uint32_t(cl) * 256u;
                            channel_step[k] =
                                uint32_t(int32_t((int64_t(cr - cl) * reciprocal) >> 7));
                        }
                        if (l < clip.left) {
                            const uint32_t skipped = uint32_t(clip.left - l);
                            z += z_step * skipped;
                            for (int k = 0; k < 3; ++k) channel[k] += channel_step[k] * skipped;
                            l = clip.left;
                        }
                        r = std::min(r, clip.right);
                        const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
                        gouraud_span(target.colour + at, target.depth + at, r - l, clip.right - r,
                                     z, z_step, channel, channel_step);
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
