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

void render_frame(Workbench& wb, uint32_t mode) {
    check_mesh_invariants(wb.mesh);
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    begin_frame_transform(wb, mode);  // background, depth clear, matrix, transform phase

    if (mode == 0) {
        draw_planar_shadow(
            wb.lights, wb.textures.texture_image.data(), wb.mesh.faces.data(), wb.mesh.face_count,
            wb.mesh.view_vertices.data(), wb.mesh.vertex_count, wb.buffers.colour_buffer.data(),
            wb.buffers.shadow_buffer.data(), w, h,
            wb.shadow_points.reserve(wb.mesh.vertex_count) ? wb.shadow_points.data() : nullptr);
    }
    finish_frame_transform(wb);  // edit preview and screen placement

    // Depth pre-pass: the nearest depth of every pixel over all faces, which
    // the Phong filler reads from the fragment offset buffer (cleared with
    // the depth buffer).
    if (mode == 15) enter_nearest_depths(wb, wb.buffers.fragment_offset_buffer.data());

    switch (drawing_mode(mode).region) {
        case ModeRegion::CallingThread:
            render_region(wb, mode, 0);
            break;
        case ModeRegion::Bands:
            run_threads(2, [&wb, mode](uint32_t k) { render_region(wb, mode, k); });
            break;
        case ModeRegion::Tiles:
            run_threads(4, [&wb, mode](uint32_t k) { render_region(wb, mode, k); });
            break;
        case ModeRegion::PeelWorkers:
            break;  // comes with the transparency modes
    }
    draw_overlays(wb);
}

}  // namespace quelmar
