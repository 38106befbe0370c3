#include "raster/segment_triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quelmar {
namespace {

// The unit right triangle in the plane z = 0.
constexpr Vec3 A{0.0f, 0.0f, 0.0f}, B{1.0f, 0.0f, 0.0f}, C{0.0f, 1.0f, 0.0f};
constexpr Vec3 DOWN{0.0f, 0.0f, -1.0f};

struct Case {
    const char* name;
    Vec3 origin, direction;
    float length;
    bool hit;
    float t;
};

// Numbers chosen so that every product and sum is exact in floats.
const Case CASES[] = {
    {"through the inside", {0.25f, 0.25f, 1.0f}, DOWN, 2.0f, true, 1.0f},
    {"ends exactly on the face", {0.25f, 0.25f, 1.0f}, DOWN, 1.0f, true, 1.0f},
    {"stops short of the face", {0.25f, 0.25f, 1.0f}, DOWN, 0.875f, false, 0.0f},
    {"points away from the face", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, 1.0f}, 2.0f, false, 0.0f},
    {"starts on the face", {0.25f, 0.25f, 0.0f}, DOWN, 2.0f, false, 0.0f},
    {"through a corner", {0.0f, 0.0f, 0.5f}, DOWN, 1.0f, true, 0.5f},
    {"through the long side", {0.5f, 0.5f, 0.5f}, DOWN, 1.0f, true, 0.5f},
    {"just outside the short side", {-0.001f, 0.5f, 0.5f}, DOWN, 1.0f, false, 0.0f},
    {"beyond the long side", {0.5f, 0.5625f, 0.5f}, DOWN, 1.0f, false, 0.0f},
    {"parallel in the plane", {-1.0f, 0.25f, 0.0f}, {1.0f, 0.0f, 0.0f}, 4.0f, false, 0.0f},
    {"parallel above the plane", {-1.0f, 0.25f, 0.5f}, {1.0f, 0.0f, 0.0f}, 4.0f, false, 0.0f},
};

TEST(SegmentHitsTriangle, CasesInBothWindingsAndBothModes) {
    for (const Case& c : CASES) {
        for (SegmentMode mode : {SegmentMode::Segment, SegmentMode::BoxPretest}) {
            // The test is two-sided: the same answer whichever way the face turns.
            const SegmentHit front =
                segment_hits_triangle(c.origin, c.direction, c.length, A, B, C, mode);
            const SegmentHit back =
                segment_hits_triangle(c.origin, c.direction, c.length, A, C, B, mode);
            for (const SegmentHit& h : {front, back}) {
                EXPECT_EQ(h.hit, c.hit) << c.name;
                if (c.hit && h.hit) {
                    EXPECT_EQ(h.t, c.t) << c.name;
                }
            }
        }
    }
}

TEST(SegmentHitsTriangle, ToleranceBandsAcceptEndsOnTheBoundary) {
    // u just inside the lower band, then just outside it.
    EXPECT_TRUE(segment_hits_triangle({0.5f, -0.00009f, 1.0f}, DOWN, 2.0f, A, B, C).hit);
    EXPECT_FALSE(segment_hits_triangle({0.5f, -0.0002f, 1.0f}, DOWN, 2.0f, A, B, C).hit);
    // u + v up to 1.0001 on the long side.
    EXPECT_TRUE(segment_hits_triangle({0.5f, 0.50004f, 1.0f}, DOWN, 2.0f, A, B, C).hit);
    EXPECT_FALSE(segment_hits_triangle({0.5f, 0.5002f, 1.0f}, DOWN, 2.0f, A, B, C).hit);
    // t must exceed 0.000001: a segment starting a hair above the face.
    EXPECT_FALSE(segment_hits_triangle({0.25f, 0.25f, 0.0000005f}, DOWN, 1.0f, A, B, C).hit);
    EXPECT_TRUE(segment_hits_triangle({0.25f, 0.25f, 0.00001f}, DOWN, 1.0f, A, B, C).hit);
}

