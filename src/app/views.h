// The panel and the statistics box as this window shows them: the panel
// drawers fed from the workbench. Commands call these after a chain.
#pragma once

#include <cstdint>
#include <span>

namespace quelmar {

struct ControlRecord;
struct Workbench;

// One image shown at (x, y) of the client surface: w x h pixels, rows
// `stride` pixels apart; or, with `stretch`, that 2 x 2 image stretched
// over the rectangle as stretch_image does it.
struct SurfaceCopy {
    int x, y, w, h;
    const uint32_t* pixels;
    int stride;
    const uint32_t* stretch = nullptr;
};
// Shows the images as show_image (stretch_image) would one after another, in bands of
// whole rows of at least `min_pixels` pixels (an image smaller than that in
// one) on up to `threads` of the frame's kept workers, the calling thread
// among them, when no two of them overlap; else one after another on the
// calling thread.
void show_images(Workbench& wb, std::span<const SurfaceCopy> copies, uint32_t threads,
                 int64_t min_pixels);

// The images of the window that every pass copies into the client
// surface: `first` when given (the statistics box of the pass), the
// viewport's picture, the panel window, the scroll strip and, when the
// controls show it and it lies apart from the panel window, the scene
// editor or the background in its place, in bands of rows on the frame's
// kept workers; then the panel's scroll hints over its window, and the
// scene editor where it meets the panel window.
void show_window_images(Workbench& wb, const SurfaceCopy* first = nullptr);
// Redraws the whole panel bitmap and scroll strip and shows both.
void draw_panel(Workbench& wb);
// Shows the panel window from the current panel offset.
void show_panel_window(Workbench& wb);
// The green frame of an armed control.
void draw_pressed_frame(Workbench& wb, const ControlRecord& control);
// Redraws the statistics bitmap from the mesh counts when they changed
// since it was drawn, and shows it.
void show_mesh_statistics(Workbench& wb);
// The same redraw, and in `copy` the box as show_mesh_statistics shows it;
// false when the scene editor takes its place (nothing to show).
bool mesh_statistics_copy(Workbench& wb, SurfaceCopy& copy);
// Redraws the scene editor bitmap with its six markers.
void draw_scene_editor(Workbench& wb);
// Shows the scene editor at its row; in a client too short for both it and
// the statistics box, only while "NextM edit" is on (in the box's place).
void show_scene_editor(Workbench& wb);
// What show_scene_editor shows: the editor's bitmap, or out of view the
// background over the part of its place the statistics box leaves.
SurfaceCopy scene_editor_copy(const Workbench& wb);
bool scene_editor_in_view(const Workbench& wb);
bool scene_editor_replaces_statistics(const Workbench& wb);

}  // namespace quelmar
