/*
 * Turns the layout facts of the panel's controls into records, then finds and advances those
 * records on clicks and key presses. A click takes two calls: arm_control_at marks the control
 * under the point, and fire_control_at acts only on a control so marked. Clicks and keys both end
 * in cycle_control, which steps the option and leaves the id in pending_command, a single slot
 * that the next selection overwrites.
 */
#include "panel/controls.h"

#include <cassert>

namespace quelmar {

namespace {

// The grid: the columns' left and right edges, and rows of ROW_PITCH
// pixels from GRID_TOP, each control CONTROL_HEIGHT pixels high.
constexpr uint16_t COLUMN_X1[PANEL_GRID_COLUMNS] = {2, 130, 258};
constexpr uint16_t COLUMN_X2[PANEL_GRID_COLUMNS] = {85, 212, 340};
constexpr int GRID_TOP = 2;
constexpr int ROW_PITCH = 20;
constexpr int CONTROL_HEIGHT = 18;

// The right and bottom edges lie outside: row 0 spans y = 2 to 19, so 20 and 21 hit nothing and
// row 1 starts at 22.
bool contains(const ControlRecord& c, int x, int y) {
    const int16_t px = int16_t(x), py = int16_t(y);
    return int16_t(c.x1) <= px && px < int16_t(c.x2) && int16_t(c.y1) <= py && py < int16_t(c.y2);
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Called only inside an assert, so it has no caller when NDEBUG is defined.
[[maybe_unused]] bool has_option(const ControlRecord& c, std::string_view name) {
    if (!c.option_list) return false;
    for (uint8_t i = 0; i < c.option_count; ++i) {
        if (std::string_view(c.option_list[i], 4) == name) return true;
    }
    return false;
}

}  // namespace

ControlRecord control_record(const ControlFacts& f) {
    assert(sound_control(f));
    ControlRecord c;
    c.x1 = COLUMN_X1[f.cell.column];
    c.x2 = COLUMN_X2[f.cell.column];
    c.y1 = uint16_t(GRID_TOP + ROW_PITCH * f.cell.row);
    c.y2 = uint16_t(c.y1 + CONTROL_HEIGHT);
    // Copies no NUL; the zeroed eleventh byte of the record's label ends the text.
    f.label.copy(c.label, 10);
    c.option_count = f.options.count;
    c.current_option = f.options.initial;
    // The record borrows the name array, which must outlive it.
    c.option_list = f.options.names.empty() ? nullptr : f.options.names.data();
    c.id = f.id;
    c.key1 = f.keys.first;
    c.key2 = f.keys.second;
    return c;
}

bool Controls::is(uint16_t id, OptionText name) const {
    const ControlRecord& c = (*this)[id];
    assert(has_option(c, name.view()) && "the control has an option of this name");
    if (!c.option_list) return false;
    return std::string_view(c.option_list[c.current_option], 4) == name.view();
}

const ControlRecord* Controls::find(std::string_view label) const {
    const std::string_view wanted = trim_right(label);
    for (const ControlRecord& c : table) {
        if (trim_right(std::string_view(c.label, 10)) == wanted) return &c;
    }
    return nullptr;
}

void cycle_control(Controls& controls, ControlRecord& control) {
    unsigned next = unsigned(control.current_option) + 1;
    // With two options, 0 goes to 1 and 1 back to 0. A count of 1 stays at 0 but still queues the
    // id.
    control.current_option = next >= control.option_count ? 0 : uint8_t(next);
    controls.pending_command = control.id;
}

bool select_control_by_key(Controls& controls, uint16_t key) {
    for (ControlRecord& c : controls.table) {
        // `key` must not be 0, which marks an unused slot and would match it.
        if (c.key1 == key || c.key2 == key) {
            cycle_control(controls, c);
            return true;
        }
    }
    return false;
}

ControlRecord* control_at(Controls& controls, int x, int y) {
    for (ControlRecord& c : controls.table) {
        if (contains(c, x, y)) return &c;
    }
    return nullptr;
}

ControlRecord* arm_control_at(Controls& controls, int x, int y) {
    ControlRecord* c = control_at(controls, x, y);
    if (c) c->state = 1;
    return c;
}

bool fire_control_at(Controls& controls, int x, int y) {
    ControlRecord* c = control_at(controls, x, y);
    if (!c || c->state != 1) return false;
    // Disarming first means a second release without a new press does nothing.
    c->state = 0;
    cycle_control(controls, *c);
    return true;
}

uint8_t current_option(const ControlRecord& control) {
    return control.current_option;
}

std::string_view option_name(const ControlRecord& control) {
    if (!control.option_list) return {};
    return trim_right(std::string_view(control.option_list[control.current_option], 4));
}

std::string_view trimmed_label(const ControlRecord& control) {
    return trim_right(std::string_view(control.label, 10));
}

}  // namespace quelmar
