// Clean-up over the whole mesh in the model's own units, for batch use:
// nothing here reads the view, the zoom or the target area, so a result
// depends only on the mesh and the arguments.
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;
class Report;

// A count before and after an operation (vertices or faces, as the
// operation says); `ok` is false when memory ran out and the mesh was left
// as it was at that step.
struct CountChange {
    bool ok = true;
    uint32_t before = 0, after = 0;
};

// The grid weld of weld_vertices over every vertex, on all three axes, with
// the positions in the coordinates the mesh came in (model_position of each,
// written into view_vertices, which the next frame fills again), and then
// remove_unused_vertices. `t` is in those units. Vertex counts.
CountChange weld_in_model_units(Mesh& mesh, float t, Report& report);

// Drops the faces with a repeated corner or without area (has_zero_area of
// mesh/health.h), keeping the others in their order, then the vertices no
// face uses. Face counts.
CountChange remove_degenerate_and_flat_faces(Mesh& mesh, Report& report);

// The 1-to-4 split of subdivide_faces over every face, at the midpoints of
// the held positions (view_vertices take the held positions, the view is the
// identity without a centre), so the result does not depend on the view.
// The edge list must be the mesh's own. Face counts; `ok` false when the
// mesh could not be split (memory, sizes), which is reported.
CountChange subdivide_whole_mesh(Mesh& mesh, Report& report);

// One crack pass (remove_cracks_within) with its midpoint box `t` in the model's
// own units on every side (t / model_scale in the held positions). The
// edge list and face normals must be the mesh's own. Face counts.
CountChange close_cracks_in_model_units(Mesh& mesh, float t, Report& report);

}  // namespace quelmar
