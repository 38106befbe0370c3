#include "mesh/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The depth bound of a block (8 x 8) or a cell (4 x 4) is its largest depth
// wherever that lies, and nothing outside it counts.
TEST(FaceSamples, TheLargestOfABlockIsFoundAnywhereInIt) {
    constexpr int32_t ROW = 20;
    const struct {
        int32_t side;
        float (*largest)(const float*, int32_t);
    } cases[] = {{8, largest_of_block}, {4, largest_of_cell}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> depth(-50.0f, 6000.0f);
    for (const auto& c : cases) {
        for (int32_t at = 0; at < c.side * c.side; ++at) {
            std::vector<float> buffer(size_t(ROW) * 10);
            for (float& d : buffer) d = depth(rng);
            float* first = buffer.data() + ROW + 1;
            float most = -INFINITY;
            for (int32_t y = 0; y < c.side; ++y)
                for (int32_t x = 0; x < c.side; ++x) most = std::max(most, first[y * ROW + x]);
            first[(at / c.side) * ROW + at % c.side] = most + 1.0f;
            // beside the block
            first[c.side] = first[c.side * ROW] = first[-1] = first[-ROW] = 7000.0f;
            EXPECT_EQ(c.largest(first, ROW), most + 1.0f) << c.side << " " << at;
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

// The faces that the rule of drawn and never seen would remove.
uint32_t drawn_never_seen(const Mesh& m, const float sine[512], uint32_t faces) {
    FaceVisibility v;
    std::vector<uint8_t> seen;
    EXPECT_TRUE(reference::sample_visible_faces(m.vertices.data(), m.vertex_count, m.faces.data(),
                                                m.face_count, sine, inside_face_orientations(), v,
                                                &seen));
    uint32_t n = 0;
    for (uint32_t f = 0; f < faces; ++f) n += !seen[f] && (v.sides[f] & DRAWN_ANY);
    return n;
}

// The fast sampling on 1, 2, 5 and 16 workers gives the kept flags of the
// plain loop, and the sides wherever they decide (the faces not kept).
void expect_plain_result(const Mesh& m, const float sine[512], std::span<const Orientation> views,
                         uint32_t at_least_hidden) {
    FaceVisibility plain;
    ASSERT_TRUE(reference::sample_visible_faces(m.vertices.data(), m.vertex_count, m.faces.data(),
                                                m.face_count, sine, views, plain));
    uint32_t hidden = 0;
    for (uint32_t f = 0; f < m.face_count; ++f) hidden += hidden_face(plain.kept[f], plain.sides[f]);
    EXPECT_GE(hidden, at_least_hidden);  // both kinds occur, so the comparison means something
    for (uint32_t workers : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        FaceVisibility fast;
        ASSERT_EQ(sample_visible_faces(m.vertices.data(), m.vertex_count, m.faces.data(),
                                       m.face_count, sine, views, workers, fast),
                  Sampled::Done);
        for (uint32_t f = 0; f < m.face_count; ++f) {
            ASSERT_EQ(fast.kept[f], plain.kept[f]) << f;
            if (!plain.kept[f]) {
                ASSERT_EQ(fast.sides[f], plain.sides[f]) << f;
            }
        }
    }
}

// Interpenetrating spheres around a buried cube, a spiky ball (faces of
// every size, many layers deep), and the nested cubes with duplicated faces
// (equal depths, so the lower face number must win). A part of the 972
// views keeps the plain loop's time down: those of a = 0 and of a = 256
// (the same orientations again) and every fifth of the others.
TEST_F(VisibilityTest, SamplingMatchesTheStraightforwardLoop) {
    const std::vector<Orientation> views = inside_face_orientations();
    ASSERT_EQ(views.size(), 972u);
    ASSERT_EQ(distinct_orientations(views).size(), 512u);
    std::vector<Orientation> part;
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].a % 256 == 0 ? views[i].b % 64 == 0 : i % 5 == 0) part.push_back(views[i]);
    }
    Soup spheres = fixtures::sphere({-0.3f, 0.1f, 0.0f}, 0.6f, 9, 14);
    spheres.add(fixtures::sphere({0.35f, -0.1f, 0.1f}, 0.55f, 8, 11));
    spheres.add(fixtures::cube({0.0f, 0.0f, 0.0f}, 0.2f));
    for (Vec3& p : spheres.vertices) p = {p.x * 0.4f, p.y * 0.4f, p.z * 0.4f};
    Soup spiky = fixtures::sphere({0, 0, 0}, 0.3f, 10, 16);
    spiky.add(fixtures::cube({0, 0, 0}, 0.1f));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> reach(1.0f, 3.0f);
    for (Vec3& p : spiky.vertices) {
        const float k = reach(rng);
        p = {p.x * k, p.y * k, p.z * k};
    }
    Soup doubled = nested_cubes();
    doubled.faces.insert(doubled.faces.end(), doubled.faces.begin(), doubled.faces.begin() + 12);
    const struct {
        const char* name;
        Soup soup;
        uint32_t hidden;
    } cases[] = {{"spheres", spheres, 12}, {"spiky", spiky, 6}, {"doubled cubes", doubled, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        fixtures::load(m, c.soup);
        expect_plain_result(m, sine_, part, c.hidden);
    }
}

// Views that see every face end the run early; the flags are the same.
TEST_F(VisibilityTest, ConvexMeshEndsEarlyWithTheSameFlags) {
    Mesh m;
    fixtures::load(m, fixtures::cube({0, 0, 0}, 0.5f));
    expect_plain_result(m, sine_, inside_face_orientations(), 0);
}

// Dense latitude-longitude spheres: some faces at their poles are too thin
// to cover a sample from the front in any of the 512 orientations, or do so
// only where their rounded corners overlap their neighbours, but they cover
// one from behind, where the near side hides them. That is no evidence:
// each sphere keeps every face, while a second sphere inside it still goes.
TEST_F(VisibilityTest, DenseSpheresKeepEveryFace) {
    const struct {
        float radius;
        uint32_t segments;
    } cases[] = {{0.2f, 120}, {0.25f, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.segments) + " segments");
        Soup s = fixtures::sphere({0, 0, 0}, c.radius, c.segments / 2, c.segments);
        const uint32_t outer = uint32_t(s.faces.size());
        s.add(fixtures::sphere({0.02f, 0, 0}, c.radius / 3, 8, 12));
        Mesh m;
        fixtures::load(m, s);
        // The rule of drawn and never seen would have punched holes.
        EXPECT_GT(drawn_never_seen(m, sine_, outer), 0u);
        RecordingReport report;
        ASSERT_TRUE(remove_inside_faces(m, sine_, 4, report));
        EXPECT_EQ(fixtures::faces_of(m),
                  std::vector<Face>(s.faces.begin(), s.faces.begin() + outer));
    }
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

// The faces "Crop front" keeps of the soup in the view of set_view; it says
// nothing but its progress.
std::vector<Face> cropped(const Soup& s, const float sine[512]) {
    Mesh m;
    fixtures::load(m, s);
    set_view(m);
    RecordingReport report;
    EXPECT_TRUE(crop_front(m, sine, 3, report));
    EXPECT_TRUE(report.said.empty());
    return fixtures::faces_of(m);
}

TEST_F(VisibilityTest, CropFrontKeepsWhatTheViewerSees) {
    const Soup s = nested_cubes();
    const std::vector<Face> kept = cropped(s, sine_);
    EXPECT_TRUE(holds(kept, s.faces[0]) && holds(kept, s.faces[1]));  // the front (z = -1)
    for (uint32_t f = 12; f < 24; ++f) EXPECT_FALSE(holds(kept, s.faces[f])) << f;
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
    ASSERT_TRUE(crop_front(m, sine_, 3, report));
    EXPECT_EQ(fixtures::faces_of(m), (std::vector<Face>{s.faces[0], s.faces[1]}));
}

// Seen from the front, a dense sphere loses only faces of its far side
// (the turns see some way past its outline): every face that faces the
// viewer in all 27 turns stays.
TEST_F(VisibilityTest, CropFrontKeepsTheNearSideOfADenseSphere) {
    const Soup s = fixtures::sphere({0, 0, 0}, 0.25f, 75, 150);
    const std::vector<Face> kept = cropped(s, sine_);
    EXPECT_LT(kept.size(), s.faces.size() * 7 / 8);
    uint32_t facing = 0;
    for (const Face& f : s.faces) {
        const Vec3 &a = s.vertices[f.a], &b = s.vertices[f.b], &c = s.vertices[f.c];
        const float nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        const float area2 = std::sqrt(std::pow((b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y), 2.0f) +
                                      std::pow((b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z), 2.0f) +
                                      nz * nz);
        // The outward normal points to -z, toward the viewer, by more than
        // the largest turn.
        if (!(nz < -0.5f * area2)) continue;
        ++facing;
        EXPECT_TRUE(holds(kept, f));
    }
    EXPECT_GT(facing, 1000u);
}

// A report that asks to stop from the start.
class StoppingReport final : public Report {
public:
    void show_status(std::string_view) override {}
    void clear_status() override {}
    void memory_fail() override { ++failures; }
    void failure(std::string_view) override { ++failures; }
    bool cancel_requested() override { return true; }
    int failures = 0;
};

// Asked to stop, both repairs return as on a failure, with the mesh as it
// was and nothing reported.
TEST_F(VisibilityTest, AStopRequestLeavesTheMeshAsItWas) {
    const Soup s = nested_cubes();
    for (bool crop : {false, true}) {
        SCOPED_TRACE(crop ? "crop front" : "remove inside faces");
        Mesh m;
        fixtures::load(m, s);
        set_view(m);
        StoppingReport report;
        EXPECT_FALSE(crop ? crop_front(m, sine_, 2, report)
                          : remove_inside_faces(m, sine_, 2, report));
        EXPECT_EQ(fixtures::faces_of(m), s.faces);
        EXPECT_EQ(report.failures, 0);
    }
}

TEST_F(VisibilityTest, CropFrontWithoutAFrameChangesNothing) {
    const Soup s = nested_cubes();
    Mesh m;
    fixtures::load(m, s);
    m.view_vertices.release();
    RecordingReport report;
    EXPECT_FALSE(crop_front(m, sine_, 3, report));
    EXPECT_EQ(fixtures::faces_of(m), s.faces);
}

}  // namespace
}  // namespace quelmar
