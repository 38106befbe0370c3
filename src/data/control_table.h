// Built-in contents of the control table: labels, option lists, defaults and
// hot keys of the 54 controls.
#pragma once

#include <cstdint>

#include "data/mode_names.h"
#include "panel/controls.h"

namespace quelmar {

struct ControlDefault {
    const char* label;  // exactly 10 characters
    uint8_t option_count;
    uint8_t default_option;
    const OptionName* options;  // null for push buttons and the drawing mode
    uint16_t key1, key2;
};

extern const ControlDefault CONTROL_DEFAULTS[CONTROL_COUNT];

}  // namespace quelmar
