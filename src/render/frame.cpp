#include "render/frame.h"

#include "app/workbench.h"
#include "mesh/mesh.h"
#include "platform/workers.h"
#include "render/face_loop.h"
#include "render/lights.h"
#include "render/overlays.h"
#include "render/transform.h"

namespace quelmar {

void render_frame(Workbench& wb) {
    render_frame(wb, wb.controls.option(CTL_DRAWING_MODE));
}

FrameInputs frame_inputs(const Workbench& wb, const DrawingMode& mode) {
    const Mesh& m = wb.mesh;
    const Interaction& ui = wb.interaction;
    return {
        .mode = &mode,
        .width = wb.layout.viewport_width,
        .height = wb.layout.viewport_height,
        .centre_x = wb.layout.viewport_centre[0],
        .centre_y = wb.layout.viewport_centre[1],
        .culling = wb.controls.is(CTL_CULLING, "on  "),
        .bezier_net = !wb.controls.is(CTL_BEZIER_SURFACE, "off "),
        .rotation_matrix = wb.rotation_matrix,
        .projection_scale = wb.projection_scale,
        .sine_table = wb.sine_table,
        .pose = {{ui.m1[0], ui.m1[1]}, ui.m2_y, ui.m3_y, {ui.m4[0], ui.m4[1]}, {ui.m6[0], ui.m6[1]}},
        .vertex_count = m.vertex_count,
        .face_count = m.face_count,
        .edge_count = m.edge_count,
        .tail_vertex_count = tail_vertices(m),
        .tail_face_count = tail_faces(m),
        .vertices = read_only(m.vertices),
        .vertex_normals = read_only(m.vertex_normals),
        .face_normals = read_only(m.face_normals),
        .faces = m.faces.data(),
        .edges = m.edges.data(),
        .tex_coords = m.tex_coords.data(),
        .bezier_control_points = wb.bezier_control_points,
        .bezier_control_point_count = wb.bezier_control_point_count,
        .view_vertices = m.view_vertices.data(),
        .view_vertex_normals = m.view_vertex_normals.data(),
        .view_face_normals = m.view_face_normals.data(),
        .texture_image = wb.textures.texture_image.data(),
        .light_map = wb.textures.light_map.data(),
        .environment_map = wb.textures.environment_map.data(),
        .bump_map = wb.textures.bump_map.data(),
        .nearest_depth = wb.buffers.fragment_offset_buffer.data(),
        .lights = &wb.lights,
    };
}

void render_frame(Workbench& wb, uint32_t mode_number) {
    check_mesh_invariants(wb.mesh);
    const DrawingMode& mode = drawing_mode(mode_number);
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    clear_frame_background(wb, mode);
    clear_depth_buffer(wb, mode);
    build_frame_rotation_matrix(wb);

    // From here to the end of the frame every worker reads only this record
    // and writes only its own outputs.
    const FrameInputs in = frame_inputs(wb, mode);
    run_transform_phase(in, vertex_transform_outputs(wb), normal_transform_outputs(wb));

    if (mode.planar_shadow) {
        draw_planar_shadow(
            wb.lights, wb.textures.texture_image.data(), wb.mesh.faces.data(), wb.mesh.face_count,
            wb.mesh.view_vertices.data(), wb.mesh.vertex_count, wb.buffers.colour_buffer.data(),
            wb.buffers.shadow_buffer.data(), w, h,
            wb.shadow_points.reserve(wb.mesh.vertex_count) ? wb.shadow_points.data() : nullptr);
    }
    finish_frame_transform(wb);  // edit preview and screen placement

    const RasterTarget target{wb.buffers.colour_buffer.data(), wb.buffers.z_buffer.data(), w, h, w};

    // Depth pre-pass on this thread: the nearest depth of every pixel over
    // all faces, for the fillers that draw only the front fragment.
    switch (mode.pre_pass) {
        case PrePass::NearestDepthForPhong:  // cleared with the depth buffer
            enter_nearest_depths(in, wb.buffers.fragment_offset_buffer.data());
            break;
        case PrePass::NearestDepth:
            enter_nearest_depths(in, wb.buffers.z_buffer.data());
            break;
        case PrePass::NearestLayers:
        case PrePass::FragmentStore:
        case PrePass::None:
            break;
    }

    WorkerScratch* scratch = wb.worker_scratch;
    auto worker = [&in, &target, scratch](uint32_t k) {
        render_region(in, k, target, scratch[k % RENDER_WORKER_SLOTS]);
    };
    switch (mode.region) {
        case ModeRegion::CallingThread:
            worker(0);
            break;
        case ModeRegion::Bands:
        case ModeRegion::Tiles:
            run_threads(mode.workers, worker);
            break;
        case ModeRegion::PeelWorkers:
            break;  // comes with the transparency modes
    }
    draw_overlays(wb);
}

}  // namespace quelmar
