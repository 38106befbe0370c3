// Welding: merges every vertex that lies within a tolerance of an earlier
// one into that vertex ("Rm red ver", and the silent pass after a Bezier
// model is built).
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;
class Report;

// Axes of the closeness test.
inline constexpr unsigned WELD_AXIS_X = 1u;
inline constexpr unsigned WELD_AXIS_Y = 2u;
inline constexpr unsigned WELD_AXIS_Z = 4u;
inline constexpr unsigned WELD_AXES_XY = WELD_AXIS_X | WELD_AXIS_Y;
inline constexpr unsigned WELD_AXES_XYZ = WELD_AXIS_X | WELD_AXIS_Y | WELD_AXIS_Z;

// How the candidates of a vertex are found. Both give the same mesh, face
// for face; Quadratic compares every pair and is kept as the reference.
enum class WeldSearch { Grid, Quadratic };

struct WeldResult {
    bool ok = true;       // false: memory ran out, the mesh is as it was
    uint32_t merged = 0;  // vertices merged into another
    uint32_t old_vertex_count = 0;
};

// The weld, in this order (positions are always read from view_vertices):
// 1. The status line shows "Remove redundant vertices ..".
// 2. The incidence-only chunk detection: degenerate faces are dropped, gaps
//    in the vertex numbering are closed (view_vertices move with vertices)
//    and the vertex-face pairs are built.
// 3. Mode 0 (interactive): every vertex whose x or y does not lie between
//    the corners of `target_area` (corner B x, y, corner A x, y; at least the
//    smaller value, below the larger) takes no part.
// 4. For i = 0 .. V - 1, skipping vertices that take no part or were merged:
//    with p the position of i, every other such vertex j with
//    p - t <= q < p + t (float arithmetic) on every axis of `axis_mask`,
//    q the position of j, is merged into i: the faces of j's own pair run
//    get each index j replaced by i, and j takes no further part. The
//    position of i is not changed. A vertex with a non-finite coordinate on
//    a tested axis is never close to anything.
// 5. Mode 0 then drops the unused vertices (remove_unused_vertices); mode 1
//    leaves that to its caller, which has copied vertices into view_vertices
//    so that the test runs in model space.
// 6. The incidence is released and the status line cleared.
// Faces that became degenerate are left to the recomputation chain. The
// tail counts stay true. The grid search visits, for every i, the cells of
// size 2t that the interval [p - t, p + t) touches on each tested axis; since
// the set merged into i does not depend on the order of its candidates, it
// gives exactly the quadratic result.
WeldResult weld_vertices(Mesh& mesh, float t, unsigned axis_mask, int mode,
                         const float target_area[4], Report& report,
                         WeldSearch search = WeldSearch::Grid);

// Tolerance of "Rm red ver" for the "set ap tol" option index (0 = "1   "):
// 2.0, 3.5, 5.0, 6.5, 7.5, 8.0, and 8.0 for the options without a value of
// their own.
float weld_tolerance_for_option(unsigned option);

}  // namespace quelmar
