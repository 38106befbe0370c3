// The commands: what every control does when it fires (one function a
// control, in control-id order, named in the control's row of CONTROL_ROWS
// at the end of commands.cpp), the hot-key loads M, N and X, a dropped
// file and the viewport clicks on chunks. Every change of the mesh goes
// through change_mesh (app/mesh_change.h), which runs the chain its record
// asks for and redraws what it names.
#pragma once

#include <cstdint>
#include <string>

#include "files/mesh_save.h"

namespace quelmar {

struct Workbench;

// Runs the command of the pending control's row, then clears it.
void run_pending_command(Workbench& wb);

// M (append) and N (replace): the model dialog, then the file read into a
// fresh mesh that replaces or extends the current one.
void load_model_command(Workbench& wb, bool append);
// X: the texture dialog, then the file decoded into the texture image.
void load_texture_command(Workbench& wb);
// A file dropped on the window: a texture loads as with X, anything else
// replaces the mesh as with N.
void drop_file_command(Workbench& wb, const std::string& path);
// A left press at client point (x, y) with a chunk detected and a chunk
// marker under the point: deletes the chunk ("Del. chunk" on "del.") or
// inverts it ("Invert chn" on "on  "). True when one of them ran (the press
// handling ends there).
bool chunk_click_command(Workbench& wb, int x, int y);

// "save obj. " into `directory`: the three save files of the pose on
// screen. What was saved, skipped or not saved is in the outcome and on the
// status line.
SaveOutcome save_object_into(Workbench& wb, const std::string& directory);

// Makes the model "cur object" names current ("hrt ", "tetr", or "file":
// the file image parsed again) and runs its chain. False when nothing new
// was installed.
bool make_current_object(Workbench& wb);
// The mesh of the file image again, with its chain. False when there is no
// file image or it could not be parsed (the mesh is then unchanged).
bool reinstall_file_mesh(Workbench& wb);

}  // namespace quelmar
