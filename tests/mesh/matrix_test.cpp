/*
 * Checks the matrix routines against results worked out by hand or by a second route. One shared
 * table of cosines and sines feeds the rotation builder, whose matrices then pass through the
 * transforms, the scaling and the inverse. Points count as rows multiplied from the left, so row r
 * of a matrix is where axis r lands. Comparisons are exact where the order of float operations is
 * fixed, and allow about 1e-6 where rounding may differ.
 */
#include "mesh/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace quelmar {
namespace {

// Holds 256 angle steps as pairs: the cosine of step k at 2k, its sine at 2k + 1.
struct SineTable {
    SineTable() { build_sine_table(values); }
    float values[512];
};
// Built on the first call and only read afterwards, so the tests can run in any order.
const SineTable& table() {
    static const SineTable t;
    return t;
}

// A tolerance of zero demands equal values, yet still takes -0 for 0, which a byte comparison
// would not.
void expect_matrix_near(const Mat3& got, const Mat3& want, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], tolerance) << r << c;
}

Vec3 apply(const Mat3& m, const Vec3& p) {
    Vec3 out;
    transform_points(m, &p, &out, 1);
    return out;
}

TEST(SineTableTest, AccumulatesTheFloatStep) {
    const float* t = table().values;
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], 0.0f);
    long double angle = 0;
    for (int k = 0; k < 256; ++k) {
        // The expected angle is a running sum of the float step in long double, rounded only here;
        // k times the step could round to another float.
        EXPECT_EQ(t[2 * k], float(std::cos(angle))) << k;
        EXPECT_EQ(t[2 * k + 1], float(std::sin(angle))) << k;
        angle += static_cast<long double>(0.024543691f);
    }
    // Step 64 is a quarter turn, but the float step falls slightly short of pi / 128, so the
    // cosine is only nearly zero.
    EXPECT_NEAR(t[2 * 64], 0.0f, 1e-6f);
    EXPECT_NEAR(t[2 * 64 + 1], 1.0f, 1e-6f);
}

TEST(RotationMatrixTest, ZeroAnglesGiveTheIdentity) {
    expect_matrix_near(build_rotation_matrix(table().values, 0, 0, 0), IDENTITY_MATRIX, 0.0f);
}

