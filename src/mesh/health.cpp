/*
 * Measures a mesh and counts its faults in a few passes over scratch tables, leaving the mesh
 * itself untouched. The face pass sums the area, joins the corners of each proper face in a
 * union-find and writes its three edges to a table. Sorting that table brings equal edges
 * together, and the length of each run tells boundary, closed and non-manifold edges apart. An
 * edge without exactly two faces marks the root of its piece as open, so the joins must all be
 * done before the runs are read, and the runs before volume and closed pieces are counted.
 */
#include "mesh/health.h"

#include <algorithm>
#include <cmath>

#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "platform/buffer.h"

namespace quelmar {

namespace {

struct Dvec {
    double x, y, z;
};
Dvec dvec(const Vec3& p) {
    return {double(p.x), double(p.y), double(p.z)};
}
Dvec sub(const Dvec& a, const Dvec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Dvec cross(const Dvec& a, const Dvec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Dvec& a, const Dvec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Three distinct corners, all below the vertex count.
bool proper(const Face& t, uint32_t v) {
    return t.a < v && t.b < v && t.c < v && t.a != t.b && t.b != t.c && t.c != t.a;
}

// An edge of a face, lo < hi, sorted to bring the faces of an edge together.
struct FaceEdge {
    uint32_t lo, hi, face;
};

// Union-find over the vertices with path halving; `parent` starts as the
// identity.
uint32_t find_root(uint32_t* parent, uint32_t v) {
    // Each step points a vertex at its grandparent, which shortens the path for later searches
    // without a second walk.
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}
void join(uint32_t* parent, uint32_t a, uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    // The lower root wins, so a root is the lowest vertex of its piece: joining 7 with 3 and then
    // 7 with 5 leaves 3 as the root of all three.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

void bounding_box(const Mesh& m, MeshHealth& h) {
    if (m.vertex_count == 0) return;
    // Starting from the first vertex rather than from zero keeps the origin out of the box when
    // the model does not reach it.
    h.box_min = h.box_max = model_position(m, m.vertices[0]);
    for (uint32_t i = 1; i < m.vertex_count; ++i) {
        const Vec3 p = model_position(m, m.vertices[i]);
        h.box_min = {std::min(h.box_min.x, p.x), std::min(h.box_min.y, p.y),
                     std::min(h.box_min.z, p.z)};
        h.box_max = {std::max(h.box_max.x, p.x), std::max(h.box_max.y, p.y),
                     std::max(h.box_max.z, p.z)};
    }
}

// Faces whose sorted corners an earlier face has.
uint32_t count_duplicates(const Face* faces, uint32_t f, Face* keys) {
    for (uint32_t i = 0; i < f; ++i) {
        uint32_t c[3] = {faces[i].a, faces[i].b, faces[i].c};
        std::sort(c, c + 3);
        keys[i] = {c[0], c[1], c[2]};
    }
    auto less = [](const Face& p, const Face& q) {
        return p.a != q.a ? p.a < q.a : p.b != q.b ? p.b < q.b : p.c < q.c;
    };
    std::sort(keys, keys + f, less);
    uint32_t repeats = 0;
    // A group of k equal keys adds k - 1, so three copies of a face count as two duplicates. Faces
    // that proper refuses take part here too.
    for (uint32_t i = 1; i < f; ++i) repeats += keys[i] == keys[i - 1] ? 1u : 0u;
    return repeats;
}

// Twice the area of a face with proper corners, from the held positions.
double twice_area(const Mesh& m, const Face& t) {
    const Dvec a = dvec(m.vertices[t.a]), b = dvec(m.vertices[t.b]), c = dvec(m.vertices[t.c]);
    // The corners index the positions directly, so callers check proper first.
    const Dvec normal = cross(sub(b, a), sub(c, b));
    return std::sqrt(dot(normal, normal));
}

}  // namespace

bool has_zero_area(const Mesh& mesh, const Face& face) {
    return proper(face, mesh.vertex_count) && twice_area(mesh, face) == 0;
}

MeshHealth mesh_health(const Mesh& m) {
    MeshHealth h;
    const uint32_t v = m.vertex_count;
    const uint32_t f = m.face_count;
    if ((v > 0 && !m.vertices.holds(v)) || (f > 0 && !m.faces.holds(f))) {
        h.ok = false;
        return h;
    }
    bounding_box(m, h);
    if (f == 0) return h;

    Buffer<uint32_t> parent_of;
    Buffer<FaceEdge> edge_of;
    Buffer<Face> keys_of;
    Buffer<uint8_t> open_of;  // per root vertex: its piece has an edge not of two faces
    if (!parent_of.allocate_count(v) || !edge_of.allocate_count(3 * size_t(f)) ||
        !keys_of.allocate_count(f) || !open_of.allocate_count(v)) {
        h.ok = false;
        return h;
    }
    uint32_t* parent = parent_of.data();
    for (uint32_t i = 0; i < v; ++i) parent[i] = i;
    const Face* faces = m.faces.data();
    FaceEdge* edges = edge_of.data();
    // Entries written so far; refused faces write none, so n can stay below the 3 * f allocated.
    uint32_t n = 0;
    double area = 0;
    for (uint32_t i = 0; i < f; ++i) {
        const Face& t = faces[i];
        if (!proper(t, v)) {
            ++h.degenerate_faces;
            continue;
        }
        const double twice = twice_area(m, t);
        if (twice == 0) ++h.degenerate_faces;
        area += 0.5 * twice;
        // Two joins connect all three corners, so the third side needs none.
        join(parent, t.a, t.b);
        join(parent, t.b, t.c);
        edges[n++] = {std::min(t.a, t.b), std::max(t.a, t.b), i};
        edges[n++] = {std::min(t.b, t.c), std::max(t.b, t.c), i};
        edges[n++] = {std::min(t.c, t.a), std::max(t.c, t.a), i};
    }
    h.duplicate_faces = count_duplicates(faces, f, keys_of.data());

    // Order within a run is left open, as only its length is used.
    std::sort(edges, edges + n, [](const FaceEdge& p, const FaceEdge& q) {
        return p.lo != q.lo ? p.lo < q.lo : p.hi < q.hi;
    });
    uint8_t* open = open_of.data();
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && edges[j].lo == edges[i].lo && edges[j].hi == edges[i].hi) ++j;
        // A lone triangle gives three runs of length 1, so three boundary edges and an open piece;
        // a closed tetrahedron gives six runs of length 2.
        const uint32_t uses = j - i;
        if (uses == 1) ++h.boundary_edges;
        if (uses >= 3) ++h.nonmanifold_edges;
        if (uses != 2) open[find_root(parent, edges[i].lo)] = 1;
        i = j;
    }

    // Every face of a piece has the piece's root vertex: bit 0 of its entry
    // says the piece is open, bit 1 that it has been counted.
    double volume = 0;
    for (uint32_t i = 0; i < f; ++i) {
        const Face& t = faces[i];
        if (!proper(t, v)) continue;
        const uint32_t root = find_root(parent, t.a);
        // The sum over an open piece would change with the position of the origin, so its faces
        // are left out.
        if (open[root] & 1) continue;
        // Six times the signed volume of the tetrahedron between the origin and the face; the
        // division by 6 comes once at the end.
        volume += dot(dvec(m.vertices[t.a]), cross(dvec(m.vertices[t.b]), dvec(m.vertices[t.c])));
    }
    // Pieces are counted through their faces, so a vertex that no proper face uses does not count
    // as a piece.
    for (uint32_t i = 0; i < f; ++i) {
        const Face& t = faces[i];
        if (!proper(t, v)) continue;
        const uint32_t root = find_root(parent, t.a);
        if (open[root] & 2) continue;
        // Setting bit 1 with an or keeps bit 0 intact for the closed test below.
        open[root] |= 2;
        ++h.pieces;
        if (!(open[root] & 1)) ++h.closed_pieces;
    }
    const double s = double(m.model_scale);
    h.area = area * s * s;
    h.volume = volume / 6 * s * s * s;
    return h;
}

}  // namespace quelmar
