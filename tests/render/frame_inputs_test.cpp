// The frame's read-only record: a worker that tries to write what its phase
// reads does not compile, and one record built from the workbench carries the
// transform phase to the same view arrays as the workbench's own phase.
#include "render/frame_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "app/frame_request.h"
#include "app/layout.h"
#include "app/workbench.h"
#include "platform/headless.h"
#include "render/lights.h"

namespace quelmar {
namespace {

// True when an element can be stored through a member of type P (a pointer
// or a span).
template <typename P>
concept StoresThrough = requires(P p) {
    p[0] = std::remove_cvref_t<decltype(p[0])>{};
};

// The check itself must see a mutable array where there is one.
static_assert(StoresThrough<Vec3*> && StoresThrough<std::span<Vec3>> && StoresThrough<uint8_t*>);
static_assert(StoresThrough<decltype(VertexTransformOutputs::view_vertices)>);
static_assert(StoresThrough<decltype(NormalTransformOutputs::view_face_normals)>);

#define QUELMAR_READ_ONLY(member) \
    static_assert(!StoresThrough<decltype(FrameInputs::member)>, #member " is writable")
QUELMAR_READ_ONLY(sine_table);
QUELMAR_READ_ONLY(vertices);
QUELMAR_READ_ONLY(vertex_normals);
QUELMAR_READ_ONLY(face_normals);
QUELMAR_READ_ONLY(faces);
QUELMAR_READ_ONLY(edges);
QUELMAR_READ_ONLY(tex_coords);
QUELMAR_READ_ONLY(bezier_control_points);
QUELMAR_READ_ONLY(view_vertices);
QUELMAR_READ_ONLY(view_vertex_normals);
QUELMAR_READ_ONLY(view_face_normals);
QUELMAR_READ_ONLY(texture_image);
QUELMAR_READ_ONLY(light_map);
QUELMAR_READ_ONLY(environment_map);
QUELMAR_READ_ONLY(bump_map);
QUELMAR_READ_ONLY(nearest_depth);
QUELMAR_READ_ONLY(lights);
QUELMAR_READ_ONLY(mode);
#undef QUELMAR_READ_ONLY

// The values in the record are fixed for the frame too.
template <typename In>
concept ChangesItsValues = requires(In& in) {
    in.rotation_matrix = Mat3{};
    in.projection_scale = 1.0f;
    in.pose.turn[0] = 0;
    in.face_count = 0;
};
static_assert(!ChangesItsValues<const FrameInputs>);
static_assert(ChangesItsValues<FrameInputs>);

class FrameInputsTest : public testing::Test {
protected:
    void SetUp() override {
        wb_.layout = layout_for_screen(640, 480);
        build_sine_table(wb_.frame.sine_table);
        wb_.frame.projection_scale = 100.0f;
        wb_.frame.rotation_angles[0] = 17, wb_.frame.rotation_angles[1] = 90,
        wb_.frame.rotation_angles[2] = 201;
        Mesh& m = wb_.mesh;
        for (Buffer<Vec3>* b : {&m.vertices, &m.vertex_normals, &m.view_vertices,
                                &m.view_vertex_normals, &m.face_normals, &m.view_face_normals})
            ASSERT_TRUE(b->allocate_count(6));
        ASSERT_TRUE(m.faces.allocate_count(2));
        const Vec3 p[6] = {{0.1f, 0.2f, 0.3f},  {-0.4f, 0.5f, 0.1f}, {0.3f, -0.2f, 0.7f},
                           {0.9f, 0.1f, -0.3f}, {0.0f, 0.0f, 0.5f},  {-0.2f, -0.6f, 0.2f}};
        for (uint32_t i = 0; i < 6; ++i) {
            m.vertices[i] = p[i];
            m.vertex_normals[i] = {p[i].y, p[i].z, p[i].x};
        }
        m.faces[0] = {0, 1, 2};
        m.faces[1] = {3, 4, 5};
        m.face_normals[0] = {0.0f, 0.6f, 0.8f};
        m.face_normals[1] = {0.8f, 0.0f, -0.6f};
        m.vertex_count = 6, m.face_count = 2;
        m.tail_vertex_count = 3, m.tail_face_count = 1;  // a second object with its own pose
        wb_.interaction.pose.turn[0] = 150, wb_.interaction.pose.turn[1] = 40;
        wb_.interaction.pose.scale = 260;
        build_frame_rotation_matrix(frame_request(wb_), wb_.frame);
    }

    std::vector<Vec3> copy(const Buffer<Vec3>& b, uint32_t n) {
        return std::vector<Vec3>(b.data(), b.data() + n);
    }

    HeadlessPlatform platform_{640, 480};
    Workbench wb_{platform_};
};

bool same(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
}

// Each worker alone, on its own thread's share, writes exactly what the two
// together write: nothing one of them needs comes from the other.
TEST_F(FrameInputsTest, EachTransformWorkerNeedsOnlyTheRecordAndItsOutputs) {
    run_transform_phase(frame_request(wb_), frame_outputs(wb_));
    const auto together_v = copy(wb_.mesh.view_vertices, 6);
    const auto together_vn = copy(wb_.mesh.view_vertex_normals, 6);
    const auto together_fn = copy(wb_.mesh.view_face_normals, 2);

    Mesh& m = wb_.mesh;
    for (Buffer<Vec3>* b : {&m.view_vertices, &m.view_vertex_normals, &m.view_face_normals})
        std::memset(b->data(), 0, b->bytes());
    const FrameInputs in = frame_inputs(wb_, drawing_mode(2u));
    normal_transform_worker(in, normal_transform_outputs(frame_outputs(wb_)));
    EXPECT_TRUE(same(copy(m.view_vertex_normals, 6), together_vn));
    EXPECT_TRUE(same(copy(m.view_face_normals, 2), together_fn));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.view_vertices[i].x, 0.0f) << i;

    vertex_transform_worker(in, vertex_transform_outputs(frame_outputs(wb_)));
    EXPECT_TRUE(same(copy(m.view_vertices, 6), together_v));
}

// Arrays shorter than their counts are refused by the worker that would read
// them: nothing is written past an output's block.
TEST_F(FrameInputsTest, ShortArraysAreNotTransformed) {
    FrameInputs in = frame_inputs(wb_, drawing_mode(2u));
    in.vertices = in.vertices.first(5);
    in.face_normals = {};
    std::vector<Vec3> view(6, Vec3{7.0f, 7.0f, 7.0f}), normals(6), faces(2, Vec3{7.0f, 7.0f, 7.0f});
    Mat3 view_matrix{};
    Vec3 bezier[BEZIER_SCREEN_POINT_CAPACITY];
    vertex_transform_worker(in, {&view_matrix, view, bezier});
    normal_transform_worker(in, {normals, faces});
    for (const Vec3& p : view) EXPECT_EQ(p.x, 7.0f);
    for (const Vec3& p : faces) EXPECT_EQ(p.x, 7.0f);
    EXPECT_NE(normals[0].x, 0.0f);  // the vertex normals were there and are turned
}

}  // namespace
}  // namespace quelmar
