// Drawing of the control panel and its scroll indicator.
#pragma once

namespace quelmar {

struct Workbench;
struct ControlRecord;

// Redraws the whole panel_bitmap and scroll_strip and shows both.
void draw_panel(Workbench& wb);
// Shows the panel window: rows from the panel offset, 400 x 250.
void show_panel_window(Workbench& wb);
// The green frame of an armed control, drawn into the panel bitmap.
void draw_pressed_frame(Workbench& wb, const ControlRecord& control);

}  // namespace quelmar
