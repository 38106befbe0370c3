#include "mesh/incidence.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelmar {
namespace {

std::vector<uint32_t> row(const VertexIncidence& in, uint32_t x) {
    const std::span<const uint32_t> items = in.of(x);
    return {items.begin(), items.end()};
}

// Every face under each of its corners, once however often a face names
// the corner, in face order; corners beyond the vertex count belong to no
// vertex, and a vertex no face names has an empty row.
TEST(VertexIncidence, FacesUnderTheirCorners) {
    const std::vector<Face> faces = {{0, 1, 2}, {2, 1, 3}, {3, 3, 0}, {1, 9, 2}, {4, 4, 4}};
    VertexIncidence in;
    ASSERT_TRUE(in.build_faces(faces.data(), uint32_t(faces.size()), 5));
    EXPECT_EQ(in.vertex_count(), 5u);
    const std::vector<std::vector<uint32_t>> expected = {{0, 2}, {0, 1, 3}, {0, 1, 3}, {1, 2}, {4}};
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(row(in, x), expected[x]) << "vertex " << x;

    VertexIncidence wider;
    ASSERT_TRUE(wider.build_faces(faces.data(), uint32_t(faces.size()), 7));
    EXPECT_TRUE(row(wider, 5).empty());
    EXPECT_TRUE(row(wider, 6).empty());
}

// An edge belongs to its two ends only when both lie below the vertex count.
TEST(VertexIncidence, EdgesUnderBothEnds) {
    const std::vector<Edge> edges = {{0, 1}, {0, 2}, {1, 2}, {2, 7}, {1, 3}};
    VertexIncidence in;
    ASSERT_TRUE(in.build_edges(edges.data(), uint32_t(edges.size()), 4));
    const std::vector<std::vector<uint32_t>> expected = {{0, 1}, {0, 2, 4}, {1, 2}, {4}};
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(row(in, x), expected[x]) << "vertex " << x;
}

// The rows of the general form are what a scan over the items gives: each
// item under every distinct vertex it names, in item order.
TEST(VertexIncidence, RowsMatchAScanOverTheItems) {
    std::vector<Face> faces;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % 40;
    };
    for (int i = 0; i < 300; ++i) faces.push_back({next(), next(), next()});
    const uint32_t v = 37;  // some corners lie beyond
    VertexIncidence in;
    ASSERT_TRUE(in.build_faces(faces.data(), uint32_t(faces.size()), v));
    for (uint32_t x = 0; x < v; ++x) {
        std::vector<uint32_t> scan;
        for (uint32_t i = 0; i < faces.size(); ++i)
            if (faces[i].a == x || faces[i].b == x || faces[i].c == x) scan.push_back(i);
        ASSERT_EQ(row(in, x), scan) << "vertex " << x;
    }
}

TEST(VertexIncidence, EmptyAndReleased) {
    VertexIncidence in;
    ASSERT_TRUE(in.build_faces(nullptr, 0, 3));
    for (uint32_t x = 0; x < 3; ++x) EXPECT_TRUE(row(in, x).empty());
    in.release();
    EXPECT_EQ(in.vertex_count(), 0u);
}

}  // namespace
}  // namespace quelmar
