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
// The scroll hints, white arrow heads in the panel window's right margin
// (right of every option name): their left column and their size.
inline constexpr int SCROLL_HINT_LEFT = 384;
inline constexpr int SCROLL_HINT_WIDTH = PANEL_WIDTH - SCROLL_HINT_LEFT;
inline constexpr int SCROLL_HINT_HEIGHT = 16;

// The first panel row a window of `rows` rows shows for a panel offset: the
// offset held inside the panel.
inline int panel_window_offset(int offset, int rows) {
    const int last = rows < PANEL_HEIGHT ? PANEL_HEIGHT - rows : 0;
    return offset < 0 ? 0 : offset > last ? last : offset;
}

// Where the panel goes: its images, the panel offset, the window's height,
// and the window columns the panel window and the scroll strip are shown at.
struct PanelView {
    Platform& platform;
    uint32_t* panel_bitmap;  // PANEL_WIDTH x PANEL_HEIGHT
    uint32_t* scroll_strip;  // SCROLL_STRIP_WIDTH x SCROLL_STRIP_HEIGHT
    int offset;              // the panel offset, which the indicator follows
    int window_rows;         // PANEL_WINDOW_ROWS to PANEL_HEIGHT
    int viewport_width;      // the panel window's left column
    int scroll_strip_left;
};

// Redraws the whole panel bitmap and scroll strip and shows both.
void draw_panel(const Controls& controls, const PanelView& view);
// Shows the panel window, 400 wide and `window_rows` high, from the panel
// offset held inside the panel, with the scroll hints in its right margin:
// an arrow head up at its top while rows above are out of view, one down
// at its bottom while rows below are.
void show_panel_window(const PanelView& view);
// The same in two parts, for a caller that copies the panel window among
// other images: the rows of the panel bitmap the window shows (PANEL_WIDTH
// wide, rows PANEL_WIDTH apart, at the window's top), then the scroll hints
// over them.
struct PanelWindow {
    int left, rows, offset;  // the window's left column, its rows, the first panel row shown
    const uint32_t* pixels;  // panel row `offset`
};
PanelWindow panel_window(const PanelView& view);
void show_scroll_hints(const PanelView& view);
// The green frame of an armed control, drawn into the panel bitmap.
void draw_pressed_frame(const ControlRecord& control, uint32_t* panel_bitmap);

// Everything the statistics box shows: the mesh counts and whether each
// optional count is shown. Two equal records draw the same bitmap.
struct StatisticsCounts {
    uint32_t edges = 0, faces = 0, vertices = 0;
    uint32_t collided_edges = 0, chunks = 0, inside_vertices = 0;
    uint32_t open_edges = 0, nonmanifold_edges = 0;
    bool show_collided = false, show_chunks = false, show_inside = false;

    bool operator==(const StatisticsCounts&) const = default;
};
// The analysis counts show while their controls are on (the chunk count
// also while there are chunks), the open and non-manifold edge counts
// while they are not zero.
StatisticsCounts statistics_counts(const Mesh& mesh, const Controls& controls);

// Redraws the statistics bitmap (STATISTICS_WIDTH x STATISTICS_HEIGHT) from
// the counts.
void draw_mesh_statistics(const StatisticsCounts& counts, uint32_t* bitmap);
void draw_mesh_statistics(const Mesh& mesh, const Controls& controls, uint32_t* bitmap);

}  // namespace quelmar
