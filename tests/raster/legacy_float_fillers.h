// The float-depth fillers as they were before their spans went four pixels
// at a time: "Real Phongs Shading" and "Tex. with bilinear filtering +
// Phong" lighting one pixel per call, its colour channels across the vector
// lanes, and the depth-only walk testing one depth at a time. Kept as the reference the tests compare the fillers with;
// nothing in the program uses it.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "legacy_fillers.h"
#include "mesh/vecmath.h"
#include "raster/attribute_walk.h"
#include "raster/phong_light.h"
#include "raster/screen_vertex.h"

namespace quelmar::legacy {

namespace phong_detail {

// The lane is a template argument because the shuffle needs its selector as a compile-time
// constant.
template <int lane>
inline __m128 splat(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// The three lights: directions across the lanes (light k in lane k),
// colour weights per light (blue, green, red, fourth).
struct LightSet {
    __m128 dir_x, dir_y, dir_z;
    __m128 diffuse[3], ambient[3], specular[3];

    // Reads exactly three lights, and four floats from each weight array with unaligned loads.
    // Directions are transposed, so one multiply handles the same component of all three lights.
    // Lane 3 of each direction vector is zero because there is no fourth light.
    explicit LightSet(const PhongLight lights[3]) {
        dir_x = _mm_setr_ps(lights[0].direction[0], lights[1].direction[0], lights[2].direction[0],
                            0.0f);
        dir_y = _mm_setr_ps(lights[0].direction[1], lights[1].direction[1], lights[2].direction[1],
                            0.0f);
        dir_z = _mm_setr_ps(lights[0].direction[2], lights[1].direction[2], lights[2].direction[2],
                            0.0f);
        for (int k = 0; k < 3; ++k) {
            diffuse[k] = _mm_loadu_ps(lights[k].diffuse);
            ambient[k] = _mm_loadu_ps(lights[k].ambient);
            specular[k] = _mm_loadu_ps(lights[k].specular);
        }
    }

    // Lane k of the result is light k's direction dotted with `unit`. Lane 3 of `unit` is not
    // read, so whatever the caller carries there has no influence.
    __m128 dots(__m128 unit) const {
        // The sum is grouped as (x + y) + (z + 0). Float addition is not associative, so
        // regrouping it could change the last bits and with them a compared colour.
        const __m128 xy =
            _mm_add_ps(_mm_mul_ps(dir_x, splat<0>(unit)), _mm_mul_ps(dir_y, splat<1>(unit)));
        const __m128 zw = _mm_add_ps(_mm_mul_ps(dir_z, splat<2>(unit)), _mm_setzero_ps());
        return _mm_add_ps(xy, zw);
    }
};

// Takes channels scaled by 256, rounds them to integers, drops the low 8 bits and saturates to
// 0..255 in the two packs. For example 25600.0 gives 100 and 65535.0 gives 255, while negative
// values give 0. The top byte of the result is cleared.
inline uint32_t pack_channels(__m128 c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_srai_epi32(_mm_cvtps_epi32(c), 8);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
    return uint32_t(_mm_cvtsi128_si32(b)) & 0x00FFFFFFu;
}

// Widens the four bytes to floats 0..255 without scaling, the lowest byte in lane 0. That is the
// channel order pack_channels writes back.
inline __m128 unpack_texel(uint32_t t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(t));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// One light's colour, scaled by 256 for pack_channels: with a material channel of 100 and `lit` at
// 128 the product is 12800, which packs to 50. `d` arrives unclamped, so a negative cosine can
// pull the sum below zero; shade_phong floors it.
template <int k>
inline __m128 phong_light(const LightSet& ls, __m128 d, __m128 d8, bool front, __m128 material) {
    const __m128 dk = splat<k>(d);
    // Only a front pixel gets the specular weights with the eighth power; elsewhere the plain
    // cosine is added equally to each channel.
    const __m128 s = front ? _mm_mul_ps(splat<k>(d8), ls.specular[k]) : dk;
    const __m128 lit = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dk, ls.diffuse[k]), ls.ambient[k]), s);
    // The cap keeps the later integer conversion in range, and 65535 still packs to 255.
    return _mm_min_ps(_mm_mul_ps(lit, material), _mm_set1_ps(65535.0f));
}

// Interpolated normals lose unit length between corners, so they are rescaled for each pixel. The
// lights are not added up: each channel takes the largest value that a light gives it, with zero
// as the floor.
inline uint32_t shade_phong(const LightSet& ls, __m128 n, bool front, __m128 material) {
    const __m128 unit = _mm_mul_ps(n, reciprocal_length(dot4(n, n)));
    const __m128 d = ls.dots(unit);
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 d4 = _mm_mul_ps(d2, d2);
    const __m128 d8 = _mm_mul_ps(d4, d4);
    __m128 c = _mm_max_ps(_mm_setzero_ps(), phong_light<0>(ls, d, d8, front, material));
    c = _mm_max_ps(c, phong_light<1>(ls, d, d8, front, material));
    c = _mm_max_ps(c, phong_light<2>(ls, d, d8, front, material));
    return pack_channels(c);
}

