// What a repair did, in one line for the status line once it has run:
// "Removed 160 inside faces", "Welded 288 → 216 vertices".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelmar {

// The line for the command of the control labelled `label` (trailing
// blanks may be left out), from the counts before and after it; empty for a
// command that is no repair.
std::string repair_result(std::string_view label, uint32_t vertices_before,
                          uint32_t faces_before, uint32_t vertices_after, uint32_t faces_after);

}  // namespace quelmar
