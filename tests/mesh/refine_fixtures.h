// Small meshes and checks shared by the subdivision, crack, displacement and
// series tests. Meshes are built by hand, without a platform.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar::refine_test {

inline std::vector<Face> faces_of(const Mesh& m) {
    return std::vector<Face>(m.faces.data(), m.faces.data() + m.face_count);
}
inline std::vector<Vec3> vertices_of(const Mesh& m) {
    return std::vector<Vec3>(m.vertices.data(), m.vertices.data() + m.vertex_count);
}

// A mesh with every array of its size, face normals and the edge list.
inline Mesh make_mesh(const std::vector<Vec3>& vertices, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = uint32_t(vertices.size());
    m.face_count = uint32_t(faces.size());
    const size_t v = m.vertex_count, f = m.face_count;
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    EXPECT_TRUE(m.face_normals.allocate_count(f));
    EXPECT_TRUE(m.view_face_normals.allocate_count(f));
    EXPECT_TRUE(m.vertex_normals.allocate_count(v));
    EXPECT_TRUE(m.view_vertex_normals.allocate_count(v));
    EXPECT_TRUE(m.view_vertices.allocate_count(v));
    EXPECT_TRUE(m.tex_coords.allocate_count(v));
    std::copy(vertices.begin(), vertices.end(), m.vertices.data());
    std::copy(faces.begin(), faces.end(), m.faces.data());
    EXPECT_TRUE(compute_face_normals(m));
    EXPECT_TRUE(build_edge_list(m));
    return m;
}

inline Mesh copy_of(const Mesh& m) {
    Mesh c = make_mesh(vertices_of(m), faces_of(m));
    // Keep the given normals and edges, stale or not.
    std::copy_n(m.face_normals.data(), std::min<size_t>(m.face_normals.capacity(), m.face_count),
                c.face_normals.data());
    EXPECT_TRUE(c.edges.allocate_count(m.edge_count));
    std::copy_n(m.edges.data(), m.edge_count, c.edges.data());
    c.edge_count = m.edge_count;
    return c;
}

// The view of a frame with angles (0, 0, 0): positions scaled and moved to
// the centre, normals as they are.
inline void identity_view(Mesh& m, float scale, float cx, float cy) {
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        const Vec3& p = m.vertices[i];
        m.view_vertices[i] = Vec3{p.x * scale + cx, p.y * scale + cy, p.z * scale};
    }
    for (uint32_t i = 0; i < m.face_count; ++i) m.view_face_normals[i] = m.face_normals[i];
    for (uint32_t i = 0; i < m.vertex_count; ++i) m.view_vertex_normals[i] = m.vertex_normals[i];
}

// How many faces use every undirected edge.
inline std::map<std::pair<uint32_t, uint32_t>, int> edge_uses(const Mesh& m) {
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        const uint32_t c[3] = {f.a, f.b, f.c};
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = c[k], q = c[(k + 1) % 3];
            ++uses[{std::min(p, q), std::max(p, q)}];
        }
    }
    return uses;
}

// Closed and consistently wound: every edge is used by exactly two faces, and
// in opposite directions.
inline void expect_closed(const Mesh& m) {
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        const uint32_t c[3] = {f.a, f.b, f.c};
        for (int k = 0; k < 3; ++k) ++directed[{c[k], c[(k + 1) % 3]}];
    }
    int open = 0, twisted = 0;
    for (const auto& [e, n] : edge_uses(m)) open += n != 2;
    for (const auto& [e, n] : directed)
        twisted += n != 1 || directed.count({e.second, e.first}) == 0;
    EXPECT_EQ(open, 0) << "edges not shared by exactly two faces";
    EXPECT_EQ(twisted, 0) << "edges not used once in each direction";
}

// A torus of rings x segments quads, two faces each, wound outwards.
inline Mesh torus(uint32_t rings, uint32_t segments) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    const float pi = 3.14159265f;
    for (uint32_t r = 0; r < rings; ++r) {
        const float u = 2 * pi * float(r) / float(rings);
        for (uint32_t s = 0; s < segments; ++s) {
            const float w = 2 * pi * float(s) / float(segments);
            const float d = 0.6f + 0.3f * std::cos(u);
            v.push_back({d * std::cos(w), 0.3f * std::sin(u), d * std::sin(w)});
        }
    }
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * segments + s;
            const uint32_t b = r * segments + (s + 1) % segments;
            const uint32_t c = ((r + 1) % rings) * segments + s;
            const uint32_t d = ((r + 1) % rings) * segments + (s + 1) % segments;
            f.push_back({a, b, c});
            f.push_back({b, d, c});
        }
    }
    return make_mesh(v, f);
}

}  // namespace quelmar::refine_test
