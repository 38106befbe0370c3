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
using pixel::choose;
using pixel::LightQuad;
using pixel::LightSet;
using pixel::pack_channels;
using pixel::pack_channels4;
using pixel::splat;
using pixel::unit_normal;
using pixel::unit_normals;
using pixel::unpack_texel;
using walk::Clip;

// A walk edge: x in 22.10, the float values (nx, ny, nz, depth) and, for the
// textured filler, (u, v, 0, 0). Skipped rows add the steps one by one, as
// the walk over them would.
template <bool Textured>
struct PhongEdge {
    int32_t x = 0, x_step = 0;
    __m128 n, n_step;
    __m128 uv, uv_step;  // textured only

    void skip(int32_t rows) {
        x = int32_t(uint32_t(x) + uint32_t(x_step) * uint32_t(rows));
        for (int32_t k = 0; k < rows; ++k) {
            n = _mm_add_ps(n, n_step);
            if constexpr (Textured) uv = _mm_add_ps(uv, uv_step);
        }
    }
    void next() {
        x = int32_t(uint32_t(x) + uint32_t(x_step));
        n = _mm_add_ps(n, n_step);
        if constexpr (Textured) uv = _mm_add_ps(uv, uv_step);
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

template <bool Textured>
PhongEdge<Textured> make_edge(const ScreenVertex& upper, const ScreenVertex& lower, EdgeX rule) {
    PhongEdge<Textured> e;
    e.x = int32_t(upper.x) * 1024;
    e.n = normal_and_depth(upper);
    e.n_step = _mm_setzero_ps();
    e.uv = e.uv_step = _mm_setzero_ps();
    if constexpr (Textured) e.uv = texel_uv(upper);
    const int32_t dy = int32_t(lower.y) - upper.y;
    if (dy == 0) return e;
    const float inv = 1.0f / float(dy);
    const int32_t dx = (int32_t(lower.x) - upper.x) * 1024;
    e.x_step = rule == EdgeX::Rounded ? walk::round_float(float(dx) * inv) : divide(dx, dy);
    const __m128 vinv = _mm_set1_ps(inv);
    e.n_step = _mm_mul_ps(_mm_sub_ps(normal_and_depth(lower), e.n), vinv);
    if constexpr (Textured) e.uv_step = _mm_mul_ps(_mm_sub_ps(texel_uv(lower), e.uv), vinv);
    return e;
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

// The walk of both fillers; `span(row, l, r, n, n_step, uv, uv_step)` draws
// columns l .. r - 1 of the row starting at pixel index `row`, with the
// values of column l (the uv pair only for the textured filler).
template <bool Textured, typename Span>
void fill_phong_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& tile, const RasterTarget& target, EdgeX rule, Span&& span) {
    const SortedCorners s = sort_by_row(a, b, c);
    const Clip clip = walk::clip_of(tile, target.width, target.height);
    int32_t first, end;
    if (!walk::rows_to_draw(s, clip, first, end)) return;

    walk::walk_rows(
        s, first, end,
        [rule](const ScreenVertex& upper, const ScreenVertex& lower) {
            return make_edge<Textured>(upper, lower, rule);
        },
        [&](int32_t y, const PhongEdge<Textured>& long_edge,
            const PhongEdge<Textured>& short_edge) {
            int32_t l, r;
            const PhongEdge<Textured>* left;
            const PhongEdge<Textured>* right;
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
            span(ptrdiff_t(y) * target.stride, l, std::min(r, clip.right), n, n_step, uv, uv_step);
        });
}

// Which lanes of a quad are front (is_front): none, all, or some.
enum class Front : uint8_t { None, All, Some };

// Four "Real Phongs Shading" pixels, one per lane: the normals (x, y, z) and
// the front mask. Every lane takes the operations the one-pixel lighting
// (LightSet across the channels) takes for its pixel; with `F` None or All
// the front choice is made once for the four.
template <Front F>
[[gnu::always_inline]] inline __m128i shade_phong4(const LightQuad& q, __m128 x, __m128 y, __m128 z,
                                                   __m128 front, const __m128 material[3]) {
    unit_normals(x, y, z);
    const __m128 zero = _mm_setzero_ps();
    const __m128 limit = _mm_set1_ps(65535.0f);
    __m128 c[3] = {zero, zero, zero};
    for (int k = 0; k < 3; ++k) {
        const __m128 d = q.dot(k, x, y, z);
        const __m128 d2 = _mm_mul_ps(d, d);
        const __m128 d4 = _mm_mul_ps(d2, d2);
        const __m128 d8 = _mm_mul_ps(d4, d4);
        for (int j = 0; j < 3; ++j) {
            __m128 s = d;
            if constexpr (F == Front::All) s = _mm_mul_ps(d8, q.specular[k][j]);
            if constexpr (F == Front::Some) s = choose(front, _mm_mul_ps(d8, q.specular[k][j]), d);
            const __m128 lit =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(d, q.diffuse[k][j]), q.ambient[k][j]), s);
            c[j] = _mm_max_ps(c[j], _mm_min_ps(_mm_mul_ps(lit, material[j]), limit));
        }
    }
    return pack_channels4(c[0], c[1], c[2]);
}

