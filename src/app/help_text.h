// The key table: every control with its label, hot key, options and what it
// does, made from the control table itself, so --help, the README and the
// help overlay cannot drift from the program.
#pragma once

#include <cstdint>
#include <string>

namespace quelmar {

// "F12", "Space", "Q", "Pause", ...; empty for codes no keyboard sends.
std::string key_name_for_code(uint16_t code);

// The hot keys that reach the control (index = control id - 1), as
// "F3, KP_Add"; empty when it has none.
std::string control_keys_text(int index);

// One line per control in table order, then the other keys and the mouse.
// A control whose key is taken by an earlier control shows "-" as its key.
std::string key_table_text();

// How to do the common repairs, as the keys and clicks in order and as the
// batch actions; the end of the key table.
std::string task_recipes_text();

}  // namespace quelmar
