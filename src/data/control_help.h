// One line per control saying what it does, in control-id order: the text
// of the key table in --help, the README and the help overlay.
#pragma once

#include "panel/controls.h"

namespace quelmar {

extern const char* const CONTROL_HELP[CONTROL_COUNT];

}  // namespace quelmar
