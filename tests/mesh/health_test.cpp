// The health report on small meshes whose figures are known by hand, and on
// a real assembled model against a plain count over maps.
#include "mesh/health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/model_file.h"
#include "mesh/chains.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "../support/test_data.h"
#include "small_meshes.h"

namespace quelmar {
namespace {

Mesh make_mesh(const std::vector<Vec3>& points, const std::vector<Face>& faces) {
    return test::mesh_of(points, faces);
}

// The cube [-h, h]^3 wound outward.
Mesh make_cube(float h) {
    return test::mesh_of(test::cube_points(h), test::CUBE_FACES);
}

struct HealthCase {
    std::string name;
    Mesh (*make)();
    double area, volume;
    uint32_t boundary, nonmanifold, degenerate, duplicate, pieces;
};

const HealthCase CASES[] = {
    {"Cube", [] { return make_cube(1); }, 24, 8, 0, 0, 0, 0, 1},
    // Unit square in z = 0: four open sides, nothing enclosed.
    {"OpenSquare",
     [] { return make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}); },
     1, 0, 4, 0, 0, 0, 1},
    // Three unit right triangles on the edge 0-1: one edge of three faces,
    // two open sides each.
    {"NonManifoldFan",
     [] {
         return make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}},
                          {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
     },
     1.5, 0, 6, 1, 0, 0, 1},
    // A triangle, the same corners in another order, a repeated corner, a
    // sliver on a line, and a triangle of its own: the repeated-corner face
    // joins nothing, so three pieces.
    {"FaultsAndPieces",
     [] {
         return make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {4, 0, 0}, {9, 9, 9}, {9, 8, 9},
                           {8, 9, 9}, {20, 0, 0}},
                          {{0, 1, 2}, {2, 0, 1}, {0, 0, 1}, {0, 1, 3}, {4, 5, 6}, {7, 7, 7}});
     },
     2 + 2 + 0.5, 0, 5, 1, 3, 1, 2},
    // The cube beside an open square: the volume counts the cube alone.
    {"ClosedAndOpenPieces",
     [] {
         std::vector<Vec3> p = test::cube_points();
         std::vector<Face> f = test::CUBE_FACES;
         for (const Vec3& q : {Vec3{5, 0, 0}, Vec3{6, 0, 0}, Vec3{6, 1, 0}, Vec3{5, 1, 0}})
             p.push_back(q);
         f.push_back({8, 9, 10});
         f.push_back({8, 10, 11});
         return make_mesh(p, f);
     },
     25, 8, 4, 0, 0, 0, 2},
};

class MeshHealthCases : public testing::TestWithParam<HealthCase> {};

