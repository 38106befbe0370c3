/*
 * Checks two cleanups that change the mesh passed to them: one drops faces that repeat an index or
 * point past the vertices, the other drops vertices no face uses and renumbers the faces. Tables
 * of cases build a mesh, run one cleanup and compare the survivors in order. Each cleanup is run
 * by itself, so unused vertices are also removed from meshes that still hold degenerate or deleted
 * faces.
 */
#include "mesh/cleanup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace quelmar {
namespace {

// A mesh whose vertex i sits at (i, 10 i, 100 i), so a moved vertex shows
// where it came from.
Mesh make_mesh(uint32_t vertex_count, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = vertex_count;
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    for (uint32_t i = 0; i < vertex_count; ++i) m.vertices[i] = {float(i), 10.0f * i, 100.0f * i};
    for (uint32_t i = 0; i < m.face_count; ++i) m.faces[i] = faces[i];
    return m;
}

std::vector<Face> faces_of(const Mesh& m) {
    return std::vector<Face>(m.faces.data(), m.faces.data() + m.face_count);
}

// Since x started as the vertex index, the list reads as the old index of each vertex now in the
// mesh.
std::vector<float> origins_of(const Mesh& m) {
    std::vector<float> x;
    for (uint32_t i = 0; i < m.vertex_count; ++i) x.push_back(m.vertices[i].x);
    return x;
}

using Tri = std::array<uint32_t, 3>;
Tri tri(const Face& f) {
    return {f.a, f.b, f.c};
}
std::vector<Tri> tris(const std::vector<Face>& faces) {
    std::vector<Tri> t;
    for (const Face& f : faces) t.push_back(tri(f));
    return t;
}

struct DegenerateCase {
    std::string name;
    uint32_t vertex_count;
    std::vector<Face> faces;
    std::vector<Face> kept;
};

class RemoveDegenerateFacesTest : public testing::TestWithParam<DegenerateCase> {};

TEST_P(RemoveDegenerateFacesTest, KeepsTheOthersInOrder) {
    const DegenerateCase& c = GetParam();
    Mesh m = make_mesh(c.vertex_count, c.faces);
    remove_degenerate_faces(m);
    EXPECT_EQ(m.face_count, c.kept.size());
    EXPECT_EQ(tris(faces_of(m)), tris(c.kept));
}

// EveryPairTested repeats a different pair of corners in each of its first three faces. In
// IndexBeyondVertices, index 3 equals the vertex count and is already out of range.
// FirstDropAfterOthers keeps three faces where they are, drops {4, 4, 1}, moves {0, 3, 4} into
// slot 3 and then drops {4, 0, 5}, whose 5 is past the last vertex.
INSTANTIATE_TEST_SUITE_P(
    Faces, RemoveDegenerateFacesTest,
    testing::Values(
        DegenerateCase{"NoFaces", 3, {}, {}},
        DegenerateCase{
            "RepeatedIndex", 6, {{0, 1, 2}, {3, 3, 4}, {2, 4, 5}}, {{0, 1, 2}, {2, 4, 5}}},
        DegenerateCase{
            "EveryPairTested", 4, {{1, 1, 2}, {1, 2, 1}, {2, 1, 1}, {1, 2, 3}}, {{1, 2, 3}}},
        DegenerateCase{"DeletedMarker",
                       4,
                       {{DELETED_FACE, DELETED_FACE, DELETED_FACE}, {0, 1, 2}, {0, 0, 0}},
                       {{0, 1, 2}}},
        DegenerateCase{"IndexBeyondVertices", 3, {{0, 1, 3}, {0, 1, 2}}, {{0, 1, 2}}},
        DegenerateCase{"AllDegenerate", 3, {{0, 0, 0}, {1, 1, 2}}, {}},
        DegenerateCase{"NoneToDrop", 4, {{0, 1, 2}, {1, 3, 2}}, {{0, 1, 2}, {1, 3, 2}}},
        DegenerateCase{"FirstDropAfterOthers",
                       5,
                       {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {4, 4, 1}, {0, 3, 4}, {4, 0, 5}},
                       {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {0, 3, 4}}}),
    [](const testing::TestParamInfo<DegenerateCase>& c) { return c.param.name; });

// The merged tail counts its own surviving faces, whether the first face
// to go lies before it, inside it or nowhere; a tail count beyond the face
// count is cut to it.
TEST(RemoveDegenerateFacesTailTest, TheTailCountsItsSurvivors) {
    const struct {
        uint32_t dropped_at;  // 5: none
        uint32_t tail, tail_after;
    } cases[] = {{1, 3, 3}, {3, 3, 2}, {4, 3, 2}, {5, 3, 3}, {5, 9, 5}, {0, 9, 4}, {2, 0, 0}};
    // With a tail of 3, faces 2 to 4 belong to it: dropping face 1 leaves 3, dropping face 3
    // leaves 2. A tail of 9 is cut to the 5 faces present, or to 4 once face 0 is gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dropped_at) + ", tail " + std::to_string(c.tail));
        std::vector<Face> faces = {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 0}, {4, 0, 1}};
        // Copying corner a into c makes the face degenerate. The value 5 equals the number of
        // faces and so changes none.
        if (c.dropped_at < faces.size()) faces[c.dropped_at].c = faces[c.dropped_at].a;
        Mesh m = make_mesh(5, faces);
        m.tail_face_count = c.tail;
        remove_degenerate_faces(m);
        EXPECT_EQ(m.face_count, c.dropped_at < 5 ? 4u : 5u);
        EXPECT_EQ(m.tail_face_count, c.tail_after);
    }
}

