// Drawing of the control panel, its scroll indicator and the statistics box.
#pragma once

#include <cstdint>

namespace quelmar {

class Platform;
struct ControlRecord;
struct Controls;
struct Mesh;

inline constexpr int PANEL_WIDTH = 400;
inline constexpr int PANEL_HEIGHT = 450;
inline constexpr int PANEL_WINDOW_ROWS = 250;
inline constexpr int SCROLL_STRIP_WIDTH = 20;
inline constexpr int SCROLL_STRIP_HEIGHT = 250;
inline constexpr int STATISTICS_WIDTH = 400;
inline constexpr int STATISTICS_HEIGHT = 140;

// Where the panel goes: its images, the first panel row shown, and the
// window columns the panel window and the scroll strip are shown at.
struct PanelView {
    Platform& platform;
    uint32_t* panel_bitmap;  // PANEL_WIDTH x PANEL_HEIGHT
    uint32_t* scroll_strip;  // SCROLL_STRIP_WIDTH x SCROLL_STRIP_HEIGHT
    int offset;              // first panel row in the window
    int viewport_width;      // the panel window's left column
    int scroll_strip_left;
};

// Redraws the whole panel bitmap and scroll strip and shows both.
void draw_panel(const Controls& controls, const PanelView& view);
// Shows the panel window: rows from the panel offset, 400 x 250.
void show_panel_window(const PanelView& view);
// The green frame of an armed control, drawn into the panel bitmap.
void draw_pressed_frame(const ControlRecord& control, uint32_t* panel_bitmap);

// Redraws the statistics bitmap (STATISTICS_WIDTH x STATISTICS_HEIGHT) from
// the mesh counts; the analysis counts show while their controls are on,
// the open and non-manifold edge counts while they are not zero.
void draw_mesh_statistics(const Mesh& mesh, const Controls& controls, uint32_t* bitmap);

}  // namespace quelmar