TEST_P(MeshHealthCases, ReportsTheHandCountedFigures) {
    const HealthCase& c = GetParam();
    Mesh m = c.make();
    const MeshHealth h = mesh_health(m);
    ASSERT_TRUE(h.ok);
    EXPECT_NEAR(h.area, c.area, 1e-9);
    EXPECT_NEAR(h.volume, c.volume, 1e-9);
    EXPECT_EQ(h.boundary_edges, c.boundary);
    EXPECT_EQ(h.nonmanifold_edges, c.nonmanifold);
    EXPECT_EQ(h.degenerate_faces, c.degenerate);
    EXPECT_EQ(h.duplicate_faces, c.duplicate);
    EXPECT_EQ(h.pieces, c.pieces);
    // The edge list counts the same open and non-manifold edges when no face
    // repeats a corner (it then has no such faces to leave out).
    if (c.degenerate == 0) {
        ASSERT_TRUE(build_edge_list(m));
        EXPECT_EQ(m.boundary_edge_count, c.boundary);
        EXPECT_EQ(m.nonmanifold_edge_count, c.nonmanifold);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, MeshHealthCases, testing::ValuesIn(CASES),
                         [](const auto& c) { return c.param.name; });

TEST(MeshHealth, WorksInTheModelsOwnCoordinates) {
    // The unit-cube positions of a cube of side 4 centred at (10, 0, -3).
    Mesh m = make_cube(1);
    m.model_scale = 2;
    m.model_offset = {10, 0, -3};
    const MeshHealth h = mesh_health(m);
    EXPECT_NEAR(h.area, 96, 1e-9);
    EXPECT_NEAR(h.volume, 64, 1e-9);
    EXPECT_EQ(h.box_min, (Vec3{8, -2, -5}));
    EXPECT_EQ(h.box_max, (Vec3{12, 2, -1}));
}

TEST(MeshHealth, AnInwardCubeHasANegativeVolume) {
    Mesh m = make_cube(1);
    for (uint32_t i = 0; i < m.face_count; ++i) std::swap(m.faces[i].a, m.faces[i].b);
    EXPECT_NEAR(mesh_health(m).volume, -8, 1e-9);
}

TEST(MeshHealth, NoFacesOrNoVertices) {
    Mesh empty;
    const MeshHealth h = mesh_health(empty);
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(h.pieces, 0u);
    EXPECT_EQ(h.box_min, (Vec3{0, 0, 0}));
    Mesh points = make_mesh({{1, 2, 3}, {-1, 5, 0}}, {});
    const MeshHealth p = mesh_health(points);
    EXPECT_EQ(p.box_min, (Vec3{-1, 2, 0}));
    EXPECT_EQ(p.box_max, (Vec3{1, 5, 3}));
    EXPECT_EQ(p.area, 0);
}

// A plain count: every edge in a map, pieces by a flood over shared
// vertices, faults by sets.
MeshHealth counted_health(const Mesh& m) {
    MeshHealth h;
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    std::set<std::array<uint32_t, 3>> corners;
    std::vector<std::vector<uint32_t>> faces_at(m.vertex_count);
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        std::array<uint32_t, 3> c = {f.a, f.b, f.c};
        std::sort(c.begin(), c.end());
        if (!corners.insert(c).second) ++h.duplicate_faces;
        for (uint32_t v : c) faces_at[v].push_back(i);
        for (auto [a, b] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}})
            ++uses[{std::min(a, b), std::max(a, b)}];
        auto at = [&](uint32_t v) {
            const Vec3 p = model_position(m, m.vertices[v]);
            return std::array<double, 3>{p.x, p.y, p.z};
        };
        const auto a = at(f.a), b = at(f.b), d = at(f.c);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        h.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    for (const auto& [edge, count] : uses) {
        h.boundary_edges += count == 1;
        h.nonmanifold_edges += count >= 3;
    }
    std::vector<bool> seen(m.face_count);
    for (uint32_t s = 0; s < m.face_count; ++s) {
        if (seen[s]) continue;
        ++h.pieces;
        std::vector<uint32_t> queue = {s};
        seen[s] = true;
        while (!queue.empty()) {
            const Face f = m.faces[queue.back()];
            queue.pop_back();
            for (uint32_t v : {f.a, f.b, f.c})
                for (uint32_t g : faces_at[v])
                    if (!seen[g]) seen[g] = true, queue.push_back(g);
        }
    }
    return h;
}

TEST(MeshHealth, AnAssembledModelAgreesWithAPlainCount) {
    std::vector<uint8_t> image;
    FileKind kind;
    std::string error;
    ASSERT_TRUE(read_model_file(test::test_data("models/3ds/test1.3ds").string(), image, kind,
                                error))
        << error;
    RecordingReport report;
    Mesh current, m;
    MeshCounts added;
    ASSERT_TRUE(load_model_image(current, false, image, kind, m, added, report));
    refresh_derived_data(m, RefreshMode::Everything, 0, report);
    const MeshHealth h = mesh_health(m);
    const MeshHealth want = counted_health(m);
    ASSERT_TRUE(h.ok);
    EXPECT_GT(h.pieces, 1u);  // a model of pieces
    EXPECT_EQ(h.pieces, want.pieces);
    EXPECT_EQ(h.pieces, m.chunk_count);
    EXPECT_EQ(h.boundary_edges, want.boundary_edges);
    EXPECT_EQ(h.nonmanifold_edges, want.nonmanifold_edges);
    EXPECT_EQ(h.duplicate_faces, want.duplicate_faces);
    EXPECT_EQ(m.boundary_edge_count, want.boundary_edges);
    EXPECT_EQ(m.nonmanifold_edge_count, want.nonmanifold_edges);
    EXPECT_NEAR(h.area, want.area, 1e-4 * want.area);
}

}  // namespace
}  // namespace quelmar
