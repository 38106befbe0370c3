// Models in formats other than the program's own chunk file and ASCII export
// (OBJ, STL, PLY, glTF/GLB, COLLADA, FBX and the rest the Open Asset Import
// Library reads), as the same flat vertex and face records the own readers
// give. The own formats never come here: their readers define their results.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/types.h"

namespace quelmar {

class Report;

// The most vertices or faces a foreign file may bring: beyond it the file is
// refused before anything is allocated for it.
inline constexpr uint64_t FOREIGN_MESH_LIMIT = 1u << 26;

// What one read of a foreign file may use. The import library runs in a
// process of its own (files/isolated_reader.h) under these limits; a read
// that passes one is refused with the limit it passed.
struct ForeignLimits {
    // Wall-clock time, and processor time of the reading process.
    uint32_t seconds = 60;
    // Address space the reading process may add to what it holds at its
    // start; 0 stands for half the machine's memory.
    uint64_t memory_bytes = 0;
    // The most vertices, and the most faces, of the result.
    uint64_t faces = FOREIGN_MESH_LIMIT;
    // The most node instances of the scene: a node is counted once for
    // every path from the root to it, so nodes that name each other twice
    // a level cannot multiply the mesh.
    uint64_t node_instances = 1u << 20;
    // What the members of a zip archive (3MF, ZAE) may unpack to, together.
    uint64_t unpacked_bytes = 1ull << 30;
};

struct ForeignMesh {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// Whether the path names a file for the foreign reader: an extension the
// library knows that is not .3ds or .asc (letter case does not matter).
bool is_foreign_model_path(std::string_view path);

// Reads every mesh of the file into one triangle mesh: the meshes in the
// order the file's node tree names them, each in the coordinates of the
// file (node transforms applied), polygons split into triangles, identical
// corners of a mesh joined, points and lines left out. Each mesh's face
// indices are shifted by the vertices before it. The library runs in a
// child process under `limits` (files/isolated_reader.h) and opens only
// regular files in the model's folder or below it; what it hands back is
// checked again here. False with `error` = "PATH: reason" when the library
// refuses the file, stops, passes a limit, the file holds no triangle or a
// coordinate that is not finite; `out` is then empty. With a report, the read
// shows "Reading NAME .." and its progress while the library works, and
// clears the status at the end; when the report asks to stop, the child is
// ended and the read returns false with `error` empty.
bool read_foreign_mesh(const std::string& path, ForeignMesh& out, std::string& error,
                       Report* report = nullptr, const ForeignLimits& limits = {});

// The same read in this process, for the reading process itself: no limit
// but the counts, the node instances and the pre-read checks of
// files/foreign_checks.h. `progress` (when given) receives 0-99 while the
// library works. False with `reason` (without the path) on refusal.
class ForeignProgress {
public:
    virtual ~ForeignProgress() = default;
    virtual void progress(int percent) = 0;
};
bool read_foreign_mesh_here(const std::string& path, const ForeignLimits& limits,
                            ForeignMesh& out, std::string& reason,
                            ForeignProgress* progress = nullptr);

// Extensions the foreign writer takes, lower case with the dot.
std::span<const std::string_view> foreign_export_extensions();

// The mesh as one file of the kind its extension names (one of
// foreign_export_extensions()): a single mesh with one plain material, in the
// given coordinates. The bytes go through the safe write: on failure the old
// file stays and `error` names the file and the reason. Faces that name a
// vertex at or beyond the vertex count are refused before anything is
// written.
bool write_foreign_mesh(const std::string& path, std::span<const Vec3> vertices,
                        std::span<const Face> faces, std::string& error);

}  // namespace quelmar
