#include "render/frame.h"

#include <algorithm>
#include <optional>

#include "app/workbench.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "platform/workers.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "render/fragment_store.h"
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
        .rotation_matrix = wb.frame.rotation_matrix,
        .projection_scale = wb.frame.projection_scale,
        .sine_table = wb.frame.sine_table,
        .pose =
            {{ui.m1[0], ui.m1[1]}, ui.m2_y, ui.m3_y, {ui.m4[0], ui.m4[1]}, {ui.m6[0], ui.m6[1]}},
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
        .bezier_control_points = wb.frame.bezier_control_points,
        .bezier_control_point_count = wb.frame.bezier_control_point_count,
        .view_vertices = m.view_vertices.data(),
        .view_vertex_normals = m.view_vertex_normals.data(),
        .view_face_normals = m.view_face_normals.data(),
        .texture_image = wb.textures.texture_image.data(),
        .light_map = wb.textures.light_map.data(),
        .environment_map = wb.textures.environment_map.data(),
        .bump_map = wb.textures.bump_map.data(),
        .fur_layers = wb.buffers.fur_layers.data(),
        .lights = &wb.lights,
        .nearest_depth = mode.pre_pass == PrePass::NearestDepthForPhong
                             ? wb.buffers.fragment_offset_buffer.data()
                             : wb.buffers.z_buffer.data(),
        .depth_layers = wb.buffers.z_buffer.data(),
        .fragment_slices = {},
        .shadow_caster = nullptr,
    };
}

void render_frame(Workbench& wb, uint32_t mode_number) {
    render_frame(wb, mode_number, wb.report);
}

void render_frame(Workbench& wb, uint32_t mode_number, Report& report) {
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
        draw_planar_shadow(wb.lights, wb.textures.texture_image.data(), wb.mesh.faces.data(),
                           wb.mesh.face_count, wb.mesh.view_vertices.data(), wb.mesh.vertex_count,
                           wb.buffers.colour_buffer.data(), wb.buffers.shadow_buffer.data(), w, h,
                           wb.frame.shadow_points.reserve(wb.mesh.vertex_count)
                               ? wb.frame.shadow_points.data()
                               : nullptr);
    }
    finish_frame_transform(wb);  // edit preview and screen placement

    const RasterTarget target{wb.buffers.colour_buffer.data(), wb.buffers.z_buffer.data(), w, h, w};
    const size_t pixels = size_t(w) * size_t(h);

    // Pre-pass, four workers on the tiles: what the render phase needs to
    // know of all faces at a pixel (nearest depth, nearest layers, count).
    if (mode.pre_pass != PrePass::None) {
        uint32_t* depth = mode.pre_pass == PrePass::NearestDepthForPhong
                              ? wb.buffers.fragment_offset_buffer.data()
                              : wb.buffers.z_buffer.data();
        uint8_t* counts = wb.buffers.fragment_count_buffer.data();
        if (mode.pre_pass == PrePass::FragmentStore) std::fill_n(counts, pixels, uint8_t(0));
        run_threads(4, [&in, depth, counts](uint32_t k) { run_pre_pass(in, k, depth, counts); });
    }
    // The render phase reads the same record, with what the pre-pass made.
    FrameInputs drawn = in;
    if (mode.pre_pass == PrePass::FragmentStore) {
        uint8_t* counts = wb.buffers.fragment_count_buffer.data();
        uint32_t* offsets = wb.buffers.fragment_offset_buffer.data();
        if (!prepare_fragment_store(wb.frame.fragment_store, counts, offsets, pixels, report)) {
            // Refused: nothing is peeled this frame, the picture stays black.
            draw_overlays(wb);
            return;
        }
        drawn.fragment_slices = fragment_slices(wb.frame.fragment_store, counts, offsets, w);
    }
    std::optional<ShadowCaster> caster;
    if (mode.pre_pass == PrePass::ShadowRays) {
        caster.emplace(in.faces, in.face_count, in.view_vertices, wb.lights.light_positions);
        caster->build();  // without its blocks it answers by the plain scan
        drawn.shadow_caster = &*caster;
    }
    const FrameInputs& render_in = drawn;

    WorkerScratch* scratch = wb.frame.worker_scratch;
    auto worker = [&render_in, &target, scratch](uint32_t k) {
        render_region(render_in, k, target, scratch[k % RENDER_WORKER_SLOTS]);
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
            run_on_workers(
                [&render_in, &target](uint32_t k) { peel_worker(render_in, k, target); });
            break;
        case ModeRegion::TileStrips: {
            const uint32_t jobs = strip_job_count(render_in);
            run_shared_jobs(
                jobs, std::max(wb.machine.processor_count, 1u),
                [&render_in, &target](uint32_t j) { render_strip_job(render_in, j, target); },
                [&report, jobs](uint32_t done) {
                    report.progress(jobs == 0 ? 100 : int(uint64_t(done) * 100 / jobs));
                });
            break;
        }
    }
    draw_overlays(wb);
}

}  // namespace quelmar
