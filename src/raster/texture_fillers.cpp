#include "raster/texture_fillers.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "raster/division.h"
#include "raster/pixel_light.h"
#include "raster/span4.h"
#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

using walk::Clip;
using walk::FixedEdge;
using walk::round_float;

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

// Four pixels at a time: lane i of every vector belongs to pixel i.

// Texel indices of four 24.8 coordinate pairs, as texel_index.
inline __m128i texel_index4(__m128i column, __m128i row) {
    const __m128i sum =
        _mm_add_epi32(_mm_srai_epi32(column, 8), _mm_slli_epi32(_mm_srai_epi32(row, 8), 9));
    return _mm_and_si128(sum, _mm_set1_epi32(int(TEXEL_MASK)));
}

// The entries of `image` at four indices (each below 512 x 512).
inline __m128i gather4(const uint32_t* image, __m128i index) {
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_setr_epi32(int(image[i[0]]), int(image[i[1]]), int(image[i[2]]), int(image[i[3]]));
}

// modulate of four pixel pairs: products of bytes fit 16 bits exactly.
inline __m128i modulate4(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)), 8);
    const __m128i hi =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)), 8);
    return _mm_packus_epi16(lo, hi);
}

// Four pixels from their 24.8 channels: each (c >> 8) limited to 0..255,
// byte 3 zero.
inline __m128i pack_channels4(__m128i b, __m128i g, __m128i r) {
    return pixel::pack_limited4(_mm_srai_epi32(b, 8), _mm_srai_epi32(g, 8), _mm_srai_epi32(r, 8));
}

// The truncating quotients of these fillers (four per edge and three per
// span in "Texture Maping") stay with the hardware divider: on the
// machines measured (bench_raster) it beat the multiply-shift table of
// raster/division.h here, while the constant-numerator reciprocals of the
// Gouraud rules come straight from the table.
//
// Per-row step of a 24.8 edge value whose corners differ by `delta` over dy
// rows (dy != 0, the signed row difference).
enum class EdgeRule : uint8_t {
    Truncated,  // (delta x 256) / dy
    Gouraud,    // (delta x (32768 / dy)) >> 7
    Round255,   // round(delta x 255 x (1 / dy))
    Round256,   // round(delta x 256 x (1 / dy))
};

template <EdgeRule RULE>
inline int32_t edge_step(int32_t delta, int32_t dy) {
    if constexpr (RULE == EdgeRule::Truncated) {
        return delta * 256 / dy;
    } else if constexpr (RULE == EdgeRule::Gouraud) {
        return edge_step_24_8(delta, dy);
    } else if constexpr (RULE == EdgeRule::Round255) {
        return round_float(float(delta * 255) * float_reciprocal(dy));
    } else {
        return round_float(float(delta * 256) * float_reciprocal(dy));
    }
}

// Per-pixel step of a 24.8 span value whose ends differ by `diff` over n > 0
// columns.
enum class SpanRule : uint8_t {
    Truncated,        // diff / n
    Gouraud,          // (diff x (32768 / n)) >> 15
    RoundReciprocal,  // round(diff x (1 / n))
    RoundQuotient,    // round(diff / n), a true division
};

template <SpanRule RULE>
inline int32_t span_step(int64_t diff, int32_t n) {
    if constexpr (RULE == SpanRule::Truncated) {
        // In 32 bits where the difference fits (always, for 16-bit corner
        // values in 24.8): the same quotient from the faster divide.
        return int32_t(diff) == diff ? int32_t(diff) / n : int32_t(diff / n);
    } else if constexpr (RULE == SpanRule::Gouraud) {
        return int32_t((diff * quotient_32768(n)) >> 15);
    } else if constexpr (RULE == SpanRule::RoundReciprocal) {
        return round_float(float(diff) * float_reciprocal(n));
    } else {
        return round_float(float(diff) / float(n));
    }
}

