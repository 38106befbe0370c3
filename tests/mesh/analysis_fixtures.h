// Small meshes for the analysis tests: cubes (closed, outward winding),
// latitude-longitude spheres, and a Mesh built from plain vectors.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/types.h"

namespace quelmar::fixtures {

struct Soup {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;

    // Appends another soup, its indices moved past ours.
    void add(const Soup& o) {
        const uint32_t base = uint32_t(vertices.size());
        vertices.insert(vertices.end(), o.vertices.begin(), o.vertices.end());
        for (const Face& f : o.faces) faces.push_back({f.a + base, f.b + base, f.c + base});
    }
};

// An axis-aligned cube of half-size h around c, 8 vertices and 12 faces
// wound so that (b - a) x (c - b) points outwards.
inline Soup cube(Vec3 c, float h) {
    Soup s;
    for (int i = 0; i < 8; ++i) {
        s.vertices.push_back(
            {c.x + ((i & 1) ? h : -h), c.y + ((i & 2) ? h : -h), c.z + ((i & 4) ? h : -h)});
    }
    // Quads as (p, q, r, s) counter-clockwise seen from outside.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        s.faces.push_back({q[0], q[1], q[2]});
        s.faces.push_back({q[0], q[2], q[3]});
    }
    return s;
}

// A sphere of `rings` x `segments` quads split into triangles, with shared
// poles; outward winding.
inline Soup sphere(Vec3 c, float r, uint32_t rings, uint32_t segments) {
    Soup s;
    s.vertices.push_back({c.x, c.y + r, c.z});
    for (uint32_t i = 1; i < rings; ++i) {
        const double th = 3.14159265358979 * i / rings;
        for (uint32_t j = 0; j < segments; ++j) {
            const double ph = 2 * 3.14159265358979 * j / segments;
            s.vertices.push_back({c.x + float(r * std::sin(th) * std::cos(ph)),
                                  c.y + float(r * std::cos(th)),
                                  c.z + float(r * std::sin(th) * std::sin(ph))});
        }
    }
    s.vertices.push_back({c.x, c.y - r, c.z});
    const uint32_t south = uint32_t(s.vertices.size() - 1);
    auto at = [&](uint32_t ring, uint32_t j) { return 1 + (ring - 1) * segments + j % segments; };
    for (uint32_t j = 0; j < segments; ++j) s.faces.push_back({0, at(1, j + 1), at(1, j)});
    for (uint32_t i = 1; i + 1 < rings; ++i) {
        for (uint32_t j = 0; j < segments; ++j) {
            s.faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            s.faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    }
    for (uint32_t j = 0; j < segments; ++j)
        s.faces.push_back({south, at(rings - 1, j), at(rings - 1, j + 1)});
    return s;
}

// A mesh holding the soup, with every array allocated and (when `derive`)
// face normals and the edge list computed, but not fitted.
inline void load(Mesh& m, const Soup& s, bool derive = true) {
    m.vertex_count = uint32_t(s.vertices.size());
    m.face_count = uint32_t(s.faces.size());
    m.vertices.allocate_count(m.vertex_count);
    m.faces.allocate_count(m.face_count);
    std::copy(s.vertices.begin(), s.vertices.end(), m.vertices.data());
    std::copy(s.faces.begin(), s.faces.end(), m.faces.data());
    m.face_normals.allocate_count(m.face_count);
    m.view_vertices.allocate_count(m.vertex_count);
    m.edges.allocate_count(3 * size_t(m.face_count));
    if (derive) {
        compute_face_normals(m);
        build_edge_list(m);
    }
}

inline std::vector<Face> faces_of(const Mesh& m) {
    return std::vector<Face>(m.faces.data(), m.faces.data() + m.face_count);
}
inline std::vector<Vec3> vertices_of(const Mesh& m) {
    return std::vector<Vec3>(m.vertices.data(), m.vertices.data() + m.vertex_count);
}

}  // namespace quelmar::fixtures
