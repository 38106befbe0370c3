// Removal of collapsed and deleted faces and of vertices no face uses.
#pragma once

#include <cstdint>

namespace quelmar {

class Report;
struct Mesh;

// Every face with two equal indices becomes DELETED_FACE; then the faces
// whose first index is not the marker are moved down in their order and the
// face count becomes their number. A face naming a vertex at or beyond the
// vertex count is dropped as well, so that no later pass indexes outside the
// vertex arrays.
void remove_degenerate_faces(Mesh& mesh);

// Drops every vertex that no face uses, moves the others down in their order
// and renumbers the faces to match; the vertex count becomes (largest index
// in use) - (vertices removed below it) + 1, so unused vertices at the end go
// too. Faces marked DELETED_FACE use no vertex and are left for
// remove_degenerate_faces. Without (undeleted) faces the mesh is left as it
// is, and so it is when a face index lies at or beyond the vertex count (a
// mesh that breaks the face invariant). Returns the new vertex count; `ok`
// (when given) is false when the working table could not be allocated, and
// the mesh is then unchanged.
uint32_t remove_unused_vertices(Mesh& mesh, bool* ok = nullptr);

// The same with the status line ("Remove unused vertices ..") and a
// reported memory failure.
uint32_t remove_unused_vertices(Mesh& mesh, Report& report);

}  // namespace quelmar
