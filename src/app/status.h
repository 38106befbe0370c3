// The status line in the band above the viewport, used by long operations.
#pragma once

namespace quelmar {

struct Workbench;

// Clears the status strip, draws the text at (5, 5) and shows the strip at
// (5, 5) of the window.
void show_status(Workbench& wb, const char* text);
// Paints the background over the band above the viewport.
void clear_status_band(Workbench& wb);

}  // namespace quelmar
