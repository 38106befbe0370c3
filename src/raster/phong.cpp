#include "raster/phong.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>

#include "mesh/vecmath.h"
#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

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

// The walk of both fillers (raster/attribute_walk.h), every float stepped
// by delta x (1 / n); `span(const AttributeSpan&)` draws each row, and is
// the caller's own (not a copy), so what it keeps between rows stays there.
template <walk::EdgeX X, typename UV, typename Span>
void fill_phong_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& tile, const RasterTarget& target, const UV& uv_of,
                     Span& span) {
    walk::walk_attributes<X, walk::Steps::Reciprocal>(
        sort_by_row(a, b, c), walk::clip_of(tile, target.width, target.height), uv_of,
        [&span](const walk::AttributeSpan& sp) { span(sp); });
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

    void operator()(const walk::AttributeSpan& sp) {
        const ptrdiff_t row = ptrdiff_t(sp.y) * target_.stride;
        uint32_t* depth = target_.depth + row;
        __m128 n = sp.n;
        for (int32_t x = sp.l; x < sp.r; ++x) {
            const float z = _mm_cvtss_f32(splat<3>(n));
            if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                depth[x] = std::bit_cast<uint32_t>(z);
                n_[count_] = n;
                at_[count_] = row + x;
                if (++count_ == 4) light();
            }
            n = _mm_add_ps(n, sp.n_step);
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
    fill_phong_walk<walk::EdgeX::Rounded>(a, b, c, tile, target, walk::NoUV{}, pixels);
    pixels.light();
}

void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target) {
    const LightSet ls(lights);
    auto span = [&](walk::AttributeSpan sp) {
        const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
        uint32_t* colour = target.colour + row;
        uint32_t* depth = target.depth + row;
        for (int32_t x = sp.l; x < sp.r; ++x) {
            const float z = walk::depth_of(sp.n);
            if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                depth[x] = std::bit_cast<uint32_t>(z);
                colour[x] = shade_textured(ls, sp.n, sp.uv, texture_image);
            }
            sp.n = _mm_add_ps(sp.n, sp.n_step);
            sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
        }
    };
    fill_phong_walk<walk::EdgeX::Truncated>(a, b, c, tile, target, walk::TexUV{}, span);
}

}  // namespace quelmar