// f(k) for k = 0 .. N - 1, k a compile-time constant.
template <int N, typename F>
inline void for_each_slot(F&& f) {
    [&]<int... K>(std::integer_sequence<int, K...>) {
        (f(std::integral_constant<int, K>{}), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

// Value slots of every image filler: x and depth first, then its image
// coordinates (and light channels).
enum { SX, SZ, S2 };

// The step rules of one filler's value slots.
template <int N>
struct Rules {
    EdgeRule edge[N];
    SpanRule span[N];
};

// The walk of all image fillers. `attrs(corner, values)` fills the N corner
// values (x, depth16, then the filler's own); `pixel(values)` gives the
// colour of a pixel from its N current values (24.8) and `pixels(vectors)`
// the colours of four pixels from the N vectors of their values (slot SX
// unused), equal to pixel() lane by lane.
//
// A span of fewer than four pixels goes one pixel at a time. A longer one
// goes four at a time: groups at 0, 4, 8, ... and, when the length is not
// a multiple of four, one last group ending at the last pixel. That group
// passes some pixels again and changes none of them: a pixel this span
// wrote holds exactly the depth the group brings again, and one it kept
// holds a depth not greater, so neither passes the strict test twice. The
// colours of all four lanes are made, those failing the test dropped (every
// image read stays inside its image), so the words written are those of the
// one-pixel walk.
template <int N, Rules<N> R, typename Attrs, typename Pixel, typename Pixels>
void fill_image_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         Attrs attrs, Pixel pixel, Pixels pixels, const DrawRegion& region,
                         const RasterTarget& target) {
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = walk::clip_of(region, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    auto make_edge = [&](const ScreenVertex& upper, const ScreenVertex& lower) {
        int32_t from[N], to[N];
        attrs(upper, from);
        attrs(lower, to);
        const int32_t dy = int32_t(lower.y) - upper.y;
        FixedEdge<N> e;
        for (int k = 0; k < N; ++k) e.value[k] = uint32_t(from[k]) * 256u;
        if (dy == 0) {
            for (int k = 0; k < N; ++k) e.step[k] = 0;
        } else {
            for_each_slot<N>(
                [&](auto k) { e.step[k] = uint32_t(edge_step<R.edge[k]>(to[k] - from[k], dy)); });
        }
        return e;
    };

    walk::walk_rows(
        s, first, end, make_edge,
        [&](int32_t y, const FixedEdge<N>& long_edge, const FixedEdge<N>& short_edge) {
            int32_t l, r;
            const FixedEdge<N>* left;
            const FixedEdge<N>* right;
            if (!walk::order_span(long_edge.at(SX) >> 8, short_edge.at(SX) >> 8, long_edge,
                                  short_edge, clip, l, r, left, right)) {
                return;
            }
            const int32_t n = r - l;
            uint32_t value[N], step[N];
            value[SX] = step[SX] = 0;
            for_each_slot<N>([&](auto k) {
                if constexpr (k >= SZ) {
                    value[k] = left->value[k];
                    step[k] =
                        uint32_t(span_step<R.span[k]>(int64_t(right->at(k)) - left->at(k), n));
                }
            });
            if (l < clip.left) {
                const uint32_t skipped = uint32_t(clip.left - l);
                for (int k = SZ; k < N; ++k) value[k] += step[k] * skipped;
                l = clip.left;
            }
            r = std::min(r, clip.right);
            const ptrdiff_t at = ptrdiff_t(y) * target.stride + l;
            uint32_t* colour = target.colour + at;
            uint32_t* depth = target.depth + at;
            span4::draw<N, SZ>(colour, depth, r - l, clip.right - r, value, step, pixels, [&] {
                for (int32_t x = 0; x < r - l; ++x) {
                    if (int32_t(value[SZ]) < int32_t(depth[x])) {
                        int32_t v[N];
                        for (int k = 0; k < N; ++k) v[k] = int32_t(value[k]);
                        depth[x] = value[SZ];
                        colour[x] = pixel(v);
                    }
                    for (int k = SZ; k < N; ++k) value[k] += step[k];
                }
            });
        });
}

// Four pixels through the one-pixel rule, lane by lane.
template <int N, typename Pixel>
inline __m128i pixels_one_by_one(const __m128i (&v)[N], const Pixel& pixel) {
    alignas(16) int32_t lane[N][4];
    for (int k = SZ; k < N; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(lane[k]), v[k]);
    uint32_t out[4];
    for (int j = 0; j < 4; ++j) {
        int32_t one[N];
        one[SX] = 0;
        for (int k = SZ; k < N; ++k) one[k] = lane[k][j];
        out[j] = pixel(one);
    }
    return _mm_setr_epi32(int(out[0]), int(out[1]), int(out[2]), int(out[3]));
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

}  // namespace

void fill_textured_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            ImageCoords coords, const uint32_t* image, const DrawRegion& region,
                            const RasterTarget& target) {
    const auto coord = [coords](const ScreenVertex& p) {
        return coords == ImageCoords::Sphere ? p.sphere_coords : p.tex;
    };
    for (const ScreenVertex* p : {&a, &b, &c}) {
        const TexCoord t = coord(*p);
        if (t.u < 0 || t.u >= 512 || t.v < 0 || t.v >= 512) return;
    }
    enum { U = S2, V, COUNT };
    using E = EdgeRule;
    using S = SpanRule;
    constexpr Rules<COUNT> rules = {{E::Truncated, E::Truncated, E::Truncated, E::Truncated},
                                    {S::Truncated, S::Truncated, S::Truncated, S::Truncated}};
    fill_image_triangle<COUNT, rules>(
        a, b, c,
        [&](const ScreenVertex& p, int32_t* v) {
            const TexCoord t = coord(p);
            v[SX] = p.x;
            v[SZ] = p.depth16;
            v[U] = t.u;
            v[V] = t.v;
        },
        [image](const int32_t* v) { return image[texel_index(v[U], v[V])]; },
        [image](const __m128i(&v)[COUNT]) { return gather4(image, texel_index4(v[U], v[V])); },
        region, target);
}

void fill_bump_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        const uint32_t* environment_map, const uint8_t* bump_map,
                        const DrawRegion& region, const RasterTarget& target) {
    using E = EdgeRule;
    using S = SpanRule;
    constexpr Rules<TEX_AND_SPHERE> rules = {
        {E::Truncated, E::Truncated, E::Round255, E::Round255, E::Round255, E::Round255},
        {S::Truncated, S::Truncated, S::RoundQuotient, S::RoundQuotient, S::RoundQuotient,
         S::RoundQuotient}};
    const auto pixel = [=](const int32_t* v) -> uint32_t {
        const BumpLookup e = bump_lookup(bump_map, v[TU], v[TV], v[SU], v[SV]);
        if (uint32_t(e.column) > 511u || uint32_t(e.row) > 511u) return 0;
        return environment_map[uint32_t(e.column) + 512u * uint32_t(e.row)];
    };
    fill_image_triangle<TEX_AND_SPHERE, rules>(
        a, b, c, tex_and_sphere, pixel,
        [&pixel](const __m128i(&v)[TEX_AND_SPHERE]) { return pixels_one_by_one(v, pixel); }, region,
        target);
}

void fill_lit_textured_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const uint32_t* texture_image, const DrawRegion& region,
                                const RasterTarget& target) {
    enum { U = S2, V, LB, LG, LR, COUNT };
    using E = EdgeRule;
    using S = SpanRule;
    constexpr Rules<COUNT> rules = {
        {E::Gouraud, E::Gouraud, E::Gouraud, E::Gouraud, E::Gouraud, E::Gouraud, E::Gouraud},
        {S::Gouraud, S::Gouraud, S::Gouraud, S::Gouraud, S::Gouraud, S::Gouraud, S::Gouraud}};
    fill_image_triangle<COUNT, rules>(
        a, b, c,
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
        // The limited light as a pixel with byte 3 zero, so byte 3 of the
        // product is zero too.
        [texture_image](const __m128i(&v)[COUNT]) {
            return modulate4(gather4(texture_image, texel_index4(v[U], v[V])),
                             pack_channels4(v[LB], v[LG], v[LR]));
        },
        region, target);
}

