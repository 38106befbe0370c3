/*
 * Names the open model in the window title, writes it to a file the user chooses, and decides
 * whether unsaved changes may be dropped. The unsaved flag ties these together: it puts the star
 * in the title and triggers the question, and a successful save clears it.
 */
#include "app/document.h"

#include <filesystem>

#include "app/open_files.h"
#include "app/script.h"
#include "app/status.h"
#include "app/workbench.h"
#include "data/messages.h"

namespace quelmar {

namespace {

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

std::string window_title(const Workbench& wb) {
    const std::string name = file_name_of(wb.files.model_file_name);
    if (name.empty()) return "Quelmar";
    return name + (wb.document.unsaved ? " * " : "") + " - Quelmar";
}

void update_window_title(Workbench& wb) {
    wb.platform.set_title(window_title(wb));
}

// Built on the first call and kept for the rest of the run, so callers may hold the reference.
const std::vector<FileFilter>& save_file_filters() {
    static const std::vector<FileFilter> filters = {
        {"Wavefront objects (*.obj)", "*.obj"},
        {"3ds objects (*.3ds)", "*.3ds"},
        {"asc objects (*.asc)", "*.asc"},
        {"STL (*.stl)", "*.stl"},
        {"PLY (*.ply)", "*.ply"},
        {"glTF binary (*.glb)", "*.glb"},
        {"glTF (*.gltf)", "*.gltf"},
        {"COLLADA (*.dae)", "*.dae"},
        {"DirectX (*.x)", "*.x"},
    };
    return filters;
}

void save_as_command(Workbench& wb) {
    // The dialog starts at the model's own file; a built-in model is
    // offered as an OBJ file in the current folder.
    std::string name = wb.files.model_file_name.empty() ? std::string("object.obj")
                                                        : wb.files.model_file_name;
    const std::optional<std::string> path =
        choose_file(wb, save_file_filters(), name, DialogKind::Save);
    if (!path) return;
    const std::string shown = file_name_of(*path);
    std::string why;
    // The extension is checked before export_mesh is called, so an unknown one never reaches the
    // writer. Both failures leave their reason in why and fall through to the last status line,
    // with the unsaved flag untouched.
    if (export_format_of(*path) == ExportFormat::Unknown) {
        why = "unknown extension (use .obj, .3ds, .asc, .stl, .ply, .glb, .gltf, .dae or .x)";
    } else if (export_mesh(wb, *path, why)) {
        wb.document.unsaved = false;
        show_status(wb, "Saved " + shown + " (" + std::to_string(wb.mesh.vertex_count) +
                            " vertices, " + std::to_string(wb.mesh.face_count) + " faces)");
        return;
    }
    show_status(wb, "Not saved " + shown + ": " + why);
}

bool may_discard_unsaved(Workbench& wb) {
    // The order matters: a headless platform returns here before ask_yes_no could be called.
    if (!wb.document.unsaved || wb.platform.headless()) return true;
    return wb.platform.ask_yes_no(DISCARD_UNSAVED_QUESTION);
}

}  // namespace quelmar
