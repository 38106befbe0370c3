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
    return {
        .mode = &mode,
        .width = wb.layout.viewport_width,
        .height = wb.layout.viewport_height,
        .culling = wb.controls.is(CTL_CULLING, "on  "),
        .vertex_count = m.vertex_count,
        .face_count = m.face_count,
        .edge_count = m.edge_count,
        .faces = m.faces.data(),
        .edges = m.edges.data(),
        .tex_coords = m.tex_coords.data(),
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
    begin_frame_transform(wb, mode);  // background, depth clear, matrix, transform phase

    if (mode.planar_shadow) {
        draw_planar_shadow(
            wb.lights, wb.textures.texture_image.data(), wb.mesh.faces.data(), wb.mesh.face_count,
            wb.mesh.view_vertices.data(), wb.mesh.vertex_count, wb.buffers.colour_buffer.data(),
            wb.buffers.shadow_buffer.data(), w, h,
            wb.shadow_points.reserve(wb.mesh.vertex_count) ? wb.shadow_points.data() : nullptr);
    }
    finish_frame_transform(wb);  // edit preview and screen placement

    const FrameInputs in = frame_inputs(wb, mode);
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

    auto worker = [&in, &target, &wb](uint32_t k) {
        render_region(in, k, target, wb.spot_colours[k & 1]);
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