// Unlike phong_light this has neither ambient term nor material; the texel is multiplied in later
// by shade_textured.
template <int k>
inline __m128 textured_light(const LightSet& ls, __m128 d, __m128 d16) {
    return _mm_add_ps(_mm_mul_ps(splat<k>(d), ls.diffuse[k]),
                      _mm_mul_ps(splat<k>(d16), ls.specular[k]));
}

// Expects u in lane 0 and v in lane 1, in whole texels with a fraction, for a 512 x 512 image.
// Lanes 2 and 3 are converted but never used.
inline __m128 bilinear_texel(const uint32_t* image, __m128 uv) {
    // The cap at 510 keeps the right and lower neighbours at 511 or less, so `at + 513` stays
    // inside the image.
    uv = _mm_min_ps(uv, _mm_set1_ps(510.0f));
    // Coordinates of -1 or less become 0. Those between -1 and 0 pass, but truncation toward zero
    // still gives them index 0.
    uv = _mm_and_ps(uv, _mm_cmpgt_ps(uv, _mm_set1_ps(-1.0f)));
    const __m128i iuv = _mm_cvttps_epi32(uv);
    const __m128 f = _mm_sub_ps(uv, _mm_cvtepi32_ps(iuv));
    const __m128 g = _mm_sub_ps(_mm_set1_ps(1.0f), f);
    const __m128 fu = splat<0>(f), fv = splat<1>(f);
    const __m128 gu = splat<0>(g), gv = splat<1>(g);
    const uint32_t iu = uint32_t(_mm_cvtsi128_si32(iuv));
    const uint32_t iv =
        uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(iuv, _MM_SHUFFLE(1, 1, 1, 1))));
    const uint32_t at = iu + 512u * iv;
    // The four weights add up to 1. At u = 10.25, v = 20.5 the index is 10 + 512 x 20 = 10250 and
    // the weights are 0.375 here, 0.125 to the right, 0.375 below and 0.125 diagonally.
    const __m128 t00 = _mm_mul_ps(unpack_texel(image[at]), _mm_mul_ps(gu, gv));
    const __m128 t10 = _mm_mul_ps(unpack_texel(image[at + 1]), _mm_mul_ps(fu, gv));
    const __m128 t01 = _mm_mul_ps(unpack_texel(image[at + 512]), _mm_mul_ps(gu, fv));
    const __m128 t11 = _mm_mul_ps(unpack_texel(image[at + 513]), _mm_mul_ps(fu, fv));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(t00, t10), t01), t11);
}

inline uint32_t shade_textured(const LightSet& ls, __m128 n, __m128 uv, const uint32_t* image) {
    const __m128 unit = _mm_mul_ps(n, reciprocal_length(dot4(n, n)));
    // Clamping comes before the powers because an even power would turn a negative cosine into a
    // positive highlight.
    const __m128 d = _mm_max_ps(ls.dots(unit), _mm_setzero_ps());
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 d4 = _mm_mul_ps(d2, d2);
    const __m128 d8 = _mm_mul_ps(d4, d4);
    const __m128 d16 = _mm_mul_ps(d8, d8);
    __m128 l = _mm_max_ps(_mm_setzero_ps(), textured_light<0>(ls, d, d16));
    l = _mm_max_ps(l, textured_light<1>(ls, d, d16));
    l = _mm_max_ps(l, textured_light<2>(ls, d, d16));
    // Light is limited to 255 so that its product with a texel byte stays within the scale of
    // pack_channels: 255 x 255 = 65025 packs to 254.
    l = _mm_min_ps(l, _mm_set1_ps(255.0f));
    return pack_channels(_mm_mul_ps(l, bilinear_texel(image, uv)));
}

// A Phong walk edge: x in 22.10 and (nx, ny, nz, depth) as floats, skipped
// rows adding the steps one by one.
struct PhongEdge {
    int32_t x = 0, x_step = 0;
    __m128 n, n_step;

