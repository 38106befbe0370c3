#include "mesh/subdivide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/messages.h"
#include "mesh/cleanup.h"
#include "mesh/cracks.h"
#include "refine_fixtures.h"

namespace quelmar {
namespace {

using namespace refine_test;

constexpr float SCALE = 50.0f, CX = 200.0f, CY = 120.0f;

// Settings for the identity view of identity_view(m, SCALE, CX, CY).
SubdivideSettings view_settings() {
    SubdivideSettings s;
    s.viewport_centre[0] = CX;
    s.viewport_centre[1] = CY;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.model_from_view[i][j] = i == j ? 1.0f / SCALE : 0.0f;
    return s;
}

Mesh viewed(Mesh m) {
    identity_view(m, SCALE, CX, CY);
    return m;
}

TEST(Subdivide, SingleTriangleBecomesFourWithTheCentreFaceFirstAppended) {
    Mesh m = viewed(make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}));
    // Edges (0, 1), (0, 2), (1, 2): midpoints 3, 4, 5.
    SilentReport report;
    uint32_t split = 0;
    ASSERT_EQ(subdivide_faces(m, view_settings(), report, &split), SubdivideResult::Done);
    EXPECT_EQ(split, 1u);
    EXPECT_EQ(m.vertex_count, 6u);
    const uint32_t mab = 3, mbc = 5, mca = 4;
    EXPECT_EQ(faces_of(m),
              (std::vector<Face>{{0, mab, mca}, {mab, mbc, mca}, {mab, 1, mbc}, {mbc, 2, mca}}));
    // Positions back in model space, the midpoints between their ends.
    EXPECT_EQ(
        vertices_of(m),
        (std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    // Every new face keeps the winding (+z) of the one it replaces.
    ASSERT_TRUE(refresh_face_normals(m));
    for (uint32_t i = 0; i < m.face_count; ++i) EXPECT_GT(m.face_normals[i].z, 0.99f);
}

TEST(Subdivide, TwoTrianglesShareTheMidpointOfTheirCommonEdge) {
    Mesh m =
        viewed(make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
    SilentReport report;
    ASSERT_EQ(subdivide_faces(m, view_settings(), report), SubdivideResult::Done);
    EXPECT_EQ(m.face_count, 8u);
    remove_unused_vertices(m);
    EXPECT_EQ(m.vertex_count, 9u);
    // The diagonal (0, 2) is used by two faces on each side of its midpoint.
    const auto uses = edge_uses(m);
    int inner_twice = 0;
    for (const auto& [e, n] : uses) inner_twice += n == 2;
    EXPECT_EQ(inner_twice, 8);  // 2 halves of the diagonal + 6 inner edges
}

// Which faces take part, by "Tes Wh/Tar" and "t&d wh|pos": a strip of four
// quads along x, the last two turned away from the viewer.
TEST(Subdivide, TargetAreaAndFrontOnlyChooseTheFaces) {
    std::vector<Vec3> v;
    for (int i = 0; i <= 4; ++i) {
        v.push_back({float(i), 0, 0});
        v.push_back({float(i), 1, 0});
    }
    std::vector<Face> f;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
        f.push_back({a, b, c});
        f.push_back({a, c, d});
    }
    struct Case {
        const char* name;
        bool area, front;
        float corners[4];
        std::vector<uint32_t> split;  // faces that become four
    };
    // View x = 200 + 50 x, y = 120 + 50 y.
    const Case cases[] = {
        {"whole", false, false, {0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"area over quads 1 and 2", true, false, {249, 119, 351, 171}, {2, 3, 4, 5}},
        {"area edge is exclusive above", true, false, {250, 120, 350, 170}, {}},
        {"area corners either way round", true, false, {351, 171, 249, 119}, {2, 3, 4, 5}},
        {"front only", false, true, {0, 0, 0, 0}, {0, 1, 2, 3}},
        {"front only in the area", true, true, {249, 119, 351, 171}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = viewed(make_mesh(v, f));
        // Faces 4 to 7 face away: their view normals point to +z.
        for (uint32_t i = 0; i < 8; ++i) m.view_face_normals[i] = {0, 0, i < 4 ? -1.0f : 1.0f};
        m.view_face_normals[1].z = -0.0f;  // the sign bit decides
        SubdivideSettings s = view_settings();
        s.target_area_only = c.area;
        s.front_only = c.front;
        std::copy(c.corners, c.corners + 4, s.target_area);
        SilentReport report;
        uint32_t split = 0;
        ASSERT_EQ(subdivide_faces(m, s, report, &split), SubdivideResult::Done);
        EXPECT_EQ(split, c.split.size());
        EXPECT_EQ(m.face_count, 8 + 3 * c.split.size());
        for (size_t k = 0; k < c.split.size(); ++k) {
            const uint32_t i = c.split[k];
            // The face kept its first corner and took two midpoints.
            EXPECT_EQ(m.faces[i].a, f[i].a);
            EXPECT_GE(m.faces[i].b, 10u);
            EXPECT_GE(m.faces[i].c, 10u);
            EXPECT_EQ(m.faces[8 + 3 * k + 1].b, f[i].b);
        }
    }
}

TEST(Subdivide, FaceWithAMissingEdgeStaysWhole) {
    Mesh m =
        viewed(make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}));
    // Drop edge (1, 3) from the list: face 1 loses a side, face 0 keeps all.
    ASSERT_EQ(m.edge_count, 5u);
    std::vector<Edge> kept;
    for (uint32_t k = 0; k < m.edge_count; ++k)
        if (!(m.edges[k] == Edge{1, 3})) kept.push_back(m.edges[k]);
    std::copy(kept.begin(), kept.end(), m.edges.data());
    m.edge_count = uint32_t(kept.size());
    SilentReport report;
    uint32_t split = 0;
    ASSERT_EQ(subdivide_faces(m, view_settings(), report, &split), SubdivideResult::Done);
    EXPECT_EQ(split, 1u);
    EXPECT_EQ(m.faces[1], (Face{1, 3, 2}));
}

TEST(Subdivide, ViewThatCannotBeMappedBackLeavesTheMeshAlone) {
    struct Case {
        const char* name;
        float entry;   // written to model_from_view[0][0]
        float view_x;  // written to the first view position
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"infinite inverse", inf, 200},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 200},
        {"positions overflow", 3e38f, 3e38f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = viewed(make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}));
        m.view_vertices[0].x = c.view_x;
        SubdivideSettings s = view_settings();
        s.model_from_view[0][0] = c.entry;
        RecordingReport report;
        EXPECT_EQ(subdivide_faces(m, s, report), SubdivideResult::NotInvertible);
        EXPECT_EQ(report.said, (std::vector<std::string>{std::string("failure:") +
                                                         VIEW_NOT_INVERTIBLE_MESSAGE}));
        EXPECT_EQ(m.vertex_count, 3u);
        EXPECT_EQ(faces_of(m), (std::vector<Face>{{0, 1, 2}}));
    }
}

