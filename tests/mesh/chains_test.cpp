#include "mesh/chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "app/buffers.h"
#include "app/layout.h"
#include "app/workbench.h"
#include "data/heart_table.h"
#include "mesh/chunks.h"
#include "mesh/normals.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

using Tri = std::array<uint32_t, 3>;
Tri tri(const Face& f) {
    return {f.a, f.b, f.c};
}

class ChainTest : public testing::Test {
protected:
    ChainTest() : platform_(500, 200), wb_(platform_) {
        wb_.layout = layout_for_screen(500, 200);
        EXPECT_TRUE(
            allocate_buffers(wb_.buffers, wb_.layout.viewport_width, wb_.layout.viewport_height));
        platform_.create_window(wb_.layout.client_width, wb_.layout.client_height);
    }

    void load(const std::vector<Vec3>& vertices, const std::vector<Face>& faces) {
        Mesh& m = wb_.mesh;
        m.vertex_count = uint32_t(vertices.size());
        m.face_count = uint32_t(faces.size());
        ASSERT_TRUE(allocate_mesh_buffers(m, 1, platform_));
        std::copy(vertices.begin(), vertices.end(), m.vertices.data());
        std::copy(faces.begin(), faces.end(), m.faces.data());
    }

    void load_tetrahedron() {
        std::vector<Vec3> v;
        std::vector<Face> f;
        for (const auto& p : TETRAHEDRON_VERTICES) v.push_back({p[0], p[1], p[2]});
        for (const auto& q : TETRAHEDRON_FACES) f.push_back({q[0], q[1], q[2]});
        load(v, f);
    }

    // The bounding box is centred at the origin and its longest side is 2.
    void expect_fitted() {
        const Mesh& m = wb_.mesh;
        Vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (uint32_t i = 1; i < m.vertex_count; ++i) {
            const Vec3& p = m.vertices[i];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        EXPECT_NEAR(lo.x + hi.x, 0.0f, 1e-6f);
        EXPECT_NEAR(lo.y + hi.y, 0.0f, 1e-6f);
        EXPECT_NEAR(lo.z + hi.z, 0.0f, 1e-6f);
        EXPECT_NEAR(std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}), 2.0f, 1e-6f);
    }

    void expect_finite_normals() {
        const Mesh& m = wb_.mesh;
        for (uint32_t i = 0; i < m.face_count; ++i) {
            EXPECT_TRUE(
                std::isfinite(m.face_normals[i].x + m.face_normals[i].y + m.face_normals[i].z));
        }
        for (uint32_t i = 0; i < m.vertex_count; ++i) {
            EXPECT_TRUE(std::isfinite(m.vertex_normals[i].x + m.vertex_normals[i].y +
                                      m.vertex_normals[i].z));
        }
    }

    void expect_edges_sorted_and_valid() {
        const Mesh& m = wb_.mesh;
        for (uint32_t i = 0; i < m.edge_count; ++i) {
            const Edge& e = m.edges[i];
            EXPECT_LT(e.lo, e.hi);
            EXPECT_LT(e.hi, m.vertex_count);
            if (i > 0) {
                const Edge& p = m.edges[i - 1];
                EXPECT_TRUE(p.lo < e.lo || (p.lo == e.lo && p.hi < e.hi));
            }
        }
    }

    HeadlessPlatform platform_;
    Workbench wb_;
};

TEST_F(ChainTest, RebuildOfTheTetrahedron) {
    load_tetrahedron();
    rebuild_derived_data(wb_);
    const Mesh& m = wb_.mesh;
    EXPECT_EQ(m.vertex_count, 4u);
    EXPECT_EQ(m.face_count, 4u);
    EXPECT_EQ(m.edge_count, 6u);
    EXPECT_EQ(m.chunk_count, 1u);
    EXPECT_FALSE(m.vertex_face_pairs);
    expect_fitted();
    expect_edges_sorted_and_valid();
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3& n = m.vertex_normals[i];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    }
}

TEST_F(ChainTest, TheHeartKeepsItsCounts) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    for (const auto& p : HEART_VERTICES) v.push_back({float(p[0]), float(p[1]), float(p[2])});
    for (const auto& q : HEART_FACES) f.push_back({q[0], q[1], q[2]});
    load(v, f);
    refresh_derived_data(wb_, 0);
    EXPECT_EQ(wb_.mesh.vertex_count, 76u);
    EXPECT_EQ(wb_.mesh.face_count, 112u);
    expect_fitted();
    expect_edges_sorted_and_valid();
}

