// Consistent winding: flipped faces of a closed piece come back, a closed
// piece turned inside out faces outward again, nested closed pieces each face
// outward, and an open piece keeps the winding most of its faces have.
#include "mesh/orient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "mesh/health.h"
#include "mesh/mesh.h"
#include "small_meshes.h"

namespace quelmar {
namespace {

using test::CUBE_FACES;
using test::cube_points;
Mesh make_mesh(const std::vector<Vec3>& points, const std::vector<Face>& faces) {
    return test::mesh_of(points, faces);
}

// A UV sphere of radius `r` with a vertex at each pole, wound outward,
// its vertices numbered from `first`.
void add_sphere(std::vector<Vec3>& p, std::vector<Face>& f, float r) {
    constexpr int RINGS = 6, SEGMENTS = 8;
    const uint32_t first = uint32_t(p.size());
    p.push_back({0, 0, r});
    for (int i = 1; i < RINGS; ++i)
        for (int j = 0; j < SEGMENTS; ++j) {
            const double t = M_PI * i / RINGS, u = 2 * M_PI * j / SEGMENTS;
            p.push_back({float(r * std::sin(t) * std::cos(u)), float(r * std::sin(t) * std::sin(u)),
                         float(r * std::cos(t))});
        }
    p.push_back({0, 0, -r});
    auto at = [&](int ring, int seg) {
        return first + 1 + uint32_t((ring - 1) * SEGMENTS + (seg % SEGMENTS));
    };
    const uint32_t south = first + 1 + (RINGS - 1) * SEGMENTS;
    for (int j = 0; j < SEGMENTS; ++j) {
        f.push_back({first, at(1, j), at(1, j + 1)});
        for (int i = 1; i < RINGS - 1; ++i) {
            f.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            f.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
        f.push_back({at(RINGS - 1, j), south, at(RINGS - 1, j + 1)});
    }
}

// Every edge of two faces is run once each way.
bool consistent(const Mesh& m) {
    std::map<std::pair<uint32_t, uint32_t>, int> runs;
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& t = m.faces[i];
        for (auto e : {std::pair{t.a, t.b}, std::pair{t.b, t.c}, std::pair{t.c, t.a}})
            if (++runs[e] > 1) return false;
    }
    return true;
}

TEST(OrientFaces, ACubeWithThreeFlippedFacesComesBack) {
    std::vector<Face> faces = CUBE_FACES;
    for (int i : {0, 5, 9}) std::swap(faces[size_t(i)].a, faces[size_t(i)].b);
    Mesh m = make_mesh(cube_points(), faces);
    const OrientResult r = orient_faces(m);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.turned, 3u);
    EXPECT_EQ(r.patches, 1u);
    EXPECT_TRUE(consistent(m));
    EXPECT_NEAR(mesh_health(m).volume, 8, 1e-9);
    EXPECT_EQ(orient_faces(m).turned, 0u);  // a good mesh is left alone
}

TEST(OrientFaces, ACubeInsideOutIsTurnedOutward) {
    std::vector<Face> faces = CUBE_FACES;
    for (Face& t : faces) std::swap(t.b, t.c);
    // and one face the right way, so that the walk must turn most of them
    std::swap(faces[4].b, faces[4].c);
    Mesh m = make_mesh(cube_points(), faces);
    EXPECT_EQ(orient_faces(m).turned, 11u);
    EXPECT_TRUE(consistent(m));
    EXPECT_NEAR(mesh_health(m).volume, 8, 1e-9);
}

TEST(OrientFaces, NestedSpheresBothFaceOutward) {
    std::vector<Vec3> p;
    std::vector<Face> f;
    add_sphere(p, f, 2);
    const size_t outer = f.size();
    add_sphere(p, f, 1);
    Mesh good = make_mesh(p, f);
    const double outward = mesh_health(good).volume;  // both spheres' volumes
    // The inner sphere inside out, and every third face of the outer flipped.
    for (size_t i = 0; i < f.size(); ++i)
        if (i >= outer || i % 3 == 0) std::swap(f[i].a, f[i].b);
    Mesh m = make_mesh(p, f);
    const OrientResult r = orient_faces(m);
    EXPECT_EQ(r.patches, 2u);
    EXPECT_TRUE(consistent(m));
    for (uint32_t i = 0; i < m.face_count; ++i) EXPECT_EQ(m.faces[i], good.faces[i]) << i;
    EXPECT_NEAR(mesh_health(m).volume, outward, 1e-9);
    EXPECT_GT(outward, 0);
}

TEST(OrientFaces, AnOpenStripKeepsTheWindingOfMostFaces) {
    // Three triangles in a row in z = 0; the middle one is wound the other way.
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}},
                       {{0, 1, 2}, {1, 2, 3}, {1, 4, 3}});
    const OrientResult r = orient_faces(m);
    EXPECT_EQ(r.turned, 1u);
    EXPECT_EQ(m.faces[1], (Face{2, 1, 3}));
    EXPECT_TRUE(consistent(m));
}

}  // namespace
}  // namespace quelmar
