/*
 * Checks that chunk detection numbers faces joined through shared vertices, and that the calls
 * working on a mesh afterwards respect those numbers. Small meshes built in memory go through
 * detect_chunks, and the tests then read the chunk count, the number of each face, the compacted
 * vertices and, if kept, the table of vertex and face pairs. The delete and invert tests need that
 * numbering first, because both calls pick faces by chunk_ids. The clipping tests skip detection
 * and depend on view_vertices alone.
 */
#include "mesh/chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"

namespace quelmar {
namespace {

using Tri = std::array<uint32_t, 3>;
Tri tri(const Face& f) {
    return {f.a, f.b, f.c};
}
// Turns faces into std::array values, which EXPECT_EQ can compare and print without needing an
// operator== for Face.
std::vector<Tri> tris(const std::vector<Face>& faces) {
    std::vector<Tri> t;
    for (const Face& f : faces) t.push_back(tri(f));
    return t;
}

// Vertex i gets x = i, so after compaction x still tells the old index. The allocations use
// EXPECT_TRUE because ASSERT_TRUE works only in functions returning void.
Mesh make_mesh(uint32_t vertex_count, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = vertex_count;
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    for (uint32_t i = 0; i < vertex_count; ++i) m.vertices[i] = {float(i), 0.0f, 0.0f};
    for (uint32_t i = 0; i < m.face_count; ++i) m.faces[i] = faces[i];
    return m;
}

// Copies face_count entries as the mesh stands now, so after detection the faces it dropped are no
// longer counted.
std::vector<uint16_t> ids_of(const Mesh& m) {
    return std::vector<uint16_t>(m.chunk_ids.data(), m.chunk_ids.data() + m.face_count);
}

std::vector<Face> faces_of(const Mesh& m) {
    return std::vector<Face>(m.faces.data(), m.faces.data() + m.face_count);
}

struct ChunkCase {
    std::string name;
    uint32_t vertex_count;
    std::vector<Face> faces;
    uint32_t chunk_count;
    std::vector<uint16_t> ids;
};

class DetectChunksTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(DetectChunksTest, NumbersEveryFace) {
    const ChunkCase& c = GetParam();
    Mesh m = make_mesh(c.vertex_count, c.faces);
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    EXPECT_EQ(m.chunk_count, c.chunk_count);
    EXPECT_EQ(ids_of(m), c.ids);
    // Plain Number must leave neither incidence array behind; the two modes that keep them are
    // tested further down.
    EXPECT_FALSE(m.vertex_face_pairs);
    EXPECT_FALSE(m.first_pair_of_vertex);
}

// In ChainThroughFaces, face 1 {5, 6, 7} shares nothing with face 0; it joins chunk 1 only through
// vertex 5 of face 3, which also holds vertex 0. The case names become test name suffixes, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Meshes, DetectChunksTest,
    testing::Values(
        ChunkCase{"NoFaces", 3, {}, 0, {}},
        ChunkCase{"TouchingInOneVertex", 5, {{0, 1, 2}, {2, 3, 4}}, 1, {1, 1}},
        ChunkCase{"NoCommonVertex", 6, {{0, 1, 2}, {3, 4, 5}}, 2, {1, 2}},
        // Chunk 2 starts at the lowest face outside chunk 1, and the last
        // face reached gets its number too.
        ChunkCase{"Interleaved",
                  9,
                  {{3, 4, 5}, {0, 1, 2}, {5, 6, 3}, {6, 7, 8}, {1, 2, 0}},
                  2,
                  {1, 2, 1, 1, 2}},
        ChunkCase{
            "ChainThroughFaces", 8, {{0, 1, 2}, {5, 6, 7}, {2, 3, 4}, {4, 5, 0}}, 1, {1, 1, 1, 1}}),
    [](const testing::TestParamInfo<ChunkCase>& c) { return c.param.name; });

TEST(DetectChunksGapsTest, UnusedInnerVertexIsClosedUp) {
    // Vertex 3 of 0..5 is used by no face.
    Mesh m = make_mesh(6, {{0, 1, 2}, {2, 4, 5}, {4, 1, 5}});
    // Vertices above the gap move down by one: 4 becomes 3 and 5 becomes 4, in the faces as well
    // as in the array.
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    EXPECT_EQ(m.vertex_count, 5u);
    EXPECT_EQ(tris(faces_of(m)), tris((std::vector<Face>{{0, 1, 2}, {2, 3, 4}, {3, 1, 4}})));
    const float origins[] = {0, 1, 2, 4, 5};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m.vertices[i].x, origins[i]);
}

