// The long pipe's default control points, curve sampling and tube sweep.
#include "models/pipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace quelmar {
namespace {

constexpr double PI = 3.14159265358979323846;

double dot(const Vec3& a, const Vec3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}
Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// --- Default control points ------------------------------------------------

TEST(ResetPipeControlPoints, TwoSegmentsLaySevenPointsSixtyDegreesApart) {
    std::vector<Vec3> p(9, Vec3{7, 8, 9});
    reset_pipe_control_points(p.data(), 2);
    EXPECT_EQ(p[0], (Vec3{7, 8, 9}));  // point 0 is never reset
    for (int k = 0; k < 7; ++k) {
        const double a = k * PI / 3;
        EXPECT_NEAR(p[size_t(k) + 1].x, std::cos(a), 1e-7) << k;
        EXPECT_NEAR(p[size_t(k) + 1].y, std::sin(a), 1e-7) << k;
        EXPECT_EQ(p[size_t(k) + 1].z, 0.0f) << k;
    }
    EXPECT_EQ(p[8], (Vec3{7, 8, 9}));  // nothing behind point n
}

// Every segment count closes its circle: points 1 .. n on the unit circle,
// the last where the first is.
TEST(ResetPipeControlPoints, EveryCountClosesTheCircle) {
    for (uint32_t s : {2u, 4u, 8u, 16u}) {
        const uint32_t n = pipe_used_points(s);
        std::vector<Vec3> p(n + 2, Vec3{5, 5, 5});
        reset_pipe_control_points(p.data(), s);
        EXPECT_EQ(p[0], (Vec3{5, 5, 5})) << s;
        EXPECT_EQ(p[n + 1], (Vec3{5, 5, 5})) << s;
        for (uint32_t k = 1; k <= n; ++k)
            EXPECT_NEAR(dot(p[k], p[k]), 1.0, 1e-6) << s << " point " << k;
        EXPECT_NEAR(p[n].x, p[1].x, 1e-6) << s;
        EXPECT_NEAR(p[n].y, p[1].y, 1e-6) << s;
    }
}

// --- Sampling -----------------------------------------------------------------

// Screen points that are not in a plane and not evenly spaced, so every
// weight and every point of a segment shows in the samples.
std::vector<Vec3> wavy_points(uint32_t segments) {
    std::vector<Vec3> p(pipe_used_points(segments));
    for (size_t i = 0; i < p.size(); ++i) {
        const float t = float(i);
        p[i] = {100.0f + 37.0f * t, 300.0f + 90.0f * std::sin(0.7f * t), 20.0f * std::cos(1.3f * t)};
    }
    return p;
}

// The curve in double precision: the Bezier segment by de Casteljau's
// construction, the B-spline segment from its basis matrix.
Vec3 reference_point(const Vec3* p, PipeCurve curve, double t) {
    double out[3];
    for (int axis = 0; axis < 3; ++axis) {
        double c[4];
        for (int j = 0; j < 4; ++j) c[j] = axis == 0 ? p[j].x : axis == 1 ? p[j].y : p[j].z;
        if (curve == PipeCurve::Bezier) {
            for (int n = 3; n > 0; --n)
                for (int k = 0; k < n; ++k) c[k] += t * (c[k + 1] - c[k]);
            out[axis] = c[0];
        } else {
            const double u = 1 - t;
            out[axis] = (u * u * u * c[0] + (3 * t * t * t - 6 * t * t + 4) * c[1] +
                         (-3 * t * t * t + 3 * t * t + 3 * t + 1) * c[2] + t * t * t * c[3]) /
                        6;
        }
    }
    return {float(out[0]), float(out[1]), float(out[2])};
}

struct SampleCase {
    const char* name;
    uint32_t segments, per_segment;
    PipeCurve curve;
    uint32_t count;
};

class PipeSamples : public testing::TestWithParam<SampleCase> {};

TEST_P(PipeSamples, FollowTheCurveFromTheFirstStepToEachSegmentsEnd) {
    const SampleCase& sc = GetParam();
    const std::vector<Vec3> pts = wavy_points(sc.segments);
    EXPECT_EQ(pipe_sample_count(sc.segments, sc.per_segment, sc.curve), sc.count);
    std::vector<Vec3> samples(sc.count);  // exactly the room the samples need
    ASSERT_EQ(sample_pipe_curve(pts.data(), sc.segments, sc.per_segment, sc.curve, samples.data(),
                                sc.count),
              sc.count);
    const uint32_t pieces = sc.count / sc.per_segment;
    for (uint32_t i = 0; i < pieces; ++i) {
        const Vec3* p = pts.data() + (sc.curve == PipeCurve::Bezier ? 3 * i : i);
        for (uint32_t k = 1; k <= sc.per_segment; ++k) {
            // t = 0 is not sampled: the first sample of a segment is one step in.
            const Vec3 want = reference_point(p, sc.curve, double(k) / sc.per_segment);
            const Vec3& got = samples[i * sc.per_segment + k - 1];
            EXPECT_NEAR(got.x, want.x, 2e-3) << "segment " << i << " sample " << k;
            EXPECT_NEAR(got.y, want.y, 2e-3) << "segment " << i << " sample " << k;
            EXPECT_NEAR(got.z, want.z, 2e-3) << "segment " << i << " sample " << k;
        }
        if (sc.curve == PipeCurve::Bezier) {
            // Each segment's last sample is its end point.
            const Vec3& end = samples[(i + 1) * sc.per_segment - 1];
            EXPECT_NEAR(end.x, p[3].x, 1e-3) << i;
            EXPECT_NEAR(end.y, p[3].y, 1e-3) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PipeSamples,
    testing::Values(SampleCase{"Bezier8x12", 8, 12, PipeCurve::Bezier, 96},
                    SampleCase{"Bspline8x12", 8, 12, PipeCurve::BSpline, 264},
                    SampleCase{"Bezier2x4", 2, 4, PipeCurve::Bezier, 8},
                    SampleCase{"Bspline2x4", 2, 4, PipeCurve::BSpline, 16},
                    SampleCase{"Bezier16x16", 16, 16, PipeCurve::Bezier, 256},
                    SampleCase{"Bspline16x16", 16, 16, PipeCurve::BSpline, 736}),
    [](const testing::TestParamInfo<SampleCase>& c) { return std::string(c.param.name); });

TEST(PipeSamples, TooLittleRoomWritesNothing) {
    const std::vector<Vec3> pts = wavy_points(8);
    std::vector<Vec3> samples(264, Vec3{1, 2, 3});
    EXPECT_EQ(sample_pipe_curve(pts.data(), 8, 12, PipeCurve::BSpline, samples.data(), 263), 0u);
    for (const Vec3& s : samples) EXPECT_EQ(s, (Vec3{1, 2, 3}));
}

// --- The tube -------------------------------------------------------------------

struct Tube {
    Mesh mesh;
    bool built = false;
    // A mesh with exactly the room the tube needs, so that ASan sees any
    // write past it.
    Tube(const std::vector<Vec3>& samples, const PipeSampling& sampling) {
        const TubeCounts c = pipe_tube_counts(sampling);
        if (c.rings == 0) return;
        if (!mesh.vertices.allocate_count(c.vertices) ||
            !mesh.faces.allocate_count(c.faces))
            return;
        built = build_pipe_mesh(samples.data(), sampling, mesh);
    }
};

// Every ring is a square of side radius * sqrt 2 around its sample, square
// to the tangent d2 = P[i+1] - P[i+2].
void expect_rings_square_to_the_curve(const Mesh& m, const std::vector<Vec3>& samples,
                                      uint32_t rings) {
    ASSERT_EQ(m.vertex_count, 4 * rings);
    for (uint32_t i = 0; i < rings; ++i) {
        Vec3 d2 = minus(samples[i + 1], samples[i + 2]);
        const double len = std::sqrt(dot(d2, d2));
        d2 = {float(d2.x / len), float(d2.y / len), float(d2.z / len)};
        Vec3 r[4];
        for (uint32_t k = 0; k < 4; ++k) {
            const Vec3& v = m.vertices[4 * i + k];
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                << "ring " << i << " vertex " << k;
            r[k] = minus(v, samples[i]);
            EXPECT_NEAR(std::sqrt(dot(r[k], r[k])), PIPE_RADIUS, 1e-2) << "ring " << i;
            EXPECT_NEAR(dot(r[k], d2), 0.0, 2e-2) << "ring " << i;
        }
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(dot(r[k], r[(k + 1) % 4]), 0.0, 2e-2) << "ring " << i << " corner " << k;
    }
}

void expect_faces_join_neighbouring_rings(const Mesh& m, uint32_t rings) {
    ASSERT_EQ(m.face_count, 8 * (rings - 2));
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const Face& t = m.faces[f];
        const uint32_t ring = f / 8;  // ring pair j = ring: rings j and j + 1
        for (uint32_t v : {t.a, t.b, t.c}) {
            ASSERT_LT(v, m.vertex_count) << f;
            EXPECT_TRUE(v / 4 == ring || v / 4 == ring + 1) << "face " << f;
        }
        EXPECT_TRUE(t.a != t.b && t.b != t.c && t.a != t.c) << f;
    }
}

struct TubeCase {
    const char* name;
    uint32_t segments, per_segment;
    PipeCurve curve;
    uint32_t rings;
};

class PipeTube : public testing::TestWithParam<TubeCase> {};

// The rings read their sample and the next two, never past the samples
// (which are exactly as many as the curve gives).
TEST_P(PipeTube, RingsStayOnTheCurve) {
    const TubeCase& tc = GetParam();
    const std::vector<Vec3> pts = wavy_points(tc.segments);
    const uint32_t count = pipe_sample_count(tc.segments, tc.per_segment, tc.curve);
    std::vector<Vec3> samples(count);
    ASSERT_EQ(sample_pipe_curve(pts.data(), tc.segments, tc.per_segment, tc.curve,
                                samples.data(), count),
              count);
    const PipeSampling sampling{count, tc.segments, tc.per_segment, tc.curve};
    EXPECT_EQ(pipe_ring_count(sampling), tc.rings);
    const TubeCounts c = pipe_tube_counts(sampling);
    EXPECT_EQ(c.vertices, 4 * tc.rings);
    EXPECT_EQ(c.faces, 8 * (tc.rings - 2));
    Tube tube(samples, sampling);
    ASSERT_TRUE(tube.built);
    expect_rings_square_to_the_curve(tube.mesh, samples, tc.rings);
    expect_faces_join_neighbouring_rings(tube.mesh, tc.rings);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PipeTube,
    testing::Values(TubeCase{"Bezier8x12", 8, 12, PipeCurve::Bezier, 84},
                    TubeCase{"Bspline8x12", 8, 12, PipeCurve::BSpline, 262},
                    TubeCase{"Bezier2x4", 2, 4, PipeCurve::Bezier, 4},
                    TubeCase{"Bspline2x4", 2, 4, PipeCurve::BSpline, 14},
                    TubeCase{"Bezier16x16", 16, 16, PipeCurve::Bezier, 240},
                    TubeCase{"Bspline16x16", 16, 16, PipeCurve::BSpline, 734}),
    [](const testing::TestParamInfo<TubeCase>& c) { return std::string(c.param.name); });

// Samples on a straight line have no curvature to orient a ring by: the
// first rings take a vector square to the line, later straight stretches
// keep the ring before them, and no ring collapses or turns to NaN.
TEST(PipeTube, StraightStretchesKeepFullRings) {
    std::vector<Vec3> samples;
    for (int i = 0; i < 8; ++i) samples.push_back({10.0f * float(i), 5.0f, 0.0f});  // straight
    for (int i = 1; i <= 8; ++i) {  // a quarter circle
        const double a = i * PI / 16;
        samples.push_back({70.0f + float(40 * std::sin(a)), 45.0f - float(40 * std::cos(a)), 0.0f});
    }
    for (int i = 1; i <= 8; ++i)  // straight again, on from the arc's end
        samples.push_back({samples.back().x + 0.0f, samples.back().y + 10.0f, 0.0f});
    const uint32_t count = uint32_t(samples.size());
    const PipeSampling sampling{count, 2, count / 2, PipeCurve::BSpline};
    Tube tube(samples, sampling);
    ASSERT_TRUE(tube.built);
    const uint32_t rings = count - 2;
    expect_rings_square_to_the_curve(tube.mesh, samples, rings);
    // On the second straight stretch each ring is the one before it, moved
    // along the line.
    const Mesh& m = tube.mesh;
    for (uint32_t i = count - 6; i < rings; ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
            const Vec3 now = minus(m.vertices[4 * i + k], samples[i]);
            const Vec3 before = minus(m.vertices[4 * (i - 1) + k], samples[i - 1]);
            EXPECT_NEAR(now.x, before.x, 1e-3) << i;
            EXPECT_NEAR(now.y, before.y, 1e-3) << i;
            EXPECT_NEAR(now.z, before.z, 1e-3) << i;
        }
    }
}

TEST(PipeTube, TooFewRingsOrTooLittleRoomBuildNothing) {
    // Two segments of one sample each ("Bezr"): one ring, no tube.
    const PipeSampling one{2, 2, 1, PipeCurve::Bezier};
    EXPECT_EQ(pipe_tube_counts(one).rings, 0u);
    EXPECT_EQ(pipe_ring_count(PipeSampling{}), 0u);
    const std::vector<Vec3> pts = wavy_points(2);
    std::vector<Vec3> samples(8);
    sample_pipe_curve(pts.data(), 2, 4, PipeCurve::Bezier, samples.data(), 8);
    const PipeSampling sampling{8, 2, 4, PipeCurve::Bezier};
    Mesh m;
    ASSERT_TRUE(m.vertices.allocate_count(15));
    ASSERT_TRUE(m.faces.allocate_count(16));
    m.vertex_count = 3;
    EXPECT_FALSE(build_pipe_mesh(samples.data(), sampling, m));
    EXPECT_EQ(m.vertex_count, 3u);
}

}  // namespace
}  // namespace quelmar
