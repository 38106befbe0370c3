// The 54 on-screen controls: rectangles, labels, cyclic option lists and hot
// keys. Their current options are the program's settings. The panel builds
// them from the facts of the application's control rows (app/control_rows.h).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "data/mode_names.h"  // DRAWING_MODE_COUNT
#include "platform/keymap.h"

namespace quelmar {

inline constexpr int CONTROL_COUNT = 54;

// An option name: four characters, blank-padded, and a NUL.
using OptionName = char[5];

// An option name as the code asks for it: a literal of exactly four
// characters, so that a misspelt "on " does not compile. In debug builds
// Controls::is also checks it against the control's option list.
class OptionText {
public:
    consteval OptionText(const OptionName& text) : text_(text, 4) {
        for (char ch : text_) {
            if (ch == '\0') throw "an option name has four characters";
        }
    }
    constexpr std::string_view view() const { return text_; }

private:
    std::string_view text_;
};

struct ControlRecord {
    uint16_t state = 0;  // 1 = armed
    uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    char label[11] = {};
    uint8_t option_count = 0;
    uint8_t current_option = 0;
    const OptionName* option_list = nullptr;  // null: no list
    uint16_t id = 0;
    uint16_t key1 = 0, key2 = 0;
};

// Control ids, named after their labels.
enum ControlId : uint16_t {
    CTL_ROTARY = 1,         // "rotary    "
    CTL_MOTION_BLUR,        // "mot. blur "
    CTL_ZOOM_IN,            // "zoom in   "
    CTL_ZOOM_OUT,           // "zoom out  "
    CTL_TEX_MAPPING,        // "tex. mapp."
    CTL_RANDOM_LIGHT,       // "ran. light"
    CTL_DRAWING_MODE,       // "dr. model "
    CTL_BUMPS,              // "bumps     "
    CTL_TEXTURE,            // "texture   "
    CTL_SAVE_OBJECT,        // "save obj. "
    CTL_RUN_STOP,           // "run / stop"
    CTL_CULLING,            // "culling   "
    CTL_DO_DISPLACEMENT,    // "do displ. "
    CTL_DO_TRIANGULATE,     // "do triang."
    CTL_CURRENT_OBJECT,     // "cur object"
    CTL_RANDOM_SHADOW,      // "rand. shd."
    CTL_EDIT_MESH,          // "edit mesh."
    CTL_SET_TARGET_AREA,    // "set t.area"
    CTL_TARGET_COLOUR,      // "set t. col"
    CTL_DISPLACE_FACTOR,    // "dsp factor"
    CTL_BEZIER_SURFACE,     // "bezier sr."
    CTL_WELD_TOLERANCE,     // "set ap tol"
    CTL_BEZIER_EDIT,        // "b.der.edit"
    CTL_TESS_WHOLE_POS,     // "t&d wh|pos"
    CTL_SPEED,              // "speed     "
    CTL_REMOVE_UNUSED,      // "Rm unu ver"
    CTL_LONG_PIPE,          // "Long pipe "
    CTL_PIPE_SEGMENTS,      // "Lp segs cn"
    CTL_PIPE_CURVE,         // "Lp Bez/Bsp"
    CTL_PIPE_QUALITY,       // "Lp quality"
    CTL_SCENE_EDITOR,       // "NextM edit"
    CTL_WELD_VERTICES,      // "Rm red ver"
    CTL_DRAW_NORMALS,       // "Draw norm."
    CTL_Z_CARE,             // "Z rdu care"
    CTL_REMOVE_INSIDE,      // "Rm ins fac"
    CTL_COLLIDED_EDGES,     // "Ma Coll Ed"
    CTL_SEARCH_CHUNKS,      // "Srch Chunk"
    CTL_SMOOTH_INSIDE,      // "Sm ins edg"
    CTL_CLIP_FACES,         // "Clip faces"
    CTL_INVERT_CHUNK,       // "Invert chn"
    CTL_CROP_FRONT,         // "Crop front"
    CTL_DELETE_CHUNK,       // "Del. chunk"
    CTL_RAY_SHADOWS,        // "Ray shdows"
    CTL_TESS_INNER,         // "Tes TIV IE"
    CTL_MARK_INSIDE,        // "Mark in vr"
    CTL_REMOVE_TIV,         // "Rm TIV NIE"
    CTL_REMOVE_DEAD,        // "Rm dead tr"
    CTL_REMOVE_CRACKS,      // "Rm cracks "
    CTL_TESS_WHOLE_TARGET,  // "Tes Wh/Tar"
    CTL_SHOW_CHUNK,         // "Show chunk"
    CTL_TEX_PLUS,           // "tex +     "
    CTL_TEX_MINUS,          // "tex -     "
    CTL_FIX_NORMALS,        // "fix norm V"
    CTL_MAKE_SERIES,        // "make serie"
};

// The options a control cycles through: a list of names, or only a count for
// the push buttons and for "dr. model ", whose option is the drawing mode.
struct ControlOptions {
    std::span<const OptionName> names;  // empty: no list
    uint8_t count = 0;
    uint8_t initial = 0;  // the option at start-up
};

// A control with a list of option names, starting at option `initial`.
constexpr ControlOptions listed(std::span<const OptionName> names, uint8_t initial) {
    return {names, uint8_t(names.size()), initial};
}
// A control without a list that cycles through `count` options nobody sees.
constexpr ControlOptions unlisted(uint8_t count) {
    return {{}, count, 0};
}
// A push button: it only queues its command (count 2, or 255).
constexpr ControlOptions push_button(uint8_t count) {
    return unlisted(count);
}

// Virtual keys that select the control; 0 = none.
struct HotKeys {
    uint16_t first = 0, second = 0;
};

// A control's place in the panel: one of three columns, one of the 20-pixel
// rows from the top of the panel bitmap.
struct GridCell {
    uint8_t column = 0, row = 0;
};
inline constexpr int PANEL_GRID_COLUMNS = 3;
inline constexpr int PANEL_GRID_ROWS = 22;  // rows 0 to 21 fit in the 450-row panel bitmap

// What the panel makes a control from.
struct ControlFacts {
    ControlId id;
    std::string_view label;  // ten characters, trailing blanks included
    ControlOptions options;
    HotKeys keys;
    GridCell cell;
};

// Facts that make a control record: a ten-character label, an initial
// option below a count of at least one, a list (if any) of that length,
// and a cell inside the grid.
constexpr bool sound_control(const ControlFacts& f) {
    const ControlOptions& o = f.options;
    return f.label.size() == 10 && o.count >= 1 && o.initial < o.count &&
           (o.names.empty() || o.names.size() == o.count) && f.cell.column < PANEL_GRID_COLUMNS &&
           f.cell.row < PANEL_GRID_ROWS;
}

// The control's record at start-up: its rectangle from its cell, idle.
ControlRecord control_record(const ControlFacts& facts);

struct Controls {
    std::array<ControlRecord, CONTROL_COUNT> table;
    uint16_t pending_command = 0;

