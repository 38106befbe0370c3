// Where a straight segment meets a triangle: the one test behind the
// collided edges of the mesh analyses and the ray-cast shadows.
//
// The test is the two-sided barycentric one, evaluated in this float order
// (scalar products on x, y, z; every dot product is (x*x' + y*y') + z*z';
// 1 / det is an exact division):
//   E1 = V1 - V0, E2 = V2 - V0, P = D x E2, det = E1 . P, inv = 1 / det
//   T = O - V0, u = (T . P) * inv          require -0.0001 < u <= 1.0001
//   Q = T x E1, v = (D . Q) * inv          require -0.0001 < v, u + v <= 1.0001
//   t = (E2 . Q) * inv                     require 0.000001 < t <= L
// No sign or size of det is refused: a zero det gives an infinite or NaN
// inv, and every comparison after it fails. The 0.0001 bands let a segment
// end lying on a triangle's side count as a hit.
//
// The box mode first asks whether the segment's bounding box meets the
// triangle's bounding box widened by a margin (triangle_box); only then is
// the barycentric test made. The margin is wider than anything the bands
// can reach, so the box never refuses a genuine crossing; it does refuse the
// noisy "hits" that nearly coplanar pairs produce far away from the
// triangle. Because the refusal is part of the test, a search structure
// over the same boxes finds exactly the faces a plain scan finds.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct SegmentHit {
    bool hit;
    float t;  // distance from the origin along the direction, when hit
};

enum class SegmentMode : uint8_t {
    Segment,     // the barycentric test alone (ray-cast shadows)
    BoxPretest,  // boxes first, then the barycentric test (collided edges)
};

// Axis-aligned box, lo <= hi on every axis.
struct Box {
    Vec3 lo, hi;
};

// The segment from `origin` to origin + direction * length, per axis.
Box segment_box(const Vec3& origin, const Vec3& direction, float length);
// The triangle's box widened on every side by 0.0005 * (its largest side)
// + 0.00001.
Box triangle_box(const Vec3& v0, const Vec3& v1, const Vec3& v2);
// Closed overlap on all three axes (a NaN bound never overlaps).
inline bool boxes_overlap(const Box& a, const Box& b) {
    return a.lo.x <= b.hi.x && b.lo.x <= a.hi.x && a.lo.y <= b.hi.y && b.lo.y <= a.hi.y &&
           a.lo.z <= b.hi.z && b.lo.z <= a.hi.z;
}

// Origin O, unit direction D, length L, corners V0, V1, V2.
SegmentHit segment_hits_triangle(const Vec3& origin, const Vec3& direction, float length,
                                 const Vec3& v0, const Vec3& v1, const Vec3& v2,
                                 SegmentMode mode = SegmentMode::Segment);

// The barycentric test on a triangle given by V0 and its sides E1 = V1 - V0
// and E2 = V2 - V0 as segment_hits_triangle computes them (for callers that
// keep the sides of many triangles); the same answer bit for bit.
inline SegmentHit segment_hits_sides(const Vec3& o, const Vec3& d, float length, const Vec3& v0,
                                     const Vec3& e1, const Vec3& e2) {
    constexpr SegmentHit miss{false, 0.0f};
    const Vec3 p{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
    const float det = (e1.x * p.x + e1.y * p.y) + e1.z * p.z;
    const float inv = 1.0f / det;
    const Vec3 tv{o.x - v0.x, o.y - v0.y, o.z - v0.z};
    const float u = ((tv.x * p.x + tv.y * p.y) + tv.z * p.z) * inv;
    if (!(-0.0001f < u && u <= 1.0001f)) return miss;
    const Vec3 q{tv.y * e1.z - tv.z * e1.y, tv.z * e1.x - tv.x * e1.z, tv.x * e1.y - tv.y * e1.x};
    const float v = ((d.x * q.x + d.y * q.y) + d.z * q.z) * inv;
    if (!(-0.0001f < v && u + v <= 1.0001f)) return miss;
    const float t = ((e2.x * q.x + e2.y * q.y) + e2.z * q.z) * inv;
    if (!(0.000001f < t && t <= length)) return miss;
    return {true, t};
}

// Four triangles side by side (lane i: V0, E1, E2 of triangle i, lanes x,
// y, z) for segment_hits_four.
struct alignas(16) FourSides {
    float v0[3][4], e1[3][4], e2[3][4];
};

// The segment against four triangles at once (origin, direction and length
// in every lane): bit i set when segment_hits_sides reports a hit on
// triangle i. Each lane makes the same products, sums, division and
// comparisons in the same order, so the answer is that one bit for bit.
inline int segment_hits_four(const __m128 o[3], const __m128 d[3], __m128 length,
                             const FourSides& f) {
    auto load = [](const float* p) { return _mm_load_ps(p); };
    const __m128 e1[3] = {load(f.e1[0]), load(f.e1[1]), load(f.e1[2])};
    const __m128 e2[3] = {load(f.e2[0]), load(f.e2[1]), load(f.e2[2])};
    auto cross = [](const __m128 a[3], const __m128 b[3], __m128 out[3]) {
        out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
        out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
        out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
    };
    auto dot = [](const __m128 a[3], const __m128 b[3]) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])),
                          _mm_mul_ps(a[2], b[2]));
    };
    __m128 p[3];
    cross(d, e2, p);
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), dot(e1, p));
    const __m128 tv[3] = {_mm_sub_ps(o[0], load(f.v0[0])), _mm_sub_ps(o[1], load(f.v0[1])),
                          _mm_sub_ps(o[2], load(f.v0[2]))};
    const __m128 u = _mm_mul_ps(dot(tv, p), inv);
    __m128 ok = _mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(-0.0001f), u),
                           _mm_cmple_ps(u, _mm_set1_ps(1.0001f)));
    if (_mm_movemask_ps(ok) == 0) return 0;
    __m128 q[3];
    cross(tv, e1, q);
    const __m128 v = _mm_mul_ps(dot(d, q), inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(-0.0001f), v),
                                   _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1.0001f))));
    if (_mm_movemask_ps(ok) == 0) return 0;
    const __m128 t = _mm_mul_ps(dot(e2, q), inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(0.000001f), t),
                                   _mm_cmple_ps(t, length)));
    return _mm_movemask_ps(ok);
}

}  // namespace quelmar
