// Where everything lies in the client area, the sizes derived from the
// screen at start-up and again on every resize, and the panel scroll.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/buffers.h"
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
    // The column right of the viewport, from `arrange_side_regions`: the
    // panel window's height, the statistics box's top row and the scene
    // editor's. In a client too short for all three, the scene editor
    // takes the statistics box's place while "NextM edit" is on.
    uint16_t panel_rows = PANEL_WINDOW_ROWS;
    uint16_t statistics_row = 0;
    uint16_t scene_editor_row = 0;
    bool scene_editor_shares = false;
};

// The viewport lies at (0, VIEWPORT_TOP), below the status band; the client
// rows above and below it are VIEWPORT_HEIGHT_MARGIN in all.
inline constexpr int VIEWPORT_TOP = 30;
inline constexpr int VIEWPORT_HEIGHT_MARGIN = 100;
// The clip limits, and the points that drags in the viewport take, keep
// this far inside the viewport's edges.
inline constexpr int VIEWPORT_INSET = 6;
// The system-font text over the status band (the help hint) starts at this
// row; the drawing mode's name lies as far below the viewport, at column
// MODE_NAME_LEFT, so that it covers neither the status line nor the picture.
inline constexpr int WINDOW_TEXT_TOP = 10;
inline constexpr int MODE_NAME_LEFT = 10;
inline constexpr int MODE_NAME_COLUMNS = 36;
// The status strip lies at (STATUS_STRIP_LEFT, STATUS_STRIP_TOP); only its
// rows inside the status band are shown, the viewport starts below them.
inline constexpr int STATUS_STRIP_LEFT = 5;
inline constexpr int STATUS_STRIP_TOP = 5;
inline constexpr int STATUS_STRIP_SHOWN_ROWS = VIEWPORT_TOP - STATUS_STRIP_TOP;
// The scroll strip's left column lies this far from the client's right edge.
inline constexpr int SCROLL_STRIP_FROM_RIGHT = 30;
// The columns right of the viewport: the panel window, then the strip.
inline constexpr int PANEL_AREA_WIDTH = PANEL_WIDTH + SCROLL_STRIP_FROM_RIGHT;
// The panel window at (viewport width, 0), the statistics box REGION_GAP
// rows below it; the scene editor's top row lies SCENE_EDITOR_RISE above
// the client's bottom edge, or REGION_GAP below the statistics box when
// that row would cut into it.
inline constexpr int REGION_GAP = 2;
inline constexpr int SCENE_EDITOR_RISE = 470;
// The smallest client the regions fit in without covering one another:
// the status strip inside the viewport's columns, and below a panel window
// of PANEL_WINDOW_ROWS the scene editor in the statistics box's place.
// Neither side of the client area is ever smaller (resize, --screen, the
// screen that --scale leaves).
inline constexpr int MIN_VIEWPORT_WIDTH = (STATUS_STRIP_LEFT + STATUS_STRIP_WIDTH + 3) & ~3;
inline constexpr int MIN_CLIENT_WIDTH = MIN_VIEWPORT_WIDTH + PANEL_AREA_WIDTH;
inline constexpr int MIN_CLIENT_HEIGHT = PANEL_WINDOW_ROWS + REGION_GAP + SCENE_EDITOR_SIZE;
// The panel rows one notch of the wheel scrolls.
inline constexpr int WHEEL_PANEL_ROWS = 40;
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
// The panel window's height and the rows of the statistics box and the
// scene editor from the client height: the panel window grows from
// PANEL_WINDOW_ROWS to the whole panel as the client's height allows.
void arrange_side_regions(Layout& layout);

// The largest presentation scale at which a display of the given size
// leaves a screen of at least MIN_CLIENT_WIDTH x MIN_CLIENT_HEIGHT; 0 when
// even the whole display is smaller.
int largest_fitting_scale(int display_width, int display_height);

// A rectangle of the client area, `width` x `height` from (x, y).
struct Region {
    const char* name;
    int x, y, width, height;
};
// Every region the window shows with the layout, in no particular order:
// the status strip, the help hint, the mode name, the viewport, the panel
// window, the scroll strip, the statistics box and the scene editor (in a
// short client, the one of the two that "NextM edit" on shows).
inline constexpr int REGION_COUNT = 8;
struct Regions {
    Region list[REGION_COUNT];
    int count = 0;
};
Regions window_regions(const Layout& layout, bool scene_editor_on);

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
    return l.scene_editor_row;
}
inline int mode_name_top(const Layout& l) {
    return VIEWPORT_TOP + l.viewport_height + WINDOW_TEXT_TOP;
}
// The first column of the help hint at the band's right end; below
// STATUS_STRIP_LEFT + STATUS_STRIP_WIDTH the hint is not drawn.
int help_hint_left(const Layout& l);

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

// The first panel row of the running drag or of the last one.
inline int panel_offset(const PanelScroll& s) {
    return s.dragging ? uint16_t(panel_offset_at(s, s.current_x, s.current_y)) : s.rows;
}
// The first panel row shown in the panel window, which clicks and hovers
// also read: the offset held where the window ends at the panel's end.
inline int shown_panel_offset(const PanelScroll& s, const Layout& l) {
    return panel_window_offset(panel_offset(s), l.panel_rows);
}

// A left press at (x, y) outside every control: a drag starts unless one runs.
// True when it started.
bool start_panel_drag(PanelScroll& s, int x, int y);
// A move to (x, y): the drag follows when the offset stays in range. True
// when it did (the panel is drawn again).
bool move_panel_drag(PanelScroll& s, int x, int y);
// The left release: the drag's travel is kept. True when a drag ended.
bool end_panel_drag(PanelScroll& s);
// The wheel over the panel: each notch away from the user shows
// WHEEL_PANEL_ROWS earlier rows, each towards the user later ones, from the
// offset shown and within the panel's rows. Not while a drag runs. True
// when the offset changed.
bool wheel_panel(PanelScroll& s, const Layout& l, int notches);

}  // namespace quelmar