// The length of origins doubles as the expected vertex count, and origins[i] is the old index of
// the vertex now at i.
struct UnusedCase {
    std::string name;
    uint32_t vertex_count;
    std::vector<Face> faces;
    std::vector<Face> renumbered;
    std::vector<float> origins;  // where each remaining vertex came from
};

class RemoveUnusedVerticesTest : public testing::TestWithParam<UnusedCase> {};

TEST_P(RemoveUnusedVerticesTest, CompactsVerticesAndRenumbersFaces) {
    const UnusedCase& c = GetParam();
    Mesh m = make_mesh(c.vertex_count, c.faces);
    // The return value is the new vertex count and must agree with the one stored in the mesh.
    const uint32_t v = remove_unused_vertices(m);
    EXPECT_EQ(v, c.origins.size());
    EXPECT_EQ(m.vertex_count, v);
    EXPECT_EQ(tris(faces_of(m)), tris(c.renumbered));
    EXPECT_EQ(origins_of(m), c.origins);
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        // Checking y and z against x shows that a position moved as a whole, not mixed from two
        // vertices.
        EXPECT_EQ(m.vertices[i].y, 10.0f * m.vertices[i].x);
        EXPECT_EQ(m.vertices[i].z, 100.0f * m.vertices[i].x);
    }
}

// Unlike the gaps closed by detect_chunks, unused vertices at both ends go too. In SeveralGaps, 2,
// 5, 9 and 11 become 0 to 3, so {9, 11, 5} turns into {2, 3, 1}. A mesh without faces keeps its
// vertices, although none of them is used.
INSTANTIATE_TEST_SUITE_P(
    Gaps, RemoveUnusedVerticesTest,
    testing::Values(
        UnusedCase{
            "NothingUnused", 4, {{0, 1, 2}, {1, 3, 2}}, {{0, 1, 2}, {1, 3, 2}}, {0, 1, 2, 3}},
        // Vertices 0 and 5 of 0..7 unused.
        UnusedCase{"LeadingAndInner",
                   8,
                   {{1, 2, 3}, {3, 4, 6}, {4, 7, 6}},
                   {{0, 1, 2}, {2, 3, 4}, {3, 5, 4}},
                   {1, 2, 3, 4, 6, 7}},
        // ... and 7 as well: the tail goes too.
        UnusedCase{"LeadingInnerAndTrailing",
                   8,
                   {{1, 2, 3}, {3, 4, 6}},
                   {{0, 1, 2}, {2, 3, 4}},
                   {1, 2, 3, 4, 6}},
        UnusedCase{
            "SeveralGaps", 12, {{2, 5, 9}, {9, 11, 5}}, {{0, 1, 2}, {2, 3, 1}}, {2, 5, 9, 11}},
        UnusedCase{"FacesKeepTheirRepeats", 5, {{2, 2, 4}}, {{0, 0, 1}}, {2, 4}},
        UnusedCase{"NoFacesKeepsMesh", 3, {}, {}, {0, 1, 2}}),
    [](const testing::TestParamInfo<UnusedCase>& c) { return c.param.name; });

TEST(RemoveUnusedVerticesEdgeTest, BrokenIndexLeavesMeshAlone) {
    Mesh m = make_mesh(4, {{1, 2, 3}, {0, 2, 9}});
    // Index 9 is past the 4 vertices. The old count comes back and both faces keep their indices,
    // the 9 included.
    EXPECT_EQ(remove_unused_vertices(m), 4u);
    EXPECT_EQ(tris(faces_of(m)), tris((std::vector<Face>{{1, 2, 3}, {0, 2, 9}})));
}

TEST(RemoveUnusedVerticesEdgeTest, DeletedFacesUseNoVertex) {
    Mesh m = make_mesh(5, {{DELETED_FACE, DELETED_FACE, DELETED_FACE}, {2, 3, 4}});
    // The marker is no vertex index: it neither keeps a vertex in use nor stops the compaction as
    // a broken index would, and it is not renumbered. Vertices 0 and 1 go, so {2, 3, 4} becomes
    // {0, 1, 2}.
    EXPECT_EQ(remove_unused_vertices(m), 3u);
    EXPECT_EQ(tri(faces_of(m)[1]), (Tri{0, 1, 2}));
    EXPECT_EQ(m.faces[0].a, DELETED_FACE);
}

}  // namespace
}  // namespace quelmar
