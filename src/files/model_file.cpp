#include "files/model_file.h"

#include <cstring>
#include <span>
#include <utility>

#include "app/file_chooser.h"
#include "app/workbench.h"
#include "mesh/normals.h"
#include "platform/files.h"

namespace quelmar {

const std::vector<FileFilter>& model_file_filters() {
    static const std::vector<FileFilter> filters = {
        {"3ds objects (*.3ds)", "*.3ds"},
        {"asc objects (*.asc)", "*.asc"},
        {"All files (*.*)", "*.*"},
    };
    return filters;
}

std::optional<std::string> choose_file(Workbench& wb, const std::vector<FileFilter>& filters,
                                       std::string& name) {
    std::optional<std::string> answer;
    if (!wb.dialog_answers.empty()) {
        answer = std::move(wb.dialog_answers.front());
        wb.dialog_answers.pop_front();
    } else if (wb.platform.native_dialog_available()) {
        answer = wb.platform.open_file_dialog(filters, name);
    } else if (!wb.platform.headless()) {
        answer = run_file_chooser(wb, filters, name);
    }
    if (answer) name = answer->substr(0, 259);
    return answer;
}

std::optional<std::string> choose_model_file(Workbench& wb) {
    return choose_file(wb, model_file_filters(), wb.files.model_file_name);
}

StartModel choose_and_read_start_model(Workbench& wb) {
    std::optional<std::string> path = choose_model_file(wb);
    if (!path) return StartModel::Cancelled;
    std::vector<uint8_t> image;
    if (!read_whole_file(*path, image)) {
        wb.platform.message_box(READ_ERROR_MESSAGE, MessageIcon::Error);
        return StartModel::Failed;
    }
    wb.files.file_kind = image.size() >= 2 && image[0] == 0x4D && image[1] == 0x4D
                             ? FileKind::ChunkFile
                             : FileKind::AsciiExport;
    wb.files.file_image = std::move(image);
    wb.files.has_file_image = true;
    wb.platform.post_message({MsgKind::Paint});
    return StartModel::Loaded;
}

bool build_mesh_from_image(Workbench& wb) {
    if (!wb.files.has_file_image) return false;
    const std::span<const uint8_t> image(wb.files.file_image);
    const bool chunk = wb.files.file_kind == FileKind::ChunkFile;
    MeshCounts counts;
    if (!(chunk ? count_chunk_mesh(image, counts) : count_ascii_mesh(image, counts))) return false;

    Mesh fresh;
    fresh.vertex_count = counts.vertices;
    fresh.face_count = counts.faces;
    if (!allocate_mesh_buffers(fresh, 2, wb.platform)) return false;
    bool ok;
    if (chunk) {
        MeshCounts read;
        ok = read_chunk_mesh(image, fresh.vertices.data(), fresh.faces.data(), read) &&
             read.vertices == counts.vertices && read.faces == counts.faces;
    } else {
        ok = read_ascii_mesh(image, counts, fresh.vertices.data(), fresh.faces.data());
    }
    if (!ok) return false;

    fresh.texture_scale = wb.mesh.texture_scale;
    release_mesh_buffers(wb.mesh, false);
    wb.mesh = std::move(fresh);
    return true;
}

MeshCounts load_chunk_file(Workbench& wb, bool append) {
    std::optional<std::string> path = choose_model_file(wb);
    if (!path) return {};
    std::vector<uint8_t> image;
    if (!read_whole_file(*path, image)) return {};
    // Chunk files, and also ASCII exports: a file that does not begin with
    // the main chunk id is read as an export.
    const bool chunk = image.size() >= 2 && image[0] == 0x4D && image[1] == 0x4D;
    MeshCounts added;
    if (!(chunk ? count_chunk_mesh(image, added) : count_ascii_mesh(image, added))) return {};

    Mesh& mesh = wb.mesh;
    const uint32_t v_old = append ? mesh.vertex_count : 0;
    const uint32_t f_old = append ? mesh.face_count : 0;
    const uint64_t v_total = uint64_t(v_old) + added.vertices;
    const uint64_t f_total = uint64_t(f_old) + added.faces;
    if (v_total > 0xFFFFFFF0u || f_total > 0xFFFFFFF0u) {
        wb.platform.message_box("Memory fail.", MessageIcon::Stop);
        return {};
    }

    Mesh fresh;
    fresh.vertex_count = uint32_t(v_total);
    fresh.face_count = uint32_t(f_total);
    if (!fresh.vertices.allocate(vertex_array_bytes(fresh.vertex_count)) ||
        !fresh.faces.allocate(face_array_bytes(fresh.face_count))) {
        wb.platform.message_box("Memory fail.", MessageIcon::Stop);
        return {};
    }
    if (append) {
        std::memcpy(fresh.faces.data(), mesh.faces.data(), size_t(f_old) * sizeof(Face));
        std::memcpy(fresh.vertices.data(), mesh.vertices.data(), size_t(v_old) * sizeof(Vec3));
        fit_to_unit_cube(fresh.vertices.data(), v_old);
    }
    MeshCounts read;
    const bool ok = chunk ? read_chunk_mesh(image, fresh.vertices.data() + v_old,
                                            fresh.faces.data() + f_old, read) &&
                                read.vertices == added.vertices && read.faces == added.faces
                          : read_ascii_mesh(image, added, fresh.vertices.data() + v_old,
                                            fresh.faces.data() + f_old);
    if (!ok) return {};
    fit_to_unit_cube(fresh.vertices.data() + v_old, added.vertices);
    for (uint32_t i = f_old; i < fresh.face_count; ++i) {
        fresh.faces[i].a += v_old;
        fresh.faces[i].b += v_old;
        fresh.faces[i].c += v_old;
    }

    // Install the new geometry, then give it fresh derived arrays.
    fresh.texture_scale = mesh.texture_scale;
    fresh.tail_vertex_count = mesh.tail_vertex_count;
    fresh.tail_face_count = mesh.tail_face_count;
    release_mesh_buffers(mesh, false);
    mesh = std::move(fresh);
    allocate_mesh_buffers(mesh, 0, wb.platform);
    // The kind follows the image, so that "file" rebuilds it with the right
    // parser whatever the start-up file was.
    wb.files.file_kind = chunk ? FileKind::ChunkFile : FileKind::AsciiExport;
    wb.files.file_image = std::move(image);
    wb.files.has_file_image = true;
    wb.platform.post_message({MsgKind::Paint});
    return added;
}

}  // namespace quelmar
