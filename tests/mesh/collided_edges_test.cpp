#include "mesh/collided_edges.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../support/analysis_reference.h"
#include "analysis_fixtures.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

using fixtures::Soup;

bool bit(const Mesh& m, uint32_t k) {
    return m.collided_edge_bits[k / 8] >> (k % 8) & 1;
}

// Triangle A (vertices 0-2) lies in z = 0; triangle B (3-5) in x = 0. B's
// edge (3, 4) goes straight through A, A's edge (0, 2) through B; no other
// edge meets a face.
Soup crossing_triangles() {
    Soup s;
    s.vertices = {{-1, -1, 0}, {1, -1, 0}, {0.3f, 1, 0}, {0, -0.2f, -1}, {0, -0.2f, 1}, {0, 2, 0}};
    s.faces = {{0, 1, 2}, {3, 4, 5}};
    return s;
}

TEST(CollidedEdges, CrossingTrianglesMarkOneEdgeEach) {
    Mesh m;
    fixtures::load(m, crossing_triangles());
    // Edges in order: (0,1) (0,2) (1,2) (3,4) (3,5) (4,5).
    ASSERT_EQ(m.edge_count, 6u);
    RecordingReport report;
    ASSERT_TRUE(detect_collided_edges(m, 2, report));
    EXPECT_EQ(m.collided_edge_count, 2u);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(bit(m, k), k == 1 || k == 3) << k;
    EXPECT_EQ(m.collided_edge_bits.capacity(), 1u);  // six bits
    EXPECT_EQ(report.said,
              (std::vector<std::string>{"status:Collided edges detecting ..", "clear"}));
}

TEST(CollidedEdges, MarkedWhicheverWayTheFaceTurns) {
    Soup s = crossing_triangles();
    s.faces[0] = {0, 2, 1};
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(detect_collided_edges(m, 1, report));
    EXPECT_EQ(m.collided_edge_count, 2u);
}

// Two faces of a fan meet in vertex 0 only; the edge (0, 3) of the second
// runs through the first face's plane at 0 itself. Faces around an edge's own
// end are never tested against it.
TEST(CollidedEdges, AnEdgeTouchingAFaceAtItsOwnEndIsNotMarked) {
    Soup s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2f, 0.2f, -1}, {0.3f, 0.1f, 1}};
    s.faces = {{0, 1, 2}, {0, 3, 4}};
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(detect_collided_edges(m, 1, report));
    // Edge (3, 4) passes z = 0 at (0.25, 0.15): inside face 0. Nothing else.
    EXPECT_EQ(m.collided_edge_count, 1u);
    for (uint32_t k = 0; k < m.edge_count; ++k) {
        const Edge& e = m.edges[k];
        EXPECT_EQ(bit(m, k), e.lo == 3 && e.hi == 4) << e.lo << "-" << e.hi;
    }
}

TEST(CollidedEdges, SmoothingPullsTheFarEndsOntoThePiercedFaces) {
    Mesh m;
    fixtures::load(m, crossing_triangles());
    const std::vector<Vec3> before = fixtures::vertices_of(m);
    RecordingReport report;
    ASSERT_TRUE(smooth_inside_edges(m, 2, report));
    EXPECT_EQ(report.said, (std::vector<std::string>{"status:Smooth inside edges..", "clear"}));
    // Edge (3, 4) runs from 4 down through A (normal +z); 3 lies below A and
    // moves up to just short of it.
    EXPECT_EQ(m.vertices[3].x, 0.0f);
    EXPECT_EQ(m.vertices[3].y, -0.2f);
    EXPECT_NEAR(m.vertices[3].z, -0.008889f, 1e-6f);
    // Edge (0, 2) runs from 2 towards 0 through B (normal -x); 2 lies behind
    // B and moves to just short of it, on its own side.
    const float length = std::sqrt(1.3f * 1.3f + 4.0f);
    EXPECT_NEAR(m.vertices[2].x, 1.3f / length * 0.008889f, 1e-6f);
    EXPECT_NEAR(m.vertices[2].y, 1.0f - 2.0f * 0.3f / 1.3f + 2.0f / length * 0.008889f, 2e-6f);
    EXPECT_EQ(m.vertices[2].z, 0.0f);
    for (uint32_t v : {0u, 1u, 4u, 5u}) EXPECT_EQ(m.vertices[v], before[v]) << v;
}

