/*
 * Turns window messages into changes of the workbench: picks, drags, panel clicks, zooming,
 * resizing and painting. window_procedure passes each message to handle_message, which offers it
 * to the help overlay first, then calls the handler for its kind and last runs the pending
 * command. A drag spans several messages: the press records in Interaction what was grabbed, the
 * moves update it, and the release applies or clears it. When the overlay takes a message or a
 * handler returns false, the pending command is not run for that message.
 */
#include "app/window.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "app/document.h"
#include "app/editing.h"
#include "app/help_overlay.h"
#include "app/model_commands.h"
#include "app/undo.h"
#include "app/views.h"
#include "app/workbench.h"
#include "data/messages.h"
#include "files/bump_map.h"
#include "render/overlays.h"

namespace quelmar {

namespace {

// Keys with Ctrl held: the document's commands, and no control's hot key.
void control_key_down(Workbench& wb, uint32_t key, bool shift) {
    switch (key) {
        case 'S':
            save_as_command(wb);
            break;
        case 'Z':
            if (shift)
                redo_command(wb);
            else
                undo_command(wb);
            break;
        case 'Y':
            redo_command(wb);
            break;
        default:
            break;
    }
}

void key_down(Workbench& wb, uint32_t key, uint32_t modifiers) {
    if (modifiers & KEY_MOD_CTRL) return control_key_down(wb, key, modifiers & KEY_MOD_SHIFT);
    if (key == VK_UP) return;
    // Selecting a control does not end the handling: the same key still goes through the switch
    // below.
    if (select_control_by_key(wb.controls, uint16_t(key))) draw_panel(wb);
    switch (key) {
        case 'M':
            load_model_command(wb, true);
            break;
        case 'N':
            load_model_command(wb, false);
            break;
        case 'X':
            load_texture_command(wb);
            break;
        case VK_ESCAPE:
            if (may_discard_unsaved(wb)) wb.platform.post_quit(0);
            break;
        default:
            break;
    }
}

// Returns false when the handling ends early.
bool left_button_down(Workbench& wb, int x, int y) {
    const Layout& l = wb.layout;
    Interaction& in = wb.interaction;
    // Chunk numbers are in the id buffer only after a frame that drew them.
    if (wb.overlay_ids.chunks && chunk_click_command(wb, x, y)) return false;
    if (bezier_press(wb, x, y)) return false;
    if (wb.controls.is(CTL_SCENE_EDITOR, "on  ")) {
        const int ex = x - l.viewport_width;
        const int ey = y - scene_editor_top(l);
        if (ex >= 0 && ex < SCENE_EDITOR_SIZE && ey >= 0 && ey < SCENE_EDITOR_SIZE) {
            // The top byte of an editor pixel holds the number of the marker there, so the bitmap
            // serves as its own pick buffer. The range check above keeps the index inside it.
            const uint32_t marker =
                wb.buffers.scene_editor_bitmap[size_t(ey) * SCENE_EDITOR_SIZE + size_t(ex)] >> 24;
            if (marker >= 1 && marker <= 8) in.grabbed_marker = uint16_t(marker);
        }
    }
    // A nonzero drag_origin_x also tells mouse_move that a drag is under way. While the pipe is
    // edited, the right button sets it instead.
    if (!wb.controls.is(CTL_LONG_PIPE, "edit") && wb.controls.is(CTL_ROTARY, "cust")) {
        in.drag_origin_x = uint16_t(x);
        in.drag_origin_y = uint16_t(y);
    }
    const Controls& c = wb.controls;
    // Picture columns start at client x = 1: x = 1 is column 0 and x = viewport_width is the last
    // column. These bounds keep p, the row times the viewport width plus the column, inside the
    // handle mask.
    if ((c.is(CTL_LONG_PIPE, "edit") || c.is(CTL_SET_TARGET_AREA, "on  ") ||
         !c.is(CTL_EDIT_MESH, "off ")) &&
        1 <= x && x <= l.viewport_width && VIEWPORT_TOP <= y &&
        y < l.viewport_height + VIEWPORT_TOP) {
        const uint32_t p = uint32_t(y - VIEWPORT_TOP) * l.viewport_width + uint32_t(x - 1);
        const uint8_t* mask = wb.buffers.handle_mask.data();
        // The corners of the target area are tested first, so a corner lying over the pipe or the
        // mesh wins the press.
        if (c.is(CTL_SET_TARGET_AREA, "on  ") && handle_marked(mask, p, 1)) {
            in.grabbed_corner = 1;
        } else if (c.is(CTL_SET_TARGET_AREA, "on  ") && handle_marked(mask, p, 2)) {
            in.grabbed_corner = 2;
        } else if (c.is(CTL_LONG_PIPE, "edit")) {
            pipe_pick(wb, x - 1, y - VIEWPORT_TOP, uint16_t(x), uint16_t(y - VIEWPORT_TOP));
        } else {
            edit_pick(wb, x - 1, y - VIEWPORT_TOP);
        }
    }
    if (x >= l.viewport_width && y <= l.panel_rows) {
        // Adding the shown offset turns a window row into a panel row: with an offset of 100, a
        // press at y = 30 arms the control at panel row 130. The press only arms it;
        // left_button_up fires it. Where no control is armed, the press may start a panel drag.
        ControlRecord* armed =
            arm_control_at(wb.controls, x - l.viewport_width, y + shown_panel_offset(in.panel, l));
        if (armed) {
            draw_pressed_frame(wb, *armed);
            show_panel_window(wb);
        } else if (start_panel_drag(in.panel, x, y)) {
            draw_panel(wb);
        }
    }
    return true;
}

// Returns false when the handling ends early (no command runs).
bool mouse_move(Workbench& wb, int x, int y) {
    const Layout& l = wb.layout;
    Interaction& in = wb.interaction;
    if (move_panel_drag(in.panel, x, y)) draw_panel(wb);
    if (bezier_move(wb, x, y)) return false;
    if (wb.controls.is(CTL_SCENE_EDITOR, "on  ") && in.grabbed_marker >= 1 &&
        in.grabbed_marker <= 8) {
        // Marker positions are relative to the editor's top left corner and signed, as the pointer
        // may leave the editor during a drag: 5 pixels left of it gives qx = -5.
        const int16_t qx = int16_t(x - l.viewport_width);
        const int16_t qy = int16_t(y - scene_editor_top(l));
        switch (in.grabbed_marker) {
            case 1:
                in.pose.offset[0] = qx;
                in.pose.offset[1] = qy;
                break;
            case 2:
                in.pose.depth_offset = qy;
                break;
            case 3:
                in.pose.scale = qy;
                break;
            case 4:
                in.pose.turn[0] = qx;
                in.pose.turn[1] = qy;
                break;
            case 5:
                in.spare_marker[0] = qx;
                in.spare_marker[1] = qy;
                break;
            // Markers 6 to 8 end up here; the condition above lets no other number through.
            default:
                in.pose.axis_scale[0] = qx;
                in.pose.axis_scale[1] = qy;
                break;
        }
        draw_scene_editor(wb);
        show_scene_editor(wb);
        return false;
    }
    if ((wb.controls.is(CTL_LONG_PIPE, "edit") || wb.controls.is(CTL_ROTARY, "cust")) &&
        in.drag_origin_x != 0) {
        // The difference is cut to 16 bits and read as signed: from an origin of 300 to x = 290 it
        // is 65526, which becomes -10.
        in.drag_vector[0] = int16_t(uint16_t(x - in.drag_origin_x));
        in.drag_vector[1] = int16_t(uint16_t(y - in.drag_origin_y));
    }
    if (in.grabbed_corner != 0) {
        const float px = float(inside_viewport_x(l, x - 1));
        const float py = float(inside_viewport_y(l, y - VIEWPORT_TOP));
        // target_area holds corner B first, so grabbed corner 1 (A) writes elements 2 and 3, and
        // corner 2 (B) writes 0 and 1.
        const int base = in.grabbed_corner == 1 ? 2 : 0;
        in.target_area[base] = px;
        in.target_area[base + 1] = py;
    }
    if (in.right_button_down) {
        // The point was packed as two unsigned halves; the casts bring back the sign, so a stored
        // 65533 reads as -3 when the pointer was left of the client area.
        const int last_x = int16_t(uint16_t(in.last_right_point));
        const int last_y = int16_t(uint16_t(in.last_right_point >> 16));
        // Moving the reference point on makes each move scroll by its own step only. A move from x
        // = 100 to 104 passes -4. Without this, every move would add the whole distance since the
        // press again.
        in.last_right_point = pack_point(x, y);
        scroll_texture(wb.textures.texture_image.data(), int16_t(uint16_t(last_x - x)),
                       int16_t(uint16_t(last_y - y)));
        return true;
    }
    const uint16_t cx = uint16_t(inside_viewport_x(l, x));
    const uint16_t cy = uint16_t(inside_viewport_y(l, y - VIEWPORT_TOP));
    // Only the end point of the edit drag is kept here; the vertices go to edit_apply when the
    // button is released.
    if (edit_picked(wb)) {
        wb.frame.edit.drag_current[0] = cx;
        wb.frame.edit.drag_current[1] = cy;
    }
    if (pipe_picked(wb)) pipe_drag_to(wb, cx, cy);
    return true;
}

void left_button_up(Workbench& wb, int x, int y) {
    Interaction& in = wb.interaction;
    if (end_panel_drag(in.panel)) draw_panel(wb);
    commit_bezier_drag(wb);
    in.grabbed_marker = 0;
    // In pipe editing the origin belongs to the right button, whose release clears it, so the left
    // release must leave it alone.
    if (!wb.controls.is(CTL_LONG_PIPE, "edit")) in.drag_origin_x = 0;
    in.grabbed_corner = 0;
    if (edit_picked(wb))
        edit_apply(wb, x, y - VIEWPORT_TOP, wb.mesh.vertices.data(), wb.mesh.view_vertices.data());
    if (pipe_picked(wb)) pipe_apply(wb, x, y - VIEWPORT_TOP);
    if (x >= wb.layout.viewport_width && y <= PANEL_HEIGHT) {
        // This gets only the controls, not the workbench; the command itself runs in
        // run_pending_command once this handler has returned.
        fire_control_at(wb.controls, x - wb.layout.viewport_width,
                        y + shown_panel_offset(in.panel, wb.layout));
    }
    // Redrawing the whole panel replaces the bitmap that holds the pressed frame, wherever the
    // button came up.
    draw_panel(wb);
}

void paint(Workbench& wb) {
    const Layout& l = wb.layout;
    // The background covers the whole client area, so it has to come first; it would paint over
    // anything shown before it.
    wb.platform.stretch_image(0, 0, l.client_width, l.client_height, wb.buffers.background_bitmap);
    draw_panel(wb);
    wb.platform.show_image(0, VIEWPORT_TOP, l.viewport_width, l.viewport_height,
                           wb.buffers.colour_buffer.data(), l.viewport_width);
    show_mesh_statistics(wb);
    draw_scene_editor(wb);
    show_scene_editor(wb);
}

}  // namespace

void resize_client(Workbench& wb, int width, int height) {
    Layout& l = wb.layout;
    const int w = std::max(width, MIN_CLIENT_WIDTH);
    const int h = std::max(height + SIZE_MESSAGE_HEIGHT_SHORTFALL, MIN_CLIENT_HEIGHT);
    // Sizes are rounded down to even numbers and capped at the largest even value of 16 bits:
    // 70000 becomes 65534 instead of wrapping round.
    l.client_width = uint16_t(std::min(w, 0xFFFE) & ~1);
    l.client_height = uint16_t(std::min(h, 0xFFFE) & ~1);
    // The pixel buffers keep their start-up size: a larger viewport is
    // clamped to it.
    l.viewport_width =
        uint16_t(std::min<int>(viewport_width_for(l.client_width), wb.buffers.sized_width));
    l.viewport_height =
        uint16_t(std::min<int>(viewport_height_for(l.client_height), wb.buffers.sized_height));
    // These two work from the layout alone, so the client and viewport sizes must be set before
    // them.
    derive_viewport_state(l);
    arrange_side_regions(l);
    // Each resize puts corner A back to 7 pixels short of the viewport's size, wherever it had
    // been dragged: a width of 800 gives 793. Corner B keeps its place.
    wb.interaction.target_area[2] = float(l.viewport_width - 7);
    wb.interaction.target_area[3] = float(l.viewport_height - 7);
    wb.platform.stretch_image(0, 0, l.client_width, l.client_height, wb.buffers.background_bitmap);
}

namespace {

void wheel(Workbench& wb, int x, int y, int notches) {
    const Layout& l = wb.layout;
    // Over the panel window or the scroll strip the wheel scrolls the panel.
    if (x >= l.viewport_width && x < l.client_width && y >= 0 && y < l.panel_rows) {
        if (wheel_panel(wb.interaction.panel, l, notches)) draw_panel(wb);
        return;
    }
    if (x < 0 || x >= l.viewport_width || y < VIEWPORT_TOP || y >= VIEWPORT_TOP + l.viewport_height)
        return;
    // Each notch away from the user zooms in as F3 does, each towards the
    // user out as F4 does.
    const uint16_t id = notches > 0 ? CTL_ZOOM_IN : CTL_ZOOM_OUT;
    // Each notch is queued and run as a command of its own, so three notches zoom in by 1.2 three
    // times, about 1.73 in all. At most 64 steps run for one message, and zero notches run none.
    for (int n = std::min(std::abs(notches), 64); n > 0; --n) {
        wb.controls.pending_command = id;
        run_pending_command(wb);
    }
}

void handle_message(Workbench& wb, const Message& m) {
    if (help_overlay_message(wb, m)) return;
    switch (m.kind) {
        case MsgKind::KeyDown:
            key_down(wb, m.key, m.modifiers);
            break;
        case MsgKind::LButtonDown:
            if (!left_button_down(wb, m.x, m.y)) return;
            break;
        case MsgKind::MouseMove:
            if (!mouse_move(wb, m.x, m.y)) return;
            if (!wb.interaction.panel.dragging) hover_panel(wb, m.x, m.y);
            break;
        case MsgKind::LButtonUp:
            left_button_up(wb, m.x, m.y);
            break;
        case MsgKind::RButtonDown:
            if (wb.controls.is(CTL_LONG_PIPE, "edit")) {
                wb.interaction.drag_origin_x = uint16_t(m.x);
                wb.interaction.drag_origin_y = uint16_t(m.y);
            }
            wb.interaction.right_button_down = true;
            wb.interaction.last_right_point = pack_point(m.x, m.y);
            break;
        case MsgKind::RButtonUp:
            wb.interaction.right_button_down = false;
            if (wb.controls.is(CTL_LONG_PIPE, "edit")) wb.interaction.drag_origin_x = 0;
            break;
        case MsgKind::Paint:
            paint(wb);
            break;
        case MsgKind::Size:
            resize_client(wb, m.x, m.y);
            break;
        case MsgKind::Destroy:
            // Closing the window quits only if unsaved work may be discarded; otherwise the
            // platform is told to keep the window open.
            if (may_discard_unsaved(wb))
                wb.platform.post_quit(0);
            else
                wb.platform.keep_window_open();
            break;
        case MsgKind::DropFile:
            drop_file_command(wb, m.path);
            break;
        case MsgKind::MouseWheel:
            wheel(wb, m.x, m.y, m.wheel);
            break;
        // Typed text does nothing here; the overlay has already had its chance at it.
        case MsgKind::Text:
            break;
    }
    run_pending_command(wb);
}

void memory_fail(Workbench& wb) {
    // A command still queued when memory ran out would otherwise run again at the end of a later
    // message and could fail the same way.
    wb.controls.pending_command = 0;
    wb.platform.message_box(MEMORY_FAIL_MESSAGE, MessageIcon::Stop);
}

}  // namespace

void window_procedure(Workbench& wb, const Message& m) {
    // Every operation installs its results only when all of them were
    // made, so an allocation that fails part way leaves the mesh and the
    // textures as they were; no exception leaves a command.
    try {
        // A panel control turns on the press and runs its command on the
        // release: the options before a change are those before the press.
        if (m.kind != MsgKind::LButtonUp && m.kind != MsgKind::MouseMove) note_controls(wb);
        handle_message(wb, m);
    } catch (const std::bad_alloc&) {
        memory_fail(wb);
    } catch (const std::length_error&) {  // a size no allocation can give
        memory_fail(wb);
    }
}

}  // namespace quelmar
