#include "panel/panel.h"

#include <algorithm>
#include <cstring>

#include "app/workbench.h"
#include "panel/text.h"

namespace quelmar {

namespace {
constexpr uint32_t GREEN = 0x0000FF00;
}

void show_panel_window(Workbench& wb) {
    // The drag keeps the offset inside (0, 210]; clamp anyway so that a
    // window of 250 rows never reads past the 450-row bitmap.
    const int offset =
        std::clamp(panel_offset(wb.interaction), 0, PANEL_HEIGHT - PANEL_WINDOW_ROWS);
    wb.platform.show_image(wb.layout.viewport_width, 0, PANEL_WIDTH, PANEL_WINDOW_ROWS,
                           wb.buffers.panel_bitmap.data() + size_t(offset) * PANEL_WIDTH,
                           PANEL_WIDTH);
}

void draw_panel(Workbench& wb) {
    uint32_t* panel = wb.buffers.panel_bitmap.data();
    uint32_t* strip = wb.buffers.scroll_strip.data();
    std::fill_n(panel, PANEL_WIDTH * PANEL_HEIGHT, 0u);
    std::fill_n(strip, SCROLL_STRIP_WIDTH * SCROLL_STRIP_HEIGHT, 0u);

    for (const ControlRecord& c : wb.controls.table) {
        draw_rectangle(c.x1, c.y1, c.x2, c.y2, GREEN, panel, PANEL_WIDTH, PANEL_WIDTH,
                       PANEL_HEIGHT);
        draw_text(c.label, c.x1 + 3, c.y1, panel, PANEL_WIDTH);
        if (c.option_list) {
            char name[5];
            std::memcpy(name, c.option_list[c.current_option], 5);
            name[4] = '\0';
            draw_text(name, c.x1 + 93, c.y1, panel, PANEL_WIDTH);
        }
    }

    const int s = std::clamp(panel_offset(wb.interaction), 0, 250);
    const int top = std::min(5 + s, 225);
    const int bottom = std::min(25 + s, 245);
    draw_rectangle(5, top, 15, bottom, GREEN, strip, SCROLL_STRIP_WIDTH, SCROLL_STRIP_WIDTH,
                   SCROLL_STRIP_HEIGHT);

    wb.platform.show_image(wb.layout.client_width - 30, 0, SCROLL_STRIP_WIDTH, SCROLL_STRIP_HEIGHT,
                           strip, SCROLL_STRIP_WIDTH);
    show_panel_window(wb);
}

void draw_pressed_frame(Workbench& wb, const ControlRecord& c) {
    draw_rectangle(c.x1 + 2, c.y1 + 2, c.x2 - 2, c.y2 - 2, GREEN, wb.buffers.panel_bitmap.data(),
                   PANEL_WIDTH, PANEL_WIDTH, PANEL_HEIGHT);
}

}  // namespace quelmar