TEST(Subdivide, FaceCountThatWouldOverflowIsRefused) {
    Mesh m = viewed(make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}));
    m.face_count = 0x40000000u;  // 4 F no longer fits 32 bits
    RecordingReport report;
    EXPECT_EQ(subdivide_faces(m, view_settings(), report), SubdivideResult::TooLarge);
    EXPECT_EQ(report.said,
              (std::vector<std::string>{std::string("failure:") + MESH_TOO_LARGE_MESSAGE}));
    EXPECT_EQ(m.vertex_count, 3u);
}

TEST(Subdivide, MergedObjectIsTakenIntoTheMainView) {
    Mesh m = viewed(make_mesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}));
    m.tail_vertex_count = 3;
    m.tail_face_count = 1;
    // The tail was drawn with its own pose: 40 pixels further right.
    for (uint32_t i = 0; i < 3; ++i) m.view_vertices[i].x += 40.0f;
    SilentReport report;
    ASSERT_EQ(subdivide_faces(m, view_settings(), report), SubdivideResult::Done);
    EXPECT_EQ(m.tail_vertex_count, 0u);
    EXPECT_EQ(m.tail_face_count, 0u);
    // Where it was shown: 40 / SCALE = 0.8 further along x.
    EXPECT_FLOAT_EQ(m.vertices[0].x, 0.8f);
    EXPECT_FLOAT_EQ(m.vertices[1].x, 2.8f);
}

}  // namespace
}  // namespace quelmar
