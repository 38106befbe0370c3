// Four-lane vector helpers shared by the mesh operations and the transform.
// A Vec3 travels as (x, y, z, 0). Loads and stores touch exactly the 12 bytes
// of a record, so they are safe on any array, slack or not.
//
// Horizontal sums are formed as (x + y) + (z + w) in every build: with the
// SSE3 horizontal add when QUELMAR_HADD is defined, with shuffles and adds
// otherwise. Float addition is commutative, so both give identical bits.
// Reciprocal square roots are exact (a correctly rounded square root and
// division), never the 12-bit hardware estimate, so results agree bit for bit
// across builds and processors.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>
#ifdef QUELMAR_HADD
#include <pmmintrin.h>
#endif

#include "mesh/types.h"

namespace quelmar {

// (x, y, z, 0) from a record.
inline __m128 load_vec3(const Vec3* p) {
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    const __m128 z = _mm_load_ss(&p->z);
    return _mm_movelh_ps(xy, z);
}

// Writes lanes 0 to 2; lane 3 is dropped.
inline void store_vec3(Vec3* p, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(&p->z, _mm_movehl_ps(v, v));
}

inline Vec3 to_vec3(__m128 v) {
    Vec3 r;
    store_vec3(&r, v);
    return r;
}

// Lanes 0 to 2 kept, lane 3 cleared.
inline __m128 mask_xyz(__m128 v) {
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_and_ps(v, mask);
}

// (v0 + v1) + (v2 + v3) in all four lanes.
inline __m128 horizontal_sum(__m128 v) {
#ifdef QUELMAR_HADD
    const __m128 t = _mm_hadd_ps(v, v);
    return _mm_hadd_ps(t, t);
#else
    const __m128 t = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
#endif
}

// a.x*b.x + a.y*b.y + a.z*b.z in all four lanes; the w lanes are ignored.
inline __m128 dot4(__m128 a, __m128 b) {
    return horizontal_sum(mask_xyz(_mm_mul_ps(a, b)));
}

// a x b; lane 3 of the result is 0 for finite inputs with w = 0.
inline __m128 cross4(__m128 a, __m128 b) {
    const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 a_zxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a_yzx, b_zxy), _mm_mul_ps(a_zxy, b_yzx));
}

// 1 / sqrt(d) in every lane where d > 0, and 0 where it is not, so that a
// zero vector normalises to zero instead of NaN.
inline __m128 reciprocal_length(__m128 squared_length) {
    const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(squared_length));
    return _mm_and_ps(r, _mm_cmpgt_ps(squared_length, _mm_setzero_ps()));
}

inline __m128 normalize4(__m128 v) {
    return _mm_mul_ps(v, reciprocal_length(dot4(v, v)));
}

// The record-level routines.

// q - p.
inline void vec_sub(const Vec3& p, const Vec3& q, Vec3& out) {
    store_vec3(&out, _mm_sub_ps(load_vec3(&q), load_vec3(&p)));
}

inline void vec_cross(const Vec3& a, const Vec3& b, Vec3& out) {
    store_vec3(&out, cross4(load_vec3(&a), load_vec3(&b)));
}

// The same cross product on 16-byte-aligned four-lane vectors.
inline void vec_cross_aligned(const float* a, const float* b, float* out) {
    _mm_store_ps(out, cross4(_mm_load_ps(a), _mm_load_ps(b)));
}

inline void vec_normalize(Vec3& v) {
    store_vec3(&v, normalize4(load_vec3(&v)));
}

inline float vec_dot(const Vec3& a, const Vec3& b) {
    return _mm_cvtss_f32(dot4(load_vec3(&a), load_vec3(&b)));
}

}  // namespace quelmar
