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
// Without a copy of the mesh to go back to, the chain cannot be stopped.
void finish_mesh_change(Workbench& wb, const MeshChange& change, const MeshBefore& before);

// The user asked the command under way to stop (Escape in the window) and
// it can be put back: from the undo step's copy, or, without one, because
// the operation stopped before it changed anything (NO_CHANGE). A change
// that went through without a copy stands, and the request is dropped.
bool stopped_by_user(Workbench& wb, const MeshChange& change);

// Runs `operation` (a callable returning the MeshChange of what it did to
// wb.mesh) and everything its record asks for, as one undo step (or within
// the step of the command around it). Returns the record, or NO_CHANGE when
// the user stopped it (everything is then as before).
template <typename Operation>
MeshChange change_mesh(Workbench& wb, Operation&& operation) {
    const UndoScope undo(wb);
    const MeshBefore before = begin_mesh_change(wb);
    const MeshChange change = operation();
    // Stopped by the user: the scope puts everything back.
    if (stopped_by_user(wb, change)) return NO_CHANGE;
    finish_mesh_change(wb, change, before);
    if (stopped_by_user(wb, change)) return NO_CHANGE;
    return change;
}

// Drops every analysis result and turns their controls off.
void discard_analysis(Workbench& wb);

}  // namespace quelmar
