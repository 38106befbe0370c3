/*
 * Picks a file through a dialog or a queued scripted answer, and records the picked model file in
 * wb.files. The path goes from choose_file by way of choose_and_read_start_model to
 * keep_file_image, which stores path, kind and bytes together and asks for a repaint. A foreign
 * file brings its bytes along at once, while a 3ds or ASCII file is stored with an empty image
 * until its mesh is made.
 */
#include "app/open_files.h"

#include <cstdio>
#include <utility>

#include "app/file_chooser.h"
#include "app/undo.h"
#include "app/workbench.h"
#include "data/messages.h"
#include "files/model_file.h"
#include "platform/files.h"

namespace quelmar {

// The first filter, which the chooser starts on, shows every format the
// program reads.
const std::vector<FileFilter>& model_file_filters() {
    static const std::vector<FileFilter> filters = {
        {"All models (*.3ds *.asc *.obj *.stl *.ply *.glb *.gltf *.dae *.fbx)",
         "*.3ds;*.asc;*.obj;*.stl;*.ply;*.glb;*.gltf;*.dae;*.fbx;"
         "*.3DS;*.ASC;*.OBJ;*.STL;*.PLY;*.GLB;*.GLTF;*.DAE;*.FBX"},
        {"3ds objects (*.3ds)", "*.3ds"},
        {"asc objects (*.asc)", "*.asc"},
        {"All files (*.*)", "*.*"},
        {"Other models (*.obj *.stl *.ply *.glb *.gltf *.dae *.fbx)",
         "*.obj;*.stl;*.ply;*.glb;*.gltf;*.dae;*.fbx;*.OBJ;*.STL;*.PLY;*.GLB;*.GLTF;*.DAE;*.FBX"},
    };
    return filters;
}

const std::vector<FileFilter>& texture_file_filters() {
    static const std::vector<FileFilter> filters = {
        {"raw file 512X512 (*.raw)", "*.raw"},
        {"bmp file (*.bmp)", "*.bmp"},
        {"All files (*.*)", "*.*"},
    };
    return filters;
}

std::optional<std::string> choose_file(Workbench& wb, const std::vector<FileFilter>& filters,
                                       std::string& name, DialogKind kind) {
    std::optional<std::string> answer;
    if (!wb.dialog_answers.empty()) {
        // A queued entry can itself be empty, which stands for a cancelled dialog. Popping it
        // makes each entry serve one dialog only.
        answer = std::move(wb.dialog_answers.front());
        wb.dialog_answers.pop_front();
    } else if (wb.platform.native_dialog_available()) {
        answer = kind == DialogKind::Save ? wb.platform.save_file_dialog(filters, name)
                                          : wb.platform.open_file_dialog(filters, name);
    } else if (!wb.platform.headless()) {
        answer = run_file_chooser(wb, filters, name, kind);
    }
    // Only the remembered name is cut to 259 bytes; the caller gets the whole path. A cancelled
    // dialog leaves the earlier name in place.
    if (answer) name = answer->substr(0, 259);
    return answer;
}

std::optional<std::string> choose_model_file(Workbench& wb) {
    return choose_file(wb, model_file_filters(), wb.files.model_file_name);
}

StartModel choose_and_read_start_model(Workbench& wb) {
    std::optional<std::string> path = choose_model_file(wb);
    if (!path) return StartModel::Cancelled;
    if (!is_foreign_model_path(*path)) {
        // A 3ds or ASCII file is read as its mesh is made; here it must open.
        InputFile file;
        ReadError failure;
        if (!file.open(*path, input_file_limit(), failure)) {
            std::fprintf(stderr, "quelmar: %s\n", failure.text.c_str());
            wb.platform.message_box(READ_ERROR_MESSAGE, MessageIcon::Error);
            return StartModel::Failed;
        }
        // Both 3ds and ASCII files are stored under ChunkFile here, with no bytes. The digest is
        // dropped next because no mesh has been made from this file yet.
        keep_file_image(wb, {}, FileKind::ChunkFile, *path);
        wb.files.file_mesh_digest.reset();
        return StartModel::Loaded;
    }
    std::vector<uint8_t> image;
    FileKind kind = FileKind::ChunkFile;
    std::string error;
    bool memory_failed = false;
    if (!read_model_file(*path, image, kind, error, &wb.report, &memory_failed,
                         wb.files.foreign_limits)) {
        if (memory_failed) {
            // Running out of memory is reported through wb.report, so the read error box is not
            // shown as well.
            wb.report.memory_fail();
        } else if (!error.empty()) {  // empty: asked to stop
            std::fprintf(stderr, "quelmar: %s\n", error.c_str());
            wb.platform.message_box(READ_ERROR_MESSAGE, MessageIcon::Error);
        }
        return StartModel::Failed;
    }
    keep_file_image(wb, std::move(image), kind, *path);
    return StartModel::Loaded;
}

void keep_file_image(Workbench& wb, std::vector<uint8_t> image, FileKind kind,
                     const std::string& path) {
    // This runs first, while wb.files still holds the previous image, kind and path.
    note_file_image_replaced(wb);
    wb.files.file_kind = kind;
    wb.files.file_image_path = path;
    wb.files.file_image = std::move(image);
    wb.files.has_file_image = true;
    wb.platform.post_message({MsgKind::Paint});
}

void keep_file_mesh_digest(Workbench& wb, uint64_t digest) {
    wb.files.file_mesh_digest = digest;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity. A foreign image keeps its bytes.
    if (wb.files.file_kind != FileKind::Foreign) std::vector<uint8_t>().swap(wb.files.file_image);
}

}  // namespace quelmar
