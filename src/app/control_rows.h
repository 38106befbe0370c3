// The control rows: everything about a control in one row. The panel makes
// the controls from the rows' facts, the key table (--help, the README and
// the help overlay) and the status line's hover text read their keys and
// help, and run_pending_command runs their command.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "panel/controls.h"

namespace quelmar {

struct Workbench;

// What a control does after it cycled.
using Command = void (*)(Workbench& wb);

struct ControlRow {
    ControlFacts facts;     // label, options, hot keys and place in the panel
    std::string_view help;  // what the control does, in one line
    Command run;            // a setting's command is empty: it is read where it is used
};

// One row a control, in control-id order. Defined beside the commands
// (commands.cpp), where the rows are checked at compile time: each is the
// control of its position, with sound facts, a help line and a command, and
// no two share a place in the panel.
extern const std::array<ControlRow, CONTROL_COUNT> CONTROL_ROWS;

inline const ControlRow& control_row(uint16_t id) {
    return CONTROL_ROWS[id - 1u];
}

}  // namespace quelmar
