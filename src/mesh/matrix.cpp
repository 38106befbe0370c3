/*
 * Builds, scales, applies and inverts the 3 x 3 matrices that turn mesh points, and applies 4 x 4
 * affine ones. The code works with row vectors: a point's x, y and z weight rows 0, 1 and 2, so
 * the result's x comes from column 0. Rotations by table angles need build_sine_table to have run
 * first, since build_rotation_matrix only looks its values up.
 */
#include "mesh/matrix.h"

#include <cmath>

#include "mesh/vecmath.h"

namespace quelmar {

namespace {

// The angle step of the sine table.
constexpr float SINE_TABLE_STEP = 0.024543691f;

// Reads exactly three floats and leaves the fourth lane zero; a plain four-float load of row 2
// would run past the end of the matrix.
inline __m128 load_row3(const float* row) {
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(row));
    return _mm_movelh_ps(xy, _mm_load_ss(row + 2));
}

struct Angle {
    long double c, s;
};
inline Angle table_angle(const float* table, uint32_t index) {
    // Angles count 256ths of a turn and wrap, so 256 gives the same entry as 0.
    const uint32_t k = index & 0xFFu;
    return {table[2 * k], table[2 * k + 1]};
}

}  // namespace

void build_sine_table(float table[512]) {
    long double angle = 0.0L;
    for (int k = 0; k < 256; ++k) {
        table[2 * k] = static_cast<float>(std::cos(angle));
        table[2 * k + 1] = static_cast<float>(std::sin(angle));
        // The angle is a running sum of the float step, not k times an exact step; computing it
        // otherwise may change the last bits of the entries.
        angle += static_cast<long double>(SINE_TABLE_STEP);
    }
}

// Turns about x by a, then y by b, then z by c. With a = 64 and b = c = 0, sa is about 1 and ca
// about 0, so row 1 becomes about (0, 0, 1): y goes to z.
Mat3 build_rotation_matrix(const float sine_table[512], uint32_t a, uint32_t b, uint32_t c) {
    const Angle x = table_angle(sine_table, a);
    const Angle y = table_angle(sine_table, b);
    const Angle z = table_angle(sine_table, c);
    const long double ca = x.c, sa = x.s, cb = y.c, sb = y.s, cc = z.c, sc = z.s;
    Mat3 m;
    m.m[0][0] = float(cb * cc);
    m.m[0][1] = float(cb * sc);
    m.m[0][2] = float(-sb);
    m.m[1][0] = float(sa * sb * cc - ca * sc);
    m.m[1][1] = float(sa * sb * sc + ca * cc);
    m.m[1][2] = float(sa * cb);
    m.m[2][0] = float(ca * sb * cc + sa * sc);
    m.m[2][1] = float(ca * sb * sc - sa * cc);
    m.m[2][2] = float(ca * cb);
    return m;
}

void scale_matrix(Mat3& m, float s) {
    for (auto& row : m.m)
        for (float& e : row) e *= s;
}

void transform_points(const Mat3& m, const Vec3* src, Vec3* dst, uint32_t n) {
    const __m128 r0 = load_row3(m.m[0]);
    const __m128 r1 = load_row3(m.m[1]);
    const __m128 r2 = load_row3(m.m[2]);
    for (uint32_t i = 0; i < n; ++i) {
        const __m128 x = _mm_load1_ps(&src[i].x);
        const __m128 y = _mm_load1_ps(&src[i].y);
        const __m128 z = _mm_load1_ps(&src[i].z);
        const __m128 p =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0), _mm_mul_ps(y, r1)), _mm_mul_ps(z, r2));
        store_vec3(&dst[i], p);
    }
}

void transform_points_affine(const Mat4& r, const Vec3* src, Vec3* dst, uint32_t n) {
    const __m128 r0 = _mm_loadu_ps(r.m[0]);
    const __m128 r1 = _mm_loadu_ps(r.m[1]);
    const __m128 r2 = _mm_loadu_ps(r.m[2]);
    // Row 3 is the translation, added last with weight 1.
    const __m128 r3 = _mm_loadu_ps(r.m[3]);
    for (uint32_t i = 0; i < n; ++i) {
        const __m128 x = _mm_load1_ps(&src[i].x);
        const __m128 y = _mm_load1_ps(&src[i].y);
        const __m128 z = _mm_load1_ps(&src[i].z);
        const __m128 p = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0), _mm_mul_ps(y, r1)), _mm_mul_ps(z, r2)), r3);
        store_vec3(&dst[i], p);
    }
}

// The axis must have unit length, as nothing here normalises it; s and c are the sine and cosine
// of one angle. Axis (0, 0, 1) with s = 1, c = 0 makes row 0 (0, 1, 0), taking x to y.
Mat3 axis_angle_matrix(const Vec3& axis, float s, float c) {
    const float x = axis.x, y = axis.y, z = axis.z;
    const float t = 1.0f - c;
    Mat3 m;
    m.m[0][0] = x * x + (1.0f - x * x) * c;
    m.m[0][1] = x * y * t + z * s;
    m.m[0][2] = x * z * t - y * s;
    m.m[1][0] = x * y * t - z * s;
    m.m[1][1] = y * y + (1.0f - y * y) * c;
    m.m[1][2] = y * z * t + x * s;
    m.m[2][0] = x * z * t + y * s;
    m.m[2][1] = y * z * t - x * s;
    m.m[2][2] = z * z + (1.0f - z * z) * c;
    return m;
}

bool invert_matrix3(const Mat3& m, Mat3& inverse) {
    // All nine elements are copied out first, so inverse may be m itself.
    const long double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const long double d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const long double g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // The determinant is rounded to float before both the test and the divisions.
    const float det = float(a * e * i + d * h * c + g * b * f - a * h * f - g * e * c - d * b * i);
    // On failure inverse is left untouched.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const long double k = det;
    // Transposed cofactors over the determinant: for diagonal 2, 4, 5 this is 20 / 40 = 0.5.
    inverse.m[0][0] = float((e * i - f * h) / k);
    inverse.m[0][1] = float((c * h - b * i) / k);
    inverse.m[0][2] = float((b * f - c * e) / k);
    inverse.m[1][0] = float((f * g - d * i) / k);
    inverse.m[1][1] = float((a * i - c * g) / k);
    inverse.m[1][2] = float((c * d - a * f) / k);
    inverse.m[2][0] = float((d * h - e * g) / k);
    inverse.m[2][1] = float((b * g - a * h) / k);
    inverse.m[2][2] = float((a * e - b * d) / k);
    return true;
}

}  // namespace quelmar
