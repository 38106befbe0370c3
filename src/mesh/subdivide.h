// 1-to-4 subdivision at the edge midpoints: the whole mesh, the faces in the
// target area, or the faces turned to the viewer.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct Mesh;
class Report;

struct SubdivideSettings {
    // "Tes Wh/Tar" on "tesA": only faces whose three view positions lie in
    // the target area take part.
    bool target_area_only = false;
    // "t&d wh|pos" on "posi": only faces whose view normal has its z sign
    // bit set (turned to the viewer) take part.
    bool front_only = false;
    // Corner B x, y, then corner A x, y, in viewport pixels. A coordinate
    // lies in the area when it is at least the smaller corner value and below
    // the larger one.
    float target_area[4] = {0, 0, 0, 0};
    // The viewport centre that the last frame added to x and y.
    float viewport_centre[2] = {0, 0};
    // The inverse of the last frame's view matrix, rows as the view matrix
    // stores them: a point q maps to (q.x * R0 + q.y * R1) + q.z * R2.
    float model_from_view[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

enum class SubdivideResult {
    Done,
    Unchanged,      // no faces or edges, or an edge list that is not this mesh's
    MemoryFail,     // the mesh is unchanged; memory_fail() was reported
    TooLarge,       // 4 F or V + E does not fit 32 bits; the mesh is unchanged
    NotInvertible,  // the view cannot be mapped back (not finite); unchanged
};

// Splits faces 1-to-4, working on the view positions of the last frame:
//   1. New vertices: the V view positions, then for every edge k of `edges`
//      (all of them, split or not) vertex V + k at the midpoint
//      0.5 * (sum of the view positions of its ends).
//   2. A face (a, b, c) that takes part and whose three sides are in the
//      edge list becomes (a, mab, mca) in place, and (mab, mbc, mca),
//      (mab, b, mbc), (mbc, c, mca) are appended in this order, face by face;
//      mxy = V + k(x, y). All four keep the winding of the face. A face with
//      a side missing from the list stays whole.
//   3. All V + E positions are mapped back: the viewport centre is taken off
//      x and y and the result multiplied by `model_from_view`. Every vertex,
//      the second object's too, goes back through the main view, so the
//      merged object keeps the place it is shown at and the tail counts
//      become 0.
// V becomes V + E and F grows by 3 per split face. The new arrays are
// allocated and checked before anything is written; on any refusal the
// mesh is left as it was. The derived arrays are then too small: the caller
// runs the recomputation chain (rebuild_derived_data after a whole split;
// the partial follow-up with crack repair otherwise). `split_faces` (when
// given) receives the number of faces split.
SubdivideResult subdivide_faces(Mesh& mesh, const SubdivideSettings& settings, Report& report,
                                uint32_t* split_faces = nullptr);

}  // namespace quelmar
