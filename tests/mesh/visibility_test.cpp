#include "mesh/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <vector>

#include "../support/analysis_reference.h"
#include "analysis_fixtures.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "raster/depth_only.h"
#include "raster/face_samples.h"
#include "raster/triangle.h"

namespace quelmar {
namespace {

using fixtures::Soup;

class VisibilityTest : public testing::Test {
protected:
    VisibilityTest() { build_sine_table(sine_); }
    float sine_[512];
};

// Two nested cubes, the inner one completely inside: faces 0-11 outer,
// 12-23 inner. Smaller than the unit cube, so that the samples are few.
Soup nested_cubes() {
    Soup s = fixtures::cube({0, 0, 0}, 0.3f);
    s.add(fixtures::cube({0.03f, 0.0f, -0.03f}, 0.15f));
    return s;
}

TEST_F(VisibilityTest, RemoveInsideFacesKeepsTheOuterCube) {
    const Soup s = nested_cubes();
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(remove_inside_faces(m, sine_, 4, report));
    const std::vector<Face> outer(s.faces.begin(), s.faces.begin() + 12);
    EXPECT_EQ(fixtures::faces_of(m), outer);
    EXPECT_EQ(report.said, (std::vector<std::string>{"status:Remove inside faces ..", "clear"}));
    // The new face array keeps the slack of every face array.
    EXPECT_TRUE(m.faces.holds(12));
}

// A face too small to cover any sample is never drawn: the sampling knows
// nothing about it, so it stays, even where a plain "never seen" rule would
// delete it from the outer surface.
TEST_F(VisibilityTest, FacesTooSmallToDrawAreKept) {
    Soup s = nested_cubes();
    Soup speck;
    speck.vertices = {
        {0.0f, 0.0f, -1.00001f}, {0.00002f, 0.0f, -1.00001f}, {0.0f, 0.00002f, -1.00001f}};
    speck.faces = {{0, 2, 1}};
    s.add(speck);
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(remove_inside_faces(m, sine_, 4, report));
    ASSERT_EQ(m.face_count, 13u);
    EXPECT_EQ(m.faces[12], s.faces[24]);
}

// Every pixel a lone fill wrote (0 in `ids`, or a depth below the start)
// lies inside its extent.
template <typename T>
void expect_within(const std::vector<T>& written, const SampleExtent& e, int n) {
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const T w = written[size_t(y) * n + x];
            const bool touched = std::is_same_v<T, float> ? w < SAMPLE_FAR_DEPTH : w == T(0);
            if (!touched) continue;
            EXPECT_TRUE(e.first_row <= y && y < e.end_row && e.left <= x && x < e.right)
                << x << "," << y;
        }
    }
}

// The fill of the sampling writes what the float-depth filler writes, and
// says whether it covered a sample.
TEST(FaceSamples, MatchesTheFloatDepthFiller) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> coord(-60, 160);
    std::uniform_real_distribution<float> depth(0.0f, 100.0f);
    constexpr int N = 100;
    std::vector<uint32_t> ids(N * N, 0xFFFFFFFFu), ref_ids(N * N, 0xFFFFFFFFu);
    std::vector<float> z(N * N, SAMPLE_FAR_DEPTH);
    std::vector<uint32_t> ref_z(N * N, std::bit_cast<uint32_t>(SAMPLE_FAR_DEPTH));
    int covered = 0, empty = 0;
    for (uint32_t f = 0; f < 400; ++f) {
        ScreenVertex c[3];
        for (auto& v : c) {
            v.x = int16_t(coord(rng) / (f % 3 + 1));
            v.y = int16_t(coord(rng) / (f % 3 + 1));
            v.z = depth(rng);
        }
        const std::vector<uint32_t> before = ref_ids;
        SampleExtent extent;
        const bool drew =
            fill_face_samples(c[0], c[1], c[2], f, ids.data(), z.data(), N, N, extent);
        fill_flat_triangle_float_z(c[0], c[1], c[2], f, {0, N, 0, N},
                                   {ref_ids.data(), ref_z.data(), N, N, N});
        ASSERT_EQ(ids, ref_ids) << f;
        for (int i = 0; i < N * N; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(z[i]), ref_z[i]);
        // Coverage, seen through a fill into an empty buffer.
        std::vector<uint32_t> lone(N * N, 0xFFFFFFFFu);
        std::vector<float> lone_z(N * N, SAMPLE_FAR_DEPTH);
        SampleExtent lone_extent;
        fill_face_samples(c[0], c[1], c[2], 0, lone.data(), lone_z.data(), N, N, lone_extent);
        const bool any = std::count(lone.begin(), lone.end(), 0u) > 0;
        EXPECT_EQ(drew, any) << f;
        EXPECT_EQ(drew, !extent.empty()) << f;
        expect_within(lone, lone_extent, N);
        (drew ? covered : empty)++;
    }
    EXPECT_GT(covered, 50);
    EXPECT_GT(empty, 20);
}