TEST(RotationMatrixTest, AnglesWrapAt256) {
    const Mat3 a = build_rotation_matrix(table().values, 3, 77, 201);
    const Mat3 b = build_rotation_matrix(table().values, 259, 77 + 512, 201 + 256);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(RotationMatrixTest, QuarterTurnsFollowTheRightHand) {
    // About x: y goes to z. About y: z goes to x. About z: x goes to y.
    const Vec3 y_to = apply(build_rotation_matrix(table().values, 64, 0, 0), {0, 1, 0});
    // A turn the other way would give -1, so the sign settles the direction.
    EXPECT_NEAR(y_to.z, 1.0f, 1e-6f);
    const Vec3 z_to = apply(build_rotation_matrix(table().values, 0, 64, 0), {0, 0, 1});
    EXPECT_NEAR(z_to.x, 1.0f, 1e-6f);
    const Vec3 x_to = apply(build_rotation_matrix(table().values, 0, 0, 64), {1, 0, 0});
    EXPECT_NEAR(x_to.y, 1.0f, 1e-6f);
}

TEST(RotationMatrixTest, RowsAreOrthonormal) {
    std::mt19937 gen(7);
    for (int n = 0; n < 50; ++n) {
        const Mat3 m = build_rotation_matrix(table().values, gen(), gen(), gen());
        for (int r = 0; r < 3; ++r) {
            for (int s = 0; s < 3; ++s) {
                const float d =
                    m.m[r][0] * m.m[s][0] + m.m[r][1] * m.m[s][1] + m.m[r][2] * m.m[s][2];
                // A row with itself gives its squared length, 1; two different rows are
                // perpendicular and give 0.
                EXPECT_NEAR(d, r == s ? 1.0f : 0.0f, 1e-6f);
            }
        }
    }
}

TEST(TransformPointsTest, SumsRowsInTheStatedOrder) {
    const Mat3 m = {{{0.3f, -1.7f, 2.1f}, {1.1f, 0.9f, -0.4f}, {-2.5f, 0.2f, 0.7f}}};
    std::vector<Vec3> p = {{1.5f, -2.25f, 3.125f}, {1e-3f, 7.0f, -0.5f}, {0, 0, 0}};
    std::vector<Vec3> out(p.size());
    transform_points(m, p.data(), out.data(), uint32_t(p.size()));
    for (size_t i = 0; i < p.size(); ++i) {
        const float* r0 = m.m[0];
        const float* r1 = m.m[1];
        const float* r2 = m.m[2];
        // For the first point x is 1.5 * 0.3 - 2.25 * 1.1 - 3.125 * 2.5 = -9.8375. The brackets
        // matter, since another grouping may round differently and fail the exact comparison.
        EXPECT_EQ(out[i].x, (p[i].x * r0[0] + p[i].y * r1[0]) + p[i].z * r2[0]);
        EXPECT_EQ(out[i].y, (p[i].x * r0[1] + p[i].y * r1[1]) + p[i].z * r2[1]);
        EXPECT_EQ(out[i].z, (p[i].x * r0[2] + p[i].y * r1[2]) + p[i].z * r2[2]);
    }
    // In place gives the same.
    transform_points(m, p.data(), p.data(), uint32_t(p.size()));
    // Holds only if all three old coordinates are read before any is overwritten.
    EXPECT_EQ(std::memcmp(p.data(), out.data(), p.size() * sizeof(Vec3)), 0);
}

// The 9s in the last column must not reach the result: x = 1 * 1 + 10 = 11.
TEST(TransformPointsTest, AffineAddsTheFourthRow) {
    const Mat4 r = {{{1, 0, 0, 9}, {0, 2, 0, 9}, {0, 0, 3, 9}, {10, 20, 30, 9}}};
    const Vec3 p = {1, 1, 1};
    Vec3 out;
    transform_points_affine(r, &p, &out, 1);
    EXPECT_EQ(out.x, 11.0f);
    EXPECT_EQ(out.y, 22.0f);
    EXPECT_EQ(out.z, 33.0f);
}

TEST(TransformPointsTest, ScaleMatrixScalesEveryEntry) {
    Mat3 m = build_rotation_matrix(table().values, 10, 20, 30);
    const Mat3 before = m;
    scale_matrix(m, 3.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.m[r][c], before.m[r][c] * 3.0f);
}

TEST(AxisAngleMatrixTest, TurnAboutZMatchesTheRotationMatrix) {
    const float* t = table().values;
    // The sine goes in before the cosine, the reverse of their order in the table.
    const Mat3 a = axis_angle_matrix({0, 0, 1}, t[2 * 40 + 1], t[2 * 40]);
    expect_matrix_near(a, build_rotation_matrix(t, 0, 0, 40), 1e-6f);
}

TEST(AxisAngleMatrixTest, AnyUnitAxisGivesARotationThatKeepsTheAxis) {
    const float s = 1.0f / std::sqrt(3.0f);
    const Mat3 a = axis_angle_matrix({s, s, s}, std::sin(0.7f), std::cos(0.7f));
    const Vec3 axis = apply(a, {s, s, s});
    EXPECT_NEAR(axis.x, s, 1e-6f);
    EXPECT_NEAR(axis.y, s, 1e-6f);
    EXPECT_NEAR(axis.z, s, 1e-6f);
    Mat3 inverse;
    ASSERT_TRUE(invert_matrix3(a, inverse));
    // The inverse of a rotation is its transpose, hence the swapped indices.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(inverse.m[r][c], a.m[c][r], 1e-6f);
}

TEST(InvertMatrixTest, UndoesTheViewMatrix) {
    Mat3 m = build_rotation_matrix(table().values, 33, 190, 7);
    scale_matrix(m, 334.0f);
    Mat3 inverse;
    ASSERT_TRUE(invert_matrix3(m, inverse));
    const Vec3 p = {0.25f, -0.5f, 0.75f};
    const Vec3 back = apply(inverse, apply(m, p));
    EXPECT_NEAR(back.x, p.x, 1e-6f);
    EXPECT_NEAR(back.y, p.y, 1e-6f);
    EXPECT_NEAR(back.z, p.z, 1e-6f);
}

TEST(InvertMatrixTest, SingularMatrixHasNoInverse) {
    Mat3 m = build_rotation_matrix(table().values, 1, 2, 3);
    scale_matrix(m, 0.0f);
    // Filled beforehand so that a write during the failed inversion would show.
    Mat3 inverse = IDENTITY_MATRIX;
    EXPECT_FALSE(invert_matrix3(m, inverse));
    expect_matrix_near(inverse, IDENTITY_MATRIX, 0.0f);
}

}  // namespace
}  // namespace quelmar
