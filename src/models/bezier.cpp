/*
 * Builds triangle meshes from bicubic patches given as 4 x 4 control nets. Loading copies the
 * fixed tables into one model per piece; tessellation then gathers the net of each patch, with the
 * moved point substituted if there is one, and appends that patch's vertices and faces to the
 * mesh. Patches share no vertices at that stage, so the post-build step has to follow to weld
 * their borders. Tessellation only reads the model, so a moved point never alters the stored
 * control points.
 */
#include "models/bezier.h"

#include <algorithm>

#include "data/teaset_table.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/vecmath.h"
#include "mesh/weld.h"

namespace quelmar {

namespace {

// first_index counts single indices, not patches, into the one index table shared by the pieces.
// The indices found there count from the piece's own first point, so no further offset is added to
// them.
struct PieceTable {
    const float (*points)[3];
    int point_count;
    int first_index;
    int patch_count;
};

constexpr PieceTable PIECE_TABLES[TEA_SET_PIECE_COUNT] = {
    {TEAPOT_POINTS, TEAPOT_POINT_COUNT, TEAPOT_FIRST_INDEX, TEAPOT_PATCH_COUNT},
    {TEACUP_POINTS, TEACUP_POINT_COUNT, TEACUP_FIRST_INDEX, TEACUP_PATCH_COUNT},
    {TEASPOON_POINTS, TEASPOON_POINT_COUNT, TEASPOON_FIRST_INDEX, TEASPOON_PATCH_COUNT},
};

bool load_piece(BezierModel& model, const PieceTable& table) {
    const size_t points = size_t(table.point_count);
    const size_t indices = 16 * size_t(table.patch_count);
    if (!model.control_points.allocate_count(points) ||
        !model.patch_indices.allocate_count(indices))
        return false;
    for (size_t i = 0; i < points; ++i)
        model.control_points[i] = {table.points[i][0], table.points[i][1], table.points[i][2]};
    // The published indices are one-based.
    const uint16_t* published = TEASET_PATCH_INDICES + table.first_index;
    // A published 1 becomes 0, the first control point. A published 0 would wrap to 65535, so the
    // table must not hold one.
    for (size_t i = 0; i < indices; ++i) model.patch_indices[i] = uint16_t(published[i] - 1u);
    model.point_count = uint32_t(table.point_count);
    model.patch_count = uint32_t(table.patch_count);
    return true;
}

// Cubic Bernstein weights of t, each a product taken left to right.
struct Weights {
    float w[4];
};
Weights bernstein(float t) {
    const float s = 1.0f - t;
    return {{s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t}};
}

// ((w0 p0 + w1 p1) + w2 p2) + w3 p3 on (x, y, z, 0).
__m128 weighted_sum(const Weights& w, const __m128 p[4]) {
    __m128 sum = _mm_mul_ps(_mm_set1_ps(w.w[0]), p[0]);
    for (int j = 1; j < 4; ++j) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.w[j]), p[j]));
    return sum;
}

// The comparison uses the number found in the patch table, so every patch that shares the point
// sees it move and common borders stay together.
Vec3 control_net_entry(const BezierModel& model, const std::optional<MovedPoint>& moved, size_t k) {
    const uint16_t index = model.patch_indices[k];
    return moved && moved->number == index ? moved->position : model.control_points[index];
}

}  // namespace

bool TeaSet::load() {
    for (int p = 0; p < TEA_SET_PIECE_COUNT; ++p)
        if (!load_piece(pieces[p], PIECE_TABLES[p])) return false;
    return true;
}

