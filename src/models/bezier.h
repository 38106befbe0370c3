// The tea set as bicubic Bezier patches: the program's own copies of the
// control points (fitted and dragged in place for the rest of the run), the
// zero-based patch tables, and the tessellation into a triangle mesh.
#pragma once

#include <cstdint>
#include <optional>

#include "mesh/mesh_change.h"
#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

class Report;
struct Mesh;

// "bezier sr." options "pot ", "cup ", "spoo", in this order.
enum class TeaSetPiece : uint8_t { Teapot = 0, Teacup = 1, Teaspoon = 2 };
inline constexpr int TEA_SET_PIECE_COUNT = 3;

// Cells per patch side: every patch becomes 9 x 9 vertices and 128 faces.
inline constexpr uint32_t PATCH_CELLS = 8;
inline constexpr uint32_t PATCH_VERTICES = (PATCH_CELLS + 1) * (PATCH_CELLS + 1);
inline constexpr uint32_t PATCH_FACES = 2 * PATCH_CELLS * PATCH_CELLS;

// Welding tolerance of the post-build chain, on all three axes, in model
// space: it joins the borders of neighbouring patches.
inline constexpr float BEZIER_WELD_TOLERANCE = 0.0009f;

struct BezierModel {
    Buffer<Vec3> control_points;     // point_count entries (and slack)
    Buffer<uint16_t> patch_indices;  // 16 zero-based indices per patch, row by row
    uint32_t point_count = 0;
    uint32_t patch_count = 0;
};

// The three pieces, copied from the fixed tables with their patch indices
// made zero-based. False when a block could not be had.
struct TeaSet {
    BezierModel pieces[TEA_SET_PIECE_COUNT];
    bool load();
    BezierModel& operator[](TeaSetPiece p) { return pieces[int(p)]; }
    const BezierModel& operator[](TeaSetPiece p) const { return pieces[int(p)]; }
};

// A control point shown at a position other than its table entry: every
// occurrence of `number` in the patch table takes `position`.
struct MovedPoint {
    uint16_t number;
    Vec3 position;
};

struct PatchCounts {
    uint32_t vertices;
    uint32_t faces;
};

// One bicubic patch over its 4 x 4 control points cp (row i holding
// cp[4i] .. cp[4i + 3]) as (n_u + 1) x (n_v + 1) vertices and 2 n_u n_v
// faces, indices local to the patch.
//
// u starts at 0 and grows by 1 / n_u after each outer pass (repeated float
// addition), v likewise by 1 / n_v in the inner loop; vertex a (n_v + 1) + b
// is P(u_a, v_b) = sum_i B_i(v) (sum_j B_j(u) cp[4i + j]) in single
// precision, each sum taken in index order, with B0 = (1 - t)^3,
// B1 = 3 t (1 - t)^2, B2 = 3 t^2 (1 - t), B3 = t^3. The reciprocals are exact,
// so with 8 cells the last row and column lie on the patch border. Cell
// (a, b), k = a (n_v + 1) + b, gives (k, k + n_v + 1, k + 1) and
// (k + n_v + 1, k + n_v + 2, k + 1).
PatchCounts tessellate_patch(const Vec3 cp[16], uint32_t n_u, uint32_t n_v, Vec3* vertices,
                             Face* faces);

// The model's control net, patch by patch (16 entries per patch, shared
// points repeated), with `moved` in place of every occurrence of its point.
void fill_control_net(const BezierModel& model, const std::optional<MovedPoint>& moved, Vec3* net);

// Writes every patch, 8 x 8 cells, one after another into mesh.vertices and
// mesh.faces (patch p's faces renumbered by 81 p) and sets the vertex and
// face counts to 81 and 128 per patch. The arrays must hold that many
// records; returns false (mesh untouched) when they do not.
bool tessellate_bezier_model(const BezierModel& model, const std::optional<MovedPoint>& moved,
                             Mesh& mesh);

// Vertex and face counts of a model's tessellation before welding.
inline PatchCounts bezier_tessellation_counts(const BezierModel& model) {
    return {PATCH_VERTICES * model.patch_count, PATCH_FACES * model.patch_count};
}

// The tessellation in a fresh mesh: every array allocated for exactly the
// model's patches (a rebuild during a drag gets arrays of its own, whatever
// happened to the current mesh meanwhile), then filled. False, with the
// failure reported, when the arrays cannot be had.
bool make_bezier_mesh(const BezierModel& model, const std::optional<MovedPoint>& moved,
                      Mesh& fresh, Report& report);

// The steps after a build, on the installed mesh: vertices copied to
// view_vertices, the weld in mode 1 (model space, 0.0009 on x, y and z),
// the unused vertices dropped, chunks detected keeping the incidence and
// face normals. The change asks for the refresh that takes the incidence
// over; the old mesh's analyses went with it.
MeshChange bezier_post_build(Mesh& mesh, Report& report);

}  // namespace quelmar
