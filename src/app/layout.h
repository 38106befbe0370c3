// Where everything lies in the client area, the sizes derived from the
// screen at start-up and again on every resize, and the panel scroll.
#pragma once

#include <algorithm>
#include <cstdint>

#include "panel/panel.h"

namespace quelmar {

struct Layout {
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    uint16_t client_width = 0;
    uint16_t client_height = 0;
    uint16_t viewport_width = 0;
    uint16_t viewport_height = 0;
    int32_t viewport_centre[2] = {0, 0};
    uint16_t clip_limits[2] = {0, 0};
};

// The viewport lies at (0, VIEWPORT_TOP), below the status band; the client
// rows above and below it are VIEWPORT_HEIGHT_MARGIN in all.
inline constexpr int VIEWPORT_TOP = 30;
inline constexpr int VIEWPORT_HEIGHT_MARGIN = 100;
// The clip limits, and the points that drags in the viewport take, keep
// this far inside the viewport's edges.
inline constexpr int VIEWPORT_INSET = 6;
// The system-font text over the status band (the drawing mode's name, the
// help hint) starts at this row.
inline constexpr int WINDOW_TEXT_TOP = 10;
// The scroll strip's left column lies this far from the client's right edge.
inline constexpr int SCROLL_STRIP_FROM_RIGHT = 30;
// The columns right of the viewport: the panel window, then the strip.
inline constexpr int PANEL_AREA_WIDTH = PANEL_WIDTH + SCROLL_STRIP_FROM_RIGHT;
// The panel window at (viewport width, 0), the statistics box below it.
inline constexpr int STATISTICS_TOP = 252;
// The scene editor's top row lies this far above the client's bottom edge.
inline constexpr int SCENE_EDITOR_RISE = 470;
// Neither side of the client area is ever smaller (resize, --size).
inline constexpr int MIN_CLIENT_SIZE = 440;
// A size message gives the client height less these rows.
inline constexpr int SIZE_MESSAGE_HEIGHT_SHORTFALL = 30;

// Start-up rule: client = screen rounded down to even, viewport width =
// (client width - PANEL_AREA_WIDTH) rounded down to a multiple of 4,
// viewport height = client height - VIEWPORT_HEIGHT_MARGIN.
Layout layout_for_screen(int32_t screen_width, int32_t screen_height);
// The viewport size that a client size leaves.
int viewport_width_for(int client_width);
int viewport_height_for(int client_height);
// Viewport centre and clip limits from the viewport size.
void derive_viewport_state(Layout& layout);

// A viewport column and row held VIEWPORT_INSET inside its edges (in a
// viewport narrower or lower than twice the inset, at the far limit).
inline int inside_viewport_x(const Layout& l, int x) {
    return std::min(std::max(x, VIEWPORT_INSET), l.viewport_width - VIEWPORT_INSET);
}
inline int inside_viewport_y(const Layout& l, int y) {
    return std::min(std::max(y, VIEWPORT_INSET), l.viewport_height - VIEWPORT_INSET);
}

inline int scroll_strip_left(const Layout& l) {
    return l.client_width - SCROLL_STRIP_FROM_RIGHT;
}
inline int scene_editor_top(const Layout& l) {
    return l.client_height - SCENE_EDITOR_RISE;
}

// The panel scroll. A left drag on the panel outside every control moves
// the panel offset (the first panel row in the panel window) by the
// pointer's vertical travel, as long as the offset stays in
// (0, PANEL_DRAG_MAX_OFFSET]; a move that would leave that range is not
// taken. The horizontal travel counts too, as it always has: the offset is
// one row less while the drags have gone, in all, further left than the
// `columns` they start with (one row more beyond 65535 columns to the
// right). Points are kept as 16-bit values, as the messages bring them.
inline constexpr int PANEL_DRAG_MAX_OFFSET = 210;

struct PanelScroll {
    bool dragging = false;
    uint16_t press_x = 0, press_y = 0;      // where the running drag began
    uint16_t current_x = 0, current_y = 0;  // its last move that was taken
    uint16_t rows = 0;                      // the offset when no drag runs
    uint16_t columns = 30;                  // the horizontal travel of the drags
};

// The offset the running drag gives with the pointer at (x, y), as a signed
// 16-bit value.
inline int16_t panel_offset_at(const PanelScroll& s, uint16_t x, uint16_t y) {
    const int columns = s.columns + x - s.press_x;
    const int carry = columns < 0 ? -1 : columns > 0xFFFF ? 1 : 0;
    return int16_t(uint16_t(s.rows + y - s.press_y + carry));
}

// The first panel row shown in the panel window.
inline int panel_offset(const PanelScroll& s) {
    return s.dragging ? uint16_t(panel_offset_at(s, s.current_x, s.current_y)) : s.rows;
}

// A left press at (x, y) outside every control: a drag starts unless one runs.
// True when it started.
bool start_panel_drag(PanelScroll& s, int x, int y);
// A move to (x, y): the drag follows when the offset stays in range. True
// when it did (the panel is drawn again).
bool move_panel_drag(PanelScroll& s, int x, int y);
// The left release: the drag's travel is kept. True when a drag ended.
bool end_panel_drag(PanelScroll& s);

}  // namespace quelmar
