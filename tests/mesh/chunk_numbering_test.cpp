#include "mesh/chunk_numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mesh/chunks.h"
#include "mesh/mesh.h"

namespace quelmar {
namespace {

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

// Detects the chunks keeping the incidence, then numbers the same faces
// again with the reference flood and compares face by face.
void expect_same_numbers(uint32_t vertex_count, const std::vector<Face>& faces) {
    Mesh m = make_mesh(vertex_count, faces);
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    ASSERT_TRUE(has_incidence(m));
    const uint32_t f = m.face_count;
    std::vector<uint16_t> ids(f + 1, 0);
    std::vector<uint8_t> visited(f / 8 + 20, 0);
    std::vector<VertexFacePair> queue(f + 1);
    const ChunkFlood flood{m.faces.data(),
                           f,
                           m.vertex_face_pairs.data(),
                           m.vertex_face_pair_count,
                           m.first_pair_of_vertex.data(),
                           m.first_pair_count,
                           ids.data(),
                           visited.data(),
                           queue.data()};
    const uint32_t chunks = number_chunks_by_flood(flood);
    EXPECT_EQ(m.chunk_count, chunks);
    uint32_t differing = 0;
    for (uint32_t i = 0; i < f; ++i) differing += m.chunk_ids[i] != ids[i];
    EXPECT_EQ(differing, 0u);
    for (uint32_t i = 0; i < f; ++i) ASSERT_NE(ids[i], 0) << "face " << i << " has no number";
}

std::vector<Face> random_faces(std::mt19937& rng, uint32_t vertex_count, uint32_t face_count) {
    std::uniform_int_distribution<uint32_t> pick(0, vertex_count - 1);
    std::vector<Face> faces;
    while (faces.size() < face_count) {
        const Face face{pick(rng), pick(rng), pick(rng)};
        // Degenerate faces are removed before numbering; keep a few anyway.
        if ((face.a == face.b || face.b == face.c || face.a == face.c) && rng() % 4 != 0) continue;
        faces.push_back(face);
    }
    return faces;
}

// Sparse meshes (many chunks), dense ones (one chunk, high valences) and
// every size between, each against the reference.
TEST(ChunkNumbering, RandomMeshesGetTheFloodsNumbers) {
    std::mt19937 rng(1517);
    const struct {
        uint32_t vertices, faces;
    } sizes[] = {{3, 1},      {6, 2},     {30, 10},  {300, 90},    {300, 400},
                 {1000, 300}, {50, 2000}, {8, 3000}, {5000, 1700}, {70000, 30000}};
    for (const auto& s : sizes) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::to_string(s.vertices) + " vertices, " + std::to_string(s.faces) +
                         " faces, round " + std::to_string(round));
            expect_same_numbers(s.vertices, random_faces(rng, s.vertices, s.faces));
        }
    }
}

// Fans: one vertex in every face, the case that made the flood quadratic;
// several fans, some sharing a rim vertex, some repeated faces, in a
// shuffled face order so the seeds and the queue order matter.
TEST(ChunkNumbering, FansAndRepeatedFacesGetTheFloodsNumbers) {
    std::mt19937 rng(90210);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Face> faces;
        uint32_t next = 0;
        const int fans = 1 + round * 3;
        for (int k = 0; k < fans; ++k) {
            const uint32_t hub = next++;
            const uint32_t blades = 50 + rng() % 400;
            // Every third fan starts on the previous fan's last rim vertex.
            const uint32_t rim = k % 3 == 2 && next > 1 ? next - 1 : next++;
            uint32_t previous = rim;
            for (uint32_t b = 0; b < blades; ++b) {
                const uint32_t v = next++;
                faces.push_back({hub, previous, v});
                previous = v;
            }
        }
        for (int copies = 0; copies < 200; ++copies) faces.push_back({0, 1, 2});
        std::shuffle(faces.begin(), faces.end(), rng);
        expect_same_numbers(next, faces);
    }
}

// The repeated triangle that used to take seconds: one chunk, all faces
// numbered 1.
TEST(ChunkNumbering, OneTriangleRepeatedIsOneChunk) {
    std::vector<Face> faces(65535, Face{0, 1, 2});
    Mesh m = make_mesh(3, faces);
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::Number));
    EXPECT_EQ(m.chunk_count, 1u);
    for (uint32_t i = 0; i < m.face_count; ++i) ASSERT_EQ(m.chunk_ids[i], 1) << i;
}

}  // namespace
}  // namespace quelmar
