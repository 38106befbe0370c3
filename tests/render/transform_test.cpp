/*
 * Checks the frame transform and the colour and depth clears, mostly by exact float or word
 * comparison on tiny hand-made inputs. The fixture sets up a workbench by hand; a test then loads
 * vertices, sets angles, pose or a pick in the workbench, runs the transform and reads the mesh's
 * view arrays. The edit preview test runs the rotation matrix, transform phase and finishing step
 * one by one, in that order, because the last step adds to the positions the phase left. The clear
 * tests fill the buffers with a marker word first, so that both written and untouched words can be
 * told apart.
 */
#include "render/transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/buffers.h"
#include "app/frame_request.h"
#include "app/layout.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// Sends a single point through transform_points, so that expected values are rounded by library
// code and can be compared with EXPECT_EQ.
Vec3 apply(const Mat3& m, const Vec3& p) {
    Vec3 out;
    transform_points(m, &p, &out, 1);
    return out;
}

TEST(FadeTest, AveragesWithTheFadedNeighboursAndClearsTheEdges) {
    const uint32_t w = 8, h = 8;
    std::vector<uint32_t> c(w * h, 0x64646464u);  // every byte 100
    fade_colour_buffer(c.data(), w, h);
    for (uint32_t x = 0; x < w; ++x) {
        EXPECT_EQ(c[x], 0u);                         // row 0
        EXPECT_EQ(c[(h - 3) * w + x], 0u);           // row H - 3
        EXPECT_EQ(c[(h - 2) * w + x], 0x64646464u);  // the two bottom rows stay
        EXPECT_EQ(c[(h - 1) * w + x], 0x64646464u);
    }
    // Row 1, first group: vertical (100 + 0 + 1) / 2 = 50, horizontal from
    // the cleared row above and the unfaded group on the right = 50, then
    // 50 - 1. Second group: horizontal (49 + 100 + 1) / 2 = 75, then
    // (50 + 75 + 1) / 2 - 1 = 62.
    EXPECT_EQ(c[w], 0x31313131u);
    // This word depends on the order within the row: the group on its left has already been faded
    // to 49. With the unfaded 100 there, the result would be (50 + 100 + 1) / 2 - 1 = 74 instead
    // of 62.
    EXPECT_EQ(c[w + 4], 0x3E3E3E3Eu);
}

class FrameTransformTest : public testing::Test {
protected:
    // Does by hand the setup the transform needs, without start_up. A failed allocation is
    // reported with EXPECT_TRUE because the ASSERT macros return from the function, which a
    // constructor does not allow.
    FrameTransformTest() : platform_(500, 200), wb_(platform_) {
        wb_.layout = layout_for_screen(500, 200);  // viewport 68 x 100
        EXPECT_TRUE(
            allocate_buffers(wb_.buffers, wb_.layout.viewport_width, wb_.layout.viewport_height));
        build_sine_table(wb_.frame.sine_table);
        // The height is halved as an integer before the conversion: 100 / 2 gives a zoom of 50.
        wb_.frame.projection_scale = float(wb_.layout.viewport_height / 2);
    }

    // V vertices at the given positions, all with normal (0, 0, -1); one face
    // per three vertices with normal (1, 0, 0).
    void load(const std::vector<Vec3>& p) {
        Mesh& m = wb_.mesh;
        m.vertex_count = uint32_t(p.size());
        // The division drops leftover vertices: four positions give one face, and an empty list
        // gives none. Both counts must be set before the allocation, which gets its sizes from the
        // mesh. The ASSERT below leaves only load(), not the test that called it.
        m.face_count = uint32_t(p.size() / 3);
        ASSERT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, wb_.report));
        for (uint32_t i = 0; i < m.vertex_count; ++i) {
            m.vertices[i] = p[i];
            m.vertex_normals[i] = {0, 0, -1};
        }
        for (uint32_t i = 0; i < m.face_count; ++i) {
            m.faces[i] = {3 * i, 3 * i + 1, 3 * i + 2};
            m.face_normals[i] = {1, 0, 0};
        }
    }

    void transform() {
        transform_frame(wb_);
    }

    // Halves in integers first, which gives (34, 50, 0) for the 68 x 100 viewport. The z of 0
    // reflects that placement moves x and y alone.
    Vec3 centre() const {
        return {float(wb_.layout.viewport_width / 2), float(wb_.layout.viewport_height / 2), 0};
    }

    // Must stay declared before wb_, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    HeadlessPlatform platform_;
    Workbench wb_;
};

