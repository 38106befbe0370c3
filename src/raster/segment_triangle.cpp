/*
 * Tests a segment against a triangle by reducing the corners to one corner and two sides for the
 * inline barycentric test, optionally comparing bounding boxes first.
 */
#include "raster/segment_triangle.h"

#include <algorithm>

namespace quelmar {

namespace {

inline Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

Box segment_box(const Vec3& o, const Vec3& d, float length) {
    const Vec3 e{o.x + d.x * length, o.y + d.y * length, o.z + d.z * length};
    // A negative direction component puts the far end below the origin on that axis, so both ends
    // are compared to keep lo <= hi.
    return {{std::min(o.x, e.x), std::min(o.y, e.y), std::min(o.z, e.z)},
            {std::max(o.x, e.x), std::max(o.y, e.y), std::max(o.z, e.z)}};
}

Box triangle_box(const Vec3& v0, const Vec3& v1, const Vec3& v2) {
    Box b{
        {std::min({v0.x, v1.x, v2.x}), std::min({v0.y, v1.y, v2.y}), std::min({v0.z, v1.z, v2.z})},
        {std::max({v0.x, v1.x, v2.x}), std::max({v0.y, v1.y, v2.y}), std::max({v0.z, v1.z, v2.z})}};
    const float side = std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z});
    // With a largest side of 10 the margin is 0.00501; the constant term still widens a triangle
    // shrunk to a point, whose side is 0.
    const float margin = 0.0005f * side + 0.00001f;
    b.lo = {b.lo.x - margin, b.lo.y - margin, b.lo.z - margin};
    b.hi = {b.hi.x + margin, b.hi.y + margin, b.hi.z + margin};
    return b;
}

SegmentHit segment_hits_triangle(const Vec3& o, const Vec3& d, float length, const Vec3& v0,
                                 const Vec3& v1, const Vec3& v2, SegmentMode mode) {
    if (mode == SegmentMode::BoxPretest &&
        !boxes_overlap(segment_box(o, d, length), triangle_box(v0, v1, v2))) {
        return {false, 0.0f};
    }
    return segment_hits_sides(o, d, length, v0, sub(v1, v0), sub(v2, v0));
}

}  // namespace quelmar
