// Matrices, the sine table and the rotations built from it, and the point
// transforms: the geometry that the frame, the mesh analyses and the models
// share.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

// Three rows of three floats; a point p maps to x * M0 + y * M1 + z * M2,
// evaluated as (x * M0 + y * M1) + z * M2.
struct Mat3 {
    float m[3][3];
};
// Affine: p maps to ((x * R0 + y * R1) + z * R2) + R3 (first three lanes kept).
struct Mat4 {
    float m[4][4];
};

inline constexpr Mat3 IDENTITY_MATRIX = {
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// 256 pairs (cos, sin): the angle starts at 0 and grows by the float step
// 0.024543691 per pair, accumulated in extended precision.
void build_sine_table(float table[512]);

// The turn about x by a, then about y by b, then about z by c (table
// indices; only the low 8 bits count). Products in extended precision,
// rounded to float when stored.
Mat3 build_rotation_matrix(const float sine_table[512], uint32_t a, uint32_t b, uint32_t c);
// Multiplies the nine entries by s.
void scale_matrix(Mat3& m, float s);
// Maps n points from src to dst (which may be the same array).
void transform_points(const Mat3& m, const Vec3* src, Vec3* dst, uint32_t n);
void transform_points_affine(const Mat4& r, const Vec3* src, Vec3* dst, uint32_t n);
// The turn about the unit vector `axis` by the angle with sine s, cosine c.
Mat3 axis_angle_matrix(const Vec3& axis, float s, float c);
// Inverse by cofactors over the determinant (extended precision, the
// determinant rounded to float). A singular matrix (determinant 0 or not
// finite) has no inverse: returns false and leaves `inverse` untouched.
bool invert_matrix3(const Mat3& m, Mat3& inverse);

}  // namespace quelmar
