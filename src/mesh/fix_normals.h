// "fix norm V": faces that are visibly inside out, seen from one direction,
// are turned the right way round.
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;
class Report;

struct FixNormalsResult {
    bool ok = true;        // false: memory ran out, nothing was changed
    uint32_t flipped = 0;  // faces whose first two indices were swapped
};

// Looks at the model (its fitted `vertices`) turned by `rotation` (three
// rows; a point p maps to (x * R0 + y * R1) + z * R2, the matrix of
// build_rotation_matrix for the random angles) in a 1000 x 1000 float depth
// buffer, the model scaled by 490 about the centre
// (500, 500, 500). Pass 0 draws every face and marks the faces visible at
// their centroid pixel: zc - 1.3 < zb and not zc + 1.3 < zb, zc the centroid
// depth, zb the buffer's. Pass 1 draws only the faces whose rotated face
// normal points to the viewer (negative z) and tests again: a face visible
// in pass 0 and not now faces away while nothing in front hides it, and is
// flipped. The caller refreshes the derived data.
FixNormalsResult fix_normals_by_visibility(Mesh& mesh, const float rotation[3][3],
                                           Report& report);

// The orientation of a "fix norm V" from a 64-bit random value (the
// processor's time-stamp counter in the window): its low, second and fourth
// bytes.
void fix_normals_angles(uint64_t random, uint8_t angles[3]);

}  // namespace quelmar