    // Member order matters here: `n` is set before the body subtracts it from the lower corner.
    // Depth rides in lane 3 and so gets the same float steps as the normal.
    PhongEdge(const ScreenVertex& upper, const ScreenVertex& lower)
        : x(int32_t(upper.x) * 1024),
          n(_mm_setr_ps(upper.normal.x, upper.normal.y, upper.normal.z, upper.z)),
          n_step(_mm_setzero_ps()) {
        const int32_t dy = int32_t(lower.y) - upper.y;
        // Leaves the steps at zero for a level edge and avoids dividing by zero.
        if (dy == 0) return;
        const float inv = 1.0f / float(dy);
        // Going from column 10 to 13 over 2 rows gives a step of 3072 x 0.5 = 1536, or 1.5
        // columns; x starts at 10240 and the next row has 11776, which is column 11.
        x_step = round_float(float((int32_t(lower.x) - upper.x) * 1024) * inv);
        const __m128 to = _mm_setr_ps(lower.normal.x, lower.normal.y, lower.normal.z, lower.z);
        n_step = _mm_mul_ps(_mm_sub_ps(to, n), _mm_set1_ps(inv));
    }
    void skip(int32_t rows) {
        // Wrapping integer arithmetic makes one multiply equal to repeated additions, and the
        // unsigned casts keep overflow defined.
        x = int32_t(uint32_t(x) + uint32_t(x_step) * uint32_t(rows));
        // Floats round at each addition, so a multiply could differ from the same number of next()
        // calls. The loop makes a row's values independent of where the clip starts.
        for (int32_t k = 0; k < rows; ++k) n = _mm_add_ps(n, n_step);
    }
    void next() {
        x = int32_t(uint32_t(x) + uint32_t(x_step));
        n = _mm_add_ps(n, n_step);
    }
};

// A depth-only walk edge: x in 22.10 and the float depth.
struct DepthEdge {
    int32_t x = 0, x_step = 0;
    float z = 0.0f, z_step = 0.0f;

    // Repeats the operations PhongEdge applies to x and to its depth lane, in the same order, so
    // both edges round alike.
    DepthEdge(const ScreenVertex& upper, const ScreenVertex& lower)
        : x(int32_t(upper.x) * 1024), z(upper.z) {
        const int32_t dy = int32_t(lower.y) - upper.y;
        if (dy == 0) return;
        const float inv = 1.0f / float(dy);
        x_step = round_float(float((int32_t(lower.x) - upper.x) * 1024) * inv);
        z_step = (lower.z - upper.z) * inv;
    }
    void skip(int32_t rows) {
        x = int32_t(uint32_t(x) + uint32_t(x_step) * uint32_t(rows));
        // Added row by row for the same rounding reason as in PhongEdge.
        for (int32_t k = 0; k < rows; ++k) z += z_step;
    }
    void next() {
        x = int32_t(uint32_t(x) + uint32_t(x_step));
        z += z_step;
    }
};

}  // namespace phong_detail

// "Real Phongs Shading", one pixel at a time.
inline void fill_phong_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                const DrawRegion& tile, uint32_t material,
                                const PhongLight lights[3], const RasterTarget& target,
                                const uint32_t* nearest_depth) {
    using namespace phong_detail;
    const LightSet ls(lights);
    const __m128 m = unpack_texel(material);
    const SortedCorners s = sort_rows(a, b, c);
    const Clip clip = clip_of(tile, target.width, target.height);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;
    walk_rows(
        s, first, end,
        [](const ScreenVertex& upper, const ScreenVertex& lower) {
            return PhongEdge(upper, lower);
        },
        [&](int32_t y, const PhongEdge& long_edge, const PhongEdge& short_edge) {
            int32_t l, r;
            const PhongEdge* left;
            const PhongEdge* right;
            // The shift rounds down, so x values left of the screen give negative columns. Equal
            // columns are rejected here, which keeps `r - l` above zero for the division below.
            if (!order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge, clip, l,
                            r, left, right)) {
                return;
            }
            const __m128 inv = _mm_set1_ps(1.0f / float(r - l));
            const __m128 n_step = _mm_mul_ps(_mm_sub_ps(right->n, left->n), inv);
            __m128 n = left->n;
            // Columns left of the screen are skipped by one multiply, but those from 0 to the clip
            // edge by single additions. With l = -3 and clip.left = 2 that is one jump of 3 steps
            // and then two additions. A pixel therefore gets the same value whichever tile draws
            // it.
            if (l < 0) {  // left clipping as raster/attribute_walk.h does it
                n = _mm_add_ps(n, _mm_mul_ps(n_step, _mm_set1_ps(float(-l))));
                l = 0;
            }
            for (; l < clip.left; ++l) n = _mm_add_ps(n, n_step);
            r = std::min(r, clip.right);
            const ptrdiff_t row = ptrdiff_t(y) * target.stride;
            uint32_t* colour = target.colour + row;
            uint32_t* depth = target.depth + row;
            for (int32_t x = l; x < r; ++x) {
                const float z = _mm_cvtss_f32(splat<3>(n));
                // Depth words hold float bits, and smaller is nearer. The comparison is strict, so
                // at equal depth the pixel drawn first stays.
                if (z < std::bit_cast<float>(depth[x])) {
                    depth[x] = std::bit_cast<uint32_t>(z);
                    // `nearest_depth` must share the target's row layout, since it is indexed with
                    // the same stride.
                    const float nearest = std::bit_cast<float>(nearest_depth[row + x]);
                    // A pixel counts as front when the stored nearest depth lies within about 1.1
                    // of its own: at z = 100 a nearest depth of 99 qualifies and 98 does not.
                    const bool front = z - 1.1f < nearest && nearest <= z + 1.1f;
                    colour[x] = shade_phong(ls, n, front, m);
                }
                // Steps for hidden pixels too, otherwise later columns would receive the wrong
                // normal and depth.
                n = _mm_add_ps(n, n_step);
            }
        });
}

