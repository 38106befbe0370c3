#include "raster/phong.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>

#include "mesh/vecmath.h"
#include "raster/division.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

using pixel::bilinear_texel;
using pixel::LightSet;
using pixel::pack_channels;
using pixel::splat;
using pixel::unit_normal;
using pixel::unpack_texel;
using walk::Clip;

// A walk edge: x in 22.10, the float values (nx, ny, nz, depth) and, for the
// textured filler, (u, v, 0, 0). Skipped rows add the steps one by one, as
// the walk over them would.
struct PhongEdge {
    int32_t x = 0, x_step = 0;
    __m128 n, n_step;
    __m128 uv, uv_step;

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

// The texel coordinates as unsigned 16-bit values.
inline __m128 texel_uv(const ScreenVertex& p) {
    return _mm_setr_ps(float(uint16_t(p.tex.u)), float(uint16_t(p.tex.v)), 0.0f, 0.0f);
}

enum class EdgeX : uint8_t {
    Rounded,    // round(delta x x 1024 x (1 / dy))
    Truncated,  // (delta x x 1024) / dy
};

PhongEdge make_edge(const ScreenVertex& upper, const ScreenVertex& lower, EdgeX rule) {
    PhongEdge e;
    e.x = int32_t(upper.x) * 1024;
    e.n = normal_and_depth(upper);
    e.uv = texel_uv(upper);
    e.n_step = _mm_setzero_ps();
    e.uv_step = _mm_setzero_ps();
    const int32_t dy = int32_t(lower.y) - upper.y;
    if (dy == 0) return e;
    const float inv = 1.0f / float(dy);
    const int32_t dx = (int32_t(lower.x) - upper.x) * 1024;
    e.x_step = rule == EdgeX::Rounded ? walk::round_float(float(dx) * inv) : divide(dx, dy);
    const __m128 vinv = _mm_set1_ps(inv);
    e.n_step = _mm_mul_ps(_mm_sub_ps(normal_and_depth(lower), e.n), vinv);
    e.uv_step = _mm_mul_ps(_mm_sub_ps(texel_uv(lower), e.uv), vinv);
    return e;
}

template <int k>
inline __m128 phong_light(const LightSet& ls, __m128 d, __m128 d8, bool front, __m128 material) {
    const __m128 dk = splat<k>(d);
    const __m128 s = front ? _mm_mul_ps(splat<k>(d8), ls.specular[k]) : dk;
    const __m128 lit = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dk, ls.diffuse[k]), ls.ambient[k]), s);
    return _mm_min_ps(_mm_mul_ps(lit, material), _mm_set1_ps(65535.0f));
}

uint32_t shade_phong(const LightSet& ls, __m128 n, bool front, __m128 material) {
    const __m128 d = ls.dots(unit_normal(n));
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 d4 = _mm_mul_ps(d2, d2);
    const __m128 d8 = _mm_mul_ps(d4, d4);
    __m128 c = _mm_max_ps(_mm_setzero_ps(), phong_light<0>(ls, d, d8, front, material));
    c = _mm_max_ps(c, phong_light<1>(ls, d, d8, front, material));
    c = _mm_max_ps(c, phong_light<2>(ls, d, d8, front, material));
    return pack_channels(c);
}

template <int k>
inline __m128 textured_light(const LightSet& ls, __m128 d, __m128 d16) {
    return _mm_add_ps(_mm_mul_ps(splat<k>(d), ls.diffuse[k]),
                      _mm_mul_ps(splat<k>(d16), ls.specular[k]));
}

uint32_t shade_textured(const LightSet& ls, __m128 n, __m128 uv, const uint32_t* image) {
    const __m128 d = _mm_max_ps(ls.dots(unit_normal(n)), _mm_setzero_ps());
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 d4 = _mm_mul_ps(d2, d2);
    const __m128 d8 = _mm_mul_ps(d4, d4);
    const __m128 d16 = _mm_mul_ps(d8, d8);
    __m128 l = _mm_max_ps(_mm_setzero_ps(), textured_light<0>(ls, d, d16));
    l = _mm_max_ps(l, textured_light<1>(ls, d, d16));
    l = _mm_max_ps(l, textured_light<2>(ls, d, d16));
    l = _mm_min_ps(l, _mm_set1_ps(255.0f));
    return pack_channels(_mm_mul_ps(l, bilinear_texel(image, uv)));
}

// The walk of both fillers; `shade(n, uv, pixel_index, z)` gives the colour
// of a pixel that passed the depth test.
template <bool Textured, typename Shade>
void fill_phong_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& tile, const RasterTarget& target, EdgeX rule, Shade shade) {
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = walk::clip_of(tile, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    walk::walk_rows(
        s, first, end,
        [rule](const ScreenVertex& upper, const ScreenVertex& lower) {
            return make_edge(upper, lower, rule);
        },
        [&](int32_t y, const PhongEdge& long_edge, const PhongEdge& short_edge) {
            int32_t l, r;
            const PhongEdge* left;
            const PhongEdge* right;
            if (!walk::order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge,
                                  clip, l, r, left, right)) {
                return;
            }
            const __m128 inv = _mm_set1_ps(1.0f / float(r - l));
            const __m128 n_step = _mm_mul_ps(_mm_sub_ps(right->n, left->n), inv);
            __m128 n = left->n;
            __m128 uv_step = _mm_setzero_ps(), uv = _mm_setzero_ps();
            if constexpr (Textured) {
                uv_step = _mm_mul_ps(_mm_sub_ps(right->uv, left->uv), inv);
                uv = left->uv;
            }
            if (l < clip.left) {
                const __m128 skipped = _mm_set1_ps(float(clip.left - l));
                n = _mm_add_ps(n, _mm_mul_ps(n_step, skipped));
                if constexpr (Textured) uv = _mm_add_ps(uv, _mm_mul_ps(uv_step, skipped));
                l = clip.left;
            }
            r = std::min(r, clip.right);
            const ptrdiff_t row = ptrdiff_t(y) * target.stride;
            uint32_t* colour = target.colour + row;
            uint32_t* depth = target.depth + row;
            for (int32_t x = l; x < r; ++x) {
                const float z = _mm_cvtss_f32(splat<3>(n));
                if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                    depth[x] = std::bit_cast<uint32_t>(z);
                    colour[x] = shade(n, uv, row + x, z);
                }
                n = _mm_add_ps(n, n_step);
                if constexpr (Textured) uv = _mm_add_ps(uv, uv_step);
            }
        });
}

}  // namespace

void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, uint32_t material, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest_depth) {
    const LightSet ls(lights);
    const __m128 m = unpack_texel(material);
    fill_phong_walk<false>(
        a, b, c, tile, target, EdgeX::Rounded, [&](__m128 n, __m128, ptrdiff_t at, float z) {
            const bool front = is_front(z, std::bit_cast<float>(nearest_depth[at]));
            return shade_phong(ls, n, front, m);
        });
}

void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target) {
    const LightSet ls(lights);
    fill_phong_walk<true>(a, b, c, tile, target, EdgeX::Truncated,
                          [&](__m128 n, __m128 uv, ptrdiff_t, float) {
                              return shade_textured(ls, n, uv, texture_image);
                          });
}

}  // namespace quelmar