TEST_F(ChainTest, RefreshWithHandedOverIncidence) {
    load_tetrahedron();
    ASSERT_TRUE(detect_chunks(wb_, true));
    refresh_derived_data(wb_, 3);
    EXPECT_FALSE(wb_.mesh.vertex_face_pairs);
    EXPECT_EQ(wb_.mesh.chunk_count, 1u);
    EXPECT_EQ(wb_.mesh.edge_count, 6u);
    expect_fitted();
}

TEST_F(ChainTest, RefreshMode1KeepsTheEdgeList) {
    load_tetrahedron();
    refresh_derived_data(wb_, 0);
    wb_.mesh.edge_count = 1;  // a marker the chain must not overwrite
    refresh_derived_data(wb_, 1);
    EXPECT_EQ(wb_.mesh.edge_count, 1u);
    refresh_derived_data(wb_, 2);
    EXPECT_EQ(wb_.mesh.edge_count, 6u);
}

TEST_F(ChainTest, CleansDegenerateFacesAndInnerGaps) {
    // Vertex 2 unused; face 1 uses a vertex twice; face 2 is deleted.
    load({{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}, {0, 0, 1}},
         {{0, 1, 3}, {1, 1, 4}, {DELETED_FACE, DELETED_FACE, DELETED_FACE}, {0, 3, 4}});
    rebuild_derived_data(wb_);
    const Mesh& m = wb_.mesh;
    EXPECT_EQ(m.vertex_count, 4u);
    ASSERT_EQ(m.face_count, 2u);
    EXPECT_EQ(tri(m.faces[0]), (Tri{0, 1, 2}));
    EXPECT_EQ(tri(m.faces[1]), (Tri{0, 2, 3}));
    EXPECT_EQ(m.edge_count, 5u);
}

struct DegenerateMesh {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    bool zero_extent;  // nothing to fit: the positions must stay as they are
};

class DegenerateChainTest : public ChainTest, public testing::WithParamInterface<DegenerateMesh> {};

TEST_P(DegenerateChainTest, BothChainsKeepTheMesh) {
    const DegenerateMesh& c = GetParam();
    for (int chain = 0; chain < 2; ++chain) {
        load(c.vertices, c.faces);
        if (chain == 0)
            rebuild_derived_data(wb_);
        else
            refresh_derived_data(wb_, 0);
        const Mesh& m = wb_.mesh;
        EXPECT_EQ(m.vertex_count, c.vertices.size());
        if (c.zero_extent) {
            for (uint32_t i = 0; i < m.vertex_count; ++i) {
                EXPECT_EQ(m.vertices[i].x, c.vertices[i].x);
                EXPECT_EQ(m.vertices[i].y, c.vertices[i].y);
                EXPECT_EQ(m.vertices[i].z, c.vertices[i].z);
            }
        } else {
            expect_fitted();
        }
        expect_finite_normals();
        expect_edges_sorted_and_valid();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, DegenerateChainTest,
    testing::Values(DegenerateMesh{"NoFaces", {{1, 2, 3}, {4, 5, 6}}, {}, false},
                    DegenerateMesh{"OneVertex", {{1, 2, 3}}, {}, true},
                    DegenerateMesh{"AllAtOnePoint",
                                   {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
                                   {{0, 1, 2},
                                    {1, 3, 2},
                                    {0, 2, 3},
                                    {3, 1, 0},
                                    {0, 1, 3},
                                    {1, 2, 3},
                                    {2, 0, 1},
                                    {3, 2, 0}},
                                   true},
                    DegenerateMesh{"NothingAtAll", {}, {}, true}),
    [](const testing::TestParamInfo<DegenerateMesh>& c) { return c.param.name; });

class ChunkCommandTest : public ChainTest {
protected:
    // Two separate triangles.
    void load_two_chunks() {
        load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}},
             {{0, 1, 2}, {3, 4, 5}});
        rebuild_derived_data(wb_);
        ASSERT_EQ(wb_.mesh.chunk_count, 2u);
    }
    // A click at viewport pixel (x, y) over a marker holding `id`.
    bool click(uint32_t id, int x = 10, int y = 12) {
        std::fill_n(wb_.buffers.id_buffer.data(),
                    size_t(wb_.layout.viewport_width) * wb_.layout.viewport_height, 0xFFFFFFFFu);
        wb_.buffers.id_buffer[size_t(y) * wb_.layout.viewport_width + x] = id;
        return handle_chunk_click(wb_, x, y + VIEWPORT_TOP);
    }
};

