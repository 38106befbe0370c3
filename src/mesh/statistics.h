// The statistics box beside the panel.
#pragma once

namespace quelmar {

struct Workbench;

// Redraws the statistics bitmap from the mesh counts and shows it.
void show_mesh_statistics(Workbench& wb);

}  // namespace quelmar
