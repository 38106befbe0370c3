#include "mesh/weld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

constexpr float WHOLE_SCREEN[4] = {-1e9f, -1e9f, 1e9f, 1e9f};

// A mesh whose view positions are `view`; the model positions are
// (i, 0, 0), so a moved vertex shows where it came from.
Mesh make_mesh(const std::vector<Vec3>& view, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = uint32_t(view.size());
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.view_vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        m.vertices[i] = {float(i), 0.0f, 0.0f};
        m.view_vertices[i] = view[i];
    }
    for (uint32_t i = 0; i < m.face_count; ++i) m.faces[i] = faces[i];
    return m;
}

using Tri = std::array<uint32_t, 3>;
std::vector<Tri> tris(const Mesh& m) {
    std::vector<Tri> t;
    for (uint32_t i = 0; i < m.face_count; ++i)
        t.push_back({m.faces[i].a, m.faces[i].b, m.faces[i].c});
    return t;
}
std::vector<float> origins(const Mesh& m) {
    std::vector<float> x;
    for (uint32_t i = 0; i < m.vertex_count; ++i) x.push_back(m.vertices[i].x);
    return x;
}

WeldResult weld(Mesh& m, float t, unsigned mask, int mode, const float area[4] = WHOLE_SCREEN,
                WeldSearch search = WeldSearch::Grid) {
    SilentReport report;
    return weld_vertices(m, t, mask, mode, area, report, search);
}

// Two separate triangles; vertex 3 is 1.5 pixels from vertex 0 on screen
// and 100 units behind it.
Mesh two_triangles_in_depth() {
    return make_mesh({{100, 100, 0},
                      {120, 100, 0},
                      {100, 120, 0},
                      {101.5f, 100, 100},
                      {140, 140, 100},
                      {150, 150, 100}},
                     {{0, 1, 2}, {3, 4, 5}});
}

TEST(WeldVertices, DepthDecidesWhetherScreenNeighboursMerge) {
    Mesh flat = two_triangles_in_depth();
    const WeldResult r = weld(flat, 2.0f, WELD_AXES_XY, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.merged, 1u);
    EXPECT_EQ(flat.vertex_count, 5u);
    EXPECT_EQ(tris(flat), (std::vector<Tri>{{0, 1, 2}, {0, 3, 4}}));
    EXPECT_EQ(origins(flat), (std::vector<float>{0, 1, 2, 4, 5}));

    Mesh deep = two_triangles_in_depth();
    EXPECT_EQ(weld(deep, 2.0f, WELD_AXES_XYZ, 0).merged, 0u);
    EXPECT_EQ(deep.vertex_count, 6u);
    EXPECT_EQ(tris(deep), (std::vector<Tri>{{0, 1, 2}, {3, 4, 5}}));
}