TEST(DetectChunksGapsTest, UnusedVerticesOutsideTheUsedRangeStay) {
    // 0 and 1 below, 7 above, 4 inside.
    Mesh m = make_mesh(8, {{2, 3, 5}, {5, 6, 2}});
    // The used range is 2..6, so only vertex 4 goes. Vertices 0, 1 and 7 are unused too but lie
    // outside that range, and 7 merely moves down to 6.
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    EXPECT_EQ(m.vertex_count, 7u);
    EXPECT_EQ(tris(faces_of(m)), tris((std::vector<Face>{{2, 3, 4}, {4, 5, 2}})));
    const float origins[] = {0, 1, 2, 3, 5, 6, 7};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(m.vertices[i].x, origins[i]);
}

TEST(DetectChunksGapsTest, ViewPositionsAndTheTailFollowTheirVertices) {
    // Vertices 4 .. 9 are the merged second object; 2 (in the first object)
    // and 6, 7 (in the tail) are used by no face. Face 3 is degenerate.
    Mesh m = make_mesh(10, {{0, 1, 3}, {4, 5, 8}, {8, 9, 5}, {9, 9, 4}});
    // The tail is the last 6 vertices and the last 3 faces. Losing vertices 6 and 7 leaves it 4,
    // and losing the degenerate face leaves it 2; vertex 2 lies before the tail and lowers only
    // the total, 10 - 3 = 7.
    m.tail_vertex_count = 6;
    m.tail_face_count = 3;
    ASSERT_TRUE(m.view_vertices.allocate_count(10));
    for (uint32_t i = 0; i < 10; ++i) m.view_vertices[i] = {0.0f, float(i), 0.0f};
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    EXPECT_EQ(m.vertex_count, 7u);
    EXPECT_EQ(m.tail_vertex_count, 4u);
    EXPECT_EQ(m.face_count, 3u);
    EXPECT_EQ(m.tail_face_count, 2u);
    const float origins[] = {0, 1, 3, 4, 5, 8, 9};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(m.vertices[i].x, origins[i]);
        EXPECT_EQ(m.view_vertices[i].y, origins[i]);
    }
}

TEST(DetectChunksIncidenceTest, KeptIncidenceListsEveryFaceOfEveryVertex) {
    Mesh m = make_mesh(7, {{0, 1, 2}, {2, 1, 3}, {3, 4, 2}, {6, 4, 3}});
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    // Vertex 5 was closed up; 6 became 5.
    ASSERT_EQ(m.vertex_count, 6u);
    ASSERT_TRUE(has_incidence(m));
    EXPECT_EQ(m.vertex_face_pair_count, 3 * m.face_count);
    // Sorting by vertex puts the pairs of one vertex side by side, which is what lets a single
    // first index per vertex find them all.
    for (uint32_t k = 1; k < m.vertex_face_pair_count; ++k)
        EXPECT_LE(m.vertex_face_pairs[k - 1].vertex, m.vertex_face_pairs[k].vertex);
    for (uint32_t v = 0; v < m.vertex_count; ++v) {
        std::vector<uint32_t> expected;
        for (uint32_t f = 0; f < m.face_count; ++f) {
            const Face& face = m.faces[f];
            if (face.a == v || face.b == v || face.c == v) expected.push_back(f);
        }
        std::vector<uint32_t> listed;
        // Walks from the first pair until the vertex changes. The bound on k is needed for the
        // last vertex, whose run ends with the array.
        for (uint32_t k = m.first_pair_of_vertex[v];
             k < m.vertex_face_pair_count && m.vertex_face_pairs[k].vertex == v; ++k)
            listed.push_back(m.vertex_face_pairs[k].face);
        // The order of faces within one vertex is not part of what is checked, so the list is
        // sorted before comparing.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected) << "vertex " << v;
    }
    release_incidence(m);
    EXPECT_FALSE(has_incidence(m));
}

