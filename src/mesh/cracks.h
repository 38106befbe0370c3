// Crack repair: closes the T-junctions that a vertex lying at the midpoint of
// an edge leaves, as a partial 1-to-4 split does at its border.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct Mesh;
class Report;

// Half the side of the box in which a vertex counts as an edge's midpoint.
inline constexpr float CRACK_TOLERANCE = 0.00005f;

struct CrackResult {
    bool ok = true;      // false: an allocation failed and the mesh is unchanged
    uint32_t added = 0;  // faces appended
};

// One pass over the edge list, P being `vertices`. For every edge (lo, hi)
// of `edges`, in list order:
//   1. M = (P[lo] + P[hi]) / 2; m is the lowest-numbered vertex with
//      M - CRACK_TOLERANCE <= P[m] < M + CRACK_TOLERANCE on all three axes
//      (bounds rounded to float); none: next edge.
//   2. The face of lowest index that holds both lo and hi, among the F faces
//      the pass started with as rewritten so far (faces appended by this
//      pass are not searched); none: next edge. o is its third vertex (the
//      first corner, in a, b, c order, that is neither lo nor hi) and n its
//      `face_normals` entry, which the pass never updates.
//   3. That face becomes (m, o, lo) and (m, o, hi) is appended; each is
//      turned to agree with n: when its normal (as compute_face_normals
//      forms it) has a negative dot product with n, its first two indices
//      are swapped.
//   4. Unless sound_crack_split refuses the split or one of its faces has
//      the corners (in any order) of another face (existing, rewritten or
//      appended): then the edge is left alone. An edge between coincident
//      or nearly coincident vertices, whose midpoint box holds one of its
//      own ends or a vertex beside them, would otherwise add faces without
//      area or copies of the face it splits.
// Edges naming a vertex at or beyond V are skipped. `face_normals` must hold
// the normals of the current faces; when it is smaller than F it is
// reallocated and recomputed first. The appended faces follow the existing
// ones in edge order; `faces` is replaced by an array with room for them and
// F grows. The derived arrays are then too small for F: the caller runs
// rebuild_derived_data.
//
// The result is the same face for face as that of the plain pass (every edge
// testing every vertex and every face, about 2 F^2 steps), in a time linear
// in E: a hash grid of the vertex positions (cells at least as wide
// as the tolerance box, each cell's vertices in ascending order) yields the
// lowest vertex in the box from the few cells the box touches, and a
// vertex-face incidence that gains a face whenever a rewritten face gains a
// vertex (entries are never dropped; a face is re-checked when it is found)
// yields the lowest face holding both ends.
CrackResult remove_cracks(Mesh& mesh, Report& report);
// The same pass with `tolerance` in place of CRACK_TOLERANCE, in the units
// of `vertices`.
CrackResult remove_cracks_within(Mesh& mesh, float tolerance, Report& report);

// A face the crack pass may make: three distinct corners below V and an
// area (has_zero_area of mesh/health.h is false).
bool sound_crack_face(const Mesh& mesh, const Face& face);

// A split the crack pass may make at midpoint vertex m of edge (lo, hi):
// m lies at least `tolerance` from both ends on some axis, both faces are
// sound and they differ in their corners.
bool sound_crack_split(const Mesh& mesh, uint32_t lo, uint32_t hi, uint32_t m, const Face& kept,
                       const Face& appended, float tolerance = CRACK_TOLERANCE);

// remove_unused_vertices with the edge list carried through its renumbering,
// for a second crack pass over the edges of the first: each end takes the
// new number of its vertex, and an edge naming a vertex that went becomes
// (0xFFFFFFFF, 0xFFFFFFFF), which the pass skips. Shows "Remove unused
// vertices .." meanwhile. False (memory_fail() reported, mesh unchanged) when
// the working table could not be allocated.
bool remove_unused_vertices_keeping_edges(Mesh& mesh, Report& report);

// face_normals reallocated for the current F (when it is smaller) and
// recomputed for the faces as they now are. False on a failed allocation.
bool refresh_face_normals(Mesh& mesh);

// The crack repair that follows a partial split, once the derived data of the
// split mesh has been refreshed (edges and face normals of its faces):
// remove_degenerate_faces (and refresh_face_normals when it dropped faces),
// remove_cracks, remove_unused_vertices_keeping_edges,
// remove_degenerate_faces, refresh_face_normals, and remove_cracks again over
// the edge list of the first pass (the faces that pass added bring no edges
// of their own into it). A crack of two levels is closed by the two passes.
// The derived arrays are then too small: the caller runs
// rebuild_derived_data. On a failed allocation the repair stops there
// (memory_fail() reported) with the mesh valid but possibly still cracked.
CrackResult repair_split_border(Mesh& mesh, Report& report);

}  // namespace quelmar
