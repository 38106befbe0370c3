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

}  // namespace quelmar
