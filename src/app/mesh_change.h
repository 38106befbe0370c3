// The one way the workbench's mesh changes: a command runs its operation
// through change_mesh, which then does what the operation's record asks for,
// in this order: the analyses dropped before the chain, the chain, the
// operation's last step, the analyses dropped after it, the marks made for
// counts the mesh no longer has (with a panel redraw), the redraw of the
// statistics and the panel, and the record kept as the last change.
#pragma once

#include <cstdint>

#include "app/undo.h"
#include "mesh/mesh.h"
#include "mesh/mesh_change.h"

namespace quelmar {

struct Workbench;

// The changes so far: the place where undo keeps its steps.
struct MeshChangeLog {
    uint32_t count = 0;  // changes that went through change_mesh
    MeshChange last;     // the last one's record
};

// What change_mesh notes before the operation runs.
struct MeshBefore {
    AnalysisSizes sizes;
    uint32_t vertices = 0, faces = 0;
};
MeshBefore begin_mesh_change(const Workbench& wb);
// Everything after the operation, as `change` asks; a change marks the
// model unsaved and, for a repair, says on the status line what it did.
void finish_mesh_change(Workbench& wb, const MeshChange& change, const MeshBefore& before);

// Runs `operation` (a callable returning the MeshChange of what it did to
// wb.mesh) and everything its record asks for, as one undo step (or within
// the step of the command around it). Returns the record.
template <typename Operation>
MeshChange change_mesh(Workbench& wb, Operation&& operation) {
    const UndoScope undo(wb);
    const MeshBefore before = begin_mesh_change(wb);
    const MeshChange change = operation();
    finish_mesh_change(wb, change, before);
    return change;
}

// Drops every analysis result and turns their controls off.
void discard_analysis(Workbench& wb);

}  // namespace quelmar
