/*
 * Checks the pass that turns back wrongly wound faces judged by what is visible from one
 * orientation. A closed cube with known outward winding is the ground truth: it is first checked
 * by itself, then run as it is and with some faces inverted. The helper that runs the pass
 * recomputes the face normals, builds a rotation from three angle bytes and leaves the corrected
 * faces in the mesh, which the tests compare with copies taken earlier. The last tests cover an
 * empty mesh, a face with a bad index and the choice of angle bytes.
 */
#include "mesh/fix_normals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

// The cube [-1, 1]^3, two triangles a side, every face wound so that its
// normal (P[b] - P[a]) x (P[c] - P[b]) points out.
Mesh make_cube() {
    static const Vec3 CORNERS[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Each side counter-clockwise seen from outside.
    static const uint32_t SIDES[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    Mesh m;
    m.vertex_count = 8;
    m.face_count = 12;
    EXPECT_TRUE(m.vertices.allocate_count(8));
    EXPECT_TRUE(m.faces.allocate_count(12));
    EXPECT_TRUE(m.face_normals.allocate_count(12));
    for (uint32_t i = 0; i < 8; ++i) m.vertices[i] = CORNERS[i];
    for (uint32_t s = 0; s < 6; ++s) {
        const uint32_t* q = SIDES[s];
        // Both halves keep the side's winding, and side s owns faces 2s and 2s + 1. For side 0,
        // face (0, 3, 2) has edges (0, 2, 0) and (2, 0, 0), whose cross product (0, 0, -4) points
        // out at z = -1.
        m.faces[2 * s] = {q[0], q[1], q[2]};
        m.faces[2 * s + 1] = {q[0], q[2], q[3]};
    }
    return m;
}

std::vector<Face> faces_of(const Mesh& m) {
    return std::vector<Face>(m.faces.data(), m.faces.data() + m.face_count);
}

struct Fixture {
    float sine[512];
    Fixture() { build_sine_table(sine); }
};

FixNormalsResult fix(Mesh& m, const Fixture& fx, std::array<uint8_t, 3> angles) {
    // Normals must follow the current winding, so they are rebuilt before each run; swapped
    // corners leave the old ones pointing the other way.
    EXPECT_TRUE(compute_face_normals(m));
    RecordingReport report;
    const Mat3 rotation = build_rotation_matrix(fx.sine, angles[0], angles[1], angles[2]);
    const FixNormalsResult r = fix_normals_by_visibility(m, rotation.m, report);
    EXPECT_EQ(report.said.back(), "clear");
    return r;
}

const std::array<uint8_t, 3> ORIENTATIONS[] = {
    {17, 40, 91}, {200, 13, 77}, {5, 150, 33}, {99, 99, 180}, {64, 20, 3}, {128, 70, 250},
};

TEST(FixNormals, TheCubeFixtureFacesOut) {
    Mesh m = make_cube();
    ASSERT_TRUE(compute_face_normals(m));
    for (uint32_t j = 0; j < 12; ++j) {
        const Face& f = m.faces[j];
        const Vec3 c = {m.vertices[f.a].x + m.vertices[f.b].x + m.vertices[f.c].x,
                        m.vertices[f.a].y + m.vertices[f.b].y + m.vertices[f.c].y,
                        m.vertices[f.a].z + m.vertices[f.b].z + m.vertices[f.c].z};
        const Vec3& n = m.face_normals[j];
        // The cube is centred on the origin, so the corner sum points outwards from it. Face 0
        // sums to (-1, 1, -3), which agrees with its -z normal.
        EXPECT_GT(c.x * n.x + c.y * n.y + c.z * n.z, 0.0f) << j;
    }
}

TEST(FixNormals, ACorrectClosedMeshFlipsNothing) {
    const Fixture fx;
    for (const auto& angles : ORIENTATIONS) {
        Mesh m = make_cube();
        const std::vector<Face> before = faces_of(m);
        const FixNormalsResult r = fix(m, fx, angles);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.flipped, 0u) << int(angles[0]) << " " << int(angles[1]);
        EXPECT_EQ(faces_of(m), before);
    }
}

TEST(FixNormals, VisibleInvertedFacesAreTurnedBack) {
    const Fixture fx;
    Mesh m = make_cube();
    const std::vector<Face> good = faces_of(m);
    const uint32_t inverted[] = {0, 3, 5, 8, 11};
    // Swapping two corners negates the cross product. These five faces lie on five different
    // sides.
    for (uint32_t j : inverted) std::swap(m.faces[j].a, m.faces[j].b);

    // Each look turns back only faces it sees inverted and touches nothing
    // else; a few looks from different sides mend them all.
    uint32_t total = 0;
    // The angles wrap at 256, so look 7 starts with 259 - 256 = 3. The cap ends the loop if some
    // face is never mended.
    for (uint32_t look = 1; look <= 40 && faces_of(m) != good; ++look) {
        const std::array<uint8_t, 3> angles = {uint8_t(look * 37), uint8_t(look * 91),
                                               uint8_t(look * 53)};
        const std::vector<Face> before = faces_of(m);
        const FixNormalsResult r = fix(m, fx, angles);
        ASSERT_TRUE(r.ok);
        total += r.flipped;
        for (uint32_t j = 0; j < 12; ++j) {
            // An unchanged face may still be inverted, as this look need not have seen it.
            if (m.faces[j] == before[j]) continue;
            EXPECT_EQ(m.faces[j], good[j]) << "face " << j << " flipped the wrong way";
        }
    }
    // Five flips for five inverted faces means none was turned wrongly and then back, which would
    // count extra.
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(faces_of(m), good);
}

TEST(FixNormals, EmptyMeshesAndFacesOutsideTheVerticesAreLeftAlone) {
    const Fixture fx;
    Mesh empty;
    RecordingReport report;
    const Mat3 rotation = build_rotation_matrix(fx.sine, 1, 2, 3);
    EXPECT_TRUE(fix_normals_by_visibility(empty, rotation.m, report).ok);

    Mesh m = make_cube();
    m.faces[4] = {0, 1, 9};  // names a vertex beyond the count
    ASSERT_TRUE(compute_face_normals(m));
    const FixNormalsResult r = fix_normals_by_visibility(m, rotation.m, report);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(m.faces[4], (Face{0, 1, 9}));
}

TEST(FixNormals, TheOrientationComesFromThreeBytesOfTheCounter) {
    uint8_t angles[3];
    // Every byte of the counter differs, so the results show which are taken: bits 0-7, 8-15 and
    // 24-31, with 0x66 skipped.
    fix_normals_angles(0x1122334455667788ull, angles);
    EXPECT_EQ(angles[0], 0x88);
    EXPECT_EQ(angles[1], 0x77);
    EXPECT_EQ(angles[2], 0x55);
}

}  // namespace
}  // namespace quelmar
