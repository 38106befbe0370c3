#include "mesh/chains.h"

#include "app/workbench.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/normals.h"
#include "mesh/statistics.h"
#include "panel/panel.h"

namespace quelmar {

namespace {

// Fit, normals and texture coordinates: the part both chains share.
void derive_geometry(Workbench& wb, bool incidence) {
    Mesh& mesh = wb.mesh;
    if (mesh.vertices && mesh.vertices.capacity() >= mesh.vertex_count)
        fit_to_unit_cube(mesh.vertices.data(), mesh.vertex_count);
    compute_face_normals(wb);
    compute_vertex_normals(wb, incidence);
    compute_tex_coords(wb, mesh.texture_scale);
}

}  // namespace

void rebuild_derived_data(Workbench& wb) {
    Mesh& mesh = wb.mesh;
    remove_degenerate_faces(mesh);
    release_mesh_buffers(mesh, true);
    mesh.chunk_count = 0;  // its numbers went with chunk_ids
    const bool incidence = detect_chunks(wb, true, false);
    allocate_mesh_buffers(mesh, 0, wb.platform);
    derive_geometry(wb, incidence);
    build_edge_list(wb);
    show_mesh_statistics(wb);
    draw_panel(wb);
}

void refresh_derived_data(Workbench& wb, int mode) {
    Mesh& mesh = wb.mesh;
    bool incidence;
    if (mode == 3) {
        // Handed over by the caller's detection; compute_vertex_normals
        // checks it against the faces before using it, and releases it.
        incidence = true;
    } else {
        mesh.chunk_ids.release();
        mesh.chunk_count = 0;
        incidence = detect_chunks(wb, true, false);
    }
    derive_geometry(wb, incidence);
    if (mode != 1) build_edge_list(wb);
}

}  // namespace quelmar
