// The fits into the unit cube are folded into the mesh, so its positions
// lead back to the coordinates it came in, through any number of refits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/model_file.h"
#include "mesh/chains.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

// A box far from the origin plus a small triangle off to one side, so that
// dropping the triangle changes the bounding box and the next fit.
const std::vector<Vec3> POINTS = {{10, -20, 30}, {15, -20, 30}, {10, -15, 30}, {10, -20, 35},
                                  {40, 2, 3},    {41, 2, 3},    {40, 3, 3}};
const std::vector<Face> FACES = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}, {4, 5, 6}};

void expect_back_at(const Mesh& m, const std::vector<Vec3>& want, uint32_t count) {
    ASSERT_EQ(m.vertex_count, count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3 p = model_position(m, m.vertices[i]);
        EXPECT_NEAR(p.x, want[i].x, 1e-4f) << i;
        EXPECT_NEAR(p.y, want[i].y, 1e-4f) << i;
        EXPECT_NEAR(p.z, want[i].z, 1e-4f) << i;
    }
}

TEST(ModelPosition, SurvivesTheChainsAndARefitAfterAnEdit) {
    RecordingReport report;
    Mesh m;
    m.vertex_count = uint32_t(POINTS.size());
    m.face_count = uint32_t(FACES.size());
    ASSERT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, report));
    std::copy(POINTS.begin(), POINTS.end(), m.vertices.data());
    std::copy(FACES.begin(), FACES.end(), m.faces.data());
    refresh_derived_data(m, RefreshMode::Everything, 0, report);
    EXPECT_NE(m.model_scale, 1.0f);  // it was fitted
    expect_back_at(m, POINTS, 7);
    refresh_derived_data(m, RefreshMode::Everything, 0, report);  // a fit of a fitted mesh changes nothing
    expect_back_at(m, POINTS, 7);

    // Without the triangle the box is the tetrahedron's; the refit scales
    // the rest up, and it still leads back.
    m.faces[4].a = DELETED_FACE;
    rebuild_derived_data(m, 0, report);
    ASSERT_EQ(m.face_count, 4u);
    expect_back_at(m, POINTS, 7);  // the unused vertices stay until removed
    const float before = m.model_scale;
    remove_unused_vertices(m, report);
    rebuild_derived_data(m, 0, report);
    EXPECT_NE(m.model_scale, before);
    expect_back_at(m, POINTS, 4);
}

TEST(ModelPosition, AReplacingLoadStartsFromTheFileAndAnAppendKeepsTheMesh) {
    // The second file: a triangle at its own place, as the program's own
    // foreign image (counts, then the records).
    std::vector<uint8_t> image(8 + 3 * sizeof(Vec3) + sizeof(Face));
    const uint32_t counts[2] = {3, 1};
    const Vec3 tri[3] = {{100, 0, 0}, {104, 0, 0}, {100, 2, 0}};
    const Face face{0, 1, 2};
    std::memcpy(image.data(), counts, 8);
    std::memcpy(image.data() + 8, tri, sizeof tri);
    std::memcpy(image.data() + 8 + sizeof tri, &face, sizeof face);

    RecordingReport report;
    Mesh current;
    current.vertex_count = uint32_t(POINTS.size());
    current.face_count = uint32_t(FACES.size());
    ASSERT_TRUE(allocate_mesh_buffers(current, MeshAllocation::ReplaceAll, report));
    std::copy(POINTS.begin(), POINTS.end(), current.vertices.data());
    std::copy(FACES.begin(), FACES.end(), current.faces.data());
    refresh_derived_data(current, RefreshMode::Everything, 0, report);

    Mesh replaced;
    MeshCounts added;
    ASSERT_TRUE(load_model_image(current, false, image, FileKind::Foreign, replaced, added, report));
    refresh_derived_data(replaced, RefreshMode::Everything, 0, report);
    expect_back_at(replaced, {tri[0], tri[1], tri[2]}, 3);

    Mesh appended;
    ASSERT_TRUE(load_model_image(current, true, image, FileKind::Foreign, appended, added, report));
    refresh_derived_data(appended, RefreshMode::Everything, 0, report);
    // The mesh appended to keeps its coordinates; the new part is placed as
    // the hot-key load places it, in the unit cube of the first.
    std::vector<Vec3> first(POINTS.begin(), POINTS.end());
    for (uint32_t i = 0; i < 7; ++i) {
        const Vec3 p = model_position(appended, appended.vertices[i]);
        EXPECT_NEAR(p.x, first[i].x, 1e-4f) << i;
        EXPECT_NEAR(p.y, first[i].y, 1e-4f) << i;
        EXPECT_NEAR(p.z, first[i].z, 1e-4f) << i;
    }
}

}  // namespace
}  // namespace quelmar