// The "Real Phongs Shading" pixels of one triangle, lit four at a time.
// The walk goes pixel by pixel as ever: each pixel's values are the sums of
// the walk (the previous pixel's plus the step), and a pixel that passes the
// depth test has its depth stored at once. Its normal and depth then wait in
// a queue; every fourth such pixel the queue is lit, one pixel per lane, and
// the colours are stored. A triangle covers a pixel once, so the pixels of a
// queue are distinct, and the queue is emptied before the triangle's call
// returns. A pixel's nearest depth is read after its depth is stored, as
// one pixel at a time does.
class PhongPixels {
public:
    PhongPixels(const PhongLight lights[3], uint32_t material, const RasterTarget& target,
                const uint32_t* nearest_depth)
        : q_(lights), target_(target), nearest_(nearest_depth) {
        const __m128 m = unpack_texel(material);
        material_[0] = splat<0>(m);
        material_[1] = splat<1>(m);
        material_[2] = splat<2>(m);
    }

    void operator()(ptrdiff_t row, int32_t l, int32_t r, __m128 n, __m128 step, __m128, __m128) {
        uint32_t* depth = target_.depth + row;
        for (int32_t x = l; x < r; ++x) {
            const float z = _mm_cvtss_f32(splat<3>(n));
            if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                depth[x] = std::bit_cast<uint32_t>(z);
                n_[count_] = n;
                at_[count_] = row + x;
                if (++count_ == 4) light();
            }
            n = _mm_add_ps(n, step);
        }
    }

    // Lights and stores the queued pixels.
    void light() {
        if (count_ == 0) return;
        for (int i = count_; i < 4; ++i) {  // lanes past the queue repeat its first pixel
            n_[i] = n_[0];
            at_[i] = at_[0];
        }
        __m128 x = n_[0], y = n_[1], z = n_[2], depth = n_[3];
        _MM_TRANSPOSE4_PS(x, y, z, depth);
        const __m128 nearest =
            _mm_setr_ps(nearest_at(0), nearest_at(1), nearest_at(2), nearest_at(3));
        const __m128 front =
            _mm_and_ps(_mm_cmplt_ps(_mm_sub_ps(depth, _mm_set1_ps(1.1f)), nearest),
                       _mm_cmple_ps(nearest, _mm_add_ps(depth, _mm_set1_ps(1.1f))));
        __m128i lit;
        switch (_mm_movemask_ps(front)) {
            case 0:
                lit = shade_phong4<Front::None>(q_, x, y, z, front, material_);
                break;
            case 0xF:
                lit = shade_phong4<Front::All>(q_, x, y, z, front, material_);
                break;
            default:
                lit = shade_phong4<Front::Some>(q_, x, y, z, front, material_);
                break;
        }
        alignas(16) uint32_t colours[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), lit);
        for (int i = 0; i < count_; ++i) target_.colour[at_[i]] = colours[i];
        count_ = 0;
    }

private:
    float nearest_at(int i) const { return std::bit_cast<float>(nearest_[at_[i]]); }

    LightQuad q_;
    __m128 material_[3];
    const RasterTarget& target_;
    const uint32_t* nearest_;
    __m128 n_[4];
    ptrdiff_t at_[4] = {};
    int count_ = 0;
};

}  // namespace

void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, uint32_t material, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest_depth) {
    PhongPixels pixels(lights, material, target, nearest_depth);
    fill_phong_walk<false>(a, b, c, tile, target, EdgeX::Rounded, pixels);
    pixels.light();
}

void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target) {
    const LightSet ls(lights);
    fill_phong_walk<true>(a, b, c, tile, target, EdgeX::Truncated,
                          [&](ptrdiff_t row, int32_t l, int32_t r, __m128 n, __m128 n_step,
                              __m128 uv, __m128 uv_step) {
                              uint32_t* colour = target.colour + row;
                              uint32_t* depth = target.depth + row;
                              for (int32_t x = l; x < r; ++x) {
                                  const float z = _mm_cvtss_f32(splat<3>(n));
                                  if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                                      depth[x] = std::bit_cast<uint32_t>(z);
                                      colour[x] = shade_textured(ls, n, uv, texture_image);
                                  }
                                  n = _mm_add_ps(n, n_step);
                                  uv = _mm_add_ps(uv, uv_step);
                              }
                          });
}

}  // namespace quelmar
