#include "files/model_file.h"

#include <cstring>

#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {

FileKind file_kind_of(std::span<const uint8_t> image) {
    return image.size() >= 2 && image[0] == 0x4D && image[1] == 0x4D ? FileKind::ChunkFile
                                                                     : FileKind::AsciiExport;
}

bool count_model_image(std::span<const uint8_t> image, FileKind kind, MeshCounts& counts) {
    return kind == FileKind::ChunkFile ? count_chunk_mesh(image, counts)
                                       : count_ascii_mesh(image, counts);
}

bool read_model_image(std::span<const uint8_t> image, FileKind kind, const MeshCounts& counts,
                      Vec3* vertices, Face* faces) {
    if (kind == FileKind::AsciiExport) return read_ascii_mesh(image, counts, vertices, faces);
    MeshCounts read;
    return read_chunk_mesh(image, vertices, faces, read) && read.vertices == counts.vertices &&
           read.faces == counts.faces;
}

bool parse_model_image(std::span<const uint8_t> image, FileKind kind, Mesh& fresh,
                       Report& report) {
    MeshCounts counts;
    if (!count_model_image(image, kind, counts)) return false;
    fresh.vertex_count = counts.vertices;
    fresh.face_count = counts.faces;
    if (!allocate_mesh_buffers(fresh, 2, report)) return false;
    return read_model_image(image, kind, counts, fresh.vertices.data(), fresh.faces.data());
}

bool load_model_image(const Mesh& current, bool append, std::span<const uint8_t> image,
                      FileKind kind, Mesh& fresh, MeshCounts& added, Report& report) {
    if (!count_model_image(image, kind, added)) return false;
    const uint32_t v_old = append ? current.vertex_count : 0;
    const uint32_t f_old = append ? current.face_count : 0;
    const uint64_t v_total = uint64_t(v_old) + added.vertices;
    const uint64_t f_total = uint64_t(f_old) + added.faces;
    if (v_total > 0xFFFFFFF0u || f_total > 0xFFFFFFF0u) {
        report.memory_fail();
        return false;
    }
    fresh.vertex_count = uint32_t(v_total);
    fresh.face_count = uint32_t(f_total);
    if (!allocate_mesh_buffers(fresh, 2, report)) return false;
    if (append) {
        std::memcpy(fresh.faces.data(), current.faces.data(), size_t(f_old) * sizeof(Face));
        std::memcpy(fresh.vertices.data(), current.vertices.data(), size_t(v_old) * sizeof(Vec3));
        fit_to_unit_cube(fresh.vertices.data(), v_old);
    }
    if (!read_model_image(image, kind, added, fresh.vertices.data() + v_old,
                          fresh.faces.data() + f_old))
        return false;
    fit_to_unit_cube(fresh.vertices.data() + v_old, added.vertices);
    for (uint32_t i = f_old; i < fresh.face_count; ++i) {
        fresh.faces[i].a += v_old;
        fresh.faces[i].b += v_old;
        fresh.faces[i].c += v_old;
    }
    return true;
}

}  // namespace quelmar
