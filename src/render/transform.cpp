/*
 * Clears the frame's colour and depth buffers and carries the mesh from model space to screen
 * pixels. plan_transform works out the matrices, the split between the first object (the head) and
 * the second (the tail), and which arrays are long enough; the range functions read that plan
 * without changing it, so separate ranges can run on different threads. The rotation matrix must
 * be in the frame state before the transform phase. That phase leaves vertices relative to the
 * viewport centre, and the edit preview and placement then add to them in place, so these run once
 * after it.
 */
#include "render/transform.h"

#include <algorithm>

#include "mesh/mesh.h"
#include "mesh/vecmath.h"
#include "platform/workers.h"
#include "raster/depth.h"
#include "render/frame.h"
#include "render/frame_inputs.h"
#include "render/frame_request.h"
#include "render/frame_state.h"

namespace quelmar {

namespace {

// Multiplies each of the n points component-wise by f.
void scale_points(Vec3* p, uint32_t n, __m128 f) {
    for (uint32_t i = 0; i < n; ++i) store_vec3(&p[i], _mm_mul_ps(load_vec3(&p[i]), f));
}

void offset_points(Vec3* p, uint32_t n, __m128 d) {
    for (uint32_t i = 0; i < n; ++i) store_vec3(&p[i], _mm_add_ps(load_vec3(&p[i]), d));
}

}  // namespace

// The clamp matters to screen_placement, which subtracts this from vertex_count: a larger tail
// count would wrap the unsigned head to a huge number.
uint32_t tail_vertices(const Mesh& m) {
    return std::min(m.tail_vertex_count, m.vertex_count);
}
// Tail faces only exist together with tail vertices.
uint32_t tail_faces(const Mesh& m) {
    return tail_vertices(m) == 0 ? 0 : std::min(m.tail_face_count, m.face_count);
}

// Treats the buffer as one run of 16-byte groups. Rows start at row * groups, which agrees with
// the pixel rows when width is a multiple of 4. Unaligned access is used because a uint32_t
// pointer promises no 16-byte alignment.
void fade_colour_buffer(uint32_t* colour, uint32_t width, uint32_t height) {
    const size_t groups = width / 4;  // four-pixel groups per row
    if (groups == 0 || height == 0) return;
    __m128i* g = reinterpret_cast<__m128i*>(colour);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    auto clear_row = [&](size_t row) {
        for (size_t x = 0; x < groups; ++x) _mm_storeu_si128(&g[row * groups + x], zero);
    };
    // Row 0 goes first because row 1 reads it as the row above, and its last group as the left
    // neighbour of row 1's first group.
    clear_row(0);
    // The unsigned height - 3 below would wrap for fewer than three rows.
    if (height < 3) return;
    // The rows above and the group to the left are already faded, so the
    // trail smears downwards and to the right. The neighbour on the right of
    // the last group of a row is the first group of the next row.
    for (size_t row = 1; row + 4 <= height; ++row) {
        for (size_t x = 0; x < groups; ++x) {
            const size_t k = row * groups + x;
            const __m128i vertical =
                _mm_avg_epu8(_mm_loadu_si128(&g[k + groups]), _mm_loadu_si128(&g[k - groups]));
            const __m128i horizontal =
                _mm_avg_epu8(_mm_loadu_si128(&g[k - 1]), _mm_loadu_si128(&g[k + 1]));
            // _mm_avg_epu8 rounds up, so averaging alone would let faint trails linger: 1 and 0
            // average to 1. The subtraction makes them die out, and its saturation keeps 0 from
            // wrapping to 255. With 10 above and 0 on the other sides the averages are 5, then 3,
            // and 2 is stored.
            _mm_storeu_si128(&g[k], _mm_subs_epu8(_mm_avg_epu8(vertical, horizontal), one));
        }
    }
    // Cleared after the loop, because row height - 4 reads this row's old pixels as the row below.
    // The last two rows are left untouched.
    clear_row(height - 3);
}

void clear_frame_background(const FrameRequest& rq, const FrameOutputs& out,
                            const DrawingMode& mode) {
    const uint32_t w = uint32_t(rq.width);
    const uint32_t h = uint32_t(rq.height);
    const size_t pixels = size_t(w) * h;
    const std::span<uint32_t> colour = out.colour;
    if (!holds(colour, pixels)) return;
    if (rq.motion_blur) {
        fade_colour_buffer(colour.data(), w, h);
    } else {
        std::fill_n(colour.data(), pixels, mode.background);
    }
}

uint32_t far_depth_word(const DrawingMode& mode) {
    return mode.depth == DepthFormat::Float ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
}

void clear_depth_buffer(const FrameRequest& rq, const FrameOutputs& out,
                        const DrawingMode& mode) {
    const size_t pixels = size_t(rq.width) * size_t(rq.height);
    const uint32_t value = far_depth_word(mode);
    const size_t cells = mode.depth_cells * pixels;
    const std::span<uint32_t> z = out.depth;
    if (holds(z, cells)) std::fill_n(z.data(), cells, value);
    const std::span<uint32_t> nearest = out.fragment_offsets;
    if (mode.pre_pass == PrePass::NearestDepthForPhong && holds(nearest, pixels))
        std::fill_n(nearest.data(), pixels, value);
}

void build_frame_rotation_matrix(const FrameRequest& rq, FrameState& state) {
    // rotation_angles: about y, about z, about x.
    state.rotation_matrix = build_rotation_matrix(rq.sine_table, rq.rotation_angles[2],
                                                  rq.rotation_angles[0], rq.rotation_angles[1]);
}

namespace {

__m128 viewport_centre(const FrameInputs& in) {
    return _mm_setr_ps(float(in.centre_x), float(in.centre_y), 0.0f, 0.0f);
}

}  // namespace

// The tail counts must not exceed the vertex and face counts, as the head sizes are unsigned
// differences. Each worker passes an empty struct for the outputs it doesn't write, so the flags
// for those arrays are not set on a mesh that has vertices and faces.
TransformPlan plan_transform(const FrameInputs& in, const VertexTransformOutputs& vertex_out,
                             const NormalTransformOutputs& normal_out) {
    TransformPlan p;
    p.view_matrix = in.rotation_matrix;
    scale_matrix(p.view_matrix, in.projection_scale);
    const uint32_t v = in.vertex_count, f = in.face_count;
    p.vertex_count = v;
    p.face_count = f;
    p.head_vertices = v - in.tail_vertex_count;
    p.head_faces = f - in.tail_face_count;
    p.vertices_ok = in.vertices.size() >= v && vertex_out.view_vertices.size() >= v;
    p.vertex_normals_ok =
        in.vertex_normals.size() >= v && normal_out.view_vertex_normals.size() >= v;
    p.face_normals_ok = in.face_normals.size() >= f && normal_out.view_face_normals.size() >= f;
    if (in.tail_vertex_count == 0) return p;

    // The second object: its own turn, unscaled, then its own scales.
    const SecondObjectPose& pose = in.pose;
    // The casts keep the low 16 bits, so a turn of -1 goes in as 65535. turn[1] is the angle about
    // x, turn[0] the one about y.
    p.tail_turn = build_rotation_matrix(in.sine_table, uint32_t(uint16_t(pose.turn[1])),
                                        uint32_t(uint16_t(pose.turn[0])), 0);
    // A stored 200 means a factor of 1. With scale 100, axis_scale[0] 300 and a projection scale
    // of 2, k is 0.5 * 2 = 1 and the x factor is 1.5; z takes k alone.
    const float r = 1.0f / 200.0f;
    const float k = (float(pose.scale) * r) * in.projection_scale;
    p.tail_scale[0] = (float(pose.axis_scale[0]) * r) * k;
    p.tail_scale[1] = (float(pose.axis_scale[1]) * r) * k;
    p.tail_scale[2] = k;
    // Its normals turn by the halves of (turn y + 65536 * turn x) - 200:
    // about y the low half, about x the high half.
    const uint32_t packed =
        uint32_t(int32_t(pose.turn[0])) + (uint32_t(int32_t(pose.turn[1])) << 16) - 200u;
    // The subtraction runs across both halves, so a low half under 200 borrows from the high one:
    // turns of 50 about y and 3 about x pack to 196608 + 50 - 200 = 196458, which splits into
    // 65386 and 2.
    p.tail_normal_turn = build_rotation_matrix(in.sine_table, packed >> 16, packed & 0xFFFFu, 0);
    return p;
}

void transform_bezier_points(const FrameInputs& in, const TransformPlan& p, Vec3* out) {
    if (!in.bezier_net || !in.bezier_control_points) return;
    const uint32_t n = std::min(in.bezier_control_point_count, BEZIER_SCREEN_POINT_CAPACITY);
    transform_points(p.view_matrix, in.bezier_control_points, out, n);
    // Placed here because place_range later moves the view vertices, not these points.
    offset_points(out, n, viewport_centre(in));
}

namespace {

// Calls fn(begin, end, tail) for the parts of [begin, end) before and after
// `head`.
template <typename Fn>
void split_at_head(uint32_t begin, uint32_t end, uint32_t head, Fn fn) {
    // Empty parts are skipped, so fn always gets b < e. With head 6, the range 0 to 10 becomes (0,
    // 6, false) and (6, 10, true), while 7 to 10 gives the tail call alone.
    if (begin < std::min(end, head)) fn(begin, std::min(end, head), false);
    if (std::max(begin, head) < end) fn(std::max(begin, head), end, true);
}

}  // namespace

// view is the start of the whole view array, not of the range. end must not pass the plan's
// vertex_count: vertices_ok vouches for that many entries and nothing here clamps it.
void transform_vertex_range(const FrameInputs& in, const TransformPlan& p, Vec3* view,
                            uint32_t begin, uint32_t end) {
    if (!p.vertices_ok) return;
    const Vec3* src = in.vertices.data();
    split_at_head(begin, end, p.head_vertices, [&](uint32_t b, uint32_t e, bool tail) {
        if (!tail) {
            transform_points(p.view_matrix, src + b, view + b, e - b);
            return;
        }
        // The tail does not follow the frame's rotation. Scaling after the turn stretches it along
        // the view's axes, not the object's own.
        transform_points(p.tail_turn, src + b, view + b, e - b);
        scale_points(view + b, e - b,
                     _mm_setr_ps(p.tail_scale[0], p.tail_scale[1], p.tail_scale[2], 0.0f));
    });
}

namespace {

// Normals begin .. end - 1 of src turned into view: by the frame's rotation
// below `head`, by the second object's normal turn from there on.
void turn_normals(const FrameInputs& in, const TransformPlan& p, const Vec3* src, Vec3* view,
                  uint32_t head, uint32_t begin, uint32_t end) {
    split_at_head(begin, end, head, [&](uint32_t b, uint32_t e, bool tail) {
        // Neither matrix carries the projection scale or the tail's scales, so normals keep their
        // length whatever the zoom.
        transform_points(tail ? p.tail_normal_turn : in.rotation_matrix, src + b, view + b, e - b);
    });
}

}  // namespace

void transform_vertex_normal_range(const FrameInputs& in, const TransformPlan& p, Vec3* view,
                                   uint32_t begin, uint32_t end) {
    if (p.vertex_normals_ok)
        turn_normals(in, p, in.vertex_normals.data(), view, p.head_vertices, begin, end);
}

void transform_face_normal_range(const FrameInputs& in, const TransformPlan& p, Vec3* view,
                                 uint32_t begin, uint32_t end) {
    if (p.face_normals_ok)
        turn_normals(in, p, in.face_normals.data(), view, p.head_faces, begin, end);
}

void vertex_transform_worker(const FrameInputs& in, const VertexTransformOutputs& out) {
    const TransformPlan p = plan_transform(in, out, {});
    *out.view_matrix = p.view_matrix;
    transform_bezier_points(in, p, out.bezier_screen_points);
    transform_vertex_range(in, p, out.view_vertices.data(), 0, p.vertex_count);
}

void normal_transform_worker(const FrameInputs& in, const NormalTransformOutputs& out) {
    const TransformPlan p = plan_transform(in, {}, out);
    transform_vertex_normal_range(in, p, out.view_vertex_normals.data(), 0, p.vertex_count);
    transform_face_normal_range(in, p, out.view_face_normals.data(), 0, p.face_count);
}

void run_transform_phase(const FrameInputs& in, const VertexTransformOutputs& vertex_out,
                         const NormalTransformOutputs& normal_out) {
    static constexpr uint64_t PROCESSOR_MASKS[2] = {1u, 2u};
    // One mask per thread, indexed like k. The lambda can hold references to the arguments because
    // run_threads returns after both workers have ended.
    run_threads(
        2,
        [&in, &vertex_out, &normal_out](uint32_t k) {
            if (k == 0)
                vertex_transform_worker(in, vertex_out);
            else
                normal_transform_worker(in, normal_out);
        },
        PROCESSOR_MASKS, true);
}

VertexTransformOutputs vertex_transform_outputs(const FrameOutputs& out) {
    return {&out.state->view_matrix, out.view_vertices, out.state->bezier_screen_points};
}

NormalTransformOutputs normal_transform_outputs(const FrameOutputs& out) {
    return {out.view_vertex_normals, out.view_face_normals};
}

void run_transform_phase(const FrameRequest& rq, const FrameOutputs& out) {
    // The inputs take the rotation from out.state, so build_frame_rotation_matrix has to run
    // before this.
    const FrameInputs in = frame_inputs(rq, out, drawing_mode(rq.mode));
    run_transform_phase(in, vertex_transform_outputs(out), normal_transform_outputs(out));
}

void apply_edit_preview(const FrameRequest& rq, const FrameOutputs& out) {
    const Mesh& mesh = *rq.mesh;
    const EditGrab& e = rq.edit;
    const uint32_t v = mesh.vertex_count;
    if (!holds(out.view_vertices, v)) return;
    Vec3* view = out.view_vertices.data();
    const float dx = float(int(e.drag_current[0]) - int(e.drag_start[0]));
    const float dy = float(int(e.drag_current[1]) - int(e.drag_start[1]));
    auto move = [&](uint32_t i) {
        if (i >= v) return;
        view[i].x += dx;
        view[i].y += dy;
    };
    // Vertex and edge picks are stored plus one, so 0 names nothing and falls through to the next
    // kind, while face 0 is a real pick. The first kind that applies wins, even if its number is
    // then out of range and nothing moves.
    if (e.picked_vertex != NO_PICK && e.picked_vertex != 0) {
        move(e.picked_vertex - 1);
    } else if (e.picked_face != NO_PICK) {
        if (e.picked_face < mesh.face_count && mesh.faces.holds(mesh.face_count)) {
            const Face& face = mesh.faces[e.picked_face];
            move(face.a);
            move(face.b);
            move(face.c);
        }
    } else if (e.picked_edge != NO_PICK && e.picked_edge != 0) {
        const uint32_t i = e.picked_edge - 1;
        if (i < mesh.edge_count && mesh.edges.holds(mesh.edge_count)) {
            move(mesh.edges[i].lo);
            move(mesh.edges[i].hi);
        }
    }
}

ScreenPlacement screen_placement(const FrameRequest& rq, const FrameOutputs& out) {
    const SecondObjectPose& pose = rq.pose;
    const Mesh& mesh = *rq.mesh;
    const int32_t cx = rq.centre_x;
    const int32_t cy = rq.centre_y;
    ScreenPlacement p;
    p.head = mesh.vertex_count - tail_vertices(mesh);
    p.vertex_count = holds(out.view_vertices, mesh.vertex_count) ? mesh.vertex_count : 0;
    p.centre[0] = float(cx);
    p.centre[1] = float(cy);
    // 200 is the neutral setting and one unit is two pixels: offset 230 with the centre at 512
    // gives 512 + 60 = 572. Depth has no centre to add.
    p.tail_offset[0] = float(cx + 2 * (pose.offset[0] - 200));
    p.tail_offset[1] = float(cy + 2 * (pose.offset[1] - 200));
    p.tail_offset[2] = float(2 * (pose.depth_offset - 200));
    return p;
}

void place_range(const ScreenPlacement& p, Vec3* view, uint32_t begin, uint32_t end) {
    // A caller may pass an end beyond the array. The offsets are added in place, so ranges must
    // not overlap within a frame, or the shared vertices are shifted twice.
    end = std::min(end, p.vertex_count);
    split_at_head(begin, end, p.head, [&](uint32_t b, uint32_t e, bool tail) {
        const float* d = tail ? p.tail_offset : p.centre;
        offset_points(view + b, e - b, _mm_setr_ps(d[0], d[1], d[2], 0.0f));
    });
}

void place_on_screen(const FrameRequest& rq, const FrameOutputs& out) {
    const ScreenPlacement p = screen_placement(rq, out);
    place_range(p, out.view_vertices.data(), 0, p.vertex_count);
}

void finish_frame_transform(const FrameRequest& rq, const FrameOutputs& out) {
    apply_edit_preview(rq, out);
    place_on_screen(rq, out);
}

}  // namespace quelmar
