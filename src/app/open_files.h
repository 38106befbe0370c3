// Choosing files to open: scripted answers first, then the desktop's
// chooser, then the built-in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/model_file.h"
#include "platform/platform.h"

namespace quelmar {

struct Workbench;

// The filters of every model dialog, the first one preselected.
const std::vector<FileFilter>& model_file_filters();
// The filters of the texture dialog, the first one preselected.
const std::vector<FileFilter>& texture_file_filters();

// An open dialog: a scripted answer when one is queued, else the desktop's
// chooser, else the built-in one (never in a headless run). Remembers the
// chosen name in `name`.
std::optional<std::string> choose_file(Workbench& wb, const std::vector<FileFilter>& filters,
                                       std::string& name, DialogKind kind = DialogKind::Open);
// The model dialog.
std::optional<std::string> choose_model_file(Workbench& wb);

enum class StartModel { Loaded, Cancelled, Failed };

// Shows the model dialog and takes the chosen file as the model file: a
// foreign one is read into the file image (with its kind), a 3ds or ASCII
// one only opened, to be read as its mesh is made. When it cannot be opened
// or read the message is shown.
StartModel choose_and_read_start_model(Workbench& wb);

// Keeps the image of the model file just read, and its kind, so that "file"
// parses it with the right parser; the window repaints.
void keep_file_image(Workbench& wb, std::vector<uint8_t> image, FileKind kind,
                     const std::string& path);
// Once the mesh of the model file is made: its digest is kept, and the bytes
// of a 3ds or ASCII file go (the file is read again when it is needed).
void keep_file_mesh_digest(Workbench& wb, uint64_t digest);

}  // namespace quelmar
