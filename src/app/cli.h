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

}  // namespace quelmar