TEST(SegmentHitsTriangle, DegenerateTrianglesNeverHit) {
    const Vec3 o{0.25f, 0.25f, 1.0f};
    EXPECT_FALSE(segment_hits_triangle(o, DOWN, 2.0f, A, A, A).hit);
    EXPECT_FALSE(segment_hits_triangle(o, DOWN, 2.0f, A, B, {2.0f, 0.0f, 0.0f}).hit);
    EXPECT_FALSE(segment_hits_triangle(o, DOWN, 2.0f, A, B, {NAN, 0.0f, 0.0f}).hit);
}

// Random segments that cross random triangles well inside (checked in
// double precision): the box never refuses them, and it refuses every
// segment whose box lies clear of the triangle's.
TEST(SegmentHitsTriangle, BoxModeKeepsEveryGenuineCrossing) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    std::uniform_real_distribution<double> bary(0.02, 0.96);
    int crossings = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3 v0{coord(rng), coord(rng), coord(rng)};
        const Vec3 v1{coord(rng), coord(rng), coord(rng)};
        const Vec3 v2{coord(rng), coord(rng), coord(rng)};
        double u = bary(rng), v = bary(rng);
        if (u + v > 0.96) continue;
        const double px = v0.x + u * (v1.x - v0.x) + v * (v2.x - v0.x);
        const double py = v0.y + u * (v1.y - v0.y) + v * (v2.y - v0.y);
        const double pz = v0.z + u * (v1.z - v0.z) + v * (v2.z - v0.z);
        // A segment through the point, steeply across the plane.
        const Vec3 end0{coord(rng), coord(rng), coord(rng)};
        const double dx = px - end0.x, dy = py - end0.y, dz = pz - end0.z;
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len < 0.05) continue;
        const Vec3 d{float(dx / len), float(dy / len), float(dz / len)};
        const double nx = double(v1.y - v0.y) * (v2.z - v0.z) - double(v1.z - v0.z) * (v2.y - v0.y);
        const double ny = double(v1.z - v0.z) * (v2.x - v0.x) - double(v1.x - v0.x) * (v2.z - v0.z);
        const double nz = double(v1.x - v0.x) * (v2.y - v0.y) - double(v1.y - v0.y) * (v2.x - v0.x);
        const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (nl < 0.01 || std::fabs(nx * d.x + ny * d.y + nz * d.z) / nl < 0.2) continue;
        const float length = float(len * 1.5);
        const SegmentHit plain = segment_hits_triangle(end0, d, length, v0, v1, v2);
        const SegmentHit boxed =
            segment_hits_triangle(end0, d, length, v0, v1, v2, SegmentMode::BoxPretest);
        ASSERT_TRUE(plain.hit) << i;
        ASSERT_TRUE(boxed.hit) << i;
        EXPECT_EQ(plain.t, boxed.t);
        ++crossings;
    }
    EXPECT_GT(crossings, 1000);

    // A segment far to the side of the triangle's box.
    EXPECT_FALSE(
        segment_hits_triangle({5.0f, 5.0f, 1.0f}, DOWN, 2.0f, A, B, C, SegmentMode::BoxPretest)
            .hit);
}

TEST(SegmentHitsTriangle, BoxesAreWidenedByTheMargin) {
    const Box b = triangle_box(A, B, C);
    const float margin = 0.0005f * 1.0f + 0.00001f;
    EXPECT_EQ(b.lo.x, 0.0f - margin);
    EXPECT_EQ(b.hi.y, 1.0f + margin);
    EXPECT_EQ(b.lo.z, 0.0f - margin);
    const Box s = segment_box({1.0f, 2.0f, 3.0f}, {0.0f, -1.0f, 0.0f}, 4.0f);
    EXPECT_EQ(s.lo.y, -2.0f);
    EXPECT_EQ(s.hi.y, 2.0f);
    EXPECT_TRUE(boxes_overlap(b, b));
    EXPECT_FALSE(boxes_overlap(b, Box{{2, 2, 2}, {3, 3, 3}}));
}

}  // namespace
}  // namespace quelmar
