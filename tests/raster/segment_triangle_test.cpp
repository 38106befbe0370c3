/*
 * Checks segment-against-triangle tests in three forms: one triangle at a time, the same with a
 * box test in front, and four triangles per call. A table of hand-worked segments fixes the
 * expected answers, and further tests probe the tolerance edges and faces without area. Random
 * tests then use the plain one-triangle call as the reference that the boxed and four-lane forms
 * must match. Generators have fixed seeds, and counters make sure that enough random rounds reach
 * the assertions.
 */
#include "raster/segment_triangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quelmar {
namespace {

// The unit right triangle in the plane z = 0.
constexpr Vec3 A{0.0f, 0.0f, 0.0f}, B{1.0f, 0.0f, 0.0f}, C{0.0f, 1.0f, 0.0f};
// Unit length, so t is a plain distance: from z = 1 the face z = 0 is met at t = 1.
constexpr Vec3 DOWN{0.0f, 0.0f, -1.0f};

// One segment against triangle ABC, running from origin to origin + direction * length. The far
// end counts: from z = 1 a length of 1.0 hits, while 0.875 stops at z = 0.125 and misses. t is
// compared for hits only, so rows that miss carry a plain 0.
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

// Swapping B and C reverses the face normal, and BoxPretest may only save work, so each row must
// give one answer in all four combinations.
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

// Each band is probed by a pair of values on either side of its edge. On the long side x + y is
// the sum tested: 0.5 + 0.50004 = 1.00004 is accepted, 0.5 + 0.5002 = 1.0002 is not.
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
    // The third corner lies on the line through A and B, so the corners differ but the area is
    // still zero.
    EXPECT_FALSE(segment_hits_triangle(o, DOWN, 2.0f, A, B, {2.0f, 0.0f, 0.0f}).hit);
    // Comparisons with NaN are false, so a rejection written the wrong way round would let this
    // face through as a hit.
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
        // Together with the lower limit of 0.02 this leaves all three corner weights at 0.02 or
        // more, well away from the tolerance bands.
        if (u + v > 0.96) continue;
        const double px = v0.x + u * (v1.x - v0.x) + v * (v2.x - v0.x);
        const double py = v0.y + u * (v1.y - v0.y) + v * (v2.y - v0.y);
        const double pz = v0.z + u * (v1.z - v0.z) + v * (v2.z - v0.z);
        // A segment through the point, steeply across the plane.
        const Vec3 end0{coord(rng), coord(rng), coord(rng)};
        const double dx = px - end0.x, dy = py - end0.y, dz = pz - end0.z;
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Must come before the division by len below; it also keeps the crossing clear of the
        // lower limit on t.
        if (len < 0.05) continue;
        const Vec3 d{float(dx / len), float(dy / len), float(dz / len)};
        const double nx = double(v1.y - v0.y) * (v2.z - v0.z) - double(v1.z - v0.z) * (v2.y - v0.y);
        const double ny = double(v1.z - v0.z) * (v2.x - v0.x) - double(v1.x - v0.x) * (v2.z - v0.z);
        const double nz = double(v1.x - v0.x) * (v2.y - v0.y) - double(v1.y - v0.y) * (v2.x - v0.x);
        const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Skips slivers and segments nearly parallel to the face. The nl check comes first so that
        // the division never sees zero; 0.2 is the cosine between segment and normal.
        if (nl < 0.01 || std::fabs(nx * d.x + ny * d.y + nz * d.z) / nl < 0.2) continue;
        // Puts the crossing two thirds of the way along, so rounding at the far end cannot decide
        // the result.
        const float length = float(len * 1.5);
        const SegmentHit plain = segment_hits_triangle(end0, d, length, v0, v1, v2);
        const SegmentHit boxed =
            segment_hits_triangle(end0, d, length, v0, v1, v2, SegmentMode::BoxPretest);
        ASSERT_TRUE(plain.hit) << i;
        ASSERT_TRUE(boxed.hit) << i;
        // Exact equality is intended: the box test may refuse a triangle but must not alter t.
        EXPECT_EQ(plain.t, boxed.t);
        ++crossings;
    }
    // Guards against the skips above discarding nearly every round and leaving the loop to pass
    // without testing much.
    EXPECT_GT(crossings, 1000);

    // A segment far to the side of the triangle's box.
    EXPECT_FALSE(
        segment_hits_triangle({5.0f, 5.0f, 1.0f}, DOWN, 2.0f, A, B, C, SegmentMode::BoxPretest)
            .hit);
}