TEST_F(ChunkCommandTest, SearchChunksNumbersWithoutKeepingTheIncidence) {
    load_two_chunks();
    wb_.mesh.chunk_ids.release();
    wb_.mesh.chunk_count = 0;
    search_chunks(wb_);
    EXPECT_EQ(wb_.mesh.chunk_count, 2u);
    EXPECT_EQ(wb_.mesh.chunk_ids[1], 2);
    EXPECT_FALSE(wb_.mesh.vertex_face_pairs);
}

TEST_F(ChunkCommandTest, DeleteClickRemovesTheChunkAndRenumbers) {
    load_two_chunks();
    wb_.controls.set_option(CTL_DELETE_CHUNK, 1);  // "del."
    ASSERT_TRUE(wb_.controls.is(CTL_DELETE_CHUNK, "del."));
    EXPECT_TRUE(click(1));
    const Mesh& m = wb_.mesh;
    ASSERT_EQ(m.face_count, 1u);
    EXPECT_EQ(m.chunk_count, 1u);
    EXPECT_EQ(m.chunk_ids[0], 1);
    // Rebuilt over the remaining triangle: vertices 3..5 are still there
    // (unused ones outside the used range stay) and the face keeps them.
    EXPECT_EQ(tri(m.faces[0]), (Tri{3, 4, 5}));
}

TEST_F(ChunkCommandTest, ClicksNeedADetectedChunkAndAMarker) {
    load_two_chunks();
    wb_.controls.set_option(CTL_DELETE_CHUNK, 1);
    EXPECT_FALSE(click(0xFFFFFFFFu));
    wb_.mesh.chunk_count = 0;
    EXPECT_FALSE(click(1));
    EXPECT_EQ(wb_.mesh.face_count, 2u);
    wb_.mesh.chunk_count = 2;
    EXPECT_FALSE(handle_chunk_click(wb_, 10, 5));  // in the band above the viewport
}

TEST_F(ChunkCommandTest, InvertClickTwiceRestoresTheWinding) {
    load_two_chunks();
    wb_.controls.set_option(CTL_INVERT_CHUNK, 1);  // "on  "
    const Vec3 before = wb_.mesh.face_normals[1];
    EXPECT_TRUE(click(2));
    EXPECT_EQ(tri(wb_.mesh.faces[1]), (Tri{4, 3, 5}));
    EXPECT_EQ(wb_.mesh.face_normals[1].z, -before.z);
    EXPECT_EQ(wb_.mesh.chunk_count, 2u);
    EXPECT_TRUE(click(2));
    EXPECT_EQ(tri(wb_.mesh.faces[1]), (Tri{3, 4, 5}));
    EXPECT_EQ(wb_.mesh.face_normals[1].z, before.z);
}

TEST_F(ChunkCommandTest, ClipFacesKeepsWhatLiesInTheTargetArea) {
    load_two_chunks();
    // View positions of the last frame: the first triangle inside, the
    // second outside.
    for (uint32_t i = 0; i < 6; ++i) wb_.mesh.view_vertices[i] = {i < 3 ? 20.0f : 90.0f, 20.0f, 0};
    wb_.interaction.target_area[0] = 60.0f;
    wb_.interaction.target_area[1] = 60.0f;
    wb_.interaction.target_area[2] = 0.0f;
    wb_.interaction.target_area[3] = 0.0f;
    clip_faces(wb_);
    EXPECT_EQ(wb_.mesh.face_count, 1u);
    EXPECT_EQ(wb_.mesh.vertex_count, 3u);
    EXPECT_EQ(wb_.mesh.chunk_count, 1u);
    EXPECT_EQ(wb_.mesh.edge_count, 3u);
}

}  // namespace
}  // namespace quelmar
