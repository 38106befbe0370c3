// Per-pixel lighting pieces shared by the fillers that light every pixel
// from an interpolated normal (private to src/raster): the three phong
// lights across vector lanes, the renormalised normal, the bilinear texel
// and the packing of channels into a pixel, and the same lighting pieces for
// four pixels at a time, one pixel per lane, with the same operations per
// pixel.
//
// Dot products are summed as (x + y) + (z + w) in every build, so the SSE2
// and SSE3 builds agree bit for bit. A normal of length zero normalises to
// the zero vector, so every dot product with it is 0.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstdint>

#include "mesh/vecmath.h"
#include "raster/phong_light.h"

namespace quelmar::pixel {

template <int lane>
inline __m128 splat(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

// The three lights, directions across the lanes (light k in lane k, lane 3
// zero) and colour weights per light (blue, green, red, fourth).
struct LightSet {
    __m128 dir_x, dir_y, dir_z;
    __m128 diffuse[3], ambient[3], specular[3];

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

    // direction_k . n for the three lights in lanes 0..2, each summed as
    // (x + y) + (z + w) with the w product 0, as a four-lane dot product.
    __m128 dots(__m128 unit) const {
        const __m128 xy =
            _mm_add_ps(_mm_mul_ps(dir_x, splat<0>(unit)), _mm_mul_ps(dir_y, splat<1>(unit)));
        const __m128 zw = _mm_add_ps(_mm_mul_ps(dir_z, splat<2>(unit)), _mm_setzero_ps());
        return _mm_add_ps(xy, zw);
    }
};

// The same three lights for four pixels at a time, one pixel per lane:
// every direction component and colour weight in all four lanes.
struct LightQuad {
    __m128 dir[3][3];                                     // [light][x, y, z]
    __m128 diffuse[3][3], ambient[3][3], specular[3][3];  // [light][blue, green, red]

    explicit LightQuad(const PhongLight lights[3]) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                dir[k][j] = _mm_set1_ps(lights[k].direction[j]);
                diffuse[k][j] = _mm_set1_ps(lights[k].diffuse[j]);
                ambient[k][j] = _mm_set1_ps(lights[k].ambient[j]);
                specular[k][j] = _mm_set1_ps(lights[k].specular[j]);
            }
        }
    }

    // direction_k . (x, y, z) per lane, summed as (x + y) + (z + 0) like
    // LightSet::dots.
    __m128 dot(int k, __m128 x, __m128 y, __m128 z) const {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(dir[k][0], x), _mm_mul_ps(dir[k][1], y));
        const __m128 zw = _mm_add_ps(_mm_mul_ps(dir[k][2], z), _mm_setzero_ps());
        return _mm_add_ps(xy, zw);
    }
};

// Four normals, one per lane (x, y, z across three vectors), scaled to unit
// length with the operations of unit_normal: the squared length summed as
// (x x x + y x y) + (z x z + 0), then the reciprocal length.
inline void unit_normals(__m128& x, __m128& y, __m128& z) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
    const __m128 zw = _mm_add_ps(_mm_mul_ps(z, z), _mm_setzero_ps());
    const __m128 r = reciprocal_length(_mm_add_ps(xy, zw));
    x = _mm_mul_ps(x, r);
    y = _mm_mul_ps(y, r);
    z = _mm_mul_ps(z, r);
}

// Four pixels from their blue, green and red channels (one pixel per lane),
// each channel 0 .. 65535: round(c) >> 8 per channel, byte 3 cleared, as
// pack_channels gives for one pixel.
inline __m128i pack_channels4(__m128 blue, __m128 green, __m128 red) {
    const __m128i b = _mm_srai_epi32(_mm_cvtps_epi32(blue), 8);
    const __m128i g = _mm_srai_epi32(_mm_cvtps_epi32(green), 8);
    const __m128i r = _mm_srai_epi32(_mm_cvtps_epi32(red), 8);
    return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_slli_epi32(r, 16));
}

// Four pixels from their blue, green and red channel words (one pixel per
// lane), each word limited to 0..255 by the two saturating packs as
// pack_channels limits one pixel's; byte 3 is 0.
inline __m128i pack_limited4(__m128i blue, __m128i green, __m128i red) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg16 = _mm_packs_epi32(blue, green);
    const __m128i r16 = _mm_packs_epi32(red, zero);
    const __m128i bytes = _mm_packus_epi16(bg16, r16);  // b0..b3 g0..g3 r0..r3 0 0 0 0
    const __m128i bg = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i r0 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), zero);
    return _mm_unpacklo_epi16(bg, r0);
}

// mask ? a : b per lane (mask lanes all ones or all zeros).
inline __m128 choose(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// n / |n| over lanes 0..2 (lane 3 scaled along); zero for a zero normal.
inline __m128 unit_normal(__m128 n) {
    return _mm_mul_ps(n, reciprocal_length(dot4(n, n)));
}

// Repeated squarings: d^2, d^4, d^8, d^16.
inline __m128 square(__m128 d) {
    return _mm_mul_ps(d, d);
}

// round(c) >> 8 per lane, packed into bytes with saturation, byte 3 cleared.
inline uint32_t pack_channels(__m128 c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_srai_epi32(_mm_cvtps_epi32(c), 8);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
    return uint32_t(_mm_cvtsi128_si32(b)) & 0x00FFFFFFu;
}

// round(c) per lane (each 0..255 by construction), all four bytes.
inline uint32_t pack_rounded(__m128 c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_cvtps_epi32(c);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
    return uint32_t(_mm_cvtsi128_si32(b));
}

// old + add per byte, each byte saturating at 255.
inline uint32_t add_saturated(uint32_t old, uint32_t add) {
    return uint32_t(
        _mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(int(old)), _mm_cvtsi32_si128(int(add)))));
}

