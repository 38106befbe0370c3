#include "app/views.h"

#include <algorithm>

#include "app/workbench.h"
#include "panel/panel.h"

namespace quelmar {

namespace {

PanelView panel_view(Workbench& wb) {
    return {wb.platform,
            wb.buffers.panel_bitmap.data(),
            wb.buffers.scroll_strip.data(),
            panel_offset(wb.interaction),
            wb.layout.panel_rows,
            wb.layout.viewport_width,
            scroll_strip_left(wb.layout)};
}

}  // namespace

bool scene_editor_replaces_statistics(const Workbench& wb) {
    return wb.layout.scene_editor_shares && wb.controls.is(CTL_SCENE_EDITOR, "on  ");
}

bool scene_editor_in_view(const Workbench& wb) {
    return !wb.layout.scene_editor_shares || wb.controls.is(CTL_SCENE_EDITOR, "on  ");
}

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
    if (scene_editor_replaces_statistics(wb)) return;
    wb.platform.show_image(wb.layout.viewport_width, wb.layout.statistics_row, STATISTICS_WIDTH,
                           STATISTICS_HEIGHT, bitmap, STATISTICS_WIDTH);
}

void draw_scene_editor(Workbench& wb) {
    uint32_t* bitmap = wb.buffers.scene_editor_bitmap.data();
    std::fill_n(bitmap, SCENE_EDITOR_SIZE * SCENE_EDITOR_SIZE, 0xFF1F1F1Fu);
    const Interaction& in = wb.interaction;
    auto marker = [bitmap](uint32_t number, int x, int y, uint32_t colour) {
        x = std::clamp(x, 5, 395);
        y = std::clamp(y, 5, 395);
        const uint32_t pixel = (number << 24) | colour;
        for (int row = y - 2; row <= y + 2; ++row)
            for (int col = x - 5; col <= x - 1; ++col)
                bitmap[size_t(row) * SCENE_EDITOR_SIZE + size_t(col)] = pixel;
    };
    const SecondObjectPose& pose = in.pose;
    marker(1, pose.offset[0], pose.offset[1], 0x00FFFF);
    marker(2, 5, pose.depth_offset, 0xFF00FF);
    marker(3, 390, pose.scale, 0xFFFF00);
    marker(4, pose.turn[0], pose.turn[1], 0xFF0F0F);
    marker(6, pose.axis_scale[0], pose.axis_scale[1], 0x00FF00);
    marker(5, in.spare_marker[0], in.spare_marker[1], 0xFFFFFF);
}

void show_scene_editor(Workbench& wb) {
    const Layout& l = wb.layout;
    if (!scene_editor_in_view(wb)) {
        // Out of view in the statistics box's place: what the box does not
        // cover of the editor shown last goes back to the background.
        const int below = l.statistics_row + STATISTICS_HEIGHT;
        wb.platform.stretch_image(l.viewport_width, below, SCENE_EDITOR_SIZE,
                                  l.scene_editor_row + SCENE_EDITOR_SIZE - below,
                                  wb.buffers.background_bitmap);
        return;
    }
    wb.platform.show_image(wb.layout.viewport_width, scene_editor_top(wb.layout), SCENE_EDITOR_SIZE,
                           SCENE_EDITOR_SIZE, wb.buffers.scene_editor_bitmap.data(),
                           SCENE_EDITOR_SIZE);
}

}  // namespace quelmar
