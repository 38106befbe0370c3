// The panel and the statistics box as this window shows them: the panel
// drawers fed from the workbench. Commands call these after a chain.
#pragma once

namespace quelmar {

struct ControlRecord;
struct Workbench;

// Redraws the whole panel bitmap and scroll strip and shows both.
void draw_panel(Workbench& wb);
// Shows the panel window from the current panel offset.
void show_panel_window(Workbench& wb);
// The green frame of an armed control.
void draw_pressed_frame(Workbench& wb, const ControlRecord& control);
// Redraws the statistics bitmap from the mesh counts and shows it.
void show_mesh_statistics(Workbench& wb);
// Redraws the scene editor bitmap with its six markers.
void draw_scene_editor(Workbench& wb);
// Shows the scene editor at its row; in a client too short for both it and
// the statistics box, only while "NextM edit" is on (in the box's place).
void show_scene_editor(Workbench& wb);
bool scene_editor_in_view(const Workbench& wb);
bool scene_editor_replaces_statistics(const Workbench& wb);

}  // namespace quelmar
