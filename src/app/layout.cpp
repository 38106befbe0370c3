#include "app/layout.h"

namespace quelmar {

int viewport_width_for(int client_width) {
    return (client_width - PANEL_AREA_WIDTH) & ~3;
}

int viewport_height_for(int client_height) {
    return client_height - VIEWPORT_HEIGHT_MARGIN;
}

void derive_viewport_state(Layout& layout) {
    layout.viewport_centre[0] = layout.viewport_width / 2;
    layout.viewport_centre[1] = layout.viewport_height / 2;
    layout.clip_limits[0] = uint16_t(layout.viewport_width - VIEWPORT_INSET);
    layout.clip_limits[1] = uint16_t(layout.viewport_height - VIEWPORT_INSET);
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
    if (offset <= 0 || offset > PANEL_DRAG_MAX_OFFSET) return false;
    s.current_x = uint16_t(x);
    s.current_y = uint16_t(y);
    return true;
}

bool end_panel_drag(PanelScroll& s) {
    if (!s.dragging) return false;
    s.rows = uint16_t(panel_offset(s));
    s.columns = uint16_t(s.columns + s.current_x - s.press_x);
    s.dragging = false;
    s.press_x = s.press_y = s.current_x = s.current_y = 0;
    return true;
}

}  // namespace quelmar