// "Tex. with bilinear filtering + Phong", one pixel at a time, over the
// walk of raster/attribute_walk.h.
inline void fill_phong_textured_triangle(const ScreenVertex& a, const ScreenVertex& b,
                                         const ScreenVertex& c, const DrawRegion& tile,
                                         const uint32_t* texture_image, const PhongLight lights[3],
                                         const RasterTarget& target) {
    using namespace phong_detail;
    const LightSet ls(lights);
    namespace walk = quelmar::walk;
    // The qualified names select the shared walk's own sorting and clipping instead of sort_rows
    // and clip_of of this namespace. The span is taken by value, so the callback can advance its
    // normal and uv in place.
    walk::walk_attributes<walk::EdgeX::Truncated, walk::Steps::Reciprocal>(
        quelmar::sort_by_row(a, b, c), walk::clip_of(tile, target.width, target.height),
        walk::TexUV{}, [&](walk::AttributeSpan sp) {
            const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
            uint32_t* colour = target.colour + row;
            uint32_t* depth = target.depth + row;
            for (int32_t x = sp.l; x < sp.r; ++x) {
                // Lane 3 of the span's normal holds the depth, as in PhongEdge.
                const float z = _mm_cvtss_f32(splat<3>(sp.n));
                if (z < std::bit_cast<float>(depth[x])) {
                    depth[x] = std::bit_cast<uint32_t>(z);
                    colour[x] = shade_textured(ls, sp.n, sp.uv, texture_image);
                }
                sp.n = _mm_add_ps(sp.n, sp.n_step);
                sp.uv = _mm_add_ps(sp.uv, sp.uv_step);
            }
        });
}

// These overloads let fill_depth_only use one body for both buffer kinds: words are reinterpreted
// bit for bit, never converted numerically, and floats pass through.
inline float depth_of(uint32_t word) {
    return std::bit_cast<float>(word);
}
inline float depth_of(float f) {
    return f;
}
inline void store_depth(uint32_t& word, float z) {
    word = std::bit_cast<uint32_t>(z);
}
inline void store_depth(float& f, float z) {
    f = z;
}

// The depth-only pass over the rows and columns of `region`, one depth at a
// time, into float depths or their words.
template <typename Word>
inline void fill_depth_only(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            Word* depth, int32_t row_length, int32_t rows,
                            const DrawRegion& region) {
    using namespace phong_detail;
    const SortedCorners s = sort_rows(a, b, c);
    // `row_length` is both the clip width and the stride, so rows must follow one another without
    // padding.
    const Clip clip = clip_of(region, row_length, rows);
    int32_t first, end;
    if (!rows_to_draw(s, clip, first, end)) return;
    walk_rows(
        s, first, end,
        [](const ScreenVertex& upper, const ScreenVertex& lower) {
            return DepthEdge(upper, lower);
        },
        [&](int32_t y, const DepthEdge& long_edge, const DepthEdge& short_edge) {
            int32_t l, r;
            const DepthEdge* left;
            const DepthEdge* right;
            if (!order_span(long_edge.x >> 10, short_edge.x >> 10, long_edge, short_edge, clip, l,
                            r, left, right)) {
                return;
            }
            // Uses the difference times the reciprocal, as fill_phong_triangle does; a direct
            // division could round differently.
            const float step = (right->z - left->z) * (1.0f / float(r - l));
            float z = left->z;
            // Same split as in fill_phong_triangle: one multiply up to column 0, then single
            // additions, so depths do not depend on the region's left edge.
            if (l < 0) {
                z = z + step * float(-l);
                l = 0;
            }
            for (; l < clip.left; ++l) z += step;
            Word* row = depth + ptrdiff_t(y) * row_length;
            for (int32_t x = l, stop = std::min(r, clip.right); x < stop; ++x) {
                // `z` advances whether or not the test passes, and equal depths leave the stored
                // value alone.
                if (z < depth_of(row[x])) store_depth(row[x], z);
                z += step;
            }
        });
}

}  // namespace quelmar::legacy