// A rotation or zoom keeps the origin at zero whatever the angles, so only the shift to the centre
// remains and the comparison can be exact.
TEST_F(FrameTransformTest, ModelOriginLandsOnTheViewportCentre) {
    load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    wb_.frame.rotation_angles[0] = 17;
    wb_.frame.rotation_angles[1] = 99;
    wb_.frame.rotation_angles[2] = 201;
    transform();
    const Vec3& v = wb_.mesh.view_vertices[0];
    EXPECT_EQ(v.x, centre().x);
    EXPECT_EQ(v.y, centre().y);
    EXPECT_EQ(v.z, 0.0f);
}

TEST_F(FrameTransformTest, AnglesAreTakenAboutYZX) {
    wb_.frame.rotation_angles[0] = 1;  // about y
    wb_.frame.rotation_angles[1] = 2;  // about z
    wb_.frame.rotation_angles[2] = 3;  // about x
    build_frame_rotation_matrix(frame_request(wb_), wb_.frame);
    // The builder takes its angles as x, y, z, while the frame stores them as y, z, x; hence 3, 1,
    // 2 for the stored 1, 2, 3. The memcmp asks for equal bits, so even a zero of the other sign
    // would fail.
    const Mat3 want = build_rotation_matrix(wb_.frame.sine_table, 3, 1, 2);
    EXPECT_EQ(std::memcmp(&wb_.frame.rotation_matrix, &want, sizeof want), 0);
}

TEST_F(FrameTransformTest, PositionsScaleWithTheZoomNormalsDoNot) {
    load({{0.5f, -0.25f, 1}, {1, 0, 0}, {0, 1, 0}});
    transform();
    // With a zoom of 50 and no turn, the first vertex lands at (0.5 * 50 + 34, -0.25 * 50 + 50,
    // 50) = (59, 37.5, 50). The view matrix carries the zoom, but the normals must keep their unit
    // length.
    const float s = wb_.frame.projection_scale;
    EXPECT_EQ(wb_.mesh.view_vertices[0].x, 0.5f * s + centre().x);
    EXPECT_EQ(wb_.mesh.view_vertices[0].y, -0.25f * s + centre().y);
    EXPECT_EQ(wb_.mesh.view_vertices[0].z, s);
    EXPECT_EQ(wb_.mesh.view_vertex_normals[0].z, -1.0f);
    EXPECT_EQ(wb_.mesh.view_face_normals[0].x, 1.0f);
    EXPECT_EQ(wb_.frame.view_matrix.m[1][1], s);
}

