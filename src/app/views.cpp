#include "app/views.h"

#include "app/workbench.h"
#include "panel/panel.h"

namespace quelmar {

namespace {

PanelView panel_view(Workbench& wb) {
    return {wb.platform,           wb.buffers.panel_bitmap.data(), wb.buffers.scroll_strip.data(),
            panel_offset(wb.interaction), wb.layout.viewport_width,   wb.layout.client_width};
}

}  // namespace

void draw_panel(Workbench& wb) {
    draw_panel(wb.controls, panel_view(wb));
}

void show_panel_window(Workbench& wb) {
    show_panel_window(panel_view(wb));
}

void draw_pressed_frame(Workbench& wb, const ControlRecord& control) {
    draw_pressed_frame(control, wb.buffers.panel_bitmap.data());
}

void show_mesh_statistics(Workbench& wb) {
    uint32_t* bitmap = wb.buffers.statistics_bitmap.data();
    draw_mesh_statistics(wb.mesh, wb.controls, bitmap);
    wb.platform.show_image(wb.layout.viewport_width, 252, STATISTICS_WIDTH, STATISTICS_HEIGHT,
                           bitmap, STATISTICS_WIDTH);
}

}  // namespace quelmar
