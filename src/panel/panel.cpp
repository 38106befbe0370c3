#include "panel/panel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "mesh/mesh.h"
#include "panel/controls.h"
#include "platform/platform.h"
#include "raster/text.h"

namespace quelmar {

namespace {

constexpr uint32_t GREEN = 0x0000FF00;
constexpr uint32_t WHITE = 0x00FFFFFF;
// The scroll hints' arrow heads: their rows and the first of them.
constexpr int ARROW_ROWS = 7;
constexpr int ARROW_TOP = (SCROLL_HINT_HEIGHT - ARROW_ROWS) / 2;
// A control's label and its option, from the left edge of its rectangle.
constexpr int LABEL_X = 3;
constexpr int OPTION_X = 93;
// The scroll indicator: a 10 x 20 frame in the strip, kept this far inside it.
constexpr int INDICATOR_INSET = 5;
constexpr int INDICATOR_WIDTH = 10;
constexpr int INDICATOR_HEIGHT = 20;

void draw_count(uint32_t* bitmap, const char* label, int x, int label_y, int number_y,
                uint32_t value) {
    // A 32-bit value has at most ten digits, so it fits with its NUL.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    draw_text(label, x, label_y, bitmap, STATISTICS_WIDTH);
    draw_text(digits, x, number_y, bitmap, STATISTICS_WIDTH);
}

}  // namespace

PanelWindow panel_window(const PanelView& view) {
    // The drag keeps the offset inside (0, 210]; a window of 250 rows shows
    // the last 200 of the 450-row bitmap from offset 200 on.
    const int rows = std::clamp(view.window_rows, 0, PANEL_HEIGHT);
    const int offset = panel_window_offset(view.offset, rows);
    return {view.viewport_width, rows, offset,
            view.panel_bitmap + size_t(offset) * PANEL_WIDTH};
}

void show_scroll_hints(const PanelView& view) {
    const PanelWindow window = panel_window(view);
    auto hint = [&view](bool up, int row) {
        std::array<uint32_t, SCROLL_HINT_WIDTH * SCROLL_HINT_HEIGHT> image{};
        // A head 7 rows high, 2 columns wide at its point and 14 at its base.
        for (int r = 0; r < ARROW_ROWS; ++r) {
            const int half = up ? r + 1 : ARROW_ROWS - r;
            uint32_t* line = image.data() + size_t(ARROW_TOP + r) * SCROLL_HINT_WIDTH;
            std::fill(line + SCROLL_HINT_WIDTH / 2 - half, line + SCROLL_HINT_WIDTH / 2 + half, WHITE);
        }
        view.platform.show_image(view.viewport_width + SCROLL_HINT_LEFT, row, SCROLL_HINT_WIDTH,
                                 SCROLL_HINT_HEIGHT, image.data(), SCROLL_HINT_WIDTH);
    };
    if (window.offset > 0) hint(true, 2);
    if (window.offset + window.rows < PANEL_HEIGHT) hint(false, window.rows - SCROLL_HINT_HEIGHT - 2);
}

void show_panel_window(const PanelView& view) {
    const PanelWindow window = panel_window(view);
    view.platform.show_image(window.left, 0, PANEL_WIDTH, window.rows, window.pixels, PANEL_WIDTH);
    show_scroll_hints(view);
}

void draw_panel(const Controls& controls, const PanelView& view) {
    uint32_t* panel = view.panel_bitmap;
    uint32_t* strip = view.scroll_strip;
    std::fill_n(panel, PANEL_WIDTH * PANEL_HEIGHT, 0u);
    std::fill_n(strip, SCROLL_STRIP_WIDTH * SCROLL_STRIP_HEIGHT, 0u);

    for (const ControlRecord& c : controls.table) {
        draw_rectangle(c.x1, c.y1, c.x2, c.y2, GREEN, panel, PANEL_WIDTH, PANEL_WIDTH,
                       PANEL_HEIGHT);
        draw_text(c.label, c.x1 + LABEL_X, c.y1, panel, PANEL_WIDTH);
        if (c.option_list) {
            char name[5];
            std::memcpy(name, c.option_list[c.current_option], 5);
            name[4] = '\0';
            draw_text(name, c.x1 + OPTION_X, c.y1, panel, PANEL_WIDTH);
        }
    }

    // The indicator follows the offset down the strip until it meets the
    // strip's bottom inset.
    const int s = std::clamp(view.offset, 0, SCROLL_STRIP_HEIGHT);
    const int top =
        std::min(INDICATOR_INSET + s, SCROLL_STRIP_HEIGHT - INDICATOR_INSET - INDICATOR_HEIGHT);
    const int bottom =
        std::min(INDICATOR_INSET + INDICATOR_HEIGHT + s, SCROLL_STRIP_HEIGHT - INDICATOR_INSET);
    draw_rectangle(INDICATOR_INSET, top, INDICATOR_INSET + INDICATOR_WIDTH, bottom, GREEN, strip,
                   SCROLL_STRIP_WIDTH, SCROLL_STRIP_WIDTH, SCROLL_STRIP_HEIGHT);

    view.platform.show_image(view.scroll_strip_left, 0, SCROLL_STRIP_WIDTH, SCROLL_STRIP_HEIGHT,
                             strip, SCROLL_STRIP_WIDTH);
    show_panel_window(view);
}

// The frame sits two pixels inside the control's own outline and lasts until draw_panel next
// clears the bitmap.
void draw_pressed_frame(const ControlRecord& c, uint32_t* panel_bitmap) {
    draw_rectangle(c.x1 + 2, c.y1 + 2, c.x2 - 2, c.y2 - 2, GREEN, panel_bitmap, PANEL_WIDTH,
                   PANEL_WIDTH, PANEL_HEIGHT);
}

StatisticsCounts statistics_counts(const Mesh& m, const Controls& c) {
    StatisticsCounts s;
    s.edges = m.edge_count;
    s.faces = m.face_count;
    s.vertices = m.vertex_count;
    s.show_collided = c.is(CTL_COLLIDED_EDGES, "on  ");
    s.show_chunks = c.is(CTL_SEARCH_CHUNKS, "on  ") || m.chunk_count != 0;
    s.show_inside = c.is(CTL_MARK_INSIDE, "on  ");
    // Counts that are not shown do not tell two records apart.
    s.collided_edges = s.show_collided ? m.collided_edge_count : 0;
    s.chunks = s.show_chunks ? m.chunk_count : 0;
    s.inside_vertices = s.show_inside ? m.inside_vertex_count : 0;
    s.open_edges = m.boundary_edge_count;
    s.nonmanifold_edges = m.nonmanifold_edge_count;
    return s;
}

void draw_mesh_statistics(const StatisticsCounts& s, uint32_t* bitmap) {
    std::fill_n(bitmap, STATISTICS_WIDTH * STATISTICS_HEIGHT, 0u);
    draw_count(bitmap, "Unique edges:", 5, 2, 19, s.edges);
    draw_count(bitmap, "Faces:", 5, 36, 53, s.faces);
    draw_count(bitmap, "Vertices:", 5, 70, 87, s.vertices);
    if (s.show_collided) draw_count(bitmap, "Collided edges:", 5, 104, 121, s.collided_edges);
    if (s.show_chunks) draw_count(bitmap, "Separate chunks number:", 200, 0, 18, s.chunks);
    if (s.show_inside) draw_count(bitmap, "Inside vertices number:", 200, 34, 51, s.inside_vertices);
    // Faults of the edge list: shown only when there are any.
    if (s.open_edges != 0) draw_count(bitmap, "Open edges:", 200, 68, 85, s.open_edges);
    if (s.nonmanifold_edges != 0)
        draw_count(bitmap, "Non-manifold edges:", 200, 102, 119, s.nonmanifold_edges);
}

void draw_mesh_statistics(const Mesh& m, const Controls& c, uint32_t* bitmap) {
    draw_mesh_statistics(statistics_counts(m, c), bitmap);
}

}  // namespace quelmar