// Four triangles at once answer as one at a time, lane by lane: the table
// of cases, random near misses around the bands and degenerate faces, in
// every lane position.
TEST(SegmentHitsTriangle, FourAtOnceAnswerAsOneAtATime) {
    std::mt19937 rng(77);
    // The band reaches three times the 0.0001 tolerance, so draws fall on both sides of its edge.
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f), band(-0.0003f, 0.0003f);
    const Vec3 corners[][3] = {{A, B, C}, {A, C, B}, {A, A, B}, {A, B, {2.0f, 0.0f, 0.0f}},
                               {A, B, {NAN, 0.0f, 0.0f}}, {A, {0.0f, 0.0f, 0.0f}, C}};
    auto add = [](const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; };
    auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    int hits = 0, misses = 0;
    for (int round = 0; round < 4000; ++round) {
        // The segment: a case of the table, or one aimed at a band edge.
        const Case& c = CASES[size_t(round) % std::size(CASES)];
        Vec3 o = c.origin, d = c.direction;
        float length = c.length;
        if (round % 2 == 1) {
            // Aims at the side y = 0 from a height between 0 and 2. With lengths of about 0.1 to
            // 1.9, some segments fall short of the face.
            o = {coord(rng) * 0.5f + 0.25f + band(rng), band(rng), 1.0f + coord(rng)};
            // Moves the aim to the long side x + y = 1; it reads o.x, so it has to follow the
            // assignment above.
            if (round % 4 == 3) o.y = 1.0f - o.x + band(rng);
            d = DOWN;
            length = 1.0f + band(rng) * 3000.0f;
        }
        FourSides four{};
        Vec3 v[4][3];
        for (int lane = 0; lane < 4; ++lane) {
            // Lanes draw their faces independently, so a NaN or flat face often sits beside a
            // sound one and must not disturb its result.
            const Vec3* t = corners[size_t(rng()) % std::size(corners)];
            const Vec3 shift{band(rng), band(rng), band(rng)};
            for (int i = 0; i < 3; ++i) v[lane][i] = add(t[i], shift);
            // Edges come from the already shifted corners, so the packed lane and the one-triangle
            // call describe the same face, rounding included.
            const Vec3 e1 = sub(v[lane][1], v[lane][0]), e2 = sub(v[lane][2], v[lane][0]);
            const float p0[3] = {v[lane][0].x, v[lane][0].y, v[lane][0].z};
            const float p1[3] = {e1.x, e1.y, e1.z}, p2[3] = {e2.x, e2.y, e2.z};
            for (int ax = 0; ax < 3; ++ax) {
                // Stored by axis first and lane second, so one row holds the same coordinate of
                // all four triangles.
                four.v0[ax][lane] = p0[ax];
                four.e1[ax][lane] = p1[ax];
                four.e2[ax][lane] = p2[ax];
            }
        }
        const __m128 vo[3] = {_mm_set1_ps(o.x), _mm_set1_ps(o.y), _mm_set1_ps(o.z)};
        const __m128 vd[3] = {_mm_set1_ps(d.x), _mm_set1_ps(d.y), _mm_set1_ps(d.z)};
        const int mask = segment_hits_four(vo, vd, _mm_set1_ps(length), four);
        for (int lane = 0; lane < 4; ++lane) {
            const bool one = segment_hits_triangle(o, d, length, v[lane][0], v[lane][1],
                                                   v[lane][2])
                                 .hit;
            // Bit number lane of the mask is that lane's answer: a mask of 5 means hits in lanes 0
            // and 2.
            ASSERT_EQ((mask >> lane & 1) != 0, one) << "round " << round << ", lane " << lane;
            (one ? hits : misses) += 1;
        }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

TEST(SegmentHitsTriangle, BoxesAreWidenedByTheMargin) {
    const Box b = triangle_box(A, B, C);
    // Comes to about 0.00051, written as a float expression because the checks below compare
    // exactly. It also gives this flat triangle's box some depth in z.
    const float margin = 0.0005f * 1.0f + 0.00001f;
    EXPECT_EQ(b.lo.x, 0.0f - margin);
    EXPECT_EQ(b.hi.y, 1.0f + margin);
    EXPECT_EQ(b.lo.z, 0.0f - margin);
    // Runs downwards from y = 2 to y = -2, so the low bound has to come from the far end.
    const Box s = segment_box({1.0f, 2.0f, 3.0f}, {0.0f, -1.0f, 0.0f}, 4.0f);
    EXPECT_EQ(s.lo.y, -2.0f);
    EXPECT_EQ(s.hi.y, 2.0f);
    EXPECT_TRUE(boxes_overlap(b, b));
    EXPECT_FALSE(boxes_overlap(b, Box{{2, 2, 2}, {3, 3, 3}}));
}

}  // namespace
}  // namespace quelmar
