// Small meshes of the health, clean-up and winding tests: only vertices and
// faces, each of its count with the slack of the data model.
#pragma once

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/mesh.h"

namespace quelmar::test {

inline Mesh mesh_of(const std::vector<Vec3>& points, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = uint32_t(points.size());
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    std::copy(points.begin(), points.end(), m.vertices.data());
    std::copy(faces.begin(), faces.end(), m.faces.data());
    return m;
}

// The corners of the cube [-h, h]^3: vertex x | y << 1 | z << 2 at the
// corner of those signs.
inline std::vector<Vec3> cube_points(float h = 1) {
    std::vector<Vec3> p;
    for (int i = 0; i < 8; ++i) p.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    return p;
}

// Its twelve faces, (b - a) x (c - b) pointing out of the cube.
inline const std::vector<Face> CUBE_FACES = {{1, 3, 7}, {1, 7, 5}, {0, 4, 6}, {0, 6, 2},
                                             {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4},
                                             {4, 5, 7}, {4, 7, 6}, {0, 2, 3}, {0, 3, 1}};

}  // namespace quelmar::test
