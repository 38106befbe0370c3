// Vertices no viewer can see ("Mark in vr") and the two repairs around them:
// refining the faces at collided edges that touch an inside vertex
// ("Tes TIV IE") and deleting the faces of inside vertices that touch no
// collided edge ("Rm TIV NIE").
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

struct Mesh;
class Report;
struct Orientation;

// The depth buffer of one "Mark in vr" view: 1000 x 1000 floats, and behind
// them everything a vertex's 3 x 3 window can reach once its base index has
// been wrapped to 20 bits.
inline constexpr size_t INSIDE_DEPTH_ENTRIES = (size_t(1) << 20) + 2 * 1000 + 3;

// The orientations of "Mark in vr": a, b and c each from 0 to 256 in steps
// of 16, ends included (4913 views; what 1, 2, 4, 8 or 16 workers of the
// original split cover between them).
std::vector<Orientation> inside_vertex_orientations();

// "Mark in vr": "Mark inside vertices .." on the status line. For every
// view: R = build_rotation_matrix(a, b, c) scaled by 490, q = R p for every
// vertex, row N(q.y + 500), column N(q.x + 500), depth q.z + 500 (N:
// nearest, ties to even); the faces are entered with fill_depth_only into a
// buffer cleared to 6000.1 (row length 1000, 1000 rows); a vertex is seen
// when one of the 3 x 3 entries from base index ((row - 1) * 1000 +
// (column - 1)) mod 2^20 on, d, has d - 0.0001 < depth <= d + 0.0001.
// inside_vertex_bits (a map of V bits) gets bit v set for every vertex
// seen in some view; inside_vertex_count counts the others.
//
// Each distinct orientation (modulo 256) is drawn at most once. The views
// are taken in a spread-out fixed order (view i of the n is i * stride mod
// n, the stride near 0.618 n and prime to n) by `workers` threads (the
// caller passes the analyses' worker count) that share one map of the vertices
// seen so far; the run ends once every vertex has been seen. A view clears
// only what the one before it on the same thread wrote, a vertex already
// seen is not tested again, and a view draws only the faces that can reach
// an entry a vertex not yet seen reads (taken through a tree of the faces,
// nearer boxes first, leaving out those whose depths all lie behind what
// the cells of 4 x 4 or 8 x 8 entries they can write already hold: they
// would write nothing;
// once fewer than one vertex in eight is left, placing only those and
// the corners of the faces drawn), so the bits are those of the plain
// loop over every view (each cleared and drawn in full, every vertex
// tested) whatever the number of workers. Progress is the share of views
// done; a request to stop is heeded between views (false, nothing made, no
// failure said). False after "Memory fail."; the bitmap is then released
// and the count is 0.
bool mark_inside_vertices(Mesh& mesh, const float sine_table[512], uint32_t workers,
                          Report& report);
// The same over other orientations (the tests use a part of them). Once at
// most `vertex_by_vertex` vertices are left unseen (0: one per 2048 faces,
// at least 4), a view places only those and draws only the faces that may
// reach their windows nearer than them, found through a tree of the faces
// in model space, nearest first, until every entry of a window is hidden.
bool mark_inside_vertices(Mesh& mesh, const float sine_table[512],
                          std::span<const Orientation> orientations, uint32_t workers,
                          Report& report, uint32_t vertex_by_vertex = 0);

// "Tes TIV IE": "Teslating triangles with inner vertices .." on the status
// line. For every inside vertex v, in order; every edge k of v, in edge
// order, whose collided bit is set; every face (a, b, c), in face order,
// that uses an end of k: the face becomes (mab, mbc, mca) and (mbc, mab, b),
// (mab, mca, a), (mca, mbc, c) are appended, m.. being the side midpoints
// (P[a] + P[b]) / 2. A midpoint is not added again when a face appended
// earlier whose third index is a, b or c has a first or second index j with
// mab - 0.000002 < P[j] <= mab + 0.000002 on all three axes (tested for mab,
// else mbc, else mca; a later match overrides an earlier one): j is used.
// The new vertices and faces go behind the old ones in new arrays with the
// usual slack, and V and F rise; the stores grow as needed. Faces split in
// the run hold only new vertices and are not split again; appended faces are
// not revisited. The caller removes degenerate faces, rebuilds the derived
// data and discards the analysis. False after "Memory fail." (the mesh is
// then unchanged).
//
// Per-vertex edge and face incidence replaces the scans over all edges and
// faces, and the appended faces are found through their third index; the
// result is that of the scans.
bool tessellate_at_collided_edges(Mesh& mesh, Report& report);

// "Rm TIV NIE": for every inside vertex v, in order, every face that uses v,
// in face order: when one of its sides is an edge of `edges` with its
// collided bit set (the first edge naming that side, in either
// orientation), v is done (its later faces stay); otherwise the face
// becomes (v, v, v). A face naming a vertex beyond the vertex count (a
// deleted face) belongs to no vertex. Then remove_degenerate_faces. False when the incidence
// cannot be allocated (mesh unchanged; nothing is reported).
bool remove_faces_at_inside_vertices(Mesh& mesh);

}  // namespace quelmar