TEST(DetectChunksIncidenceTest, VertexWithoutFacesHasNoPair) {
    Mesh m = make_mesh(5, {{1, 2, 3}});  // 0 and 4 stay, unused
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    // Vertices 0 and 4 lie outside the used range 1..3 and so keep their table entries. A reader
    // must compare an entry with NO_PAIR before using it as an index.
    EXPECT_EQ(m.first_pair_of_vertex[0], NO_PAIR);
    EXPECT_EQ(m.first_pair_of_vertex[4], NO_PAIR);
    EXPECT_NE(m.first_pair_of_vertex[2], NO_PAIR);
}

TEST(DetectChunksIncidenceTest, IncidenceOnlyLeavesTheNumbersAlone) {
    Mesh m = make_mesh(6, {{0, 1, 2}, {3, 4, 5}});
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    ASSERT_EQ(m.chunk_count, 2u);
    // Both faces now share vertices 0, 1 and 2, so a new numbering would give one chunk. Still
    // finding 2 chunks and the numbers 1, 2 shows that only the incidence was rebuilt.
    m.faces[1] = {0, 2, 1};
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::IncidenceOnly));
    EXPECT_EQ(m.chunk_count, 2u);
    EXPECT_EQ(ids_of(m), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(has_incidence(m));
}

TEST(DetectChunksIncidenceTest, TableHoldsMoreVerticesThanFacesAllow) {
    // 600 separate triangles: 1800 referenced vertices, far more than F + 530.
    std::vector<Face> faces;
    for (uint32_t i = 0; i < 600; ++i) faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    Mesh m = make_mesh(1800, faces);
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    EXPECT_EQ(m.chunk_count, 600u);
    // Each vertex has exactly one pair and the pairs are sorted by vertex, so vertex 1799 finds
    // its pair at 1799.
    EXPECT_EQ(m.first_pair_count, 1800u);
    EXPECT_EQ(m.first_pair_of_vertex[1799], 1799u);
    EXPECT_EQ(m.chunk_ids[599], 600);
}

TEST(DetectChunksIncidenceTest, ChunkNumbersWrapAt16Bits) {
    std::vector<Face> faces;
    for (uint32_t i = 0; i < 65537; ++i) faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    Mesh m = make_mesh(3 * 65537, faces);
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    // The count keeps its full width while the stored numbers keep 16 bits: chunk 65536 is stored
    // as 0 and chunk 65537 as 1, the same number as the first chunk.
    EXPECT_EQ(m.chunk_count, 65537u);
    EXPECT_EQ(m.chunk_ids[65534], 65535);
    EXPECT_EQ(m.chunk_ids[65535], 0);
    EXPECT_EQ(m.chunk_ids[65536], 1);
}

TEST(DetectChunksIncidenceTest, DegenerateFacesAreDroppedFirst) {
    Mesh m = make_mesh(6, {{0, 0, 1}, {0, 1, 2}, {3, 4, 5}});
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    // The chunk count alone would not show the drop, since {0, 0, 1} shares vertices with {0, 1,
    // 2} and would join its chunk.
    EXPECT_EQ(m.face_count, 2u);
    EXPECT_EQ(m.chunk_count, 2u);
}

class ChunkOperationTest : public testing::Test {
protected:
    // Chunk 1: faces 0 and 2; chunk 2: faces 1 and 3.
    void SetUp() override {
        // The faces of the two chunks alternate, so an operation that went by position instead of
        // by number would hit the wrong ones.
        mesh_ = make_mesh(8, {{0, 1, 2}, {4, 5, 6}, {2, 3, 0}, {6, 7, 4}});
        ASSERT_TRUE(detect_chunks(mesh_, ChunkDetection::Number));
        ASSERT_EQ(ids_of(mesh_), (std::vector<uint16_t>{1, 2, 1, 2}));
    }
    Mesh mesh_;
};

TEST_F(ChunkOperationTest, DeleteMarksOnlyThatChunk) {
    // Deleted faces stay in place as {0, 0, 0} and face_count does not change, so chunk_ids still
    // lines up with the faces.
    delete_chunk(mesh_, 1);
    EXPECT_EQ(tris(faces_of(mesh_)),
              tris((std::vector<Face>{{0, 0, 0}, {4, 5, 6}, {0, 0, 0}, {6, 7, 4}})));
}

