// The whole-mesh clean-up in model units: the weld tolerance is in the
// coordinates the mesh came in, the degenerate faces include the flat ones,
// and the whole-mesh split keeps the surface.
#include "mesh/model_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mesh/chains.h"
#include "mesh/health.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "small_meshes.h"

namespace quelmar {
namespace {

// A mesh with every array allocated and its data derived, as after a load.
Mesh derived_mesh(const std::vector<Vec3>& points, const std::vector<Face>& faces) {
    RecordingReport report;
    Mesh m;
    m.vertex_count = uint32_t(points.size());
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, report));
    std::copy(points.begin(), points.end(), m.vertices.data());
    std::copy(faces.begin(), faces.end(), m.faces.data());
    rebuild_derived_data(m, 0, report);
    return m;
}

// Two triangles side by side whose shared corners lie 0.004 apart in a
// model 100 units wide: the fit scales them to 0.00008 in the unit cube.
const std::vector<Vec3> SPLIT_PAIR = {{0, 0, 0},   {50, 0, 0},     {0, 50, 0},
                                      {50.004f, 0, 0}, {0, 50.004f, 0}, {100, 100, 0}};
const std::vector<Face> SPLIT_FACES = {{0, 1, 2}, {3, 5, 4}};

TEST(WeldInModelUnits, TheToleranceIsInTheModelsUnits) {
    struct Case {
        float t;
        uint32_t vertices;
    } cases[] = {{0.001f, 6}, {0.01f, 4}, {1.0f, 4}};
    for (const Case& c : cases) {
        Mesh m = derived_mesh(SPLIT_PAIR, SPLIT_FACES);
        RecordingReport report;
        const CountChange r = weld_in_model_units(m, c.t, report);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.before, 6u);
        EXPECT_EQ(r.after, c.vertices) << c.t;
        EXPECT_EQ(m.vertex_count, c.vertices) << c.t;
    }
}

TEST(WeldInModelUnits, WeldsTheCornersOfAnOpenCubeShut) {
    // Every side of the cube [-1, 1]^3 with corners of its own: 24 vertices,
    // each corner repeated three times, 1e-4 apart.
    std::vector<Vec3> points;
    std::vector<Face> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            const float square[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            const uint32_t first = uint32_t(points.size());
            for (int k = 0; k < 4; ++k) {
                const int s = sign > 0 ? k : 3 - k;
                float p[3];
                p[axis] = float(sign);
                p[u] = square[s][0] + 1e-4f * float(axis);
                p[w] = square[s][1];
                points.push_back({p[0], p[1], p[2]});
            }
            faces.push_back({first, first + 1, first + 2});
            faces.push_back({first, first + 2, first + 3});
        }
    Mesh m = derived_mesh(points, faces);
    ASSERT_EQ(mesh_health(m).boundary_edges, 24u);
    RecordingReport report;
    EXPECT_EQ(weld_in_model_units(m, 1e-3f, report).after, 8u);
    rebuild_derived_data(m, 0, report);
    const MeshHealth h = mesh_health(m);
    EXPECT_EQ(h.boundary_edges, 0u);
    EXPECT_NEAR(h.volume, 8, 1e-2);
}

TEST(RemoveDegenerateAndFlatFaces, DropsRepeatedCornersAndFacesWithoutArea) {
    // A good face, a face on a line, a face with two corners at one place,
    // a face with a repeated index and another good face.
    Mesh m = derived_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 1, 0}, {5, 5, 5}},
                          {{0, 1, 2}, {0, 1, 3}, {2, 4, 1}, {0, 1, 5}});
    // The chain already dropped repeated indices; put one back.
    ASSERT_EQ(m.face_count, 4u);
    m.faces[3] = {5, 5, 0};
    RecordingReport report;
    const CountChange r = remove_degenerate_and_flat_faces(m, report);
    EXPECT_EQ(r.before, 4u);
    EXPECT_EQ(r.after, 1u);
    EXPECT_EQ(m.vertex_count, 3u);
    EXPECT_EQ(mesh_health(m).degenerate_faces, 0u);
}

TEST(SubdivideWholeMesh, SplitsEveryFaceAndKeepsTheSurface) {
    Mesh m = derived_mesh(test::cube_points(), test::CUBE_FACES);
    const MeshHealth before = mesh_health(m);
    RecordingReport report;
    const CountChange r = subdivide_whole_mesh(m, report);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.after, 48u);
    rebuild_derived_data(m, 0, report);
    EXPECT_EQ(m.vertex_count, 8u + 18u);  // a midpoint on every edge
    const MeshHealth after = mesh_health(m);
    EXPECT_NEAR(after.area, before.area, 1e-4);
    EXPECT_NEAR(after.volume, before.volume, 1e-4);
    EXPECT_NEAR(after.volume, 8, 1e-4);
    EXPECT_EQ(after.boundary_edges, 0u);
    EXPECT_EQ(after.nonmanifold_edges, 0u);
}

}  // namespace
}  // namespace quelmar
