/*
 * Draws a triangle lit per pixel and, from each pixel that passes the depth test, plants hairs at
 * other pixels of the same target. The attribute walk delivers spans; each surface pixel stores
 * its depth and colour first, then its image coordinates pick one pattern position that is read in
 * every shell's layer. Surface and hairs share one depth buffer, so hairs compete with pixels
 * already drawn and with those walked later.
 */
#include "raster/fur.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

using pixel::splat;
using pixel::square;

// The corner's tex as unsigned 16-bit values limited to 511.
struct FurUV {
    // The limit is applied before the walk interpolates: a tex of -1 reads as 65535 and becomes
    // 511.
    __m128 operator()(const ScreenVertex& p) const {
        return _mm_min_ps(
            _mm_setr_ps(float(uint16_t(p.tex.u)), float(uint16_t(p.tex.v)), 0.0f, 0.0f),
            _mm_set1_ps(511.0f));
    }
};

// Light k on all channels, capped at 255 only. A negative d makes the diffuse part negative while
// d8 stays positive; the caller's maximum starting from zero removes sums below 0.
template <int k>
inline __m128 fur_light(const pixel::LightSet& ls, __m128 d, __m128 d8) {
    const __m128 c = _mm_add_ps(_mm_mul_ps(splat<k>(d), ls.diffuse[k]),
                                _mm_mul_ps(splat<k>(d8), ls.specular[k]));
    return _mm_min_ps(c, _mm_set1_ps(255.0f));
}

// A stepped coordinate as a pattern row or column: trunc, limited to 0..511,
// NaN as 0.
inline uint32_t pattern_coordinate(float v) {
    // Written as a negated comparison so that NaN takes this branch too; the limit below then
    // keeps the conversion to an integer in range.
    if (!(v > 0.0f)) return 0;
    return uint32_t(std::min(v, 511.0f));
}

}  // namespace

void fill_fur_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       const DrawRegion& tile, const uint8_t* fur_layers,
                       const PhongLight lights[3], const RasterTarget& target) {
    const SortedCorners sorted = sort_by_row(a, b, c);
    const walk::Clip clip = walk::clip_of(tile, target.width, target.height);
    if (!walk::may_draw(sorted, clip)) return;
    const pixel::LightSet ls(lights);
    // Both hair bounds are inclusive: for clip columns 0 to 99 (clip.right = 100) hairs may land
    // on columns 3 to 98.
    const int64_t hair_left = int64_t(clip.left) + 3, hair_right = int64_t(clip.right) - 2;
    const int64_t hair_top = int64_t(clip.first_row) + 3, hair_bottom = int64_t(clip.end_row) - 2;
    walk::walk_attributes<walk::EdgeX::Truncated, walk::Steps::Reciprocal>(
        sorted, clip, FurUV{}, [&](walk::AttributeSpan sp) {
            const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
            // The values step in the loop header, so a pixel skipped by continue still advances
            // them.
            for (int32_t x = sp.l; x < sp.r;
                 ++x, sp.n = _mm_add_ps(sp.n, sp.n_step), sp.uv = _mm_add_ps(sp.uv, sp.uv_step)) {
                const float z = walk::depth_of(sp.n);
                uint32_t& depth = target.depth[row + x];
                // A pixel that fails plants no hairs either, even when what hides it is a hair
                // drawn earlier.
                if (!(z < std::bit_cast<float>(depth))) continue;
                depth = std::bit_cast<uint32_t>(z);
                const __m128 unit = pixel::unit_normal(sp.n);
                const __m128 d = ls.dots(unit);
                const __m128 d8 = square(square(square(d)));
                __m128 col = _mm_max_ps(_mm_setzero_ps(), fur_light<0>(ls, d, d8));
                col = _mm_max_ps(col, fur_light<1>(ls, d, d8));
                col = _mm_max_ps(col, fur_light<2>(ls, d, d8));
                target.colour[row + x] = pixel::pack_rounded(col) & 0x00FFFFFFu;

                alignas(16) float uv[4], n[4];
                _mm_store_ps(uv, sp.uv);
                _mm_store_ps(n, unit);
                // u selects the row of 512 and v the place in it: u = 2, v = 3 gives 1027. The
                // largest index, 262143, is the last byte of a layer.
                const uint32_t i = pattern_coordinate(uv[1]) + 512u * pattern_coordinate(uv[0]);
                // With |nx|, |ny| <= 1 (not NaN) no hair lands more than
                // 4 x FUR_SHELLS columns or rows away, so a pixel that far
                // inside the hair bounds needs no test per hair.
                const int64_t reach = 4 * FUR_SHELLS;
                const bool inside = std::fabs(n[0]) <= 1.0f && std::fabs(n[1]) <= 1.0f &&
                                    x - reach >= hair_left && x + reach <= hair_right &&
                                    sp.y - reach >= hair_top && sp.y + reach <= hair_bottom;
                // The argument's type carries the choice, so the version without bounds has no
                // test left in its loop.
                const auto shells = [&](auto bounded) {
                    for (int k = 1; k <= FUR_SHELLS; ++k) {
                        const uint8_t hair = fur_layers[size_t(k - 1) * FUR_LAYER_BYTES + i];
                        if (hair == 0) continue;
                        const float s = float(4 * k);
                        const int64_t px = int64_t(x) + walk::round_float(s * n[0]);
                        const int64_t py = int64_t(sp.y) + walk::round_float(s * n[1]);
                        if (decltype(bounded)::value &&
                            (px < hair_left || px > hair_right || py < hair_top || py > hair_bottom))
                            continue;
                        const float h = z + s * n[2];
                        const ptrdiff_t at = ptrdiff_t(py) * target.stride + ptrdiff_t(px);
                        // A hair landing on its own pixel meets the z stored above, so it can show
                        // there only when s * n[2] is negative.
                        if (h < std::bit_cast<float>(target.depth[at])) {
                            target.depth[at] = std::bit_cast<uint32_t>(h);
                            // Bytes up to 7 stay within the lowest colour byte (7 x 32 = 224); 8
                            // gives 256, which is the next byte.
                            target.colour[at] = uint32_t(hair) * 32u;
                        }
                    }
                };
                if (inside) {
                    shells(std::false_type{});
                } else {
                    shells(std::true_type{});
                }
            }
        });
}

}  // namespace quelmar
