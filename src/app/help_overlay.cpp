/*
 * Shows the key table over the whole client area and names the panel control under the pointer on
 * the status line. `help_overlay_message` changes the `HelpOverlay` state, and `draw_help_overlay`
 * later paints from it, so scrolling alone draws nothing. The text is built anew on each use, and
 * both scrolling and drawing take the visible line count from `lines_shown`, which keeps them in
 * step.
 */
#include "app/help_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/buffers.h"
#include "app/control_rows.h"
#include "app/help_text.h"
#include "app/layout.h"
#include "app/status.h"
#include "app/workbench.h"
#include "platform/keymap.h"
#include "raster/text.h"

namespace quelmar {

namespace {

constexpr int LINE = 16;
constexpr int LEFT = 8;
constexpr int TOP = 8;
constexpr uint32_t BACKGROUND = 0x00101828;

// One row is held back for the foot line. A client height of 600 gives (600 - 16) / 16 = 36 rows,
// so 35 lines of text.
int lines_shown(const Workbench& wb) {
    return std::max(1, (wb.layout.client_height - 2 * TOP) / LINE - 1);
}

void scroll(Workbench& wb, int lines) {
    HelpOverlay& h = wb.help;
    // The last start line keeps the window full: 100 lines with 35 shown stop at 65. Text shorter
    // than the window gives 0, so it cannot scroll.
    const int last = std::max(0, int(help_lines().size()) - lines_shown(wb));
    h.first_line = std::clamp(h.first_line + lines, 0, last);
}

}  // namespace

std::vector<std::string> help_lines() {
    std::vector<std::string> lines;
    const std::string text = key_table_text();
    size_t start = 0;
    // A newline at the very end adds no empty entry, but blank lines inside the text are kept:
    // "a\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string hover_text(uint16_t control_id) {
    if (control_id < 1 || control_id > CONTROL_COUNT) return {};
    const ControlRow& row = control_row(control_id);
    std::string label(row.facts.label);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    // Control ids start at 1 and `control_keys_text` takes an index from 0.
    const std::string keys = control_keys_text(control_id - 1);
    return label + (keys.empty() ? "" : " (" + keys + ")") + ": " + std::string(row.help);
}

bool help_overlay_message(Workbench& wb, const Message& m) {
    HelpOverlay& h = wb.help;
    if (m.kind == MsgKind::KeyDown && m.key == VK_HELP_KEY) {
        h.shown = !h.shown;
        h.opened = true;
        h.first_line = 0;
        // Hiding posts a paint so that the window under the overlay is drawn again.
        if (!h.shown) wb.platform.post_message({MsgKind::Paint});
        return true;
    }
    if (!h.shown) return false;
    if (m.kind == MsgKind::MouseWheel) {
        // A positive wheel value moves towards the start of the text, three lines a notch.
        scroll(wb, -3 * m.wheel);
        return true;
    }
    if (m.kind != MsgKind::KeyDown) return false;
    // A page is one line less than the window shows, so one line stays in view as a reading mark:
    // 35 lines shown move by 34.
    const int page = lines_shown(wb) - 1;
    switch (m.key) {
        case VK_ESCAPE:
            h.shown = false;
            wb.platform.post_message({MsgKind::Paint});
            return true;
        case VK_UP:
            scroll(wb, -1);
            return true;
        case VK_DOWN:
            scroll(wb, 1);
            return true;
        case VK_PRIOR:
            scroll(wb, -page);
            return true;
        case VK_NEXT:
            scroll(wb, page);
            return true;
        case VK_HOME:
            h.first_line = 0;
            return true;
        case VK_END:
            // A step far larger than the text; `scroll` clamps it to the last full window.
            scroll(wb, 1 << 20);
            return true;
        default:
            return false;
    }
}

void draw_help_hint(Workbench& wb) {
    const int x = help_hint_left(wb.layout);
    // Only where it leaves the status line (500 pixels from x = 5) alone.
    if (wb.help.opened || x < STATUS_STRIP_LEFT + STATUS_STRIP_WIDTH) return;
    wb.platform.text_out(x, WINDOW_TEXT_TOP, HELP_HINT);
}

void draw_help_overlay(Workbench& wb) {
    HelpOverlay& h = wb.help;
    if (!h.shown) return;
    const int w = wb.layout.client_width;
    const int ht = wb.layout.client_height;
    // Leaves room for at least one column, one text line and the foot. It also keeps `w - 2 *
    // LEFT` positive before the conversion to `size_t`.
    if (w < 2 * LEFT + 8 || ht < 2 * TOP + 2 * LINE) return;
    h.image.assign(size_t(w) * size_t(ht), BACKGROUND);
    const size_t columns = size_t((w - 2 * LEFT) / 8);
    const std::vector<std::string> lines = help_lines();
    const int rows = lines_shown(wb);
    // The test against the line count matters after the window grows, when `first_line` may leave
    // fewer lines than rows.
    for (int r = 0; r < rows && h.first_line + r < int(lines.size()); ++r) {
        std::string line = lines[size_t(h.first_line + r)].substr(0, columns);
        draw_text(line.c_str(), LEFT, TOP + r * LINE, h.image.data(), w);
    }
    std::string foot = "F10 or Escape: close   wheel, arrows, Page Up/Down, Home, End: scroll";
    foot = foot.substr(0, columns);
    draw_text(foot.c_str(), LEFT, TOP + rows * LINE, h.image.data(), w);
    wb.platform.show_image(0, 0, w, ht, h.image.data(), w);
}

void hover_panel(Workbench& wb, int x, int y) {
    HelpOverlay& h = wb.help;
    const Layout& l = wb.layout;
    uint16_t id = 0;
    if (x >= l.viewport_width && y >= 0 && y <= l.panel_rows) {
        const ControlRecord* c = control_at(wb.controls, x - l.viewport_width,
                                            y + shown_panel_offset(wb.interaction.panel, l));
        if (c) id = c->id;
    }
    // Acts only on a change, so moving within one control does not rewrite the status line. Past
    // this point an id of 0 means that a named control was just left, and only then is the band
    // cleared.
    if (id == h.hovered_control) return;
    if (id != 0)
        show_status(wb, hover_text(id));
    else
        clear_status_band(wb);
    h.hovered_control = id;
}

}  // namespace quelmar
