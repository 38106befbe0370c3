// The open-file and save-file dialogs of the desktop, run as a separate
// program (zenity, or else kdialog) with an argument vector; no shell is
// involved, so no file name or pattern can change the command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelmar {

// Looks for the dialog programs on $PATH. Returns the chosen path without
// its trailing newline, or nothing when the user cancelled. `available` is
// false when no dialog program could be started.
std::optional<std::string> native_open_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available);

// The same with an explicit colon-separated search path.
std::optional<std::string> native_open_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available,
                                              const std::string& search_path);

// The save dialog: the path named, or nothing when cancelled.
std::optional<std::string> native_save_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available);
std::optional<std::string> native_save_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available,
                                              const std::string& search_path);

// The full path of `program` in the colon-separated `search_path` (an empty
// entry is the current directory), or nothing.
std::optional<std::string> find_in_path(const std::string& program, const std::string& search_path);

// The argument vectors (program name first) for each dialog program.
std::vector<std::string> zenity_arguments(const std::vector<FileFilter>& filters,
                                          const std::string& initial,
                                          DialogKind kind = DialogKind::Open);
std::vector<std::string> kdialog_arguments(const std::vector<FileFilter>& filters,
                                           const std::string& initial,
                                           DialogKind kind = DialogKind::Open);

}  // namespace quelmar
