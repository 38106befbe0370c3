// Choosing, reading and parsing model files into the mesh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/mesh_loader.h"
#include "platform/platform.h"

namespace quelmar {

struct Workbench;

inline constexpr const char* READ_ERROR_MESSAGE = "Not an 3d object file or read error.";

// The filters of every model dialog, the first one preselected.
const std::vector<FileFilter>& model_file_filters();

enum class StartModel { Loaded, Cancelled, Failed };

// Shows the model dialog and reads the chosen file into the file image;
// sets the file kind. On a read error the message is shown.
StartModel choose_and_read_start_model(Workbench& wb);
// Parses the file image by the file kind into fresh mesh arrays and installs
// them. False (previous mesh kept) when there is no image, the file is
// refused or memory runs out; the caller decides what to show.
bool build_mesh_from_image(Workbench& wb);
// Hot-key load of a chunk file, replacing or appending. Returns the counts
// of the new file, or 0, 0 when nothing was loaded.
MeshCounts load_chunk_file(Workbench& wb, bool append);

// An open dialog: a scripted answer when one is queued, else the desktop's
// chooser, else the built-in one. Remembers the chosen name in `name`.
std::optional<std::string> choose_file(Workbench& wb, const std::vector<FileFilter>& filters,
                                       std::string& name);
// The model dialog.
std::optional<std::string> choose_model_file(Workbench& wb);

}  // namespace quelmar
