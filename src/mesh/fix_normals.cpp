/*
 * Finds inside-out faces by drawing the turned model twice into one depth buffer and comparing
 * what shows at each face's centroid. Vertices and face normals are first turned into scratch
 * arrays. The first drawing takes every usable face and its result goes into a bit set; the second
 * takes only faces whose turned normal has a negative z. Both tests read the same buffer, so the
 * first must be finished for all faces before the second drawing clears it.
 */
#include "mesh/fix_normals.h"

#include <algorithm>
#include <cmath>

#include "mesh/bitset.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "raster/depth_only.h"
#include "raster/screen_vertex.h"

namespace quelmar {

namespace {

constexpr int32_t SIDE = 1000;
// The centroid read takes the low 20 bits of row * 1000 + column; the
// buffer covers all 2^20 of them, so a centroid off the picture reads the
// cleared depth (or a neighbouring row) and never lies outside.
constexpr size_t DEPTH_ENTRIES = size_t(1) << 20;
constexpr uint32_t INDEX_MASK = (1u << 20) - 1;
constexpr float CLEAR_DEPTH = 6000.1f;

struct Projected {
    int32_t row, column;
    float depth;
};

// Nearest integer, ties to even, saturated to the 16-bit range the corner
// records hold.
inline int32_t nearest(float v) {
    return round_to_int16(v);
}

// Division by 3 as a multiply by 0x55555555, keeping the high 32 bits.
inline uint32_t third(uint32_t sum) {
    // A sum above zero that divides evenly by 3 comes out one lower: 1500 gives 499, while 1501
    // gives 500.
    return uint32_t((uint64_t(sum) * 0x55555555u) >> 32);
}

// p maps to (x * R0 + y * R1) + z * R2, every product and sum in float.
void turn(const float r[3][3], float scale, const Vec3* src, Vec3* dst, uint32_t n) {
    float m[3][3];
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) m[row][k] = r[row][k] * scale;
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3 p = src[i];
        float out[3];
        for (int k = 0; k < 3; ++k) out[k] = (p.x * m[0][k] + p.y * m[1][k]) + p.z * m[2][k];
        dst[i] = {out[0], out[1], out[2]};
    }
}

// The row and column were already saturated to 16 bits by nearest, so these casts lose nothing.
ScreenVertex corner(const Projected& p) {
    ScreenVertex s;
    s.x = int16_t(p.column);
    s.y = int16_t(p.row);
    s.z = p.depth;
    return s;
}

}  // namespace

// Bits 16 to 23 are skipped: 0x44332211 gives 0x11, 0x22 and 0x44.
void fix_normals_angles(uint64_t random, uint8_t angles[3]) {
    angles[0] = uint8_t(random);
    angles[1] = uint8_t(random >> 8);
    angles[2] = uint8_t(random >> 24);
}

FixNormalsResult fix_normals_by_visibility(Mesh& mesh, const float rotation[3][3],
                                           Report& report) {
    FixNormalsResult result;
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    // An empty mesh, or one with an array too small, returns ok with no flips.
    if (v == 0 || f == 0 || mesh.vertices.capacity() < v || mesh.faces.capacity() < f ||
        mesh.face_normals.capacity() < f)
        return result;

    Buffer<float> depth;
    Buffer<Vec3> points;
    Buffer<Vec3> normals;
    BitSet visible;
    Buffer<Projected> projected;
    if (!depth.allocate_count(DEPTH_ENTRIES) || !points.allocate_count(v) ||
        !normals.allocate_count(f) || !visible.allocate(f) || !projected.allocate_count(v)) {
        report.memory_fail();
        result.ok = false;
        return result;
    }

    turn(rotation, 1.0f, mesh.face_normals.data(), normals.data(), f);
    // The scale and the shift by 500 take a turned coordinate of -1 to 10 and of 1 to 990, inside
    // the 1000-wide picture.
    turn(rotation, 490.0f, mesh.vertices.data(), points.data(), v);
    for (uint32_t i = 0; i < v; ++i) {
        const Vec3 p = points[i];
        projected[i] = {nearest(p.y + 500.0f), nearest(p.x + 500.0f), p.z + 500.0f};
    }

    const Face* faces = mesh.faces.data();
    auto usable = [&](const Face& face) {
        return face.a < v && face.b < v && face.c < v;
    };
    auto draw = [&](bool front_only) {
        std::fill_n(depth.data(), DEPTH_ENTRIES, CLEAR_DEPTH);
        for (uint32_t j = 0; j < f; ++j) {
            const Face& face = faces[j];
            // The negated comparison leaves out a NaN z as well as zero and positive ones.
            if (!usable(face) || (front_only && !(normals[j].z < 0.0f))) continue;
            fill_depth_only(corner(projected[face.a]), corner(projected[face.b]),
                            corner(projected[face.c]), depth.data(), SIDE, SIDE);
        }
    };
    auto is_visible = [&](const Face& face) {
        const Projected& p0 = projected[face.a];
        const Projected& p1 = projected[face.b];
        const Projected& p2 = projected[face.c];
        const float zc = ((p0.depth + p1.depth) + p2.depth) * 0.333333f;
        const uint32_t row = third(uint32_t(p0.row) + uint32_t(p1.row) + uint32_t(p2.row));
        const uint32_t column =
            third(uint32_t(p0.column) + uint32_t(p1.column) + uint32_t(p2.column));
        const float zb = depth[(row * uint32_t(SIDE) + column) & INDEX_MASK];
        // With zc at 500, a stored depth above 498.7 and up to about 501.3 counts as visible; the
        // cleared depth lies far beyond that.
        return zc - 1.3f < zb && !(zc + 1.3f < zb);
    };

    draw(false);
    for (uint32_t j = 0; j < f; ++j)
        if (usable(faces[j]) && is_visible(faces[j])) visible.set(j);
    draw(true);
    Face* out = mesh.faces.data();
    for (uint32_t j = 0; j < f; ++j) {
        // The bit is tested first because it is set only for usable faces, whose corners
        // is_visible can index. Swapping corners changes neither the buffer nor the turned
        // normals, so a flip does not affect later faces.
        if (!visible.test(j) || is_visible(out[j])) continue;
        std::swap(out[j].a, out[j].b);
        ++result.flipped;
    }
    report.clear_status();
    return result;
}

}  // namespace quelmar
