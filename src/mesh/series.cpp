/*
 * Doubles a mesh by building both enlarged arrays aside, the original entries first and the
 * shifted copy behind them, then swapping them in and doubling the counts.
 */
#include "mesh/series.h"

#include <algorithm>

#include "data/messages.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {

SeriesResult make_series(Mesh& mesh, uint32_t shift_steps, Report& report) {
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    if (v == 0 || f == 0) return SeriesResult::Unchanged;
    // The products are taken in 64 bits so the test itself cannot wrap; past it, the 32-bit 2 * v
    // and 2 * f below fit.
    if (uint64_t(v) * 2 > 0xFFFFFFF0ull || uint64_t(f) * 2 > 0xFFFFFFF0ull) {
        report.failure(MESH_TOO_LARGE_MESSAGE);
        return SeriesResult::TooLarge;
    }
    if (!mesh.vertices.holds(v) || !mesh.faces.holds(f)) return SeriesResult::Unchanged;
    Buffer<Vec3> vertices;
    Buffer<Face> faces;
    if (!vertices.allocate_count(2 * size_t(v)) || !faces.allocate_count(2 * size_t(f))) {
        report.memory_fail();
        return SeriesResult::MemoryFail;
    }
    const float shift = SERIES_SHIFT_STEP * float(shift_steps);
    const Vec3* p = mesh.vertices.data();
    std::copy_n(p, v, vertices.data());
    for (uint32_t i = 0; i < v; ++i) vertices[v + i] = Vec3{p[i].x + shift, p[i].y, p[i].z};
    const Face* q = mesh.faces.data();
    std::copy_n(q, f, faces.data());
    for (uint32_t i = 0; i < f; ++i) {
        // A deleted face is copied as it is, since adding v would change the mark in a. With v =
        // 8, face (0, 1, 2) becomes (8, 9, 10).
        faces[f + i] = q[i].a == DELETED_FACE ? q[i] : Face{q[i].a + v, q[i].b + v, q[i].c + v};
    }
    mesh.vertices.swap(vertices);
    mesh.faces.swap(faces);
    mesh.vertex_count = 2 * v;
    mesh.face_count = 2 * f;
    return SeriesResult::Done;
}

}  // namespace quelmar
