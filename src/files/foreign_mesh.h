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
// indices are shifted by the vertices before it. False with a message naming
// the file and the reason when the library refuses the file, the file holds
// no triangle, a count passes FOREIGN_MESH_LIMIT or memory runs out; `out` is
// then empty. With a report, the read shows "Reading NAME .." and its
// progress while the library works, and clears the status at the end.
bool read_foreign_mesh(const std::string& path, ForeignMesh& out, std::string& error,
                       Report* report = nullptr);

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