TEST_F(FrameTransformTest, SecondObjectHasItsOwnPose) {
    // Three scene vertices, then three of the second object.
    const Vec3 p = {0.5f, 0.25f, -0.75f};
    load({p, p, p, p, p, p});
    Mesh& m = wb_.mesh;
    // The second object is the tail of the arrays: vertices 3 to 5 of six and face 1 of two.
    m.tail_vertex_count = 3;
    m.tail_face_count = 1;
    Interaction& in = wb_.interaction;
    in.pose.turn[0] = 200;
    in.pose.turn[1] = 20;
    in.pose.offset[0] = 210;
    in.pose.offset[1] = 195;
    in.pose.depth_offset = 230;
    in.pose.scale = 100;
    in.pose.axis_scale[0] = 300;
    in.pose.axis_scale[1] = 200;
    transform();

    // Positions: 20 steps about x, 200 about y, scaled by (1.5, 1, 1) times
    // half the zoom, offset by 2 (10, -5, 30) from the centre.
    const Mat3 q = build_rotation_matrix(wb_.frame.sine_table, 20, 200, 0);
    const Vec3 turned = apply(q, p);
    // Pose values are relative to 200: scale 100 means 0.5, and offset 210 means 2 * (210 - 200) =
    // 20 pixels. Here k is 0.5 * 50 = 25, so x is scaled by 37.5 and shifted by 34 + 20 = 54. The
    // products keep this grouping because another one could round differently and break the exact
    // comparison.
    const float r = 1.0f / 200.0f;
    const float k = (100.0f * r) * wb_.frame.projection_scale;
    const Vec3& v = m.view_vertices[4];
    EXPECT_EQ(v.x, turned.x * ((300.0f * r) * k) + (centre().x + 20.0f));
    EXPECT_EQ(v.y, turned.y * ((200.0f * r) * k) + (centre().y - 10.0f));
    EXPECT_EQ(v.z, turned.z * k + 60.0f);

    // Normals: 20 steps about x and none about y.
    const Mat3 qn = build_rotation_matrix(wb_.frame.sine_table, 20, 0, 0);
    const Vec3 vn = apply(qn, {0, 0, -1});
    EXPECT_EQ(m.view_vertex_normals[5].y, vn.y);
    EXPECT_EQ(m.view_vertex_normals[5].z, vn.z);
    // The face normal lies along x, so the turn about x leaves it unchanged.
    EXPECT_EQ(m.view_face_normals[1].x, 1.0f);
    // The scene part keeps the scene's pose.
    EXPECT_EQ(m.view_vertex_normals[0].z, -1.0f);
    EXPECT_EQ(m.view_vertices[0].x, p.x * wb_.frame.projection_scale + centre().x);
}

