// Consistent winding: every piece turned so that its faces agree across the
// edges they share, and a closed piece facing outward.
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;

struct OrientResult {
    bool ok = true;           // false: memory ran out, the mesh is unchanged
    uint32_t turned = 0;      // faces whose winding was reversed (a and b swapped)
    uint32_t patches = 0;     // sets of faces joined across edges of two faces
};

// Walks the faces breadth-first, in face order of the seeds, across every
// edge of exactly two faces (edges of one face or of three or more are
// crossed by no walk). A face reached from a neighbour takes the winding in
// which the shared edge runs the other way; where a patch cannot be wound
// consistently (a Moebius strip) the first winding reached stands. Then a
// patch none of whose edges is open or non-manifold (a closed piece) is
// turned whole when its signed volume (sum of a . (b x c) over the held
// positions) is negative; any other patch keeps the winding most of its
// faces had. Faces with a repeated corner or a vertex beyond the count take
// no part. O(F log F).
OrientResult orient_faces(Mesh& mesh);

}  // namespace quelmar
