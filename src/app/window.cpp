#include "app/window.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/status.h"
#include "app/workbench.h"
#include "files/builtin_textures.h"
#include "files/bump_map.h"
#include "files/texture_files.h"
#include "files/model_file.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/editing.h"
#include "mesh/normals.h"
#include "mesh/statistics.h"
#include "models/heart.h"
#include "panel/panel.h"
#include "render/overlays.h"

namespace quelmar {

namespace {

int16_t high16(uint32_t v) {
    return int16_t(uint16_t(v >> 16));
}

// Chunk detection keeping the incidence, then the chain that takes it over.
void detect_and_refresh(Workbench& wb) {
    detect_chunks(wb, true);
    refresh_derived_data(wb, 3);
}

void load_hot_key_model(Workbench& wb, bool append) {
    discard_analysis(wb.mesh, wb.controls);
    const MeshCounts added = load_chunk_file(wb, append);
    if (append) {
        wb.mesh.tail_vertex_count = added.vertices;
        wb.mesh.tail_face_count = added.faces;
    }
    detect_and_refresh(wb);
    if (!append) {
        wb.mesh.tail_vertex_count = 0;
        wb.mesh.tail_face_count = 0;
    }
    show_mesh_statistics(wb);
    draw_panel(wb);
}

bool is_texture_file(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == "raw" || ext == "bmp" || ext == "pcx";
}

// X: the texture dialog, then the file decoded into the texture image. A
// file that cannot be read shows the texture message; one whose contents
// cannot be decoded leaves the texture as it was.
void load_texture(Workbench& wb) {
    const std::optional<std::string> path =
        choose_file(wb, texture_file_filters(), wb.texture_file_name);
    if (!path) return;
    switch (read_texture_file(*path, wb.texture_file_image)) {
        case TextureRead::Read:
            wb.platform.post_message({MsgKind::Paint});
            decode_texture(wb.texture_file_image.bytes(), wb.textures.texture_image.data());
            break;
        case TextureRead::ReadError:
            wb.platform.message_box(TEXTURE_READ_ERROR_MESSAGE, MessageIcon::Error);
            break;
        case TextureRead::MemoryFail:
            wb.platform.message_box("Memory fail.", MessageIcon::Stop);
            break;
    }
}

// A file dropped on the window: a texture loads as with X, anything else
// replaces the mesh as with N.
void drop_file(Workbench& wb, const std::string& path) {
    if (path.empty()) return;
    wb.dialog_answers.emplace_front(path);
    if (is_texture_file(path))
        load_texture(wb);
    else
        load_hot_key_model(wb, false);
}

void rebuild_bump_map(Workbench& wb) {
    build_bump_map(wb.controls.is(CTL_BUMPS, "tex ") ? BumpSource::Texture : BumpSource::Noise,
                   wb.textures.texture_image.data(), wb.lights.random_seed,
                   wb.textures.bump_map.data());
}

void key_down(Workbench& wb, uint32_t key) {
    if (key == VK_UP) return;
    if (select_control_by_key(wb.controls, uint16_t(key))) draw_panel(wb);
    switch (key) {
        case 'M':
            load_hot_key_model(wb, true);
            break;
        case 'N':
            load_hot_key_model(wb, false);
            break;
        case 'X':
            load_texture(wb);
            break;
        case VK_ESCAPE:
            wb.platform.post_quit(0);
            break;
        default:
            break;
    }
}

// Returns false when the handling ends early.
bool left_button_down(Workbench& wb, int x, int y) {
    const Layout& l = wb.layout;
    Interaction& in = wb.interaction;
    if (handle_chunk_click(wb, x, y)) return false;
    if (wb.controls.is(CTL_SCENE_EDITOR, "on  ")) {
        const int ex = x - l.viewport_width;
        const int ey = y - (l.client_height - 470);
        if (ex >= 0 && ex < SCENE_EDITOR_SIZE && ey >= 0 && ey < SCENE_EDITOR_SIZE) {
            const uint32_t marker =
                wb.buffers.scene_editor_bitmap[size_t(ey) * SCENE_EDITOR_SIZE + size_t(ex)] >> 24;
            if (marker >= 1 && marker <= 8) in.grabbed_marker = uint16_t(marker);
        }
    }
    if (!wb.controls.is(CTL_LONG_PIPE, "edit") && wb.controls.is(CTL_ROTARY, "cust")) {
        in.drag_origin_x = uint16_t(x);
        in.drag_origin_y = uint16_t(y);
    }
    const Controls& c = wb.controls;
    if ((c.is(CTL_LONG_PIPE, "edit") || c.is(CTL_SET_TARGET_AREA, "on  ") ||
         !c.is(CTL_EDIT_MESH, "off ")) &&
        1 <= x && x <= l.viewport_width && 30 <= y && y < l.viewport_height + 30) {
        const uint32_t p = uint32_t(y - 30) * l.viewport_width + uint32_t(x - 1);
        const uint8_t* mask = wb.buffers.handle_mask.data();
        if (c.is(CTL_SET_TARGET_AREA, "on  ") && handle_marked(mask, p, 1)) {
            in.grabbed_corner = 1;
        } else if (c.is(CTL_SET_TARGET_AREA, "on  ") && handle_marked(mask, p, 2)) {
            in.grabbed_corner = 2;
        } else {
            edit_pick(wb, x - 1, y - 30);
        }
    }
    if (x >= l.viewport_width && y <= PANEL_WINDOW_ROWS) {
        ControlRecord* armed =
            arm_control_at(wb.controls, x - l.viewport_width, y + panel_offset(in));
        if (armed) {
            draw_pressed_frame(wb, *armed);
            show_panel_window(wb);
        } else if (in.panel_press == 0) {
            in.panel_press = in.panel_current = pack_point(x, y);
            draw_panel(wb);
        }
    }
    return true;
}

// Returns false when the handling ends early (no command runs).
bool mouse_move(Workbench& wb, int x, int y) {
    const Layout& l = wb.layout;
    Interaction& in = wb.interaction;
    const uint32_t packed = pack_point(x, y);
    if (in.panel_press != 0) {
        const int16_t c = high16(packed - in.panel_press + in.panel_accumulated);
        if (c > 0 && c <= 210) {
            in.panel_current = packed;
            draw_panel(wb);
        }
    }
    if (wb.controls.is(CTL_SCENE_EDITOR, "on  ") && in.grabbed_marker >= 1 &&
        in.grabbed_marker <= 8) {
        const int16_t qx = int16_t(x - l.viewport_width);
        const int16_t qy = int16_t(y - (l.client_height - 470));
        switch (in.grabbed_marker) {
            case 1:
                in.m1[0] = qx;
                in.m1[1] = qy;
                break;
            case 2:
                in.m2_y = qy;
                break;
            case 3:
                in.m3_y = qy;
                break;
            case 4:
                in.m4[0] = qx;
                in.m4[1] = qy;
                break;
            case 5:
                in.m5[0] = qx;
                in.m5[1] = qy;
                break;
            default:
                in.m6[0] = qx;
                in.m6[1] = qy;
                break;
        }
        draw_scene_editor(wb);
        show_scene_editor(wb);
        return false;
    }
    if ((wb.controls.is(CTL_LONG_PIPE, "edit") || wb.controls.is(CTL_ROTARY, "cust")) &&
        in.drag_origin_x != 0) {
        in.drag_vector[0] = int16_t(uint16_t(x - in.drag_origin_x));
        in.drag_vector[1] = int16_t(uint16_t(y - in.drag_origin_y));
    }
    if (in.grabbed_corner != 0) {
        const float px = float(std::clamp(x - 1, 6, l.viewport_width - 6));
        const float py = float(std::clamp(y - 30, 6, l.viewport_height - 6));
        const int base = in.grabbed_corner == 1 ? 2 : 0;
        in.target_area[base] = px;
        in.target_area[base + 1] = py;
    }
    if (in.right_button_down) {
        const int last_x = int16_t(uint16_t(in.last_right_point));
        const int last_y = int16_t(uint16_t(in.last_right_point >> 16));
        in.last_right_point = packed;
        scroll_texture(wb.textures.texture_image.data(), int16_t(uint16_t(last_x - x)),
                       int16_t(uint16_t(last_y - y)));
        return true;
    }
    if (edit_picked(wb)) {
        wb.edit.drag_current[0] = uint16_t(std::clamp(x, 6, l.viewport_width - 6));
        wb.edit.drag_current[1] = uint16_t(std::clamp(y - 30, 6, l.viewport_height - 6));
    }
    return true;
}

void left_button_up(Workbench& wb, int x, int y) {
    Interaction& in = wb.interaction;
    if (in.panel_press != 0) {
        in.panel_accumulated += in.panel_current - in.panel_press;
        in.panel_press = in.panel_current = 0;
        draw_panel(wb);
    }
    in.grabbed_marker = 0;
    if (!wb.controls.is(CTL_LONG_PIPE, "edit")) in.drag_origin_x = 0;
    in.grabbed_corner = 0;
    if (edit_picked(wb))
        edit_apply(wb, x, y - 30, wb.mesh.vertices.data(), wb.mesh.view_vertices.data());
    if (x >= wb.layout.viewport_width && y <= PANEL_HEIGHT) {
        fire_control_at(wb.controls, x - wb.layout.viewport_width, y + panel_offset(in));
    }
    draw_panel(wb);
}

void paint(Workbench& wb) {
    const Layout& l = wb.layout;
    wb.platform.stretch_image(0, 0, l.client_width, l.client_height, wb.buffers.background_bitmap);
    draw_panel(wb);
    wb.platform.show_image(0, VIEWPORT_TOP, l.viewport_width, l.viewport_height,
                           wb.buffers.colour_buffer.data(), l.viewport_width);
    show_mesh_statistics(wb);
    draw_scene_editor(wb);
    show_scene_editor(wb);
}

void current_object_command(Workbench& wb) {
    wb.mesh.tail_vertex_count = 0;
    wb.mesh.tail_face_count = 0;
    discard_analysis(wb.mesh, wb.controls);
    show_mesh_statistics(wb);
    draw_panel(wb);
    if (wb.controls.is(CTL_CURRENT_OBJECT, "hrt ")) {
        if (make_heart(wb)) refresh_derived_data(wb, 0);
    } else if (wb.controls.is(CTL_CURRENT_OBJECT, "tetr")) {
        if (make_tetrahedron(wb)) refresh_derived_data(wb, 0);
    } else if (build_mesh_from_image(wb)) {
        detect_and_refresh(wb);
    }
}

}  // namespace

void resize_client(Workbench& wb, int width, int height) {
    Layout& l = wb.layout;
    const int w = std::max(width, 440);
    const int h = std::max(height + 30, 440);
    l.client_width = uint16_t(std::min(w, 0xFFFE) & ~1);
    l.client_height = uint16_t(std::min(h, 0xFFFE) & ~1);
    // The pixel buffers keep their start-up size: a larger viewport is
    // clamped to it.
    l.viewport_width = uint16_t(std::min<int>((l.client_width - 430) & ~3, wb.buffers.sized_width));
    l.viewport_height = uint16_t(std::min<int>(l.client_height - 100, wb.buffers.sized_height));
    derive_viewport_state(l);
    wb.interaction.target_area[2] = float(l.viewport_width - 7);
    wb.interaction.target_area[3] = float(l.viewport_height - 7);
    wb.platform.stretch_image(0, 0, l.client_width, l.client_height, wb.buffers.background_bitmap);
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
    marker(1, in.m1[0], in.m1[1], 0x00FFFF);
    marker(2, 5, in.m2_y, 0xFF00FF);
    marker(3, 390, in.m3_y, 0xFFFF00);
    marker(4, in.m4[0], in.m4[1], 0xFF0F0F);
    marker(6, in.m6[0], in.m6[1], 0x00FF00);
    marker(5, in.m5[0], in.m5[1], 0xFFFFFF);
}

void show_scene_editor(Workbench& wb) {
    wb.platform.show_image(wb.layout.viewport_width, wb.layout.client_height - 470,
                           SCENE_EDITOR_SIZE, SCENE_EDITOR_SIZE,
                           wb.buffers.scene_editor_bitmap.data(), SCENE_EDITOR_SIZE);
}

void run_pending_command(Workbench& wb) {
    const uint16_t id = wb.controls.pending_command;
    wb.controls.pending_command = 0;
    const Controls& c = wb.controls;
    switch (id) {
        case CTL_ZOOM_IN:
            wb.projection_scale *= 1.2f;
            break;
        case CTL_ZOOM_OUT:
            wb.projection_scale *= 0.8f;
            break;
        case CTL_TEX_MAPPING:
            compute_tex_coords(wb, wb.mesh.texture_scale);
            break;
        case CTL_RANDOM_LIGHT:
            randomise_lights(wb.lights, wb.textures.light_map.data(),
                             wb.textures.environment_map.data());
            break;
        case CTL_DRAWING_MODE:
            clear_status_band(wb);
            if (c.option(CTL_DRAWING_MODE) == 1)
                build_light_map(wb.lights, wb.textures.light_map.data());
            break;
        case CTL_BUMPS: rebuild_bump_map(wb); break;
        case CTL_TEXTURE:
            if (c.is(CTL_TEXTURE, "str."))
                make_stripes_texture(wb.textures.texture_image.data());
            else if (c.is(CTL_TEXTURE, "xor "))
                make_xor_texture(wb.textures.texture_image.data());
            else
                make_white_texture(wb.textures.texture_image.data());
            rebuild_bump_map(wb);
            break;
        case CTL_RANDOM_SHADOW:
            randomise_shadow(wb.lights);
            break;
        case CTL_REMOVE_UNUSED:
            remove_unused_vertices(wb);
            remove_degenerate_faces(wb.mesh);
            refresh_derived_data(wb, 0);
            break;
        case CTL_SEARCH_CHUNKS:
            search_chunks(wb);
            break;
        case CTL_CLIP_FACES:
            clip_faces(wb);
            break;
        case CTL_REMOVE_DEAD:
            remove_degenerate_faces(wb.mesh);
            remove_unused_vertices(wb);
            refresh_derived_data(wb, 0);
            discard_analysis(wb.mesh, wb.controls);
            show_mesh_statistics(wb);
            break;
        case CTL_TEX_PLUS:
        case CTL_TEX_MINUS:
            wb.mesh.texture_scale *= id == CTL_TEX_PLUS ? 0.8f : 1.2f;
            compute_tex_coords(wb, wb.mesh.texture_scale);
            break;
        case CTL_CURRENT_OBJECT:
            current_object_command(wb);
            break;
        case CTL_TARGET_COLOUR:
            wb.target_colour = c.is(CTL_TARGET_COLOUR, "whit") ? 0x00FFFFFFu : 0u;
            break;
        case CTL_DISPLACE_FACTOR: {
            static constexpr int32_t FACTORS[4] = {6800, 13000, 30000, 60000};
            wb.displacement_factor = FACTORS[c.option(CTL_DISPLACE_FACTOR) & 3];
            break;
        }
        case CTL_PIPE_SEGMENTS:
            wb.pipe_segment_count = 2 << (c.option(CTL_PIPE_SEGMENTS) & 3);
            break;
        case CTL_PIPE_QUALITY:
            wb.pipe_samples_per_segment = 4 * (c.option(CTL_PIPE_QUALITY) + 1);
            break;
        case CTL_SCENE_EDITOR:
            draw_scene_editor(wb);
            show_scene_editor(wb);
            break;
        default:
            break;
    }
}

void window_procedure(Workbench& wb, const Message& m) {
    switch (m.kind) {
        case MsgKind::KeyDown:
            key_down(wb, m.key);
            break;
        case MsgKind::LButtonDown:
            if (!left_button_down(wb, m.x, m.y)) return;
            break;
        case MsgKind::MouseMove:
            if (!mouse_move(wb, m.x, m.y)) return;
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
            wb.platform.post_quit(0);
            break;
        case MsgKind::DropFile:
            drop_file(wb, m.path);
            break;
    }
    run_pending_command(wb);
}

}  // namespace quelmar