// The normals' two angles act like one number with the x angle in the high byte and the y angle
// less 200 in the low byte. Here 20 * 256 + 190 - 200 = 5110 = 19 * 256 + 246, which is where the
// 19 and 246 come from.
TEST_F(FrameTransformTest, MarkerBelowNeutralBorrowsFromTheXAngle) {
    load({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    wb_.mesh.tail_vertex_count = 3;
    wb_.interaction.pose.turn[0] = 190;  // about y: -10, i.e. 246
    wb_.interaction.pose.turn[1] = 20;   // about x: 19
    transform();
    const Vec3 want = apply(build_rotation_matrix(wb_.frame.sine_table, 19, 246, 0), {0, 0, -1});
    const Vec3& got = wb_.mesh.view_vertex_normals[1];
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

// Four positions make one face, which stays with the scene, so the tail is vertex 3 alone. Its y
// angle is 264 - 200 = 64 of 256 steps, a quarter turn that takes (0, 0, -1) to (-1, 0, 0); the
// tolerance allows for rounding in the turn.
TEST_F(FrameTransformTest, TailWithoutFacesStillTurnsItsNormals) {
    load({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    wb_.mesh.tail_vertex_count = 1;
    wb_.mesh.tail_face_count = 0;
    wb_.interaction.pose.turn[0] = 264;  // 64 steps about y
    wb_.interaction.pose.turn[1] = 0;
    transform();
    EXPECT_NEAR(wb_.mesh.view_vertex_normals[3].x, -1.0f, 1e-6f);
    EXPECT_EQ(wb_.mesh.view_vertex_normals[2].z, -1.0f);
}

struct PickCase {
    const char* name;
    // Vertex and edge picks count from one, face picks from zero: vertex 4 moves index 3 and edge
    // 2 is edges[1], but face 1 is faces[1]. The indices in moved count from zero.
    uint32_t vertex, face, edge;
    std::vector<uint32_t> moved;
};

// Takes WithParamInterface rather than TestWithParam, since the fixture already derives from
// testing::Test and a second copy of that base would be ambiguous.
class EditPreviewTest : public FrameTransformTest, public testing::WithParamInterface<PickCase> {};

TEST_P(EditPreviewTest, MovesThePickedElementInXAndYOnly) {
    load({{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0.2f, 0.2f, 0.5f}, {0.3f, 0, 0}, {0, 0.3f, 0}});
    Mesh& m = wb_.mesh;
    ASSERT_TRUE(m.edges.allocate_count(2));
    m.edges[0] = {1, 4};
    m.edges[1] = {3, 5};
    m.edge_count = 2;
    const PickCase& c = GetParam();
    wb_.frame.edit.picked_vertex = c.vertex;
    wb_.frame.edit.picked_face = c.face;
    wb_.frame.edit.picked_edge = c.edge;
    wb_.frame.edit.drag_start[0] = 30;
    wb_.frame.edit.drag_start[1] = 40;
    wb_.frame.edit.drag_current[0] = 37;
    wb_.frame.edit.drag_current[1] = 35;
    build_frame_rotation_matrix(frame_request(wb_), wb_.frame);
    run_transform_phase(frame_request(wb_), frame_outputs(wb_));
    // The copy has to be taken between the two stages: at this point the positions are turned and
    // scaled but neither centred nor dragged. The finishing step then adds the centre to each
    // vertex and the drag, (37 - 30, 35 - 40) = (7, -5), to the picked ones.
    const std::vector<Vec3> before(m.view_vertices.data(), m.view_vertices.data() + 6);
    finish_frame_transform(frame_request(wb_), frame_outputs(wb_));
    for (uint32_t i = 0; i < 6; ++i) {
        const bool moved = std::find(c.moved.begin(), c.moved.end(), i) != c.moved.end();
        EXPECT_EQ(m.view_vertices[i].x, before[i].x + centre().x + (moved ? 7.0f : 0.0f)) << i;
        EXPECT_EQ(m.view_vertices[i].y, before[i].y + centre().y + (moved ? -5.0f : 0.0f)) << i;
        EXPECT_EQ(m.view_vertices[i].z, before[i].z) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Picks, EditPreviewTest,
                         testing::Values(PickCase{"None", NO_PICK, NO_PICK, NO_PICK, {}},
                                         PickCase{"Vertex", 4, NO_PICK, NO_PICK, {3}},
                                         PickCase{"Face", NO_PICK, 1, NO_PICK, {3, 4, 5}},
                                         PickCase{"Edge", NO_PICK, NO_PICK, 2, {3, 5}},
                                         PickCase{"VertexOutOfRange", 99, NO_PICK, NO_PICK, {}},
                                         PickCase{"FaceOutOfRange", NO_PICK, 2, NO_PICK, {}},
                                         PickCase{"EdgeOutOfRange", NO_PICK, NO_PICK, 3, {}}),
                         [](const testing::TestParamInfo<PickCase>& c) { return c.param.name; });

struct DepthCase {
    uint32_t mode;
    uint32_t value;
    size_t cells_per_pixel;
};

class DepthClearTest : public FrameTransformTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(DepthClearTest, ClearsTheModesCellsWithItsFarValue) {
    const DepthCase& c = GetParam();
    const size_t pixels = size_t(wb_.layout.viewport_width) * wb_.layout.viewport_height;
    // Five words per pixel leave marked words even after the four cells per pixel of mode 19, so
    // the first word past the cleared range can be checked in every case.
    std::fill_n(wb_.buffers.z_buffer.data(), 5 * pixels, 7u);
    std::fill_n(wb_.buffers.fragment_offset_buffer.data(), pixels, 7u);
    clear_depth_buffer(frame_request(wb_), frame_outputs(wb_), drawing_mode(c.mode));
    const uint32_t* z = wb_.buffers.z_buffer.data();
    EXPECT_EQ(z[0], c.value);
    EXPECT_EQ(z[c.cells_per_pixel * pixels - 1], c.value);
    EXPECT_EQ(z[c.cells_per_pixel * pixels], 7u);
    // Of the modes listed, 15 alone also clears the fragment offsets, with the same far word as
    // its depth; the others must leave the marker.
    EXPECT_EQ(wb_.buffers.fragment_offset_buffer[pixels - 1], c.mode == 15 ? c.value : 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DepthClearTest,
    testing::Values(DepthCase{0, 0x13880000u, 1}, DepthCase{8, 0x13880000u, 1},
                    DepthCase{9, 0x476A601Au, 1}, DepthCase{11, 0x13880000u, 1},
                    DepthCase{12, 0x13880000u, 1}, DepthCase{13, 0x476A601Au, 1},
                    DepthCase{15, 0x476A601Au, 1}, DepthCase{19, 0x476A601Au, 4},
                    DepthCase{21, 0x476A601Au, 1}, DepthCase{100, 0x476A601Au, 1}),
    [](const testing::TestParamInfo<DepthCase>& c) {
        return "Mode" + std::to_string(c.param.mode);
    });

TEST_F(FrameTransformTest, BackgroundIsWhiteOnlyForFur) {
    const size_t pixels = size_t(wb_.layout.viewport_width) * wb_.layout.viewport_height;
    for (uint32_t mode : {0u, 20u, 21u, 100u}) {
        std::fill_n(wb_.buffers.colour_buffer.data(), pixels, 0x12345678u);
        clear_frame_background(frame_request(wb_), frame_outputs(wb_), drawing_mode(mode));
        EXPECT_EQ(wb_.buffers.colour_buffer[pixels - 1], mode == 21 ? 0xFFFFFFFFu : 0u) << mode;
        // The first word past the viewport must stay 0. Mode 21 is the case that would show an
        // overrun, because the other modes write 0 themselves.
        EXPECT_EQ(wb_.buffers.colour_buffer[pixels], 0u);
    }
}

// Mode 21 would otherwise clear to white, so the faded words show that motion blur takes
// precedence over the mode's background. The first group of row 1 comes to 49 by the same sums as
// in FadeTest, and the bottom row stays as it was.
TEST_F(FrameTransformTest, MotionBlurFadesInsteadOfClearing) {
    const size_t w = wb_.layout.viewport_width, h = wb_.layout.viewport_height;
    std::fill_n(wb_.buffers.colour_buffer.data(), w * h, 0x64646464u);
    wb_.controls.set_option(CTL_MOTION_BLUR, 0);  // "on  "
    clear_frame_background(frame_request(wb_), frame_outputs(wb_), drawing_mode(21));
    EXPECT_EQ(wb_.buffers.colour_buffer[w], 0x31313131u);
    EXPECT_EQ(wb_.buffers.colour_buffer[(h - 1) * w], 0x64646464u);
}

TEST_F(FrameTransformTest, BezierControlPointsGoToTheScreen) {
    const Vec3 points[2] = {{0, 0, 0}, {0.5f, 0, 0}};
    wb_.frame.bezier_control_points = points;
    wb_.frame.bezier_control_point_count = 2;
    wb_.controls.set_option(CTL_BEZIER_SURFACE, 1);  // "pot "
    // An empty mesh shows that the control points are transformed without any vertices: the second
    // one lands at 0.5 * 50 + 34 = 59.
    load({});
    transform();
    EXPECT_EQ(wb_.frame.bezier_screen_points[0].x, centre().x);
    EXPECT_EQ(wb_.frame.bezier_screen_points[1].x, 0.5f * wb_.frame.projection_scale + centre().x);
    // The frame points into this test's local array, and the workbench outlives the test body, so
    // the pointer is dropped before the array goes.
    wb_.frame.bezier_control_points = nullptr;
}

}  // namespace
}  // namespace quelmar
