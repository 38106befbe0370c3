/*
 * Runs weld, face removal, crack closing and subdivision over a whole mesh by handing the shared
 * operations neutral settings. Weld and subdivision fill view_vertices with their own input, so
 * that array must already hold V entries. Each function notes a count first and reads it again
 * after its last step.
 */
#include "mesh/model_cleanup.h"

#include <algorithm>

#include "mesh/cleanup.h"
#include "mesh/cracks.h"
#include "mesh/health.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/subdivide.h"
#include "mesh/weld.h"

namespace quelmar {

CountChange weld_in_model_units(Mesh& mesh, float t, Report& report) {
    CountChange c{true, mesh.vertex_count, mesh.vertex_count};
    const uint32_t v = mesh.vertex_count;
    if (v == 0 || !mesh.vertices.holds(v) || !mesh.view_vertices.holds(v)) return c;
    for (uint32_t i = 0; i < v; ++i)
        mesh.view_vertices[i] = model_position(mesh, mesh.vertices[i]);
    // Mode 1 tests every vertex; the target area takes no part.
    const float whole[4] = {0, 0, 0, 0};
    c.ok = weld_vertices(mesh, t, WELD_AXES_XYZ, 1, whole, report).ok;
    if (c.ok) remove_unused_vertices(mesh, report);
    c.after = mesh.vertex_count;
    return c;
}

CountChange remove_degenerate_and_flat_faces(Mesh& mesh, Report& report) {
    CountChange c{true, mesh.face_count, mesh.face_count};
    // Three equal corners turn a flat face into one with a repeated corner, so the single removal
    // pass below drops both kinds.
    if (mesh.vertices.holds(mesh.vertex_count) && mesh.faces.holds(mesh.face_count))
        for (uint32_t i = 0; i < mesh.face_count; ++i)
            if (has_zero_area(mesh, mesh.faces[i]))
                mesh.faces[i] = {DELETED_FACE, DELETED_FACE, DELETED_FACE};
    remove_degenerate_faces(mesh);
    // Comes second, since a vertex used only by dropped faces becomes unused once they are gone.
    remove_unused_vertices(mesh, report);
    c.after = mesh.face_count;
    return c;
}

CountChange close_cracks_in_model_units(Mesh& mesh, float t, Report& report) {
    CountChange c{true, mesh.face_count, mesh.face_count};
    // A length needs the scale but not the offset: with model_scale 50, t = 0.5 becomes 0.01. A
    // zero, negative or NaN scale counts as 1.
    const float scale = mesh.model_scale > 0 ? mesh.model_scale : 1.0f;
    c.ok = remove_cracks_within(mesh, t / scale, report).ok;
    c.after = mesh.face_count;
    return c;
}

CountChange subdivide_whole_mesh(Mesh& mesh, Report& report) {
    CountChange c{true, mesh.face_count, mesh.face_count};
    const uint32_t v = mesh.vertex_count;
    if (!mesh.vertices.holds(v) || !mesh.view_vertices.holds(v)) {
        c.ok = false;
        return c;
    }
    std::copy_n(mesh.vertices.data(), v, mesh.view_vertices.data());
    const SubdivideSettings whole;  // every face, the identity view, no centre
    c.ok = subdivide_faces(mesh, whole, report) == SubdivideResult::Done;
    c.after = mesh.face_count;
    return c;
}

}  // namespace quelmar