TEST(WeldVertices, NothingOutsideTheTargetAreaTakesPart) {
    // Vertex 0 lies left of the area, vertex 3 on it: neither the earlier
    // outside vertex takes the inside one nor the other way round.
    const float area[4] = {50, 50, 200, 200};
    for (bool outside_first : {true, false}) {
        SCOPED_TRACE(outside_first);
        const float ox = outside_first ? 49.5f : 50.0f;
        const float ix = outside_first ? 50.0f : 49.5f;
        Mesh m = make_mesh({{ox, 100, 0},
                            {120, 100, 0},
                            {100, 120, 0},
                            {ix, 100, 0},
                            {140, 140, 0},
                            {150, 150, 0}},
                           {{0, 1, 2}, {3, 4, 5}});
        EXPECT_EQ(weld(m, 2.0f, WELD_AXES_XYZ, 0, area).merged, 0u);
        EXPECT_EQ(m.vertex_count, 6u);
    }
    // The corners: at least the smaller corner value, below the larger one,
    // whichever corner is which.
    const float swapped[4] = {200, 200, 50, 50};
    Mesh edge = make_mesh({{200, 100, 0},
                           {120, 100, 0},
                           {100, 120, 0},
                           {199.5f, 100, 0},
                           {140, 140, 0},
                           {150, 150, 0}},
                          {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(weld(edge, 2.0f, WELD_AXES_XYZ, 0, swapped).merged, 0u);
    // Mode 1 (after a model build) ignores the area.
    Mesh model = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.0005f, 0, 0}, {2, 2, 0}, {3, 3, 0}},
                           {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(weld(model, 0.0009f, WELD_AXES_XYZ, 1, area).merged, 1u);
}

TEST(WeldVertices, TheWindowIsHalfOpen) {
    // q is close to p when p - t <= q < p + t: vertex 1 at p + t is not
    // taken by vertex 0, but vertex 1 takes vertex 0 (at its p - t).
    Mesh m = make_mesh({{10, 0, 0}, {12, 0, 0}, {50, 0, 0}, {60, 0, 0}, {70, 0, 0}},
                       {{0, 2, 3}, {1, 3, 4}});
    const WeldResult r = weld(m, 2.0f, WELD_AXIS_X, 1);
    EXPECT_EQ(r.merged, 1u);
    EXPECT_EQ(tris(m), (std::vector<Tri>{{1, 2, 3}, {1, 3, 4}}));
    EXPECT_EQ(m.vertex_count, 5u);  // mode 1 leaves the unused vertex 0
}

TEST(WeldVertices, AMergedVertexTakesOnlyItsOwnFaces) {
    // 0 takes 1 (distance 1.5); 2 lies exactly t above 0, so 0 does not take
    // it, but 2 takes 0 later. Only the face that named 0 itself moves to 2;
    // the face rewritten from 1 to 0 keeps 0.
    Mesh m = make_mesh(
        {{10, 0, 0}, {11.5f, 0, 0}, {12, 0, 0}, {50, 0, 0}, {60, 0, 0}, {70, 0, 0}, {80, 0, 0}},
        {{0, 3, 4}, {1, 5, 6}, {2, 4, 5}});
    EXPECT_EQ(weld(m, 2.0f, WELD_AXIS_X, 1).merged, 2u);
    EXPECT_EQ(tris(m), (std::vector<Tri>{{2, 3, 4}, {0, 5, 6}, {2, 4, 5}}));
}

TEST(WeldVertices, ComparesViewPositionsAfterTheNumberingGapIsClosed) {
    // Vertex 3 is used by no face; the chunk detection closes the gap, and
    // the view position of the former vertex 4 must come along with it.
    Mesh m = make_mesh({{100, 100, 0},
                        {120, 100, 0},
                        {100, 120, 0},
                        {500, 500, 0},
                        {101, 100, 0},
                        {140, 140, 0},
                        {150, 150, 0}},
                       {{0, 1, 2}, {4, 5, 6}});
    const WeldResult r = weld(m, 2.0f, WELD_AXES_XYZ, 0);
    EXPECT_EQ(r.old_vertex_count, 7u);
    EXPECT_EQ(r.merged, 1u);
    EXPECT_EQ(tris(m), (std::vector<Tri>{{0, 1, 2}, {0, 3, 4}}));
    EXPECT_EQ(origins(m), (std::vector<float>{0, 1, 2, 5, 6}));
}

TEST(WeldVertices, DegenerateFacesAreLeftForTheChain) {
    // A sliver whose two corners meet becomes degenerate; the weld drops
    // only the faces that were degenerate before it started.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 10, 0}, {20, 20, 0}}, {{0, 1, 2}, {3, 3, 2}});
    weld(m, 2.0f, WELD_AXES_XY, 1);
    EXPECT_EQ(tris(m), (std::vector<Tri>{{0, 0, 2}}));
}

TEST(WeldVertices, TheTailCountsItsSurvivors) {
    // Vertices 3 .. 6 and faces 1 .. 2 are the merged second object; one of
    // its vertices is welded onto the first object, one it no longer uses.
    Mesh m = make_mesh(
        {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0.5f, 0, 0}, {30, 0, 0}, {30, 10, 0}, {60, 60, 0}},
        {{0, 1, 2}, {3, 4, 5}, {4, 5, 5}});
    m.tail_vertex_count = 4;
    m.tail_face_count = 2;
    weld(m, 2.0f, WELD_AXES_XYZ, 0);
    EXPECT_EQ(m.vertex_count, 5u);
    EXPECT_EQ(m.tail_vertex_count, 2u);
    EXPECT_EQ(m.face_count, 2u);
    EXPECT_EQ(m.tail_face_count, 1u);
}

TEST(WeldVertices, StatusLineAndTolerances) {
    Mesh m = two_triangles_in_depth();
    RecordingReport report;
    weld_vertices(m, 2.0f, WELD_AXES_XY, 0, WHOLE_SCREEN, report);
    ASSERT_FALSE(report.said.empty());
    EXPECT_EQ(report.said.front(), "status:Remove redundant vertices ..");
    EXPECT_EQ(report.said.back(), "clear");

    const float expected[12] = {2.0f, 3.5f, 5.0f, 6.5f, 7.5f, 8.0f,
                                8.0f, 8.0f, 8.0f, 8.0f, 8.0f, 8.0f};
    for (unsigned k = 0; k < 12; ++k) EXPECT_EQ(weld_tolerance_for_option(k), expected[k]) << k;
}

TEST(WeldVertices, EmptyAndOddTolerancesChangeNothing) {
    for (float t : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Mesh m = two_triangles_in_depth();
        EXPECT_EQ(weld(m, t, WELD_AXES_XY, 0).merged, 0u) << t;
        EXPECT_EQ(m.vertex_count, 6u);
    }
    Mesh empty;
    EXPECT_TRUE(weld(empty, 2.0f, WELD_AXES_XYZ, 0).ok);
    EXPECT_EQ(empty.vertex_count, 0u);
}

