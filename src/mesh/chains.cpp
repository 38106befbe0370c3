#include "mesh/chains.h"

#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"

namespace quelmar {

namespace {

// Fit, normals and texture coordinates: the part both chains share.
void derive_geometry(Mesh& mesh, bool incidence, uint8_t tex_mapping, Report& report) {
    if (mesh.vertices.holds(mesh.vertex_count))
        fold_fit(mesh, fit_to_unit_cube(mesh.vertices.data(), mesh.vertex_count));
    compute_face_normals(mesh, report);
    compute_vertex_normals(mesh, incidence, report);
    compute_tex_coords(mesh, tex_mapping, mesh.texture_scale);
}

}  // namespace

void rebuild_derived_data(Mesh& mesh, uint8_t tex_mapping, Report& report) {
    remove_degenerate_faces(mesh);
    release_mesh_buffers(mesh, true);
    mesh.chunk_count = 0;  // its numbers went with chunk_ids
    const bool incidence = detect_chunks(mesh, report, true, false);
    allocate_mesh_buffers(mesh, 0, report);
    derive_geometry(mesh, incidence, tex_mapping, report);
    build_edge_list(mesh, report);
    check_mesh_invariants(mesh);
}

void refresh_derived_data(Mesh& mesh, int mode, uint8_t tex_mapping, Report& report) {
    bool incidence;
    if (mode == 3) {
        // Handed over by the caller's detection; compute_vertex_normals
        // checks it against the faces before using it, and releases it.
        incidence = true;
    } else {
        mesh.chunk_ids.release();
        mesh.chunk_count = 0;
        incidence = detect_chunks(mesh, report, true, false);
    }
    derive_geometry(mesh, incidence, tex_mapping, report);
    if (mode != 1) build_edge_list(mesh, report);
    check_mesh_invariants(mesh);
}

}  // namespace quelmar