    // The controls as `rows` make them at start-up: row i holds, as
    // `facts`, the control of id i + 1.
    template <class Row>
    requires std::same_as<decltype(Row::facts), ControlFacts>
    explicit Controls(const std::array<Row, CONTROL_COUNT>& rows) {
        for (size_t i = 0; i < table.size(); ++i) table[i] = control_record(rows[i].facts);
    }

    ControlRecord& operator[](uint16_t id) { return table[id - 1u]; }
    const ControlRecord& operator[](uint16_t id) const { return table[id - 1u]; }
    uint8_t option(uint16_t id) const { return table[id - 1u].current_option; }
    void set_option(uint16_t id, uint8_t value) { table[id - 1u].current_option = value; }
    // True when the control's current option name equals `name`. Debug
    // builds stop when the control has no option of that name.
    bool is(uint16_t id, OptionText name) const;
    // The control with this label (trailing blanks may be omitted); null if none.
    const ControlRecord* find(std::string_view label) const;
};

// Advances the control to its next option and queues its id.
void cycle_control(Controls& controls, ControlRecord& control);
// The first control whose key 1 or key 2 equals `key`; cycles it and returns
// true. The caller redraws the panel.
bool select_control_by_key(Controls& controls, uint16_t key);
// Press half of a click at a panel point: arms the first control containing
// it and returns it, or returns null.
ControlRecord* arm_control_at(Controls& controls, int x, int y);
// Release half: the first control containing the point fires if armed.
// Returns true when a control fired.
bool fire_control_at(Controls& controls, int x, int y);
// The first control containing the point, or null.
ControlRecord* control_at(Controls& controls, int x, int y);
uint8_t current_option(const ControlRecord& control);
// Name of the current option without trailing blanks ("" without a list).
std::string_view option_name(const ControlRecord& control);
std::string_view trimmed_label(const ControlRecord& control);

}  // namespace quelmar
