// The repairs done the plain way, for the tests and the benchmarks to hold
// the fast ones against: the crack pass with every edge testing every vertex
// and every face, and the repairs around inside vertices scanning all edges
// and faces for every vertex. Header only, so the test program and the
// benchmarks share it; nothing here is part of the program.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/messages.h"
#include "mesh/bitset.h"
#include "mesh/cleanup.h"
#include "mesh/cracks.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/vecmath.h"
#include "platform/buffer.h"

namespace quelmar::reference {

inline bool uses(const Face& f, uint32_t i) {
    return f.a == i || f.b == i || f.c == i;
}

inline bool face_valid(const Face& f, uint32_t v) {
    return f.a < v && f.b < v && f.c < v;
}

// The crack pass of remove_cracks, every search a scan from the start.
inline CrackResult remove_cracks(Mesh& mesh, Report& report) {
    report.show_status(STATUS_REMOVING_CRACKS);
    const uint32_t v = mesh.vertex_count;
    uint32_t f = mesh.face_count;
    const uint32_t e = mesh.edges.holds(mesh.edge_count) ? mesh.edge_count : 0;
    if (!mesh.faces.holds(f) || !mesh.vertices.holds(v)) f = 0;
    auto fail = [&] {
        report.memory_fail();
        report.clear_status();
        return CrackResult{false, 0};
    };
    if (f == 0 || e == 0) {
        report.clear_status();
        return {true, 0};
    }
    if (!mesh.face_normals.holds(f) && !refresh_face_normals(mesh)) return fail();
    const Vec3* p = mesh.vertices.data();
    // The face turned so that its normal agrees with n.
    auto agreeing = [&](Face face, const Vec3& n) {
        if (!face_valid(face, v)) return face;
        const __m128 a = load_vec3(&p[face.a]), b = load_vec3(&p[face.b]);
        const __m128 c = load_vec3(&p[face.c]);
        const __m128 normal = normalize4(cross4(_mm_sub_ps(b, a), _mm_sub_ps(c, b)));
        if (_mm_cvtss_f32(dot4(normal, load_vec3(&n))) < 0.0f) std::swap(face.a, face.b);
        return face;
    };
    std::vector<Face> faces(mesh.faces.data(), mesh.faces.data() + f);
    for (uint32_t k = 0; k < e; ++k) {
        const uint32_t lo = mesh.edges[k].lo, hi = mesh.edges[k].hi;
        if (lo >= v || hi >= v) continue;
        const float t = CRACK_TOLERANCE;
        const Vec3 mid{(p[lo].x + p[hi].x) / 2.0f, (p[lo].y + p[hi].y) / 2.0f,
                       (p[lo].z + p[hi].z) / 2.0f};
        uint32_t m = 0;
        for (; m < v; ++m) {
            const Vec3& q = p[m];
            if (mid.x - t <= q.x && q.x < mid.x + t && mid.y - t <= q.y && q.y < mid.y + t &&
                mid.z - t <= q.z && q.z < mid.z + t)
                break;
        }
        if (m == v) continue;
        uint32_t face = 0;
        while (face < f && !(uses(faces[face], lo) && uses(faces[face], hi))) ++face;
        if (face == f) continue;
        const Face old = faces[face];
        const uint32_t o = old.a != lo && old.a != hi   ? old.a
                           : old.b != lo && old.b != hi ? old.b
                                                        : old.c;
        const Vec3 n = mesh.face_normals[face];
        const Face kept = agreeing({m, o, lo}, n), appended = agreeing({m, o, hi}, n);
        auto same = [](const Face& x, const Face& y) {
            return uses(x, y.a) && uses(x, y.b) && uses(x, y.c);
        };
        bool repeats = false;
        for (size_t g = 0; g < faces.size() && !repeats; ++g)
            repeats = g != face && (same(faces[g], kept) || same(faces[g], appended));
        if (repeats || !sound_crack_split(mesh, lo, hi, m, kept, appended)) continue;
        faces[face] = kept;
        faces.push_back(appended);
    }
    Buffer<Face> out;
    if (!out.allocate_count(faces.size())) return fail();
    std::copy(faces.begin(), faces.end(), out.data());
    mesh.faces.swap(out);
    mesh.face_count = uint32_t(faces.size());
    report.clear_status();
    return {true, uint32_t(faces.size()) - f};
}

// Whether the marks of the last analyses, made for the mesh as it is, name
// vertex i as inside (edge k as collided).
inline bool inside(const Mesh& m, uint32_t i) {
    return inside_vertices_current(m) && i < m.vertex_count && !test_bit(m.inside_vertex_bits, i);
}
inline bool collided(const Mesh& m, uint32_t k) {
    return collided_edges_current(m) && test_bit(m.collided_edge_bits, k);
}

// "Tes TIV IE" with every edge and face scanned for every inside vertex and
// every stored face scanned for a midpoint already made.
inline bool tessellate_at_collided_edges(Mesh& m) {
    const uint32_t v = m.vertex_count;
    std::vector<Vec3> new_vertices;
    std::vector<Face> new_faces;
    auto near = [](const Vec3& q, const Vec3& c) {
        constexpr float E = 0.000002f;
        return c.x - E < q.x && q.x <= c.x + E && c.y - E < q.y && q.y <= c.y + E &&
               c.z - E < q.z && q.z <= c.z + E;
    };
    auto split = [&](uint32_t f) {
        const Face face = m.faces[f];
        const Vec3 &a = m.vertices[face.a], &b = m.vertices[face.b], &c = m.vertices[face.c];
        const Vec3 mid[3] = {{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f},
                             {(b.x + c.x) * 0.5f, (b.y + c.y) * 0.5f, (b.z + c.z) * 0.5f},
                             {(c.x + a.x) * 0.5f, (c.y + a.y) * 0.5f, (c.z + a.z) * 0.5f}};
        uint32_t index[3] = {~0u, ~0u, ~0u};
        for (const Face& stored : new_faces) {
            if (!uses(face, stored.c)) continue;
            for (uint32_t j : {stored.a, stored.b}) {
                for (int k = 0; k < 3; ++k) {
                    if (near(new_vertices[j - v], mid[k])) {
                        index[k] = j;
                        break;
                    }
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (index[k] != ~0u) continue;
            index[k] = v + uint32_t(new_vertices.size());
            new_vertices.push_back(mid[k]);
        }
        m.faces[f] = {index[0], index[1], index[2]};
        new_faces.push_back({index[1], index[0], face.b});
        new_faces.push_back({index[0], index[2], face.a});
        new_faces.push_back({index[2], index[1], face.c});
    };
    for (uint32_t vi = 0; vi < v; ++vi) {
        if (!inside(m, vi)) continue;
        for (uint32_t k = 0; k < m.edge_count; ++k) {
            const uint32_t lo = m.edges[k].lo, hi = m.edges[k].hi;
            if ((lo != vi && hi != vi) || lo >= v || hi >= v || !collided(m, k)) continue;
            for (uint32_t f = 0; f < m.face_count; ++f) {
                const Face& face = m.faces[f];
                if ((uses(face, lo) || uses(face, hi)) && face_valid(face, v)) split(f);
            }
        }
    }
    const size_t vertex_total = size_t(v) + new_vertices.size();
    const size_t face_total = size_t(m.face_count) + new_faces.size();
    Buffer<Vec3> vertices;
    Buffer<Face> faces;
    if (vertex_total >= ~0u || face_total >= ~0u || !vertices.allocate_count(vertex_total) ||
        !faces.allocate_count(face_total))
        return false;
    std::copy_n(m.vertices.data(), v, vertices.data());
    std::copy(new_vertices.begin(), new_vertices.end(), vertices.data() + v);
    std::copy_n(m.faces.data(), m.face_count, faces.data());
    std::copy(new_faces.begin(), new_faces.end(), faces.data() + m.face_count);
    m.vertices.swap(vertices);
    m.faces.swap(faces);
    m.vertex_count = uint32_t(vertex_total);
    m.face_count = uint32_t(face_total);
    return true;
}

// "Rm TIV NIE" with every face scanned for every inside vertex and every
// side looked up by a scan of the edge list.
inline void remove_faces_at_inside_vertices(Mesh& m) {
    auto side_collided = [&](uint32_t x, uint32_t y) {
        for (uint32_t k = 0; k < m.edge_count; ++k) {
            const Edge& e = m.edges[k];
            if ((e.lo == x && e.hi == y) || (e.lo == y && e.hi == x)) return collided(m, k);
        }
        return false;
    };
    for (uint32_t vi = 0; vi < m.vertex_count; ++vi) {
        if (!inside(m, vi)) continue;
        for (uint32_t f = 0; f < m.face_count; ++f) {
            Face& face = m.faces[f];
            if (!uses(face, vi) || !face_valid(face, m.vertex_count)) continue;
            if (side_collided(face.a, face.b) || side_collided(face.b, face.c) ||
                side_collided(face.c, face.a)) {
                break;
            }
            face = {vi, vi, vi};
        }
    }
    remove_degenerate_faces(m);
}

}  // namespace quelmar::reference
