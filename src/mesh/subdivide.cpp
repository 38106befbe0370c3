/*
 * Splits faces into four by building a new vertex array and a new face list beside the mesh's own,
 * then swapping both in at the end. An edge's number doubles as the offset of its midpoint vertex,
 * so EdgeIncidence, which turns two corners into an edge number, is the only lookup the face loop
 * needs. The checks come first because the edge ends and counts they cover are used as indices and
 * sizes later. Until the swaps the mesh is only read, so an early return leaves it as it was.
 */
#include "mesh/subdivide.h"

#include <algorithm>
#include <cmath>

#include "data/messages.h"
#include "mesh/incidence.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "platform/buffer.h"

namespace quelmar {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

bool finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The edges at every vertex, each edge listed under both of its ends.
class EdgeIncidence {
public:
    bool build(const Edge* edges, uint32_t e, uint32_t v) {
        // Only the pointer is kept, so the edge array must stay in place until the last find().
        edges_ = edges;
        return at_.build_edges(edges, e, v);
    }

    // The number of the edge between a and b: the walk over a's edges stops
    // at the end of a's run. NONE when there is no such edge.
    uint32_t find(uint32_t a, uint32_t b) const {
        for (uint32_t k : at_.of(a)) {
            const Edge& edge = edges_[k];
            if ((edge.lo == a ? edge.hi : edge.lo) == b) return k;
        }
        return NONE;
    }

private:
    const Edge* edges_ = nullptr;
    VertexIncidence at_;
};

}  // namespace

SubdivideResult subdivide_faces(Mesh& mesh, const SubdivideSettings& s, Report& report,
                                uint32_t* split_faces) {
    if (split_faces) *split_faces = 0;
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    const uint32_t e = mesh.edge_count;
    if (v == 0 || f == 0 || e == 0) return SubdivideResult::Unchanged;
    // Summed in 64 bits because 32 would wrap: 0x40000000 faces times 4 gives 0. The limit also
    // keeps every vertex number below NONE.
    const uint64_t new_v = uint64_t(v) + e;
    const uint64_t most_faces = uint64_t(f) * 4;
    if (new_v > 0xFFFFFFF0ull || most_faces > 0xFFFFFFF0ull) {
        report.failure(MESH_TOO_LARGE_MESSAGE);
        return SubdivideResult::TooLarge;
    }
    if (!mesh.faces.holds(f) || !mesh.edges.holds(e) || !mesh.view_vertices.holds(v) ||
        (s.front_only && !mesh.view_face_normals.holds(f)))
        return SubdivideResult::Unchanged;
    const Edge* edges = mesh.edges.data();
    for (uint32_t k = 0; k < e; ++k) {
        if (edges[k].lo >= v || edges[k].hi >= v) return SubdivideResult::Unchanged;
    }
    for (const auto& row : s.model_from_view) {
        for (float x : row) {
            if (!std::isfinite(x)) {
                report.failure(VIEW_NOT_INVERTIBLE_MESSAGE);
                return SubdivideResult::NotInvertible;
            }
        }
    }

    EdgeIncidence incidence;
    Buffer<Vec3> vertices;
    Buffer<Face> faces;
    if (!incidence.build(edges, e, v) || !vertices.allocate_count(new_v) ||
        !faces.allocate_count(most_faces)) {
        report.memory_fail();
        return SubdivideResult::MemoryFail;
    }

    // View positions and midpoints, then back into model space.
    const Vec3* view = mesh.view_vertices.data();
    Vec3* p = vertices.data();
    std::copy_n(view, v, p);
    for (uint32_t k = 0; k < e; ++k) {
        const Vec3& a = view[edges[k].lo];
        const Vec3& b = view[edges[k].hi];
        p[v + k] = Vec3{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)};
    }
    const auto& r = s.model_from_view;
    for (uint64_t i = 0; i < new_v; ++i) {
        // A midpoint carries the centre once, like its ends, so one subtraction suits both: with
        // centre 400, ends 380 and 440 give 410, then 10, the mean of -20 and 40.
        const float x = p[i].x - s.viewport_centre[0];
        const float y = p[i].y - s.viewport_centre[1];
        const float z = p[i].z;
        p[i] = Vec3{(x * r[0][0] + y * r[1][0]) + z * r[2][0],
                    (x * r[0][1] + y * r[1][1]) + z * r[2][1],
                    (x * r[0][2] + y * r[1][2]) + z * r[2][2]};
        // Catches non-finite view positions and overflow in the products, which a finite matrix
        // does not rule out.
        if (!finite(p[i])) {
            report.failure(VIEW_NOT_INVERTIBLE_MESSAGE);
            return SubdivideResult::NotInvertible;
        }
    }

    // The corners may come in either order; two equal x or y values leave an empty area.
    const float x_lo = std::min(s.target_area[0], s.target_area[2]);
    const float x_hi = std::max(s.target_area[0], s.target_area[2]);
    const float y_lo = std::min(s.target_area[1], s.target_area[3]);
    const float y_hi = std::max(s.target_area[1], s.target_area[3]);
    auto in_area = [&](uint32_t i) {
        const Vec3& q = view[i];
        return q.x >= x_lo && q.x < x_hi && q.y >= y_lo && q.y < y_hi;
    };
    const Vec3* view_normals = mesh.view_face_normals.data();
    Face* out = faces.data();
    std::copy_n(mesh.faces.data(), f, out);
    uint32_t count = f;
    // Stops at f, so the faces appended behind it are not split again.
    for (uint32_t i = 0; i < f; ++i) {
        const Face face = out[i];
        // Guards the lookups below. A deleted face fails here too, since DELETED_FACE is above any
        // v, and stays in the list.
        if (face.a >= v || face.b >= v || face.c >= v) continue;
        if (s.target_area_only && !(in_area(face.a) && in_area(face.b) && in_area(face.c)))
            continue;
        // Tests the sign bit, not z < 0, so -0.0 takes part and +0.0 does not.
        if (s.front_only && !std::signbit(view_normals[i].z)) continue;
        const uint32_t kab = incidence.find(face.a, face.b);
        const uint32_t kbc = incidence.find(face.b, face.c);
        const uint32_t kca = incidence.find(face.c, face.a);
        if (kab == NONE || kbc == NONE || kca == NONE) continue;
        // With v = 8, edge 5 has its midpoint at vertex 13.
        const uint32_t mab = v + kab, mbc = v + kbc, mca = v + kca;
        out[i] = Face{face.a, mab, mca};
        out[count++] = Face{mab, mbc, mca};
        out[count++] = Face{mab, face.b, mbc};
        out[count++] = Face{mbc, face.c, mca};
    }

    mesh.vertices.swap(vertices);
    mesh.faces.swap(faces);
    mesh.vertex_count = uint32_t(new_v);
    mesh.face_count = count;
    mesh.tail_vertex_count = 0;
    mesh.tail_face_count = 0;
    if (split_faces) *split_faces = (count - f) / 3;
    return SubdivideResult::Done;
}

}  // namespace quelmar