void fill_double_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                   const ScreenVertex& c, const uint32_t* texture_image,
                                   const uint32_t* environment_map, const DrawRegion& region,
                                   const RasterTarget& target) {
    using E = EdgeRule;
    using S = SpanRule;
    constexpr Rules<TEX_AND_SPHERE> rules = {
        {E::Truncated, E::Truncated, E::Round255, E::Round255, E::Round255, E::Round255},
        {S::Truncated, S::Truncated, S::RoundReciprocal, S::RoundReciprocal, S::RoundReciprocal,
         S::RoundReciprocal}};
    fill_image_triangle<TEX_AND_SPHERE, rules>(
        a, b, c, tex_and_sphere,
        [=](const int32_t* v) {
            return modulate(texture_image[texel_index(v[TU], v[TV])],
                            environment_map[texel_index(v[SU], v[SV])]);
        },
        [=](const __m128i(&v)[TEX_AND_SPHERE]) {
            return modulate4(gather4(texture_image, texel_index4(v[TU], v[TV])),
                             gather4(environment_map, texel_index4(v[SU], v[SV])));
        },
        region, target);
}

void fill_bump_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                 const ScreenVertex& c, const uint32_t* environment_map,
                                 const uint8_t* bump_map, const uint32_t* texture_image,
                                 const DrawRegion& region, const RasterTarget& target) {
    using E = EdgeRule;
    using S = SpanRule;
    constexpr Rules<TEX_AND_SPHERE> rules = {
        {E::Round256, E::Round256, E::Round256, E::Round256, E::Round256, E::Round256},
        {S::RoundReciprocal, S::RoundReciprocal, S::RoundReciprocal, S::RoundReciprocal,
         S::RoundReciprocal, S::RoundReciprocal}};
    const auto pixel = [=](const int32_t* v) {
        const BumpLookup e = bump_lookup(bump_map, v[TU], v[TV], v[SU], v[SV]);
        const uint32_t env =
            environment_map[(uint32_t(e.column) + 512u * uint32_t(e.row)) & TEXEL_MASK];
        return modulate(env, texture_image[texel_index(v[TU], v[TV])]);
    };
    fill_image_triangle<TEX_AND_SPHERE, rules>(
        a, b, c, tex_and_sphere, pixel,
        [&pixel](const __m128i(&v)[TEX_AND_SPHERE]) { return pixels_one_by_one(v, pixel); }, region,
        target);
}

}  // namespace quelmar
