// Body of the foreign-reader fuzz target, shared with the suite (which runs
// the committed corpus through it). The first byte picks the file's
// extension, the rest is the file: the checks that run before the import
// library are driven in this process, where the fuzzer sees their branches,
// then the whole isolated read runs, bounded by its limits. Each body
// aborts on a broken promise.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "files/foreign_checks.h"
#include "files/foreign_mesh.h"

namespace quelmar::fuzz {

inline constexpr std::array<std::string_view, 10> FOREIGN_EXTENSIONS = {
    ".obj", ".ply", ".stl", ".gltf", ".glb", ".dae", ".x", ".3mf", ".off", ".zae"};

// A folder of this process's own for the file under test, removed at exit.
struct ForeignScratch {
    std::string dir;
    ForeignScratch() {
        char pattern[] = "/tmp/quelmar-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        dir = pattern;
    }
    ~ForeignScratch() { ::rmdir(dir.c_str()); }
};

inline const std::string& foreign_scratch() {
    static const ForeignScratch scratch;
    return scratch.dir;
}

inline int foreign_reader(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string ext(FOREIGN_EXTENSIONS[data[0] % FOREIGN_EXTENSIONS.size()]);
    const std::span<const uint8_t> file(data + 1, size - 1);
    ForeignLimits limits;
    limits.seconds = 5;
    limits.memory_bytes = 1ull << 30;
    limits.faces = 1u << 20;
    limits.node_instances = 1u << 16;
    limits.unpacked_bytes = 64u << 20;
    const std::string refusal = foreign_file_refusal(file, file.size(), ext, limits);

    const std::string path = foreign_scratch() + "/model" + ext;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ForeignMesh mesh;
    std::string error;
    const bool read = read_foreign_mesh(path, mesh, error, nullptr, limits);
    ::unlink(path.c_str());
    if (!read) {
        // Every refusal names the file and a reason.
        if (error.rfind(path + ": ", 0) != 0 || error.size() <= path.size() + 2) std::abort();
        return 0;
    }
    // A file the checks refuse never reaches the library.
    if (!refusal.empty()) std::abort();
    if (mesh.faces.empty() || mesh.faces.size() > limits.faces || mesh.vertices.size() > limits.faces)
        std::abort();
    for (const Face& f : mesh.faces) {
        if (f.a >= mesh.vertices.size() || f.b >= mesh.vertices.size() || f.c >= mesh.vertices.size())
            std::abort();
    }
    for (const Vec3& p : mesh.vertices) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
    }
    return 0;
}

}  // namespace quelmar::fuzz
