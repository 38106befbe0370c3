/*
 * Splits a workbench into the two halves of a frame: a request, with settings copied and large
 * data pointed to, and the outputs the frame writes. The `render_frame` overloads fill in the
 * drawing mode and the report, then hand both halves to the renderer, while `transform_frame` runs
 * just the view steps on the same halves. The request borrows the mesh, textures, lights and fur
 * layers, so it must not outlive the workbench or a reallocation of those arrays. The outputs
 * point at the same frame state the request is filled from.
 */
#include "app/frame_request.h"

#include <algorithm>
#include <optional>

#include "app/workbench.h"

namespace quelmar {

// A `render_workers` of 0 means no number was given, so the processor count is used. The clamp
// comes last and covers both sources: if both are 0, the result is still 1.
uint32_t render_worker_count(const Machine& machine) {
    const uint32_t n = machine.render_workers ? machine.render_workers : machine.processor_count;
    return std::clamp<uint32_t>(n, 1, MAX_RENDER_WORKERS);
}

namespace {

// The overlays the controls ask for.
OverlayRequest overlay_request(const Workbench& wb) {
    const Controls& c = wb.controls;
    OverlayRequest r;
    r.face_normals = c.is(CTL_DRAW_NORMALS, "tri.");
    r.vertex_normals = c.is(CTL_DRAW_NORMALS, "vert");
    // The current tea-set piece's net, while "bezier ed." is on.
    const std::optional<TeaSetPiece> piece = selected_tea_set_piece(wb);
    // The net needs a surface that is not off, editing on, a selected piece and control points in
    // the frame. Otherwise `r.net` keeps its defaults and `control_net` is not set here.
    if (!c.is(CTL_BEZIER_SURFACE, "off ") && c.is(CTL_BEZIER_EDIT, "on  ") && piece &&
        wb.frame.bezier_control_points) {
        const BezierModel& model = wb.models.tea_set[*piece];
        const BezierDrag& drag = wb.models.drag;
        r.control_net = true;
        r.net.patch_indices = model.patch_indices.data();
        r.net.patch_count = model.patch_count;
        r.net.point_count = model.point_count;
        // The drag counts only for the piece now selected; without this test a point index grabbed
        // in one piece would be applied to another.
        if (drag.grabbed && drag.piece == *piece) {
            r.net.grabbed_point = drag.point;
            // The travel is measured from the press, not from the last move: a press at 100 with
            // the pointer now at 112 gives 12.
            r.net.drag[0] = float(drag.current[0] - drag.press[0]);
            r.net.drag[1] = float(drag.current[1] - drag.press[1]);
        }
    }
    r.collided_edges = c.is(CTL_COLLIDED_EDGES, "on  ");
    r.chunk_colours = c.is(CTL_SHOW_CHUNK, "on  ");
    r.inside_vertex_marks = c.is(CTL_MARK_INSIDE, "on  ");
    r.target_area = c.is(CTL_SET_TARGET_AREA, "on  ");
    // The corners are copied whether or not the target area is on; `r.target_area` carries the
    // switch.
    std::copy_n(wb.interaction.target_area, 4, r.target_area_corners);
    return r;
}

}  // namespace

FrameRequest frame_request(const Workbench& wb, uint32_t mode) {
    const FrameState& f = wb.frame;
    FrameRequest r;
    r.mode = mode;
    r.width = wb.layout.viewport_width;
    r.height = wb.layout.viewport_height;
    r.centre_x = wb.layout.viewport_centre[0];
    r.centre_y = wb.layout.viewport_centre[1];
    r.culling = wb.controls.is(CTL_CULLING, "on  ");
    // Tested as "not off", so whichever other option is chosen turns the net on.
    r.bezier_net = !wb.controls.is(CTL_BEZIER_SURFACE, "off ");
    r.motion_blur = wb.controls.is(CTL_MOTION_BLUR, "on  ");
    r.render_workers = render_worker_count(wb.machine);
    std::copy_n(f.rotation_angles, 3, r.rotation_angles);
    r.projection_scale = f.projection_scale;
    r.sine_table = f.sine_table;
    r.pose = wb.interaction.pose;
    r.edit = f.edit;
    r.bezier_control_points = f.bezier_control_points;
    r.bezier_control_point_count = f.bezier_control_point_count;
    r.mesh = &wb.mesh;
    r.texture_image = wb.textures.texture_image.data();
    r.light_map = wb.textures.light_map.data();
    r.environment_map = wb.textures.environment_map.data();
    r.bump_map = wb.textures.bump_map.data();
    r.fur_layers = wb.buffers.fur_layers.data();
    r.lights = &wb.lights;
    r.overlays = overlay_request(wb);
    return r;
}

FrameRequest frame_request(const Workbench& wb) {
    return frame_request(wb, wb.controls.option(CTL_DRAWING_MODE));
}

FrameOutputs frame_outputs(Workbench& wb) {
    Buffers& b = wb.buffers;
    Mesh& m = wb.mesh;
    return {
        .colour = writable(b.colour_buffer),
        .depth = writable(b.z_buffer),
        .fragment_offsets = writable(b.fragment_offset_buffer),
        .fragment_counts = writable(b.fragment_count_buffer),
        .shadow = writable(b.shadow_buffer),
        .ids = writable(b.id_buffer),
        .handle_mask = writable(b.handle_mask),
        .view_vertices = writable(m.view_vertices),
        .view_vertex_normals = writable(m.view_vertex_normals),
        .view_face_normals = writable(m.view_face_normals),
        .state = &wb.frame,
        .overlay_ids = &wb.overlay_ids,
    };
}

OverlayTarget overlay_target(Workbench& wb) {
    return {writable(wb.buffers.colour_buffer), writable(wb.buffers.id_buffer),
            writable(wb.buffers.handle_mask), wb.layout.viewport_width,
            wb.layout.viewport_height};
}

void render_frame(Workbench& wb) {
    render_frame(wb, wb.controls.option(CTL_DRAWING_MODE));
}

void render_frame(Workbench& wb, uint32_t mode) {
    render_frame(wb, mode, wb.report);
}

void render_frame(Workbench& wb, uint32_t mode, Report& report) {
    render_frame(frame_request(wb, mode), frame_outputs(wb), report);
}

// The request is taken before the matrix is built, so its angles are copies from before this call
// writes to `wb.frame`. `out.state` points at that same `wb.frame`, which is how the later steps
// share the state the matrix was built in.
void transform_frame(Workbench& wb) {
    const FrameRequest request = frame_request(wb);
    const FrameOutputs out = frame_outputs(wb);
    build_frame_rotation_matrix(request, wb.frame);
    run_transform_phase(request, out);
    finish_frame_transform(request, out);
}

FrameInputs frame_inputs(Workbench& wb, const DrawingMode& mode) {
    return frame_inputs(frame_request(wb, mode.number()), frame_outputs(wb), mode);
}

}  // namespace quelmar
