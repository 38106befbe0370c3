/*
 * Computes where the regions of the window lie from the client size, and keeps the scroll offset
 * of the panel. `layout_for_screen` works in one direction: client size, viewport size, the values
 * derived from it, then the column at the right. The panel functions form a small state machine in
 * `PanelScroll`, in which a drag starts, moves and ends, and the wheel is refused while it runs.
 */
#include "app/layout.h"

#include <cstring>

#include "app/help_overlay.h"
#include "platform/platform.h"

namespace quelmar {

int viewport_width_for(int client_width) {
    // Clearing the low two bits rounds down to a multiple of 4: 647 columns left over become 644.
    return (client_width - PANEL_AREA_WIDTH) & ~3;
}

int viewport_height_for(int client_height) {
    return client_height - VIEWPORT_HEIGHT_MARGIN;
}

// Must run again whenever the viewport size changes. A width of 644 gives a centre of 322 and a
// clip limit of 638.
void derive_viewport_state(Layout& layout) {
    layout.viewport_centre[0] = layout.viewport_width / 2;
    layout.viewport_centre[1] = layout.viewport_height / 2;
    layout.clip_limits[0] = uint16_t(layout.viewport_width - VIEWPORT_INSET);
    layout.clip_limits[1] = uint16_t(layout.viewport_height - VIEWPORT_INSET);
}

void arrange_side_regions(Layout& l) {
    const int height = l.client_height;
    // The panel window takes what the statistics box and the scene editor
    // at its usual row leave.
    const int free_rows = height - SCENE_EDITOR_RISE - 2 * REGION_GAP - STATISTICS_HEIGHT;
    // `free_rows` can be negative in a short client; the clamp then holds the panel window at its
    // least height, and the tests below settle what that costs the scene editor.
    l.panel_rows = uint16_t(std::clamp(free_rows, PANEL_WINDOW_ROWS, PANEL_HEIGHT));
    l.statistics_row = uint16_t(l.panel_rows + REGION_GAP);
    const int below_statistics = l.statistics_row + STATISTICS_HEIGHT + REGION_GAP;
    // Reset first because the same layout may be arranged again after a resize.
    l.scene_editor_shares = false;
    // Holds exactly when the clamp did not have to raise `free_rows`. Otherwise the editor moves
    // directly below the statistics box, or takes its place if even that does not fit.
    if (height - SCENE_EDITOR_RISE >= below_statistics) {
        l.scene_editor_row = uint16_t(height - SCENE_EDITOR_RISE);
    } else if (below_statistics + SCENE_EDITOR_SIZE <= height) {
        l.scene_editor_row = uint16_t(below_statistics);
    } else {
        l.scene_editor_row = l.statistics_row;
        l.scene_editor_shares = true;
    }
}

int largest_fitting_scale(int display_width, int display_height) {
    // Counts down, so the first scale that fits is the largest. The division drops the remainder:
    // 1000 pixels at scale 3 count as 333.
    for (int n = MAX_SCALE; n >= 1; --n)
        if (display_width / n >= MIN_CLIENT_WIDTH && display_height / n >= MIN_CLIENT_HEIGHT)
            return n;
    return 0;
}

int help_hint_left(const Layout& l) {
    // The hint has 9 characters of 8 pixels and a margin of 8, so a viewport 644 wide gives 564.
    return l.viewport_width - int(std::strlen(HELP_HINT)) * 8 - 8;
}

Regions window_regions(const Layout& l, bool scene_editor_on) {
    Regions r;
    auto add = [&r](const char* name, int x, int y, int width, int height) {
        // There is no bounds check: the eight `add` calls below match `REGION_COUNT`, and another
        // region needs that constant raised.
        r.list[r.count++] = {name, x, y, width, height};
    };
    add("status strip", STATUS_STRIP_LEFT, STATUS_STRIP_TOP, STATUS_STRIP_WIDTH,
        STATUS_STRIP_SHOWN_ROWS);
    if (help_hint_left(l) >= STATUS_STRIP_LEFT + STATUS_STRIP_WIDTH)
        add("help hint", help_hint_left(l), WINDOW_TEXT_TOP, int(std::strlen(HELP_HINT)) * 8, 16);
    add("mode name", MODE_NAME_LEFT, mode_name_top(l), MODE_NAME_COLUMNS * 8, 16);
    add("viewport", 0, VIEWPORT_TOP, l.viewport_width, l.viewport_height);
    add("panel window", l.viewport_width, 0, PANEL_WIDTH, l.panel_rows);
    add("scroll strip", scroll_strip_left(l), 0, SCROLL_STRIP_WIDTH, SCROLL_STRIP_HEIGHT);
    // When the two share a place, this test and the next let exactly one of them through;
    // otherwise both are listed.
    if (!l.scene_editor_shares || !scene_editor_on)
        add("statistics", l.viewport_width, l.statistics_row, STATISTICS_WIDTH, STATISTICS_HEIGHT);
    if (!l.scene_editor_shares || scene_editor_on)
        add("scene editor", l.viewport_width, l.scene_editor_row, SCENE_EDITOR_SIZE,
            SCENE_EDITOR_SIZE);
    return r;
}

Layout layout_for_screen(int32_t screen_width, int32_t screen_height) {
    Layout l;
    l.screen_width = screen_width;
    l.screen_height = screen_height;
    l.client_width = uint16_t(screen_width & ~1);
    l.client_height = uint16_t(screen_height & ~1);
    l.viewport_width = uint16_t(viewport_width_for(l.client_width));
    l.viewport_height = uint16_t(viewport_height_for(l.client_height));
    derive_viewport_state(l);
    arrange_side_regions(l);
    return l;
}

bool start_panel_drag(PanelScroll& s, int x, int y) {
    if (s.dragging) return false;
    s.dragging = true;
    s.press_x = s.current_x = uint16_t(x);
    s.press_y = s.current_y = uint16_t(y);
    return true;
}

bool move_panel_drag(PanelScroll& s, int x, int y) {
    if (!s.dragging) return false;
    const int16_t offset = panel_offset_at(s, uint16_t(x), uint16_t(y));
    // A refused move leaves the current point alone, so the release keeps the last offset that was
    // taken. With 40 rows and a press at y = 200, moving to 170 gives 10, while 150 gives -10 and
    // is refused.
    if (offset <= 0 || offset > PANEL_DRAG_MAX_OFFSET) return false;
    s.current_x = uint16_t(x);
    s.current_y = uint16_t(y);
    return true;
}

bool wheel_panel(PanelScroll& s, const Layout& l, int notches) {
    if (s.dragging) return false;
    const int shown = shown_panel_offset(s, l);
    // Bounding the notches first keeps the multiplication below from overflowing.
    const int steps = std::clamp(notches, -PANEL_HEIGHT, PANEL_HEIGHT);
    // Starts from the offset shown, not the stored one, so the wheel acts at once even if the
    // stored offset lies past the panel's end. One notch up takes 100 to 60.
    const int offset = std::clamp(shown - steps * WHEEL_PANEL_ROWS, 0, PANEL_HEIGHT - l.panel_rows);
    if (offset == shown) return false;
    s.rows = uint16_t(offset);
    return true;
}

bool end_panel_drag(PanelScroll& s) {
    if (!s.dragging) return false;
    // Must come before `dragging` is cleared and the points are zeroed, because `panel_offset`
    // reads the drag's travel only while it runs.
    s.rows = uint16_t(panel_offset(s));
    s.columns = uint16_t(s.columns + s.current_x - s.press_x);
    s.dragging = false;
    s.press_x = s.press_y = s.current_x = s.current_y = 0;
    return true;
}

}  // namespace quelmar
