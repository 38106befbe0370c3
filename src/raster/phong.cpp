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

using pixel::bilinear_texels4;
using pixel::choose;
using pixel::LightQuad;
using pixel::pack_channels4;
using pixel::pack_limited4;
using pixel::splat;
using pixel::unit_normals;
using pixel::unpack_texel;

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

// Four "Tex. with bilinear filtering + Phong" pixels, one per lane: the
// normals (x, y, z) and image coordinates (u, v). Every lane takes the
// operations the one-pixel lighting (LightSet across the channels, then
// bilinear_texel and pack_channels) takes for its pixel.
[[gnu::always_inline]] inline __m128i shade_textured4(const LightQuad& q, __m128 x, __m128 y,
                                                      __m128 z, __m128 u, __m128 v,
                                                      const uint32_t* image) {
    unit_normals(x, y, z);
    const __m128 zero = _mm_setzero_ps();
    __m128 l[3] = {zero, zero, zero};
    for (int k = 0; k < 3; ++k) {
        const __m128 d = _mm_max_ps(q.dot(k, x, y, z), zero);
        const __m128 d2 = _mm_mul_ps(d, d);
        const __m128 d4 = _mm_mul_ps(d2, d2);
        const __m128 d8 = _mm_mul_ps(d4, d4);
        const __m128 d16 = _mm_mul_ps(d8, d8);
        for (int j = 0; j < 3; ++j) {
            l[j] = _mm_max_ps(l[j], _mm_add_ps(_mm_mul_ps(d, q.diffuse[k][j]),
                                               _mm_mul_ps(d16, q.specular[k][j])));
        }
    }
    __m128 t[3];
    bilinear_texels4(image, u, v, t[0], t[1], t[2]);
    __m128i c[3];
    for (int j = 0; j < 3; ++j) {
        const __m128 lit = _mm_mul_ps(_mm_min_ps(l[j], _mm_set1_ps(255.0f)), t[j]);
        c[j] = _mm_srai_epi32(_mm_cvtps_epi32(lit), 8);
    }
    return pack_limited4(c[0], c[1], c[2]);
}

// The pixels of one triangle, lit four at a time by `Lighting`.
// The walk goes pixel by pixel as ever: each pixel's values are the sums of
// the walk (the previous pixel's plus the step), and a pixel that passes the
// depth test has its depth stored at once. Its values then wait in a queue
// with the two values the lighting reads for it (`Lighting::own(at, uv)`,
// lanes 0 and 1: the image coordinates, or the nearest depth, read right
// after the depth is stored as one pixel at a time reads it); every fourth
// such pixel the queue is lit, one pixel per lane (`lighting(quad)`), and
// the colours are stored. A triangle covers a pixel once, so the pixels of
// a queue are distinct, and the queue is emptied before the triangle's call
// returns.
struct PixelQuad {
    __m128 x, y, z, depth;
    __m128 u, v;  // lanes 0 and 1 of the lighting's own values
};

template <typename Lighting>
class QueuedPixels {
public:
    static constexpr int32_t AHEAD = 2;

    QueuedPixels(const Lighting& lighting, const RasterTarget& target)
        : lighting_(lighting), target_(target) {}

    void operator()(const walk::AttributeSpan& sp) {
        const ptrdiff_t row = ptrdiff_t(sp.y) * target_.stride;
        uint32_t* depth = target_.depth + row;
        if (sp.y + AHEAD < target_.height) {
            const ptrdiff_t ahead = row + AHEAD * ptrdiff_t(target_.stride);
            for (const ptrdiff_t at : {ahead + sp.l, ahead + sp.r - 1}) {
                __builtin_prefetch(target_.depth + at, 1);
                __builtin_prefetch(target_.colour + at, 1);
                lighting_.prefetch(at);
            }
        }
        __m128 n = sp.n;
        __m128 uv = sp.uv;
        for (int32_t x = sp.l; x < sp.r; ++x) {
            const float z = _mm_cvtss_f32(splat<3>(n));
            if (z < std::bit_cast<float>(depth[x])) {  // false when unordered
                depth[x] = std::bit_cast<uint32_t>(z);
                n_[count_] = n;
                own_[count_] = lighting_.own(row + x, uv);
                at_[count_] = row + x;
                if (++count_ == 4) light();
            }
            n = _mm_add_ps(n, sp.n_step);
            if constexpr (Lighting::TEXTURED) uv = _mm_add_ps(uv, sp.uv_step);
        }
    }

