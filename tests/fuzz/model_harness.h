// Bodies of the model-file fuzz targets, shared by the libFuzzer programs
// (tests/fuzz/fuzz_*.cpp) and by the suite, which runs the committed
// regression corpus through them. Each body aborts on a broken promise;
// memory errors are left to the sanitizers. Inputs are copied into blocks of
// exactly their size, so a read past the file's end is caught.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/window.h"
#include "app/workbench.h"
#include "files/mesh_loader.h"
#include "panel/controls.h"
#include "platform/headless.h"

namespace quelmar::fuzz {

inline void check(bool promise) {
    if (!promise) std::abort();
}

// Every face of the mesh names one of its vertices.
inline void check_mesh(const Mesh& m) {
    check(m.face_count == 0 || (m.faces && m.vertices));
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        check(f.a < m.vertex_count && f.b < m.vertex_count && f.c < m.vertex_count);
    }
}

// Chunk walk: the count and the read agree, and the read fills arrays of
// exactly the counted size.
inline int chunk_walk(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    MeshCounts counts;
    if (!count_chunk_mesh(image, counts)) return 0;
    std::vector<Vec3> vertices(counts.vertices);
    std::vector<Face> faces(counts.faces);
    MeshCounts read;
    const bool ok = read_chunk_mesh(image, vertices.data(), faces.data(), read);
    check(read.vertices == counts.vertices && read.faces == counts.faces);
    if (ok) {
        for (const Face& f : faces)
            check(f.a < counts.vertices && f.b < counts.vertices && f.c < counts.vertices);
    }
    return 0;
}

// ASCII scan: counts the file cannot hold are refused, and a read fills
// arrays of exactly the counted size with indices that name its vertices.
inline int ascii_scan(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    MeshCounts counts;
    if (!count_ascii_mesh(image, counts)) return 0;
    check(uint64_t(counts.vertices) * 10 + uint64_t(counts.faces) * 11 <= size);
    std::vector<Vec3> vertices(counts.vertices);
    std::vector<Face> faces(counts.faces);
    if (read_ascii_mesh(image, counts, vertices.data(), faces.data())) {
        for (const Face& f : faces)
            check(f.a < counts.vertices && f.b < counts.vertices && f.c < counts.vertices);
    }
    return 0;
}

// One program on the headless platform, started once on the heart, that
// the pipeline targets drive through the window procedure.
struct Session {
    HeadlessPlatform platform{640, 480};
    std::unique_ptr<Workbench> wb = std::make_unique<Workbench>(platform);

    Session() {
        StartOptions o;
        o.headless = true;
        o.screen_width = 640;
        o.screen_height = 480;
        o.built_in_model = "heart";
        check(start_up(*wb, o) == -1);
    }
    void key(uint32_t code) { window_procedure(*wb, {MsgKind::KeyDown, code}); }
    // Back to the heart: "cur object" from "file" to "hrt ".
    void reset() {
        wb->controls.set_option(CTL_CURRENT_OBJECT, 0);
        key(VK_F1 + 1);
        wb->controls.set_option(CTL_DRAWING_MODE, 0);
    }
    // A few frames in the drawing modes picked by `modes` (one per byte).
    void frames(const uint8_t* modes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            wb->controls.set_option(CTL_DRAWING_MODE,
                                    uint8_t(modes[i] % wb->controls[CTL_DRAWING_MODE].option_count));
            main_loop_pass(*wb);
        }
    }
};

inline Session& session() {
    static Session* s = new Session();
    return *s;
}

// The drawing modes of the pipeline targets: the first input byte picks
// one of these sets.
inline const uint8_t* mode_set(uint8_t pick, size_t& count) {
    static constexpr uint8_t SETS[4][3] = {{0, 1, 2}, {3, 5, 9}, {12, 14, 17}, {19, 20, 21}};
    count = 3;
    return SETS[pick & 3];
}

// The whole path from a file image: "cur object" rebuilds the mesh from the
// image, the recomputation chain runs, then three frames.
inline int model_pipeline(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Session& s = session();
    s.reset();
    Workbench& wb = *s.wb;
    wb.files.file_image.assign(data + 1, data + size);
    wb.files.has_file_image = true;
    wb.files.file_kind = size >= 3 && data[1] == 0x4D && data[2] == 0x4D ? FileKind::ChunkFile
                                                                         : FileKind::AsciiExport;
    wb.controls.set_option(CTL_CURRENT_OBJECT, 2);  // "tetr": F2 goes on to "file"
    s.key(VK_F1 + 1);
    check_mesh(wb.mesh);
    size_t count = 0;
    const uint8_t* modes = mode_set(data[0], count);
    s.frames(modes, count);
    return 0;
}

// The hot-key loads: the image written to a file that the next dialog
// answers, then M (append to the heart) or N (replace), then a frame.
inline int hot_key_load(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Session& s = session();
    s.reset();
    // One scratch file for the whole run, removed at exit.
    struct ScratchFile {
        std::string path;
        ScratchFile() {
            char name[] = "/tmp/quelmar-fuzz-XXXXXX";
            const int fd = mkstemp(name);
            check(fd >= 0);
            close(fd);
            path = name;
        }
        ~ScratchFile() { unlink(path.c_str()); }
    };
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    if (size > 1) check(std::fwrite(data + 1, 1, size - 1, f) == size - 1);
    check(std::fclose(f) == 0);
    Workbench& wb = *s.wb;
    wb.dialog_answers.emplace_back(path);
    s.key(data[0] & 1 ? 'M' : 'N');
    check(wb.dialog_answers.empty());
    check_mesh(wb.mesh);
    const uint8_t mode = uint8_t(data[0] >> 1);
    s.frames(&mode, 1);
    return 0;
}

}  // namespace quelmar::fuzz