// Vertex 0 lies under a wide face (3, 4, 5); both of its edges to 1 and 2
// pierce it and both propose a place for 0. The edges are applied in order,
// so (0, 2) wins.
TEST(CollidedEdges, TheLastEdgeProposingAVertexWins) {
    Soup s;
    s.vertices = {{0, 0, -1}, {0.5f, 0, 1}, {0, 0.5f, 1}, {-9, -9, 0}, {9, -9, 0}, {0, 9, 0}};
    s.faces = {{0, 1, 2}, {3, 4, 5}};
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(smooth_inside_edges(m, 1, report));
    // Edge (0, 2) starts at 2 and runs down to 0, meeting z = 0 at (0, 0.25).
    const float length = std::sqrt(0.25f + 4.0f);
    EXPECT_EQ(m.vertices[0].x, 0.0f);
    EXPECT_NEAR(m.vertices[0].y, 0.25f - 0.5f / length * 0.008889f, 1e-6f);
    EXPECT_NEAR(m.vertices[0].z, -2.0f / length * 0.008889f, 1e-6f);
    EXPECT_EQ(m.vertices[1], s.vertices[1]);
    EXPECT_EQ(m.vertices[2], s.vertices[2]);
}

// Meshes that provoke the noisy cases: interpenetrating spheres, a copy of
// one turned by a hair (nearly coplanar pairs everywhere), slivers and
// random triangles.
Soup noisy_soup(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Soup s = fixtures::sphere({-0.2f, 0.0f, 0.0f}, 0.6f, 10, 16);
    s.add(fixtures::sphere({0.3f, 0.1f, 0.05f}, 0.5f, 9, 13));
    Soup copy = fixtures::sphere({-0.2f, 0.0f, 0.0f}, 0.6f, 10, 16);
    const float a = 1e-4f;
    for (Vec3& p : copy.vertices) p = {p.x - a * p.y, p.y + a * p.x, p.z + 3e-6f};
    s.add(copy);
    Soup random;
    for (int i = 0; i < 120; ++i) random.vertices.push_back({u(rng), u(rng), u(rng)});
    for (uint32_t i = 0; i + 2 < 120; i += 3) random.faces.push_back({i, i + 1, i + 2});
    // Slivers: a long thin triangle through the spheres.
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t b = uint32_t(random.vertices.size());
        const float y = u(rng);
        random.vertices.push_back({-1.0f, y, u(rng) * 0.5f});
        random.vertices.push_back({1.0f, y + 1e-5f, u(rng) * 0.5f});
        random.vertices.push_back({0.0f, y + 2e-5f, u(rng) * 0.5f});
        random.faces.push_back({b, b + 1, b + 2});
    }
    s.add(random);
    return s;
}

TEST(CollidedEdges, SearchTreeFindsWhatThePlainScanFinds) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Mesh m;
        fixtures::load(m, noisy_soup(seed));
        Buffer<EdgeHit> fast, plain;
        ASSERT_TRUE(edge_hits(m, 3, fast));
        ASSERT_TRUE(reference::edge_hits(m, plain));
        uint32_t hit = 0;
        for (uint32_t k = 0; k < m.edge_count; ++k) {
            ASSERT_EQ(fast[k].face, plain[k].face) << seed << " edge " << k;
            ASSERT_EQ(std::bit_cast<uint32_t>(fast[k].t), std::bit_cast<uint32_t>(plain[k].t));
            hit += plain[k].face != NO_HIT;
        }
        EXPECT_GT(hit, 100u) << seed;
        EXPECT_LT(hit, m.edge_count) << seed;
    }
}

TEST(CollidedEdges, BadVerticesAndEmptyMeshesHitNothing) {
    Soup s = crossing_triangles();
    s.vertices[5] = {NAN, 0, 0};
    Mesh m;
    fixtures::load(m, s);
    Buffer<EdgeHit> fast, plain;
    ASSERT_TRUE(edge_hits(m, 2, fast));
    ASSERT_TRUE(reference::edge_hits(m, plain));
    for (uint32_t k = 0; k < m.edge_count; ++k) EXPECT_EQ(fast[k].face, plain[k].face);

    Mesh empty;
    RecordingReport report;
    EXPECT_TRUE(detect_collided_edges(empty, 4, report));
    EXPECT_EQ(empty.collided_edge_count, 0u);
    EXPECT_TRUE(smooth_inside_edges(empty, 4, report));
}

}  // namespace
}  // namespace quelmar
