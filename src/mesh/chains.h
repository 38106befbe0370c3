// The two recomputation chains that run after every change of the mesh.
#pragma once

namespace quelmar {

struct Workbench;

// Full chain after an operation that changed the vertex or face count.
void rebuild_derived_data(Workbench& wb);
// Chain without reallocation. Mode 3: the caller has just detected chunks
// and hands over the incidence; mode 1: the edge list is kept; modes 0 and 2
// do everything.
void refresh_derived_data(Workbench& wb, int mode);

}  // namespace quelmar
