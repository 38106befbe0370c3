#include "raster/triangle.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

using walk::Clip;
using walk::FixedEdge;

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
                        flat_span(target.colour + at, target.depth + at, r - l, z, step, colour);
                    });
}

void fill_gouraud_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                           const DrawRegion& region, const RasterTarget& target) {
    using ShadedEdge = FixedEdge<GOURAUD_VALUES>;
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = walk::clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    const __m128i zero = _mm_setzero_si128();
    walk::walk_rows(
        s, first, end, gouraud_edge,
        [&](int32_t y, const ShadedEdge& long_edge, const ShadedEdge& short_edge) {
            int32_t l, r;
            const ShadedEdge* left;
            const ShadedEdge* right;
            if (!walk::order_span(long_edge.at(GX) >> 8, short_edge.at(GX) >> 8, long_edge,
                                  short_edge, clip, l, r, left, right)) {
                return;
            }
            const int32_t reciprocal = divide(32768, r - l);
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
