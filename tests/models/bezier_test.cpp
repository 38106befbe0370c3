// Tessellation of the tea set's bicubic patches.
#include "models/bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/mesh.h"

namespace quelmar {
namespace {

// A patch whose control points are not in a plane, so every weight shows.
std::vector<Vec3> bumpy_patch() {
    std::vector<Vec3> cp(16);
    // x follows the column j and y the row i, while z jumps between -2 and 2: row 1, column 2
    // gives (7 + 6) % 5 - 2 = 1.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cp[size_t(4 * i + j)] = {float(j), float(i), float((i * 7 + j * 3) % 5) - 2.0f};
    return cp;
}

// The patch point in double precision by de Casteljau's construction, an
// evaluation independent of the Bernstein sums.
Vec3 de_casteljau(const std::vector<Vec3>& cp, double u, double v) {
    // Works in place and destroys its input, so callers pass scratch arrays. Each round leaves one
    // value fewer: {0, 1, 2, 3} at t = 0.5 becomes 0.5, 1.5, 2.5, then 1, 2, then 1.5 in p[0].
    auto lerp4 = [](double p[4], double t) {
        for (int n = 3; n > 0; --n)
            for (int k = 0; k < n; ++k) p[k] = p[k] + t * (p[k + 1] - p[k]);
        return p[0];
    };
    double out[3];
    // Each axis is solved on its own: u collapses the four points of each row to one value, then v
    // collapses those four values. So u runs along j and v along i, which the index checks in the
    // tests rely on.
    for (int axis = 0; axis < 3; ++axis) {
        double rows[4];
        for (int i = 0; i < 4; ++i) {
            double row[4];
            for (int j = 0; j < 4; ++j) {
                const Vec3& p = cp[size_t(4 * i + j)];
                row[j] = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            }
            rows[i] = lerp4(row, u);
        }
        out[axis] = lerp4(rows, v);
    }
    return {float(out[0]), float(out[1]), float(out[2])};
}

TEST(TessellatePatch, GridMatchesTheSurfaceAndCornersAreExact) {
    const std::vector<Vec3> cp = bumpy_patch();
    std::vector<Vec3> v(PATCH_VERTICES + 1);
    std::vector<Face> f(PATCH_FACES);
    // Eight steps each way give 9 * 9 = 81 grid points and 8 * 8 cells of two triangles, 128
    // faces.
    const PatchCounts c = tessellate_patch(cp.data(), 8, 8, v.data(), f.data());
    EXPECT_EQ(c.vertices, 81u);
    EXPECT_EQ(c.faces, 128u);
    // Vertex a * 9 + b lies at u = a / 8 (along a grid row), v = b / 8.
    for (uint32_t a = 0; a <= 8; ++a) {
        for (uint32_t b = 0; b <= 8; ++b) {
            const Vec3 want = de_casteljau(cp, a / 8.0, b / 8.0);
            const Vec3& got = v[a * 9 + b];
            EXPECT_NEAR(got.x, want.x, 1e-5f) << a << "," << b;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << a << "," << b;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << a << "," << b;
        }
    }
    // With exact reciprocals the parameter reaches 1: all four corners are
    // the corner control points, bit for bit.
    EXPECT_EQ(v[0], cp[0]);
    // Index 72 is a = 8, b = 0, so u = 1 and v = 0: the end of the first control row, cp[3]. Index
    // 8 is the opposite case, u = 0 and v = 1, which is cp[12].
    EXPECT_EQ(v[8 * 9], cp[3]);
    EXPECT_EQ(v[8], cp[12]);
    EXPECT_EQ(v[8 * 9 + 8], cp[15]);
}

TEST(TessellatePatch, CellsAreTwoTrianglesWoundAlike) {
    const std::vector<Vec3> cp = bumpy_patch();
    std::vector<Vec3> v(PATCH_VERTICES + 1);
    std::vector<Face> f(PATCH_FACES);
    tessellate_patch(cp.data(), 8, 8, v.data(), f.data());
    // With p = 9 * a + b, a cell's faces are {p, p + 9, p + 1} and {p + 9, p + 10, p + 1}, stored
    // from face 2 * (8 * a + b) on.
    EXPECT_EQ(f[0], (Face{0, 9, 1}));
    EXPECT_EQ(f[1], (Face{9, 10, 1}));
    // Cell (a, b) = (7, 7), the last one.
    EXPECT_EQ(f[126], (Face{70, 79, 71}));
    EXPECT_EQ(f[127], (Face{79, 80, 71}));
    // Every grid edge inside the patch is shared by exactly two faces, once
    // in each direction.
    std::vector<int> seen(81 * 81, 0);
    // Counts directed edges, with from * 81 + to as the key. The diagonal of the first cell
    // appears as 9->1 in one face and 1->9 in the other; turning one of them over would count the
    // same direction twice.
    for (const Face& t : f) {
        seen[t.a * 81 + t.b]++;
        seen[t.b * 81 + t.c]++;
        seen[t.c * 81 + t.a]++;
    }
    // Zero is allowed because most pairs are no edge at all, and a border edge has only one
    // direction.
    for (uint32_t p = 0; p < 81; ++p)
        for (uint32_t q = 0; q < 81; ++q) EXPECT_LE(seen[p * 81 + q], 1) << p << "->" << q;
}

struct PieceCase {
    const char* name;
    TeaSetPiece piece;
    uint32_t points, patches;
};

class TeaSetPieces : public testing::TestWithParam<PieceCase> {};

TEST_P(TeaSetPieces, TablesLoadZeroBasedAndTessellateWhole) {
    const PieceCase& pc = GetParam();
    TeaSet set;
    ASSERT_TRUE(set.load());
    const BezierModel& model = set[pc.piece];
    EXPECT_EQ(model.point_count, pc.points);
    EXPECT_EQ(model.patch_count, pc.patches);
    std::vector<bool> used(pc.points, false);
    for (uint32_t k = 0; k < 16 * pc.patches; ++k) {
        // Must stop the test on failure, since the next line uses the index to write into a vector
        // of that size.
        ASSERT_LT(model.patch_indices[k], pc.points);
        used[model.patch_indices[k]] = true;
    }
    EXPECT_TRUE(used[0]);  // zero-based: the first point is in use

    Mesh mesh;
    mesh.vertex_count = 81 * pc.patches;
    mesh.face_count = 128 * pc.patches;
    ASSERT_TRUE(mesh.vertices.allocate_count(mesh.vertex_count));
    ASSERT_TRUE(mesh.faces.allocate_count(mesh.face_count));
    // The counts served as allocation sizes above; zeroing them makes the checks below depend on
    // what the tessellation sets.
    mesh.vertex_count = mesh.face_count = 0;
    ASSERT_TRUE(tessellate_bezier_model(model, std::nullopt, mesh));
    EXPECT_EQ(mesh.vertex_count, 81 * pc.patches);
    EXPECT_EQ(mesh.face_count, 128 * pc.patches);
    // Patch p's faces use its own 81 vertices; its first vertex is its first
    // control point.
    for (uint32_t p = 0; p < pc.patches; ++p) {
        // Vertex 81 * p is the patch's u = v = 0 corner, where the surface equals the control
        // point, so exact comparison holds.
        EXPECT_EQ(mesh.vertices[81 * p], model.control_points[model.patch_indices[16 * p]]);
        for (uint32_t k = 0; k < 128; ++k) {
            const Face& t = mesh.faces[128 * p + k];
            // Patch 1, for example, may name only vertices 81 to 161: patches do not share
            // vertices, even where they share control points.
            for (uint32_t i : {t.a, t.b, t.c}) {
                EXPECT_GE(i, 81 * p);
                EXPECT_LT(i, 81 * p + 81);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TeaSetPieces,
                         testing::Values(PieceCase{"Teapot", TeaSetPiece::Teapot, 306, 32},
                                         PieceCase{"Teacup", TeaSetPiece::Teacup, 251, 26},
                                         PieceCase{"Teaspoon", TeaSetPiece::Teaspoon, 256, 16}),
                         [](const testing::TestParamInfo<PieceCase>& c) { return c.param.name; });

TEST(TessellateBezierModel, AMovedPointMovesEveryPatchThatSharesIt) {
    TeaSet set;
    ASSERT_TRUE(set.load());
    const BezierModel& pot = set[TeaSetPiece::Teapot];
    // The most shared point of the teapot.
    std::vector<int> uses(pot.point_count, 0);
    // Counts references, not patches, so a patch that names a point twice adds two.
    for (uint32_t k = 0; k < 16 * pot.patch_count; ++k) uses[pot.patch_indices[k]]++;
    uint16_t shared = 0;
    for (uint16_t i = 0; i < pot.point_count; ++i)
        if (uses[i] > uses[shared]) shared = i;
    ASSERT_GE(uses[shared], 2);

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The vertices are
    // copied out since the mesh ends with the call.
    auto build = [&](const std::optional<MovedPoint>& moved) {
        Mesh m;
        EXPECT_TRUE(m.vertices.allocate_count(81 * 32));
        EXPECT_TRUE(m.faces.allocate_count(128 * 32));
        EXPECT_TRUE(tessellate_bezier_model(pot, moved, m));
        return std::vector<Vec3>(m.vertices.data(), m.vertices.data() + m.vertex_count);
    };
    const std::vector<Vec3> before = build(std::nullopt);
    // A copy, so the loaded table keeps the old position and only the override carries the new
    // one.
    Vec3 moved = pot.control_points[shared];
    moved.z += 0.5f;
    const std::vector<Vec3> after = build(MovedPoint{shared, moved});
    for (uint32_t p = 0; p < 32; ++p) {
        bool names_it = false;
        for (uint32_t k = 0; k < 16; ++k) names_it |= pot.patch_indices[16 * p + k] == shared;
        bool changed = false;
        // Exact comparison works both ways: a patch that does not name the point must come out
        // identical, and one that does must differ in at least one vertex, as every control point
        // has a positive weight inside the patch.
        for (uint32_t i = 81 * p; i < 81 * p + 81; ++i) changed |= !(before[i] == after[i]);
        EXPECT_EQ(changed, names_it) << "patch " << p;
    }

    // The net has one entry per index slot, 16 per patch in patch order, so a shared point is
    // repeated and its move must show in every slot naming it.
    std::vector<Vec3> net(16 * 32);
    fill_control_net(pot, MovedPoint{shared, moved}, net.data());
    for (uint32_t k = 0; k < 16 * 32; ++k) {
        const bool is_it = pot.patch_indices[k] == shared;
        EXPECT_EQ(net[k], is_it ? moved : pot.control_points[pot.patch_indices[k]]);
    }
}

TEST(TessellateBezierModel, RefusesArraysTooSmall) {
    TeaSet set;
    ASSERT_TRUE(set.load());
    Mesh m;
    // One vertex short of the 2592 needed, with full room for faces, so the vertex array alone
    // must cause the refusal.
    ASSERT_TRUE(m.vertices.allocate_count(81 * 32 - 1));
    ASSERT_TRUE(m.faces.allocate_count(128 * 32));
    // An arbitrary marker that shows whether a refused call touched the count.
    m.vertex_count = 7;
    EXPECT_FALSE(tessellate_bezier_model(set[TeaSetPiece::Teapot], std::nullopt, m));
    EXPECT_EQ(m.vertex_count, 7u);
}

}  // namespace
}  // namespace quelmar