// The depth fill of "Mark in vr" writes what the depth-only pass writes.
// The rounded 22.10 edge steps can carry a span past the columns of every
// corner (here the long edge, one column over 600 rows, is stepped by two
// 1024ths a row and ends up left of its lower corner), so the extent comes
// from the walk, not from the corners.
TEST(FaceSamples, DepthSamplesMatchTheDepthOnlyPassAndReachPastTheCorners) {
    constexpr int N = 1000;
    std::vector<float> z(size_t(N) * N, SAMPLE_FAR_DEPTH), ref(size_t(N) * N, SAMPLE_FAR_DEPTH);
    ScreenVertex top{}, bottom{}, right{};
    top.x = 500, top.y = 100, top.z = 5.0f;
    bottom.x = 499, bottom.y = 700, bottom.z = 6.0f;
    right.x = 900, right.y = 400, right.z = 7.0f;
    SampleExtent extent;
    fill_depth_samples(top, bottom, right, z.data(), N, N, extent);
    fill_depth_only(top, bottom, right, ref.data(), N, N);
    ASSERT_EQ(z, ref);
    EXPECT_LT(extent.left, 499);
    expect_within(z, extent, N);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-300, 1300);
    std::uniform_real_distribution<float> depth(0.0f, 1000.0f);
    for (int i = 0; i < 200; ++i) {
        ScreenVertex c[3];
        for (auto& v : c) {
            v.x = int16_t(coord(rng));
            v.y = int16_t(coord(rng));
            v.z = depth(rng);
        }
        std::vector<float> lone(size_t(N) * N, SAMPLE_FAR_DEPTH);
        SampleExtent e, lone_extent;
        fill_depth_samples(c[0], c[1], c[2], z.data(), N, N, e);
        fill_depth_only(c[0], c[1], c[2], ref.data(), N, N);
        fill_depth_samples(c[0], c[1], c[2], lone.data(), N, N, lone_extent);
        ASSERT_EQ(z, ref) << i;
        if (i % 20 == 0) expect_within(lone, lone_extent, N);
    }
}

// The distinct views with clears limited to what a view can write, on four
// workers, give the flags of the plain loop. A part of the 972 views keeps
// the plain loop's time down: those of a = 0 and of a = 256 (the same
// orientations again) and every fifth of the others.
TEST_F(VisibilityTest, SamplingMatchesTheStraightforwardLoop) {
    Soup s = fixtures::sphere({-0.3f, 0.1f, 0.0f}, 0.6f, 9, 14);
    s.add(fixtures::sphere({0.35f, -0.1f, 0.1f}, 0.55f, 8, 11));
    s.add(fixtures::cube({0.0f, 0.0f, 0.0f}, 0.2f));
    Mesh m;
    fixtures::load(m, s);
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        m.vertices[i] = {m.vertices[i].x * 0.4f, m.vertices[i].y * 0.4f, m.vertices[i].z * 0.4f};
    }
    const std::vector<Orientation> views = inside_face_orientations();
    ASSERT_EQ(views.size(), 972u);
    ASSERT_EQ(distinct_orientations(views).size(), 512u);
    std::vector<Orientation> part;
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].a % 256 == 0 ? views[i].b % 64 == 0 : i % 5 == 0) part.push_back(views[i]);
    }
    FaceVisibility fast, plain;
    ASSERT_TRUE(sample_visible_faces(m.vertices.data(), m.vertex_count, m.faces.data(),
                                     m.face_count, sine_, part, 4, fast));
    ASSERT_TRUE(reference::sample_visible_faces(m.vertices.data(), m.vertex_count, m.faces.data(),
                                                m.face_count, sine_, part, plain));
    uint32_t seen = 0, hidden = 0;
    for (uint32_t f = 0; f < m.face_count; ++f) {
        EXPECT_EQ(fast.drawn[f], plain.drawn[f]) << f;
        EXPECT_EQ(fast.seen[f], plain.seen[f]) << f;
        seen += plain.seen[f];
        hidden += plain.drawn[f] && !plain.seen[f];
    }
    // Both kinds occur, so the comparison means something.
    EXPECT_GT(seen, 100u);
    EXPECT_GE(hidden, 12u);  // at least the cube buried in both spheres
}

// The view positions of the last frame: the model as it is, far from the
// origin and magnified, as view positions are.
void set_view(Mesh& m) {
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        const Vec3& p = m.vertices[i];
        m.view_vertices[i] = {300.0f + 150.0f * p.x, 200.0f + 150.0f * p.y, 150.0f * p.z};
    }
}

bool holds(const std::vector<Face>& faces, const Face& f) {
    return std::find(faces.begin(), faces.end(), f) != faces.end();
}

TEST_F(VisibilityTest, CropFrontKeepsWhatTheViewerSees) {
    const Soup s = nested_cubes();
    Mesh m;
    fixtures::load(m, s);
    set_view(m);
    RecordingReport report;
    ASSERT_TRUE(crop_front(m, sine_, report));
    const std::vector<Face> kept = fixtures::faces_of(m);
    EXPECT_TRUE(holds(kept, s.faces[0]) && holds(kept, s.faces[1]));  // the front (z = -1)
    for (uint32_t f = 12; f < 24; ++f) EXPECT_FALSE(holds(kept, s.faces[f])) << f;
    EXPECT_TRUE(report.said.empty());
}

// A square screen in front of a small cube hides it from every one of the
// small turns: only the screen is left. (Faces seen edge-on can leak single
// samples at a silhouette, so the fixture keeps every face well hidden.)
TEST_F(VisibilityTest, CropFrontRemovesEverythingBehindAScreen) {
    Soup s;
    s.vertices = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    s.faces = {{0, 2, 1}, {0, 3, 2}};
    s.add(fixtures::cube({0.1f, -0.1f, -0.5f}, 0.1f));
    Mesh m;
    fixtures::load(m, s);
    set_view(m);
    RecordingReport report;
    ASSERT_TRUE(crop_front(m, sine_, report));
    EXPECT_EQ(fixtures::faces_of(m), (std::vector<Face>{s.faces[0], s.faces[1]}));
}

TEST_F(VisibilityTest, CropFrontWithoutAFrameChangesNothing) {
    const Soup s = nested_cubes();
    Mesh m;
    fixtures::load(m, s);
    m.view_vertices.release();
    RecordingReport report;
    EXPECT_FALSE(crop_front(m, sine_, report));
    EXPECT_EQ(fixtures::faces_of(m), s.faces);
}

}  // namespace
}  // namespace quelmar
