// The fast refresh chain against the chain as it was first built
// (tests/support/reference_chain.h): on random meshes with degenerate faces,
// repeated vertices, non-manifold edges, unused vertices and a merged tail,
// every array the chain leaves must be the same bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/reference_chain.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

struct Shape {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    uint32_t tail_vertices = 0, tail_faces = 0;
};

void fill(Mesh& m, const Shape& s) {
    SilentReport report;
    m.vertex_count = uint32_t(s.vertices.size());
    m.face_count = uint32_t(s.faces.size());
    ASSERT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, report));
    std::copy(s.vertices.begin(), s.vertices.end(), m.vertices.data());
    std::copy(s.faces.begin(), s.faces.end(), m.faces.data());
    m.tail_vertex_count = s.tail_vertices;
    m.tail_face_count = s.tail_faces;
}

template <typename T>
bool same_bits(const Buffer<T>& a, const Buffer<T>& b, uint32_t count) {
    if (count == 0) return true;
    if (!a.holds(count) || !b.holds(count)) return false;
    return std::memcmp(a.data(), b.data(), size_t(count) * sizeof(T)) == 0;
}

void expect_same_mesh(const Mesh& fast, const Mesh& old) {
    ASSERT_EQ(fast.vertex_count, old.vertex_count);
    ASSERT_EQ(fast.face_count, old.face_count);
    ASSERT_EQ(fast.edge_count, old.edge_count);
    EXPECT_EQ(fast.chunk_count, old.chunk_count);
    EXPECT_EQ(fast.tail_vertex_count, old.tail_vertex_count);
    EXPECT_EQ(fast.tail_face_count, old.tail_face_count);
    EXPECT_TRUE(same_bits(fast.faces, old.faces, old.face_count)) << "faces";
    EXPECT_TRUE(same_bits(fast.vertices, old.vertices, old.vertex_count)) << "vertices";
    EXPECT_TRUE(same_bits(fast.face_normals, old.face_normals, old.face_count)) << "face normals";
    EXPECT_TRUE(same_bits(fast.vertex_normals, old.vertex_normals, old.vertex_count))
        << "vertex normals";
    EXPECT_TRUE(same_bits(fast.tex_coords, old.tex_coords, old.vertex_count)) << "tex coords";
    EXPECT_TRUE(same_bits(fast.edges, old.edges, old.edge_count)) << "edges";
    EXPECT_TRUE(same_bits(fast.chunk_ids, old.chunk_ids, old.face_count)) << "chunk numbers";
    EXPECT_EQ(fast.model_scale, old.model_scale);
}

// Random geometry: `vertex_count` points, faces over a random subset of
// them (so some vertices are unused), some faces degenerate, repeated or
// sharing an edge with many others.
Shape random_shape(std::mt19937& rng, uint32_t vertex_count, uint32_t face_count) {
    Shape s;
    std::uniform_real_distribution<float> coord(-3.0f, 5.0f);
    for (uint32_t i = 0; i < vertex_count; ++i) s.vertices.push_back({coord(rng), coord(rng), coord(rng)});
    if (vertex_count == 0) return s;
    // A window of the numbering the faces use: gaps inside it, unused ends.
    const uint32_t used = std::max<uint32_t>(1, vertex_count - vertex_count / 5);
    const uint32_t offset = (vertex_count - used) / 2;
    std::uniform_int_distribution<uint32_t> pick(0, used - 1);
    std::uniform_int_distribution<int> kind(0, 19);
    const uint32_t skipped = used / 7;  // every seventh vertex of the window stays unused
    auto vertex = [&] {
        uint32_t x = pick(rng);
        if (skipped != 0 && x % 7 == 3) x = (x + 1) % used;
        return offset + x;
    };
    while (s.faces.size() < face_count) {
        const int k = kind(rng);
        Face f{vertex(), vertex(), vertex()};
        if (k == 0) f.b = f.a;                                    // degenerate
        if (k == 1 && !s.faces.empty()) f = s.faces[rng() % s.faces.size()];  // repeated
        if (k == 2 && !s.faces.empty()) {                         // shares an edge
            const Face& g = s.faces[rng() % s.faces.size()];
            f = {g.b, g.a, f.c};
        }
        s.faces.push_back(f);
    }
    return s;
}

void expect_chains_agree(const Shape& s) {
    Mesh fast, old;
    fill(fast, s);
    fill(old, s);
    SilentReport report;
    refresh_derived_data(fast, RefreshMode::Everything, 0, report);
    reference::reference_refresh_derived_data(old, 0);
    expect_same_mesh(fast, old);
}

TEST(ChainReference, RandomMeshesGiveTheSameArrays) {
    std::mt19937 rng(4711);
    const struct {
        uint32_t vertices, faces;
    } sizes[] = {{3, 1},     {4, 2},      {10, 30},      {60, 20},      {200, 400},
                 {1000, 90}, {50, 3000},  {5000, 10000}, {30000, 9000}, {90000, 200000}};
    for (const auto& z : sizes) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(z.vertices) + " vertices, " + std::to_string(z.faces) +
                         " faces, round " + std::to_string(round));
            expect_chains_agree(random_shape(rng, z.vertices, z.faces));
        }
    }
}

