#include "raster/texture_fillers.h"

#include <algorithm>
#include <cstddef>

#include "raster/division.h"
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

// Per-row step of a 24.8 edge value whose corners differ by `delta` over dy
// rows (dy != 0, the signed row difference).
enum class EdgeRule : uint8_t {
    Truncated,  // (delta x 256) / dy
    Gouraud,    // (delta x (32768 / dy)) >> 7
    Round255,   // round(delta x 255 x (1 / dy))
    Round256,   // round(delta x 256 x (1 / dy))
};

int32_t edge_step(EdgeRule rule, int32_t delta, int32_t dy) {
    switch (rule) {
        case EdgeRule::Truncated:
            return divide(delta * 256, dy);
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

int32_t span_step(SpanRule rule, int64_t diff, int32_t n) {
    switch (rule) {
        case SpanRule::Truncated:
            return int32_t(divide(diff, n));
        case SpanRule::Gouraud:
            return int32_t((diff * divide(32768, n)) >> 15);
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
void fill_image_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const EdgeRule (&edge_rule)[N], const SpanRule (&span_rule)[N],
                         Attrs attrs, Pixel pixel, const DrawRegion& region,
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
        for (int k = 0; k < N; ++k) {
            e.value[k] = uint32_t(from[k]) * 256u;
            e.step[k] = dy == 0 ? 0u : uint32_t(edge_step(edge_rule[k], to[k] - from[k], dy));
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
            for (int k = SZ; k < N; ++k) {
                value[k] = left->value[k];
                step[k] = uint32_t(span_step(span_rule[k], int64_t(right->at(k)) - left->at(k), n));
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

void fill_bump_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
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

void fill_lit_textured_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const uint32_t* texture_image, const DrawRegion& region,
                                const RasterTarget& target) {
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

void fill_double_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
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

void fill_bump_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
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

}  // namespace quelmar
