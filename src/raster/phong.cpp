#include "raster/phong.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>

#include "mesh/vecmath.h"
#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

using pixel::bilinear_texel;
using pixel::bilinear_texels4;
using pixel::choose;
using pixel::LightQuad;
using pixel::LightSet;
using pixel::pack_channels;
using pixel::pack_channels4;
using pixel::pack_limited4;
using pixel::splat;
using pixel::unit_normal;
using pixel::unit_normals;
using pixel::unpack_texel;

// The walk of both fillers (raster/attribute_walk.h), every float stepped
// by delta x (1 / n); `span(const AttributeSpan&)` draws each row, and is
// the caller's own (not a copy), so what it keeps between rows stays there.
template <walk::EdgeX X, typename UV, typename Span>
void fill_phong_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                     const DrawRegion& tile, const RasterTarget& target, const UV& uv_of,
                     Span& span) {
    const walk::Clip clip = walk::clip_of(tile, target.width, target.height);
    if (walk::corners_miss_clip(a, b, c, clip)) return;
    walk::walk_attributes<X, walk::Steps::Reciprocal>(
        sort_by_row(a, b, c), clip, uv_of, [&span](const walk::AttributeSpan& sp) { span(sp); });
}

// One "Real Phongs Shading" pixel from its interpolated normal n, the
// channels across the lanes (light k's dot product in lane k).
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

// One "Tex. with bilinear filtering + Phong" pixel from its normal n and
// image coordinates uv (lanes 0, 1), the channels across the lanes.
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

    QueuedPixels(const PhongLight* lights, const Lighting& lighting, const RasterTarget& target)
        : lights_(lights), lighting_(lighting), target_(target) {}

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
        if (!quad_lights_ && count_ < 4) {
            // The last few pixels of a triangle that lit no quad (most
            // triangles of a fine mesh): one at a time, without making the
            // lights in all lanes.
            const LightSet ls(lights_);
            for (int i = 0; i < count_; ++i) target_.colour[at_[i]] = lighting_.one(ls, n_[i], own_[i]);
            count_ = 0;
            return;
        }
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
        if (!quad_lights_) quad_lights_.emplace(lights_);
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), lighting_(quad, *quad_lights_));
        for (int i = 0; i < count_; ++i) target_.colour[at_[i]] = colours[i];
        count_ = 0;
    }

private:
    const PhongLight* lights_;
    std::optional<LightQuad> quad_lights_;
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

    PhongLighting(uint32_t material, const uint32_t* nearest_depth)
        : material_(unpack_texel(material)), nearest_(nearest_depth) {}

    void prefetch(ptrdiff_t at) const { __builtin_prefetch(nearest_ + at); }

    __m128 own(ptrdiff_t at, __m128) const {
        return _mm_load_ss(reinterpret_cast<const float*>(nearest_ + at));
    }

    uint32_t one(const LightSet& ls, __m128 n, __m128 own) const {
        return shade_phong(ls, n, is_front(walk::depth_of(n), _mm_cvtss_f32(own)), material_);
    }

    __m128i operator()(const PixelQuad& p, const LightQuad& q) const {
        const __m128 material[3] = {splat<0>(material_), splat<1>(material_), splat<2>(material_)};
        const __m128 nearest = p.u;
        const __m128 front =
            _mm_and_ps(_mm_cmplt_ps(_mm_sub_ps(p.depth, _mm_set1_ps(1.1f)), nearest),
                       _mm_cmple_ps(nearest, _mm_add_ps(p.depth, _mm_set1_ps(1.1f))));
        switch (_mm_movemask_ps(front)) {
            case 0:
                return shade_phong4<Front::None>(q, p.x, p.y, p.z, front, material);
            case 0xF:
                return shade_phong4<Front::All>(q, p.x, p.y, p.z, front, material);
            default:
                return shade_phong4<Front::Some>(q, p.x, p.y, p.z, front, material);
        }
    }

private:
    __m128 material_;  // blue, green, red, 0
    const uint32_t* nearest_;
};

// "Tex. with bilinear filtering + Phong" for a quad.
class TexturedLighting {
public:
    static constexpr bool TEXTURED = true;

    explicit TexturedLighting(const uint32_t* image) : image_(image) {}

    void prefetch(ptrdiff_t) const {}
    __m128 own(ptrdiff_t, __m128 uv) const { return uv; }

    uint32_t one(const LightSet& ls, __m128 n, __m128 uv) const {
        return shade_textured(ls, n, uv, image_);
    }

    __m128i operator()(const PixelQuad& p, const LightQuad& q) const {
        return shade_textured4(q, p.x, p.y, p.z, p.u, p.v, image_);
    }

private:
    const uint32_t* image_;
};

}  // namespace

void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, uint32_t material, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest_depth) {
    const PhongLighting lighting(material, nearest_depth);
    QueuedPixels pixels(lights, lighting, target);
    fill_phong_walk<walk::EdgeX::Rounded>(a, b, c, tile, target, walk::NoUV{}, pixels);
    pixels.light();
}

void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target) {
    const TexturedLighting lighting(texture_image);
    QueuedPixels pixels(lights, lighting, target);
    fill_phong_walk<walk::EdgeX::Truncated>(a, b, c, tile, target, walk::TexUV{}, pixels);
    pixels.light();
}

}  // namespace quelmar