// --- The grid against the pairwise reference ------------------------------

struct RandomCase {
    std::string name;
    uint32_t vertices;
    uint32_t faces;
    float spread;    // positions in [0, spread)
    uint32_t sites;  // > 0: vertices gathered around this many points
    float jitter;    // distance from a site
    float t;
    unsigned mask;
    int mode;
    bool odd_values;  // some NaN, infinite and huge coordinates
};

Mesh random_mesh(const RandomCase& c, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Vec3> sites;
    for (uint32_t k = 0; k < c.sites; ++k)
        sites.push_back({u(rng) * c.spread, u(rng) * c.spread, u(rng) * c.spread});
    std::vector<Vec3> view(c.vertices);
    for (Vec3& p : view) {
        if (c.sites > 0) {
            const Vec3& s = sites[rng() % c.sites];
            // Some exactly on the site, some exactly t away on an axis.
            switch (rng() % 4) {
                case 0:
                    p = s;
                    break;
                case 1:
                    p = {s.x + c.t, s.y, s.z - c.t};
                    break;
                default:
                    p = {s.x + (u(rng) - 0.5f) * c.jitter, s.y + (u(rng) - 0.5f) * c.jitter,
                         s.z + (u(rng) - 0.5f) * c.jitter};
            }
        } else {
            p = {u(rng) * c.spread, u(rng) * c.spread, u(rng) * c.spread};
        }
        if (c.odd_values && rng() % 50 == 0) {
            const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 3.0e38f,
                                 -3.0e38f,
                                 1.0e30f};
            (rng() % 2 ? p.x : p.z) = odd[rng() % 6];
        }
    }
    std::vector<Face> faces(c.faces);
    for (Face& f : faces)
        f = {uint32_t(rng() % c.vertices), uint32_t(rng() % c.vertices),
             uint32_t(rng() % c.vertices)};
    return make_mesh(view, faces);
}

class WeldGridTest : public testing::TestWithParam<RandomCase> {};

TEST_P(WeldGridTest, MatchesThePairwiseWeld) {
    const RandomCase& c = GetParam();
    const float area[4] = {c.spread * 0.8f, c.spread * 0.1f, c.spread * 0.2f, c.spread * 0.9f};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        Mesh grid = random_mesh(c, seed);
        Mesh pairwise = random_mesh(c, seed);
        const WeldResult g = weld(grid, c.t, c.mask, c.mode, area, WeldSearch::Grid);
        const WeldResult q = weld(pairwise, c.t, c.mask, c.mode, area, WeldSearch::Quadratic);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.merged, q.merged);
        EXPECT_EQ(grid.vertex_count, pairwise.vertex_count);
        EXPECT_EQ(tris(grid), tris(pairwise));
        EXPECT_EQ(origins(grid), origins(pairwise));
        if (c.sites > 0 && c.jitter < c.t) {
            EXPECT_GT(g.merged, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, WeldGridTest,
    testing::Values(
        RandomCase{"ScatteredScreen", 3000, 3000, 800, 0, 0, 3.5f, WELD_AXES_XYZ, 0, false},
        RandomCase{"ScatteredFlat", 3000, 3000, 300, 0, 0, 2.0f, WELD_AXES_XY, 0, false},
        RandomCase{"ClusteredModel", 2500, 2000, 2, 300, 0.0012f, 0.0009f, WELD_AXES_XYZ, 1, false},
        RandomCase{"ClusteredScreen", 2500, 2500, 600, 200, 9.0f, 5.0f, WELD_AXES_XYZ, 0, false},
        RandomCase{"DenseClusters", 3000, 2000, 100, 5, 1.0f, 8.0f, WELD_AXES_XY, 1, false},
        RandomCase{"OneAxis", 2000, 2000, 1000, 0, 0, 2.0f, WELD_AXIS_X, 1, false},
        RandomCase{"NoAxis", 500, 500, 10, 0, 0, 2.0f, 0, 1, false},
        RandomCase{"OddValues", 3000, 3000, 400, 100, 6.0f, 3.5f, WELD_AXES_XYZ, 1, true},
        RandomCase{"HugeTolerance", 1000, 1000, 10, 0, 0, 1e30f, WELD_AXES_XYZ, 1, true},
        RandomCase{"OverflowingWindow", 1000, 1000, 10, 0, 0, 1e38f, WELD_AXES_XYZ, 1, true},
        RandomCase{"InfiniteTolerance", 500, 500, 10, 0, 0, std::numeric_limits<float>::infinity(),
                   WELD_AXES_XYZ, 1, true},
        RandomCase{"TinyTolerance", 2000, 2000, 1, 50, 1e-7f, 1e-38f, WELD_AXES_XYZ, 1, false}),
    [](const testing::TestParamInfo<RandomCase>& c) { return c.param.name; });

}  // namespace
}  // namespace quelmar
