/*
 * Lights a triangle's fragments as see-through glass and adds the result to the colour buffer,
 * plain or textured. Both fillers sort the corners by row, stop early when nothing can be drawn,
 * and let glass_walk hand each pixel's index, normal, image coordinates and front flag to a
 * callback. The plain callback lights and adds its fragment at once. The textured one pushes into
 * a queue that lights through TexturedGlassShade, so that filler has to end by emptying the queue.
 */
#include "raster/glass.h"

#include <bit>
#include <cstddef>

#include "raster/attribute_walk.h"
#include "raster/fragment_quads.h"
#include "raster/phong.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

using pixel::FragmentLanes;
using pixel::LightQuad;
using pixel::splat;
using pixel::square;

template <int k>
inline __m128 glass_light(const pixel::LightSet& ls, __m128 d, __m128 d8, bool front) {
    // The second case can go below zero, as d is not clamped; the maximum with zero in
    // glass_colour removes that, so only the upper limit is applied here.
    const __m128 c = front ? _mm_mul_ps(splat<k>(d8), ls.specular[k])
                           : _mm_add_ps(_mm_mul_ps(splat<k>(d), ls.diffuse[k]), ls.ambient[k]);
    return _mm_min_ps(c, _mm_set1_ps(255.0f));
}

uint32_t glass_colour(const pixel::LightSet& ls, __m128 n, bool front) {
    const __m128 d = ls.dots(pixel::unit_normal(n));
    // Three squarings give the eighth power, which is even, so a normal turned away from a light
    // gets the same highlight as one turned towards it: d = -0.5 gives 0.25, 0.0625, then
    // 0.00390625.
    const __m128 d8 = square(square(square(d)));
    __m128 c = _mm_max_ps(_mm_setzero_ps(), glass_light<0>(ls, d, d8, front));
    c = _mm_max_ps(c, glass_light<1>(ls, d, d8, front));
    c = _mm_max_ps(c, glass_light<2>(ls, d, d8, front));
    return pixel::pack_rounded(c);
}

template <int k>
inline __m128 textured_glass_light(const pixel::LightSet& ls, __m128 d, __m128 d16, bool front) {
    if (front) return _mm_add_ps(_mm_mul_ps(splat<k>(d16), ls.specular[k]), ls.ambient[k]);
    // Clamping d keeps a light behind the surface from eating into the ambient part; with d = -0.5
    // the result is the ambient value alone.
    const __m128 dk = _mm_max_ps(splat<k>(d), _mm_setzero_ps());
    return _mm_add_ps(_mm_mul_ps(dk, ls.diffuse[k]), ls.ambient[k]);
}

uint32_t textured_glass_colour(const pixel::LightSet& ls, __m128 n, __m128 uv, bool front,
                               const uint32_t* image) {
    const __m128 d = ls.dots(pixel::unit_normal(n));
    const __m128 d16 = square(square(square(square(d))));
    __m128 l = _mm_max_ps(_mm_setzero_ps(), textured_glass_light<0>(ls, d, d16, front));
    l = _mm_max_ps(l, textured_glass_light<1>(ls, d, d16, front));
    l = _mm_max_ps(l, textured_glass_light<2>(ls, d, d16, front));
    l = _mm_min_ps(l, _mm_set1_ps(255.0f));
    return pixel::pack_channels(_mm_mul_ps(l, pixel::bilinear_texel(image, uv)));
}

// The front mask of four fragments whose own values are 1 (front) or 0.
inline __m128 front_lanes(const FragmentLanes& p) {
    return _mm_cmpneq_ps(p.own, _mm_setzero_ps());
}

// "Glass + texture mapping rendering" four fragments at a time.
class TexturedGlassShade {
public:
    static constexpr bool TEXTURED = true;

    explicit TexturedGlassShade(const uint32_t* image) : image_(image) {}

    uint32_t one(const pixel::LightSet& ls, __m128 n, __m128 uv, float front) const {
        return textured_glass_colour(ls, n, uv, front != 0.0f, image_);
    }

    __m128i four(const FragmentLanes& p, const LightQuad& q) const {
        __m128 l[3], t[3];
        pixel::highlight_lights4(q, p, front_lanes(p), l);
        pixel::bilinear_texels4(image_, p.u, p.v, t[0], t[1], t[2]);
        __m128i c[3];
        // Must scale as textured_glass_colour does, or a pixel's colour would depend on how it was
        // grouped. Rounding comes before the shift: light 255 times texel 255 is 65025, and 65025
        // >> 8 gives 254.
        for (int j = 0; j < 3; ++j) c[j] = _mm_srai_epi32(_mm_cvtps_epi32(_mm_mul_ps(l[j], t[j])), 8);
        return pixel::pack_limited4(c[0], c[1], c[2]);
    }

private:
    // Borrowed, not owned: the image has to outlive the shade.
    const uint32_t* image_;
};

// Every fragment of the triangle with its front test: `fragment(at, n, uv,
// front)`.
template <walk::Steps S, typename UV, typename Fragment>
void glass_walk(const SortedCorners& s, const walk::Clip& clip, const RasterTarget& target,
                const uint32_t* nearest, const UV& uv_of, Fragment fragment) {
    walk::walk_attributes<walk::EdgeX::Truncated, S>(
        s, clip, uv_of, [&](walk::AttributeSpan sp) {
            const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
            const uint32_t* near_row = nearest + row;
            for (int32_t x = sp.l; x < sp.r; ++x) {
                // Depth travels in a lane of sp.n, so the test must come before the steps below.
                // With z = 100, a nearest depth of 99.5 lies between 98.9 and 101.1 and counts as
                // front; 50 does not.
                fragment(row + x, sp.n, sp.uv,
                         is_front(walk::depth_of(sp.n), std::bit_cast<float>(near_row[x])));
                sp.n = _mm_add_ps(sp.n, sp.n_step);
                sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
            }
        });
}

}  // namespace

void fill_glass_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                         const DrawRegion& tile, const PhongLight lights[3],
                         const RasterTarget& target, const uint32_t* nearest) {
    const SortedCorners s = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of(tile, target.width, target.height);
    if (!walk::may_draw(s, clip)) return;
    // One fragment at a time: four at once take more work here than they
    // save (no texels to fetch).
    const pixel::LightSet ls(lights);
    glass_walk<walk::Steps::Divide>(s, clip, target, nearest, walk::NoUV{},
                                    [&](ptrdiff_t at, __m128 n, __m128, bool front) {
                                        target.colour[at] = pixel::add_saturated(
                                            target.colour[at], glass_colour(ls, n, front));
                                    });
}

void fill_glass_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                  const ScreenVertex& c, const DrawRegion& tile,
                                  const uint32_t* texture_image, const PhongLight lights[3],
                                  const RasterTarget& target, const uint32_t* nearest) {
    const SortedCorners s = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of(tile, target.width, target.height);
    if (!walk::may_draw(s, clip)) return;
    const TexturedGlassShade shade(texture_image);
    pixel::FragmentQueue<TexturedGlassShade> queue(lights, shade, target.colour);
    glass_walk<walk::Steps::Reciprocal>(
        s, clip, target, nearest, walk::TexUV{},
        [&](ptrdiff_t at, __m128 n, __m128 uv, bool front) {
            // The flag becomes a float so that it can wait beside the fragment's other values; one
            // and front_lanes compare it with zero to get it back.
            queue.push(at, n, uv, front ? 1.0f : 0.0f);
        });
    // Lights the fragments still waiting when the walk ends, which may be fewer than four; without
    // this call their light would be missing.
    queue.shade();
}

}  // namespace quelmar