TEST_F(ChunkOperationTest, DeleteComparesTheLow16Bits) {
    // 0x10002 is 65538, whose low 16 bits are 2, the form in which chunk_ids would store that
    // chunk.
    delete_chunk(mesh_, 0x10002);
    EXPECT_EQ(tri(mesh_.faces[1]), (Tri{0, 0, 0}));
    EXPECT_EQ(tri(mesh_.faces[0]), (Tri{0, 1, 2}));
}

TEST_F(ChunkOperationTest, InvertSwapsFirstTwoAndTwiceRestores) {
    // Swapping a and b reverses the winding of a face, so {4, 5, 6} becomes {5, 4, 6} and a second
    // call undoes it.
    invert_chunk(mesh_, 2);
    EXPECT_EQ(tris(faces_of(mesh_)),
              tris((std::vector<Face>{{0, 1, 2}, {5, 4, 6}, {2, 3, 0}, {7, 6, 4}})));
    invert_chunk(mesh_, 2);
    EXPECT_EQ(tris(faces_of(mesh_)),
              tris((std::vector<Face>{{0, 1, 2}, {4, 5, 6}, {2, 3, 0}, {6, 7, 4}})));
}

TEST_F(ChunkOperationTest, WithoutNumbersNothingHappens) {
    // Without numbers no face can be matched to a chunk, and both calls must leave the faces as
    // they are.
    mesh_.chunk_ids.release();
    delete_chunk(mesh_, 1);
    invert_chunk(mesh_, 1);
    EXPECT_EQ(tri(mesh_.faces[0]), (Tri{0, 1, 2}));
}

class ClipFacesTest : public testing::Test {
protected:
    void SetUp() override {
        // No detection runs here, as clipping needs only faces and view positions. With y the same
        // everywhere, x alone decides in most areas below.
        mesh_ = make_mesh(5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}});
        ASSERT_TRUE(mesh_.view_vertices.allocate_count(5));
        // x: 10, 20, 30, 40, 50; y: 10.
        for (uint32_t i = 0; i < 5; ++i) mesh_.view_vertices[i] = {10.0f * (i + 1), 10.0f, 0.0f};
    }
    Mesh mesh_;
};

TEST_F(ClipFacesTest, KeepsFacesWhollyInsideInOrder) {
    // Corner B first, then corner A; x from 15 up to (not including) 50.
    const float area[4] = {50.0f, 20.0f, 15.0f, 5.0f};
    // The corners may come in either order. Vertex 0 at x = 10 is below 15 and vertex 4 at x = 50
    // is on the excluded upper bound, so only {1, 2, 3} has all its corners inside.
    EXPECT_EQ(clip_faces_to_target_area(mesh_, area), ClipResult::Clipped);
    EXPECT_EQ(tris(faces_of(mesh_)), tris((std::vector<Face>{{1, 2, 3}})));
}

TEST_F(ClipFacesTest, LowerBoundIsInsideUpperBoundIsNot) {
    const float area[4] = {10.0f, 5.0f, 40.0f, 11.0f};
    // Vertex 0 sits on the lower bound 10 and counts as inside; vertex 3 sits on the upper bound
    // 40 and does not, which removes the second and third faces.
    EXPECT_EQ(clip_faces_to_target_area(mesh_, area), ClipResult::Clipped);
    EXPECT_EQ(tris(faces_of(mesh_)), tris((std::vector<Face>{{0, 1, 2}})));
}

TEST_F(ClipFacesTest, EverythingInsideChangesNothing) {
    const float area[4] = {0.0f, 0.0f, 100.0f, 100.0f};
    // The address is kept to show that an Unchanged result also leaves the face array where it
    // was.
    const Face* before = mesh_.faces.data();
    EXPECT_EQ(clip_faces_to_target_area(mesh_, area), ClipResult::Unchanged);
    EXPECT_EQ(mesh_.faces.data(), before);
    EXPECT_EQ(mesh_.face_count, 3u);
}

TEST_F(ClipFacesTest, NothingInsideLeavesNoFaces) {
    const float area[4] = {100.0f, 100.0f, 200.0f, 200.0f};
    // Losing every face is still an ordinary Clipped result, with a count of zero.
    EXPECT_EQ(clip_faces_to_target_area(mesh_, area), ClipResult::Clipped);
    EXPECT_EQ(mesh_.face_count, 0u);
}

}  // namespace
}  // namespace quelmar
