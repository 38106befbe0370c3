// The command line.
#pragma once

#include <string>

#include "app/app.h"

namespace quelmar {

enum class CliResult { Run, Help, Version, Error };

// Parses argv into options; on Error `message` names the bad word.
CliResult parse_command_line(int argc, const char* const* argv, StartOptions& options,
                             std::string& message);
const char* usage_text();
// Empty when `--scale requested` leaves the display a screen the window
// fits in; else why not, naming the largest scale that fits. Only a scale
// above 1 is refused: on a display smaller than the window at scale 1 the
// window is made its smallest size.
std::string scale_refusal(int requested, int display_width, int display_height);

}  // namespace quelmar