TEST(ChainReference, SmallAndOddMeshesGiveTheSameArrays) {
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}};
    const struct Case {
        const char* name;
        Shape shape;
    } cases[] = {
        {"empty", {}},
        {"no faces", {square, {}}},
        {"one face", {square, {{0, 1, 2}}}},
        {"one degenerate face", {square, {{1, 1, 2}}}},
        {"only degenerate faces", {square, {{1, 1, 2}, {3, 0, 3}}}},
        {"repeated face", {square, std::vector<Face>(9, Face{2, 3, 0})}},
        {"fan with a gap", {square, {{0, 1, 2}, {0, 2, 4}, {0, 4, 1}}}},
        {"non-manifold edge", {square, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {4, 1, 0}}}},
        {"all points at one place", {std::vector<Vec3>(4, Vec3{1, 1, 1}), {{0, 1, 2}, {2, 1, 3}}}},
        {"merged tail", {square, {{0, 1, 2}, {2, 4, 3}}, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_chains_agree(c.shape);
    }
}

// The incidence a detection hands over is the reference's, pair for pair,
// in the same order (the order the vertex normals are summed in).
TEST(ChainReference, DetectionHandsOverTheSameIncidence) {
    std::mt19937 rng(99);
    for (uint32_t size : {5u, 300u, 7000u, 120000u}) {
        SCOPED_TRACE(std::to_string(size) + " faces");
        const Shape s = random_shape(rng, size / 2 + 3, size);
        Mesh fast, old;
        fill(fast, s);
        fill(old, s);
        ASSERT_TRUE(detect_chunks(fast, ChunkDetection::NumberKeepIncidence));
        ASSERT_TRUE(reference::reference_detect_chunks(old, true));
        ASSERT_EQ(fast.vertex_face_pair_count, old.vertex_face_pair_count);
        ASSERT_EQ(fast.first_pair_count, old.first_pair_count);
        EXPECT_TRUE(same_bits(fast.vertex_face_pairs, old.vertex_face_pairs, old.vertex_face_pair_count));
        EXPECT_TRUE(same_bits(fast.first_pair_of_vertex, old.first_pair_of_vertex, old.first_pair_count));
        EXPECT_TRUE(same_bits(fast.chunk_ids, old.chunk_ids, old.face_count));
        EXPECT_EQ(fast.chunk_count, old.chunk_count);
        EXPECT_TRUE(same_bits(fast.faces, old.faces, old.face_count));
        EXPECT_TRUE(same_bits(fast.vertices, old.vertices, old.vertex_count));
    }
}

// The edge list alone, also on faces the chains never leave: degenerate
// faces (an edge from a vertex to itself) and indices beyond the vertex
// count.
TEST(ChainReference, EdgeListOfAnyFacesIsTheSame) {
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Shape s = random_shape(rng, 40 + 500 * round, 100 + 3000 * round);
        if (round % 3 == 1) s.faces[s.faces.size() / 2].c = uint32_t(s.vertices.size()) + 7;
        if (round % 3 == 2) s.faces[0] = Face{DELETED_FACE, DELETED_FACE, DELETED_FACE};
        Mesh fast, old;
        fill(fast, s);
        fill(old, s);
        ASSERT_TRUE(build_edge_list(fast));
        ASSERT_TRUE(reference::reference_build_edge_list(old));
        ASSERT_EQ(fast.edge_count, old.edge_count);
        EXPECT_TRUE(same_bits(fast.edges, old.edges, old.edge_count));
    }
}

// The edge list the chains make from a detection's incidence is the list
// of the faces, with its counts of boundary and non-manifold edges: on
// random meshes, on a fan whose centre has 3 000 faces, on a mesh big
// enough for the workers, and, falling back to the list of the faces, with
// no incidence, a face naming a vertex twice or one beyond the count.
TEST(ChainReference, EdgeListFromTheIncidenceIsTheListOfTheFaces) {
    std::mt19937 rng(31);
    std::vector<Shape> shapes;
    for (uint32_t size : {1u, 40u, 2000u, 110000u})
        shapes.push_back(random_shape(rng, size / 2 + 3, size));
    Shape fan;
    fan.vertices.resize(3002, Vec3{0, 0, 0});
    for (uint32_t i = 0; i < 3000; ++i)
        fan.faces.push_back({1500, i + (i >= 1500), i + 1 + (i + 1 >= 1500)});
    shapes.push_back(fan);
    enum Spoil { None, NoIncidence, Degenerate, Beyond };
    for (const Shape& s : shapes) {
        for (Spoil spoil : {None, NoIncidence, Degenerate, Beyond}) {
            SCOPED_TRACE(std::to_string(s.faces.size()) + " faces, spoilt " + std::to_string(spoil));
            Mesh fast, plain;
            fill(fast, s);
            ASSERT_TRUE(detect_chunks(fast, ChunkDetection::NumberKeepIncidence));
            if (fast.face_count == 0 && spoil >= Degenerate) continue;
            if (spoil == NoIncidence) release_incidence(fast);
            if (spoil == Degenerate) fast.faces[0].b = fast.faces[0].a;
            if (spoil == Beyond) fast.faces[fast.face_count - 1].c = fast.vertex_count;
            plain.vertex_count = fast.vertex_count;
            plain.face_count = fast.face_count;
            ASSERT_TRUE(plain.faces.allocate_count(plain.face_count));
            std::copy_n(fast.faces.data(), plain.face_count, plain.faces.data());
            ASSERT_TRUE(build_edge_list_from_incidence(fast));
            ASSERT_TRUE(build_edge_list(plain));
            ASSERT_EQ(fast.edge_count, plain.edge_count);
            EXPECT_TRUE(same_bits(fast.edges, plain.edges, plain.edge_count));
            EXPECT_EQ(fast.boundary_edge_count, plain.boundary_edge_count);
            EXPECT_EQ(fast.nonmanifold_edge_count, plain.nonmanifold_edge_count);
            EXPECT_EQ(has_incidence(fast), spoil != NoIncidence);  // it stays
        }
    }
}

}  // namespace
}  // namespace quelmar