    // Lights and stores the queued pixels.
    void light() {
        if (count_ == 0) return;
        for (int i = count_; i < 4; ++i) {  // lanes past the queue repeat its first pixel
            n_[i] = n_[0];
            own_[i] = own_[0];
            at_[i] = at_[0];
        }
        PixelQuad quad;
        quad.x = n_[0], quad.y = n_[1], quad.z = n_[2], quad.depth = n_[3];
        _MM_TRANSPOSE4_PS(quad.x, quad.y, quad.z, quad.depth);
        const __m128 own01 = _mm_movelh_ps(own_[0], own_[1]);  // u0 v0 u1 v1
        const __m128 own23 = _mm_movelh_ps(own_[2], own_[3]);
        quad.u = _mm_shuffle_ps(own01, own23, _MM_SHUFFLE(2, 0, 2, 0));
        quad.v = _mm_shuffle_ps(own01, own23, _MM_SHUFFLE(3, 1, 3, 1));
        alignas(16) uint32_t colours[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), lighting_(quad));
        for (int i = 0; i < count_; ++i) target_.colour[at_[i]] = colours[i];
        count_ = 0;
    }

private:
    const Lighting& lighting_;
    const RasterTarget& target_;
    __m128 n_[4];
    __m128 own_[4];
    ptrdiff_t at_[4] = {};
    int count_ = 0;
};

// "Real Phongs Shading" for a quad; its own value is the nearest depth.
class PhongLighting {
public:
    static constexpr bool TEXTURED = false;

    PhongLighting(const PhongLight lights[3], uint32_t material, const uint32_t* nearest_depth)
        : q_(lights), nearest_(nearest_depth) {
        const __m128 m = unpack_texel(material);
        material_[0] = splat<0>(m);
        material_[1] = splat<1>(m);
        material_[2] = splat<2>(m);
    }

    void prefetch(ptrdiff_t at) const { __builtin_prefetch(nearest_ + at); }

    __m128 own(ptrdiff_t at, __m128) const {
        return _mm_load_ss(reinterpret_cast<const float*>(nearest_ + at));
    }

    __m128i operator()(const PixelQuad& p) const {
        const __m128 nearest = p.u;
        const __m128 front =
            _mm_and_ps(_mm_cmplt_ps(_mm_sub_ps(p.depth, _mm_set1_ps(1.1f)), nearest),
                       _mm_cmple_ps(nearest, _mm_add_ps(p.depth, _mm_set1_ps(1.1f))));
        switch (_mm_movemask_ps(front)) {
            case 0:
                return shade_phong4<Front::None>(q_, p.x, p.y, p.z, front, material_);
            case 0xF:
                return shade_phong4<Front::All>(q_, p.x, p.y, p.z, front, material_);
            default:
                return shade_phong4<Front::Some>(q_, p.x, p.y, p.z, front, material_);
        }
    }

private:
    LightQuad q_;
    __m128 material_[3];
    const uint32_t* nearest_;
};

// "Tex. with bilinear filtering + Phong" for a quad.
class TexturedLighting {
public:
    static constexpr bool TEXTURED = true;

    TexturedLighting(const PhongLight lights[3], const uint32_t* image) : q_(lights), image_(image) {}

    void prefetch(ptrdiff_t) const {}
    __m128 own(ptrdiff_t, __m128 uv) const { return uv; }

    __m128i operator()(const PixelQuad& p) const {
        return shade_textured4(q_, p.x, p.y, p.z, p.u, p.v, image_);
    }

private:
    LightQuad q_;
    const uint32_t* image_;
};

}  // namespace

void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, uint32_t material, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest_depth) {
    const PhongLighting lighting(lights, material, nearest_depth);
    QueuedPixels pixels(lighting, target);
    fill_phong_walk<walk::EdgeX::Rounded>(a, b, c, tile, target, walk::NoUV{}, pixels);
    pixels.light();
}

void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target) {
    const TexturedLighting lighting(lights, texture_image);
    QueuedPixels pixels(lighting, target);
    fill_phong_walk<walk::EdgeX::Truncated>(a, b, c, tile, target, walk::TexUV{}, pixels);
    pixels.light();
}

}  // namespace quelmar