PatchCounts tessellate_patch(const Vec3 cp[16], uint32_t n_u, uint32_t n_v, Vec3* vertices,
                             Face* faces) {
    __m128 rows[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rows[i][j] = load_vec3(&cp[4 * i + j]);
    const float r_u = 1.0f / float(n_u);
    const float r_v = 1.0f / float(n_v);
    float u = 0.0f;
    // Each outer pass reduces the four rows to four points at this u, and the inner loop only
    // blends those. For 8 x 8 cells that makes 36 row sums and 81 final ones, against 405 if every
    // vertex started from the rows.
    for (uint32_t a = 0; a <= n_u; ++a) {
        const Weights wu = bernstein(u);
        __m128 along_u[4];
        for (int i = 0; i < 4; ++i) along_u[i] = weighted_sum(wu, rows[i]);
        float v = 0.0f;
        for (uint32_t b = 0; b <= n_v; ++b) {
            store_vec3(&vertices[a * (n_v + 1) + b], weighted_sum(bernstein(v), along_u));
            v += r_v;
        }
        u += r_u;
    }
    uint32_t f = 0;
    for (uint32_t a = 0; a < n_u; ++a) {
        for (uint32_t b = 0; b < n_v; ++b) {
            // With n_v = 8, cell (0, 0) gives (0, 9, 1) and (9, 10, 1). The two run along their
            // shared edge in opposite directions, so both wind the same way.
            const uint32_t k = a * (n_v + 1) + b;
            faces[f++] = {k, k + n_v + 1, k + 1};
            faces[f++] = {k + n_v + 1, k + n_v + 2, k + 1};
        }
    }
    return {(n_u + 1) * (n_v + 1), f};
}

void fill_control_net(const BezierModel& model, const std::optional<MovedPoint>& moved, Vec3* net) {
    const size_t entries = 16 * size_t(model.patch_count);
    for (size_t k = 0; k < entries; ++k) net[k] = control_net_entry(model, moved, k);
}

bool tessellate_bezier_model(const BezierModel& model, const std::optional<MovedPoint>& moved,
                             Mesh& mesh) {
    const PatchCounts total = bezier_tessellation_counts(model);
    if (mesh.vertices.capacity() < total.vertices || mesh.faces.capacity() < total.faces)
        return false;
    Vec3 net[16];
    uint32_t v = 0, f = 0;
    for (uint32_t p = 0; p < model.patch_count; ++p) {
        for (uint32_t k = 0; k < 16; ++k) net[k] = control_net_entry(model, moved, 16 * p + k);
        Face* faces = mesh.faces.data() + f;
        const PatchCounts c =
            tessellate_patch(net, PATCH_CELLS, PATCH_CELLS, mesh.vertices.data() + v, faces);
        // Patch 1 starts at vertex 81, so its local face (0, 9, 1) becomes (81, 90, 82).
        for (uint32_t i = 0; i < c.faces; ++i) {
            faces[i].a += v;
            faces[i].b += v;
            faces[i].c += v;
        }
        v += c.vertices;
        f += c.faces;
    }
    mesh.vertex_count = v;
    mesh.face_count = f;
    return true;
}

bool make_bezier_mesh(const BezierModel& model, const std::optional<MovedPoint>& moved,
                      Mesh& fresh, Report& report) {
    const PatchCounts counts = bezier_tessellation_counts(model);
    fresh.vertex_count = counts.vertices;
    fresh.face_count = counts.faces;
    if (!allocate_mesh_buffers(fresh, MeshAllocation::All, report)) return false;
    return tessellate_bezier_model(model, moved, fresh);
}

MeshChange bezier_post_build(Mesh& mesh, Report& report) {
    // The weld reads view_vertices, hence the copy before it. In mode 1 merged vertices stay in
    // the arrays, unreferenced, until the next call drops them. The weld also releases its
    // incidence, so chunk detection comes after both and builds it for the final numbering.
    std::copy_n(mesh.vertices.data(), mesh.vertex_count, mesh.view_vertices.data());
    // Mode 1 tests every vertex; the target area takes no part.
    const float whole[4] = {0, 0, 0, 0};
    weld_vertices(mesh, BEZIER_WELD_TOLERANCE, WELD_AXES_XYZ, 1, whole, report);
    remove_unused_vertices(mesh, report);
    detect_chunks(mesh, report, ChunkDetection::NumberKeepIncidence);
    compute_face_normals(mesh, report);
    return {Chain::RefreshTakeIncidence, Analyses::NewMesh, Redraw::None, PART_ALL};
}

}  // namespace quelmar
