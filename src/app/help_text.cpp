/*
 * Builds the help text from the control table, the drawing mode names and fixed passages for the
 * other keys, the mouse and the task recipes. `key_table_text` walks the controls in table order,
 * asks `control_keys_text` which keys really reach each one, and pads the parts into columns. The
 * result is one string with a newline after each line. The functions keep no state, so each call
 * reads the table afresh.
 */
#include "app/help_text.h"

#include <string_view>

#include "app/control_rows.h"
#include "data/mode_names.h"
#include "platform/keymap.h"

namespace quelmar {

// Letters and digits have key codes equal to their characters, so the code itself is the name.
// Function keys are numbered from their distance to `VK_F1`: nine codes further on gives "F10". An
// empty result also tells `key_reaches` to leave the key out of the help.
std::string key_name_for_code(uint16_t code) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return std::string(1, char(code));
    if (code >= VK_F1 && code <= VK_F12) {
        std::string name = std::to_string(code - VK_F1 + 1);
        name.insert(name.begin(), 'F');
        return name;
    }
    switch (code) {
        case VK_SPACE:
            return "Space";
        case VK_TAB:
            return "Tab";
        case VK_PAUSE:
            return "Pause";
        case VK_ESCAPE:
            return "Escape";
        case VK_ADD:
            return "KP_Add";
        case VK_SUBTRACT:
            return "KP_Subtract";
        default:
            return "";
    }
}

namespace {

// The first control in table order with the key gets it.
bool key_reaches(int index, uint16_t key) {
    if (key_name_for_code(key).empty()) return false;
    // Looks only at rows before `index`, and at both of their keys, so a key used as first key
    // here and as second key earlier still belongs to the earlier row. Reordering the table can
    // therefore change which control a shared key is listed under.
    for (int i = 0; i < index; ++i) {
        const HotKeys& earlier = CONTROL_ROWS[size_t(i)].facts.keys;
        if (earlier.first == key || earlier.second == key) return false;
    }
    return true;
}

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// At least one blank after the text.
std::string padded(std::string s, size_t width) {
    // Text as long as the column or longer still gets one blank, so neighbouring columns never run
    // together: 3 characters in a column of 11 get 8 blanks, while 11 characters get 1 and push
    // the rest of the line right by one.
    s.append(s.size() < width ? width - s.size() : 1, ' ');
    return s;
}

}  // namespace

std::string control_keys_text(int index) {
    if (index < 0 || index >= CONTROL_COUNT) return {};
    const HotKeys& own = CONTROL_ROWS[size_t(index)].facts.keys;
    std::string keys;
    for (uint16_t k : {own.first, own.second}) {
        // A key of 0 is an empty slot. A key taken by an earlier control is dropped by itself, so
        // the control's other key can still be listed.
        if (k == 0 || !key_reaches(index, k)) continue;
        if (!keys.empty()) keys += ", ";
        keys += key_name_for_code(k);
    }
    return keys;
}

std::string key_table_text() {
    std::string out;
    out += "Controls (panel label, hot key, options, what it does):\n";
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        const ControlRow& row = CONTROL_ROWS[size_t(i)];
        const ControlFacts& c = row.facts;
        std::string keys = control_keys_text(i);
        if (keys.empty()) keys = "-";
        std::string options;
        for (const OptionName& name : c.options.names) {
            if (!options.empty()) options += " ";
            options += trimmed(name);
        }
        // The mode names would not fit the options column, so a count replaces the joined list and
        // the names follow in their own section.
        if (c.id == CTL_DRAWING_MODE)
            options = std::to_string(c.options.count) + " modes, see below";
        // With two leading blanks and columns of 11, 16 and 26, the help text starts after 55
        // characters unless an entry overflows its column.
        out += "  " + padded(std::string(c.label), 11) + padded(keys, 16) + padded(options, 26) +
               std::string(row.help) + "\n";
    }
    out += "Drawing modes:\n";
    for (int m = 0; m < DRAWING_MODE_COUNT; ++m)
        out += "  " + padded(std::to_string(m), 4) + DRAWING_MODE_NAMES[m] + "\n";
    // Written by hand, unlike the control lines above: a change to these keys or mouse actions has
    // to be made here as well.
    out +=
        "Other keys:\n"
        "  M            append a model file          N   replace the model\n"
        "  X            load a texture file          Escape  quit\n"
        "  Ctrl+Z       undo the last mesh change    Ctrl+Shift+Z, Ctrl+Y  redo\n"
        "  Ctrl+S       save the mesh as ... in its own coordinates (by extension)\n"
        "  Escape       while a percentage shows: stop the operation, nothing changes\n"
        "  F10          show or hide this help (wheel, arrows and page keys scroll it)\n"
        "Mouse:\n"
        "  left button on the panel: press and release on a control to cycle it;\n"
        "    drag on the empty panel to scroll it\n"
        "  left drag in the viewport: turn the model (rotary on cust), drag the\n"
        "    target-area corners (set t.area), the edit picks and the Bezier points\n"
        "  right drag in the viewport: move the texture\n"
        "  wheel in the viewport: zoom (as F3 and F4); over the panel: scroll it\n"
        "  pointer resting on a control: its name, keys and use on the status line\n";
    out += task_recipes_text();
    return out;
}

// These lines name control keys and labels directly, such as W, Q and F8, and are not read from
// `CONTROL_ROWS`, so a changed hot key or label must be changed here too. The adjacent literals
// join into one string; each needs its own "\n", or `help_lines` would show two lines as one.
std::string task_recipes_text() {
    return "Task recipes (keys and clicks in order; after \"--do\" the same in model units for a batch run):\n"
           "  Join pieces: A until \"set ap tol\" is the gap in pixels; W, then drag the target area's\n"
           "    corners around the seams (it starts over the whole viewport); Q (Rm red ver) welds;\n"
           "    Pause (Rm unu ver) drops the vertices left over; click Srch Chunk to count the pieces\n"
           "    --do 'weld TOL' --do remove-unused --do remove-degenerate\n"
           "  Remove inside faces: click Rm ins fac (its unused vertices go too)\n"
           "    --do remove-inside\n"
           "  Close cracks: join the pieces first, then click Rm cracks\n"
           "    --do 'weld TOL' --do 'close-cracks TOL' (TOL in model units)\n"
           "  Fix normals: O (Draw norm.) shows them; click fix norm V; F9 (culling) on shows the faces\n"
           "    still turned away as holes\n"
           "    --do orient\n"
           "  Subdivide: T (do triang.) splits every face 1-to-4; for a part only, click Tes Wh/Tar to\n"
           "    tesA, W and drag the target area over the part, then T\n"
           "    --do subdivide\n"
           "  Save the result: F8 (save obj.) writes object.asc, object.3ds and chunks.bin into the\n"
           "    current folder; Ctrl+S saves it in its own coordinates as the name's extension says\n"
           "    --do 'save DIR' or --do 'export FILE.obj' (.asc .3ds .stl .ply .glb .gltf .dae .x)\n";
}

}  // namespace quelmar
