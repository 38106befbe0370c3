/*
 * Draws glass by adding each fragment's light to the colour already in the target, either plain or
 * multiplied by an image. Each public filler builds its light set and hands a shading lambda to
 * one shared walk, which steps normal, depth and coordinates along the spans. The nearest depths
 * must be complete beforehand; they are only read, to choose between the front and the rear
 * lighting.
 */
#include "raster/glass.h"

#include <bit>
#include <cstddef>

#include "raster/attribute_walk.h"
#include "raster/phong.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

using pixel::splat;
using pixel::square;

// A front fragment shows only the highlight, one behind it diffuse plus ambient. The dot product
// is not clamped, so a light from behind can make the sum negative; the caller's maximum with zero
// removes that.
template <int k>
inline __m128 glass_light(const pixel::LightSet& ls, __m128 d, __m128 d8, bool front) {
    const __m128 c = front ? _mm_mul_ps(splat<k>(d8), ls.specular[k])
                           : _mm_add_ps(_mm_mul_ps(splat<k>(d), ls.diffuse[k]), ls.ambient[k]);
    return _mm_min_ps(c, _mm_set1_ps(255.0f));
}

// Each channel takes the brightest of the three lights, not their sum: 40, 90 and 10 give 90.
uint32_t glass_colour(const pixel::LightSet& ls, __m128 n, bool front) {
    const __m128 d = ls.dots(pixel::unit_normal(n));
    const __m128 d8 = square(square(square(d)));
    __m128 c = _mm_max_ps(_mm_setzero_ps(), glass_light<0>(ls, d, d8, front));
    c = _mm_max_ps(c, glass_light<1>(ls, d, d8, front));
    c = _mm_max_ps(c, glass_light<2>(ls, d, d8, front));
    return pixel::pack_rounded(c);
}

// Unlike the plain glass, ambient is added on both sides, the diffuse dot product is clamped at
// zero, and the limit of 255 is left to the caller.
template <int k>
inline __m128 textured_glass_light(const pixel::LightSet& ls, __m128 d, __m128 d16, bool front) {
    if (front) return _mm_add_ps(_mm_mul_ps(splat<k>(d16), ls.specular[k]), ls.ambient[k]);
    const __m128 dk = _mm_max_ps(splat<k>(d), _mm_setzero_ps());
    return _mm_add_ps(_mm_mul_ps(dk, ls.diffuse[k]), ls.ambient[k]);
}

uint32_t textured_glass_colour(const pixel::LightSet& ls, __m128 n, __m128 uv, bool front,
                               const uint32_t* image) {
    const __m128 d = ls.dots(pixel::unit_normal(n));
    // Four squarings make a tighter highlight than the eighth power of the plain glass: d = 0.9
    // leaves about 0.19 instead of 0.43.
    const __m128 d16 = square(square(square(square(d))));
    __m128 l = _mm_max_ps(_mm_setzero_ps(), textured_glass_light<0>(ls, d, d16, front));
    l = _mm_max_ps(l, textured_glass_light<1>(ls, d, d16, front));
    l = _mm_max_ps(l, textured_glass_light<2>(ls, d, d16, front));
    l = _mm_min_ps(l, _mm_set1_ps(255.0f));
    return pixel::pack_channels(_mm_mul_ps(l, pixel::bilinear_texel(image, uv)));
}

template <walk::Steps S, typename UV, typename Shade>
void glass_walk(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                const DrawRegion& tile, const RasterTarget& target, const uint32_t* nearest,
                const UV& uv_of, Shade shade) {
    walk::walk_attributes<walk::EdgeX::Truncated, S>(
        sort_by_row(a, b, c), walk::clip_of(tile, target.width, target.height), uv_of,
        [&](walk::AttributeSpan sp) {
            const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
            uint32_t* colour = target.colour + row;
            // The depths are indexed with the colour's row offset, so their buffer must have the
            // target's stride.
            const uint32_t* near_row = nearest + row;
            for (int32_t x = sp.l; x < sp.r; ++x) {
                const bool front =
                    is_front(walk::depth_of(sp.n), std::bit_cast<float>(near_row[x]));
                // No depth test rejects a fragment, so entering the same triangle twice can
                // brighten it twice.
                colour[x] = pixel::add_saturated(colour[x], shade(sp.n, sp.uv, front));
                sp.n = _mm_add_ps(sp.n, sp.n_step);
                sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
            }
        });
}

}  // namespace

void fill_glass_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest) {
    const pixel::LightSet ls(lights);
    glass_walk<walk::Steps::Divide>(
        a, b, c, tile, target, nearest, walk::NoUV{},
        [&](__m128 n, __m128, bool front) { return glass_colour(ls, n, front); });
}

void fill_glass_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target, const uint32_t* nearest) {
    const pixel::LightSet ls(lights);
    // The plain filler divides instead; the two step forms can round differently, so exchanging
    // them may change pixels.
    glass_walk<walk::Steps::Reciprocal>(
        a, b, c, tile, target, nearest, walk::TexUV{}, [&](__m128 n, __m128 uv, bool front) {
            return textured_glass_colour(ls, n, uv, front, texture_image);
        });
}

}  // namespace quelmar