inline __m128 unpack_texel(uint32_t t) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(t));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// The bilinear texel at (u, v) = lanes 0, 1 of `uv`: u and v limited to at
// most 510 (a NaN becomes 510) and taken as 0 below -1, where the truncated
// position would leave the image; the four texels (iu, iv) .. (iu + 1,
// iv + 1) weighted (1 - fu)(1 - fv), fu (1 - fv), (1 - fu) fv, fu fv.
inline __m128 bilinear_texel(const uint32_t* image, __m128 uv) {
    uv = _mm_min_ps(uv, _mm_set1_ps(510.0f));
    uv = _mm_and_ps(uv, _mm_cmpgt_ps(uv, _mm_set1_ps(-1.0f)));
    const __m128i iuv = _mm_cvttps_epi32(uv);
    const __m128 f = _mm_sub_ps(uv, _mm_cvtepi32_ps(iuv));
    const __m128 g = _mm_sub_ps(_mm_set1_ps(1.0f), f);
    // The four weights at once: (gu, fu, gu, fu) x (gv, gv, fv, fv).
    const __m128 across = _mm_unpacklo_ps(g, f);  // gu fu gv fv
    const __m128 weights = _mm_mul_ps(_mm_movelh_ps(across, across),
                                      _mm_shuffle_ps(across, across, _MM_SHUFFLE(3, 3, 2, 2)));
    const uint32_t iu = uint32_t(_mm_cvtsi128_si32(iuv));
    const uint32_t iv =
        uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(iuv, _MM_SHUFFLE(1, 1, 1, 1))));
    const uint32_t at = iu + 512u * iv;
    // Each row's two texels by one load, unpacked as the channels of two.
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + at)), zero);
    const __m128i lower = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + at + 512)), zero);
    const __m128 t00 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(upper, zero)), splat<0>(weights));
    const __m128 t10 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(upper, zero)), splat<1>(weights));
    const __m128 t01 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lower, zero)), splat<2>(weights));
    const __m128 t11 =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lower, zero)), splat<3>(weights));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(t00, t10), t01), t11);
}

// The byte at bit `shift` of four pixels, as floats.
template <int shift>
inline __m128 texel_channel4(__m128i texels) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(texels, shift), _mm_set1_epi32(0xFF)));
}

// bilinear_texel for four pixels, one per lane, with the same operations
// per lane: `blue`, `green`, `red` get the blended channels of the pixels
// at (u, v).
inline void bilinear_texels4(const uint32_t* image, __m128 u, __m128 v, __m128& blue,
                             __m128& green, __m128& red) {
    const __m128 limit = _mm_set1_ps(510.0f);
    const __m128 below = _mm_set1_ps(-1.0f);
    u = _mm_min_ps(u, limit);
    v = _mm_min_ps(v, limit);
    u = _mm_and_ps(u, _mm_cmpgt_ps(u, below));
    v = _mm_and_ps(v, _mm_cmpgt_ps(v, below));
    const __m128i iu = _mm_cvttps_epi32(u);
    const __m128i iv = _mm_cvttps_epi32(v);
    const __m128 fu = _mm_sub_ps(u, _mm_cvtepi32_ps(iu));
    const __m128 fv = _mm_sub_ps(v, _mm_cvtepi32_ps(iv));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gu = _mm_sub_ps(one, fu);
    const __m128 gv = _mm_sub_ps(one, fv);
    const __m128 w00 = _mm_mul_ps(gu, gv), w10 = _mm_mul_ps(fu, gv);
    const __m128 w01 = _mm_mul_ps(gu, fv), w11 = _mm_mul_ps(fu, fv);
    alignas(16) uint32_t at[4];  // 0 .. 510 + 512 x 510: the four texels stay in the image
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(iu, _mm_slli_epi32(iv, 9)));
    const auto texels = [&](uint32_t offset) {
        return _mm_setr_epi32(int(image[at[0] + offset]), int(image[at[1] + offset]),
                              int(image[at[2] + offset]), int(image[at[3] + offset]));
    };
    const __m128i t00 = texels(0), t10 = texels(1), t01 = texels(512), t11 = texels(513);
    const auto blend = [&]<int shift>() {
        const __m128 a = _mm_mul_ps(texel_channel4<shift>(t00), w00);
        const __m128 b = _mm_mul_ps(texel_channel4<shift>(t10), w10);
        const __m128 c = _mm_mul_ps(texel_channel4<shift>(t01), w01);
        const __m128 d = _mm_mul_ps(texel_channel4<shift>(t11), w11);
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), c), d);
    };
    blue = blend.template operator()<0>();
    green = blend.template operator()<8>();
    red = blend.template operator()<16>();
}

}  // namespace quelmar::pixel
