// The model as a document: the file it came from, whether the mesh has
// changed since it was loaded or last written, the window title that says
// so, Save As in the model's own coordinates, and the question before
// unsaved work is dropped.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelmar {

struct Workbench;

struct Document {
    // The mesh changed since the last load, F8, Save As or export.
    bool unsaved = false;
    // The text the status line showed last.
    std::string status_text;
};

// "NAME - Quelmar", with " * " after the name while there are unsaved
// changes ("fels.3ds *  - Quelmar"); the name is the model file's, without
// its folder, or the program's alone when no file was loaded.
std::string window_title(const Workbench& wb);
// Sets the window's title when it changed.
void update_window_title(Workbench& wb);

// The formats Save As writes, one filter each.
const std::vector<FileFilter>& save_file_filters();

// Ctrl+S: asks for a file (the desktop's save dialog, else the built-in
// chooser in its save mode; a scripted `open PATH` answers it) and writes
// the mesh there in its own coordinates, by the file's extension. The
// status line says "Saved NAME (V vertices, F faces)" or why not.
void save_as_command(Workbench& wb);

// True when the mesh may be dropped: no unsaved changes, a platform that
// cannot ask (headless runs never ask), or Yes to "Discard unsaved
// changes?".
bool may_discard_unsaved(Workbench& wb);

}  // namespace quelmar
