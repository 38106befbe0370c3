#include "mesh/cracks.h"

#include <algorithm>
#include <cmath>

#include "data/messages.h"
#include "mesh/cleanup.h"
#include "mesh/health.h"
#include "mesh/incidence.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "mesh/vecmath.h"
#include "platform/buffer.h"

namespace quelmar {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

struct Box {
    Vec3 lo, hi;
    bool finite;  // false: no vertex can lie in it
};

// The box around the midpoint of (a, b), bounds rounded to float.
Box midpoint_box(const Vec3& a, const Vec3& b, float t) {
    const Vec3 m{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f};
    Box box{{m.x - t, m.y - t, m.z - t},
            {m.x + t, m.y + t, m.z + t},
            std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z)};
    return box;
}

inline bool in_box(const Vec3& p, const Box& box) {
    return box.lo.x <= p.x && p.x < box.hi.x && box.lo.y <= p.y && p.y < box.hi.y &&
           box.lo.z <= p.z && p.z < box.hi.z;
}

inline bool names(const Face& f, uint32_t v) {
    return f.a == v || f.b == v || f.c == v;
}
inline bool holds_both(const Face& f, uint32_t lo, uint32_t hi) {
    return names(f, lo) && names(f, hi);
}
inline bool same_corners(const Face& f, const Face& g) {
    return names(f, g.a) && names(f, g.b) && names(f, g.c);
}
inline uint32_t third_vertex(const Face& f, uint32_t lo, uint32_t hi) {
    if (f.a != lo && f.a != hi) return f.a;
    if (f.b != lo && f.b != hi) return f.b;
    return f.c;
}

// The face turned to agree with n. Its normal is formed as the face normals
// are; a face naming a vertex beyond the count has none and stays as it is.
Face agreeing(Face f, const Vec3& n, const Vec3* p, uint32_t v) {
    if (f.a >= v || f.b >= v || f.c >= v) return f;
    const __m128 a = load_vec3(&p[f.a]);
    const __m128 b = load_vec3(&p[f.b]);
    const __m128 c = load_vec3(&p[f.c]);
    const __m128 normal = normalize4(cross4(_mm_sub_ps(b, a), _mm_sub_ps(c, b)));
    if (_mm_cvtss_f32(dot4(normal, load_vec3(&n))) < 0.0f) std::swap(f.a, f.b);
    return f;
}

// What both passes share: the checks, the normals, the output array (the
// F faces followed by room for one appended face per edge) and the install.
class CrackPass {
public:
    CrackPass(Mesh& mesh, Report& report) : mesh_(mesh), report_(report) {}

    bool begin() {
        report_.show_status(STATUS_REMOVING_CRACKS);
        v_ = mesh_.vertex_count;
        f_ = mesh_.face_count;
        e_ = mesh_.edges.holds(mesh_.edge_count) ? mesh_.edge_count : 0;
        if (f_ > 0 && !mesh_.faces.holds(f_)) f_ = 0;
        if (v_ > 0 && !mesh_.vertices.holds(v_)) f_ = 0;
        if (f_ == 0 || e_ == 0) return true;
        if (!mesh_.face_normals.holds(f_) && !refresh_face_normals(mesh_)) return fail();
        const uint64_t capacity = uint64_t(f_) + e_;
        if (capacity > 0xFFFFFFFFull || !out_.allocate_count(capacity)) return fail();
        std::copy_n(mesh_.faces.data(), f_, out_.data());
        return true;
    }

    bool empty() const { return f_ == 0 || e_ == 0; }

    // The two faces that split face `f` for edge (lo, hi) at midpoint
    // vertex m: the one that replaces it and the one appended.
    struct Split {
        Face kept, appended;
    };
    Split halves(uint32_t f, uint32_t lo, uint32_t hi, uint32_t m) const {
        const Face* faces = out_.data();
        const Vec3* p = mesh_.vertices.data();
        const Vec3 n = mesh_.face_normals[f];
        const uint32_t o = third_vertex(faces[f], lo, hi);
        return {agreeing(Face{m, o, lo}, n, p, v_), agreeing(Face{m, o, hi}, n, p, v_)};
    }
    // Installs the split of face `f`; returns the index of the appended face.
    uint32_t split(uint32_t f, const Split& s) {
        out_[f] = s.kept;
        out_[f_ + added_] = s.appended;
        return f_ + added_++;
    }

    CrackResult finish() {
        if (!empty()) {
            mesh_.faces.swap(out_);
            mesh_.face_count = f_ + added_;
        }
        report_.clear_status();
        return {true, added_};
    }

    CrackResult failed() const { return {false, 0}; }
    uint32_t added() const { return added_; }

    Mesh& mesh() { return mesh_; }
    Face* faces() { return out_.data(); }
    uint32_t vertex_count() const { return v_; }
    uint32_t face_count() const { return f_; }
    uint32_t edge_count() const { return e_; }

    bool fail() {
        out_.release();
        report_.memory_fail();
        report_.clear_status();
        return false;
    }

private:
    Mesh& mesh_;
    Report& report_;
    Buffer<Face> out_;
    uint32_t v_ = 0, f_ = 0, e_ = 0;
    uint32_t added_ = 0;
};

// Finite vertex positions in a hash grid. Cell coordinates are
// floor((p - origin) / h) clamped to [0, CELLS - 1] per axis, which never
// decreases as p grows; so every vertex inside a box lies in a cell between
// the cells of the box's two corners. Each cell lists its vertices in
// ascending order.
class VertexGrid {
public:
    bool build(const Vec3* p, uint32_t v, float tolerance) {
        double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool any = false;
        for (uint32_t i = 0; i < v; ++i) {
            if (!finite(p[i])) continue;
            const double q[3] = {p[i].x, p[i].y, p[i].z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = any ? std::min(lo[k], q[k]) : q[k];
                hi[k] = any ? std::max(hi[k], q[k]) : q[k];
            }
            any = true;
        }
        double extent = 0;
        for (int k = 0; k < 3; ++k) {
            origin_[k] = lo[k];
            extent = std::max(extent, hi[k] - lo[k]);
        }
        // About sqrt(V) cells along the longest side (a surface's vertices
        // then spread over about V cells), never narrower than the box.
        double h = extent / std::max(1.0, std::sqrt(double(v)));
        h = std::max({h, 2.0 * double(tolerance), extent / double(CELLS - 1)});
        inv_h_ = 1.0 / h;

        uint64_t slots = 16;
        while (slots < 2ull * v) slots <<= 1;
        mask_ = slots - 1;
        if (!slot_keys_.allocate_count(slots) || !slot_start_.allocate_count(slots + 1) ||
            !vertex_slot_.allocate_count(v) || !members_.allocate_count(v))
            return false;
        uint32_t* count = slot_start_.data();
        for (uint32_t i = 0; i < v; ++i) {
            vertex_slot_[i] = NONE;
            if (!finite(p[i])) continue;
            const uint32_t s = insert(key(p[i]));
            vertex_slot_[i] = s;
            ++count[s + 1];
        }
        for (uint64_t s = 0; s < slots; ++s) count[s + 1] += count[s];
        // count[s] now is the first member of slot s; fill in vertex order.
        Buffer<uint32_t> next;
        if (!next.allocate_count(slots + 1)) return false;
        std::copy_n(count, slots + 1, next.data());
        for (uint32_t i = 0; i < v; ++i) {
            if (vertex_slot_[i] != NONE) members_[next[vertex_slot_[i]]++] = i;
        }
        vertex_slot_.release();
        return true;
    }

    // The lowest vertex inside the box, or NONE.
    uint32_t lowest_in(const Box& box, const Vec3* p) const {
        if (!box.finite) return NONE;
        const uint64_t x0 = cell(box.lo.x, 0), x1 = cell(box.hi.x, 0);
        const uint64_t y0 = cell(box.lo.y, 1), y1 = cell(box.hi.y, 1);
        const uint64_t z0 = cell(box.lo.z, 2), z1 = cell(box.hi.z, 2);
        uint32_t best = NONE;
        for (uint64_t x = x0; x <= x1; ++x)
            for (uint64_t y = y0; y <= y1; ++y)
                for (uint64_t z = z0; z <= z1; ++z) {
                    const uint32_t s = find((x << 42) | (y << 21) | z);
                    if (s == NONE) continue;
                    for (uint32_t k = slot_start_[s]; k < slot_start_[s + 1]; ++k) {
                        const uint32_t i = members_[k];
                        if (i >= best) break;
                        if (in_box(p[i], box)) {
                            best = i;
                            break;
                        }
                    }
                }
        return best;
    }

private:
    static constexpr uint64_t CELLS = 1ull << 21;

    static bool finite(const Vec3& q) {
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    }
    uint64_t cell(float c, int axis) const {
        const double t = (double(c) - origin_[axis]) * inv_h_;
        if (!(t > 0.0)) return 0;
        if (t >= double(CELLS - 1)) return CELLS - 1;
        return uint64_t(t);
    }
    uint64_t key(const Vec3& q) const {
        return (cell(q.x, 0) << 42) | (cell(q.y, 1) << 21) | cell(q.z, 2);
    }
    static uint64_t mix(uint64_t k) {
        k ^= k >> 31;
        k *= 0x9E3779B97F4A7C15ull;
        return k ^ (k >> 29);
    }
    // Stored keys are key + 1, so that 0 marks a free slot.
    uint32_t insert(uint64_t k) {
        for (uint64_t s = mix(k) & mask_;; s = (s + 1) & mask_) {
            if (slot_keys_[s] == k + 1) return uint32_t(s);
            if (slot_keys_[s] == 0) {
                slot_keys_[s] = k + 1;
                return uint32_t(s);
            }
        }
    }
    uint32_t find(uint64_t k) const {
        for (uint64_t s = mix(k) & mask_;; s = (s + 1) & mask_) {
            if (slot_keys_[s] == k + 1) return uint32_t(s);
            if (slot_keys_[s] == 0) return NONE;
        }
    }

    double origin_[3] = {0, 0, 0};
    double inv_h_ = 1.0;
    uint64_t mask_ = 0;
    Buffer<uint64_t> slot_keys_;
    Buffer<uint32_t> slot_start_;
    Buffer<uint32_t> vertex_slot_;
    Buffer<uint32_t> members_;
};

// For every vertex the faces that name it: the faces of the start, then a
// chain of faces it gained by a rewrite or by an appended face. Nothing is
// ever removed, so a list may name a face that has lost the vertex since;
// the caller checks.
class FaceIncidence {
public:
    bool build(const Face* faces, uint32_t f, uint32_t v, uint64_t gains) {
        if (!at_start_.build_faces(faces, f, v) || !head_.allocate_count(v) ||
            !gained_face_.allocate_count(gains) || !gained_next_.allocate_count(gains))
            return false;
        v_ = v;
        std::fill_n(head_.data(), v, NONE);
        return true;
    }

    void gain(uint32_t vertex, uint32_t face) {
        if (vertex >= v_) return;
        gained_face_[used_] = face;
        gained_next_[used_] = head_[vertex];
        head_[vertex] = used_++;
    }

    // The lowest face below `searched` of lo's list that now holds both lo
    // and hi, or NONE.
    uint32_t lowest_holding(const Face* faces, uint32_t searched, uint32_t lo,
                            uint32_t hi) const {
        uint32_t best = searched;
        for (uint32_t f : at_start_.of(lo)) {
            if (f < best && holds_both(faces[f], lo, hi)) best = f;
        }
        for (uint32_t k = head_[lo]; k != NONE; k = gained_next_[k]) {
            const uint32_t f = gained_face_[k];
            if (f < best && holds_both(faces[f], lo, hi)) best = f;
        }
        return best == searched ? NONE : best;
    }

    // Whether a face other than `except` now has the corners of `g`; every
    // face holding them is in the list of g.a.
    bool duplicated(const Face* faces, const Face& g, uint32_t except) const {
        if (g.a >= v_) return false;
        for (uint32_t f : at_start_.of(g.a))
            if (f != except && same_corners(faces[f], g)) return true;
        for (uint32_t k = head_[g.a]; k != NONE; k = gained_next_[k]) {
            const uint32_t f = gained_face_[k];
            if (f != except && same_corners(faces[f], g)) return true;
        }
        return false;
    }

private:
    uint32_t v_ = 0;
    uint32_t used_ = 0;
    VertexIncidence at_start_;  // the faces of the start
    Buffer<uint32_t> head_;
    Buffer<uint32_t> gained_face_;
    Buffer<uint32_t> gained_next_;
};

}  // namespace

bool sound_crack_face(const Mesh& mesh, const Face& face) {
    return face.a < mesh.vertex_count && face.b < mesh.vertex_count &&
           face.c < mesh.vertex_count && face.a != face.b && face.b != face.c &&
           face.a != face.c && !has_zero_area(mesh, face);
}

bool sound_crack_split(const Mesh& mesh, uint32_t lo, uint32_t hi, uint32_t m, const Face& kept,
                       const Face& appended, float tolerance) {
    const Vec3* p = mesh.vertices.data();
    auto apart = [&](uint32_t end) {
        return std::fabs(p[m].x - p[end].x) >= tolerance ||
               std::fabs(p[m].y - p[end].y) >= tolerance ||
               std::fabs(p[m].z - p[end].z) >= tolerance;
    };
    return apart(lo) && apart(hi) && sound_crack_face(mesh, kept) &&
           sound_crack_face(mesh, appended) && !same_corners(kept, appended);
}

CrackResult remove_cracks(Mesh& mesh, Report& report) {
    return remove_cracks_within(mesh, CRACK_TOLERANCE, report);
}

CrackResult remove_cracks_within(Mesh& mesh, float tolerance, Report& report) {
    CrackPass pass(mesh, report);
    if (!pass.begin()) return pass.failed();
    if (pass.empty()) return pass.finish();
    const uint32_t v = pass.vertex_count();
    const uint32_t f = pass.face_count();
    const uint32_t e = pass.edge_count();
    const Vec3* p = mesh.vertices.data();
    const Edge* edges = mesh.edges.data();
    Face* faces = pass.faces();

    VertexGrid grid;
    FaceIncidence incidence;
    // Every rewrite gains at most one vertex (m) and every appended face
    // three; there is at most one of each per edge.
    if (!grid.build(p, v, tolerance) || !incidence.build(faces, f, v, 4 * uint64_t(e))) {
        pass.fail();
        return pass.failed();
    }
    for (uint32_t k = 0; k < e; ++k) {
        const uint32_t lo = edges[k].lo, hi = edges[k].hi;
        if (lo >= v || hi >= v) continue;
        const uint32_t m = grid.lowest_in(midpoint_box(p[lo], p[hi], tolerance), p);
        if (m == NONE) continue;
        const uint32_t face = incidence.lowest_holding(faces, f, lo, hi);
        if (face == NONE) continue;
        const CrackPass::Split halves = pass.halves(face, lo, hi, m);
        if (!sound_crack_split(mesh, lo, hi, m, halves.kept, halves.appended, tolerance) ||
            incidence.duplicated(faces, halves.kept, face) ||
            incidence.duplicated(faces, halves.appended, face))
            continue;
        const Face before = faces[face];
        const uint32_t appended = pass.split(face, halves);
        for (uint32_t c : {halves.kept.a, halves.kept.b, halves.kept.c})
            if (!names(before, c)) incidence.gain(c, face);
        for (uint32_t c : {halves.appended.a, halves.appended.b, halves.appended.c})
            incidence.gain(c, appended);
    }
    return pass.finish();
}

bool refresh_face_normals(Mesh& mesh) {
    if (!mesh.face_normals.holds(mesh.face_count) &&
        !mesh.face_normals.allocate_count(mesh.face_count))
        return false;
    return compute_face_normals(mesh);
}

CrackResult repair_split_border(Mesh& mesh, Report& report) {
    // Dropping faces moves the later ones down, away from their normals.
    const uint32_t faces = mesh.face_count;
    remove_degenerate_faces(mesh);
    if (mesh.face_count != faces && !refresh_face_normals(mesh)) {
        report.memory_fail();
        return {false, 0};
    }
    const CrackResult first = remove_cracks(mesh, report);
    if (!first.ok) return first;
    if (!remove_unused_vertices_keeping_edges(mesh, report)) return {false, first.added};
    remove_degenerate_faces(mesh);
    if (!refresh_face_normals(mesh)) {
        report.memory_fail();
        return {false, first.added};
    }
    const CrackResult second = remove_cracks(mesh, report);
    return {second.ok, first.added + second.added};
}

bool remove_unused_vertices_keeping_edges(Mesh& mesh, Report& report) {
    report.show_status(STATUS_REMOVING_UNUSED);
    const uint32_t v = mesh.vertex_count;
    const uint32_t f = mesh.face_count;
    // The numbering remove_unused_vertices gives: a used vertex moves down by
    // the number of unused ones below it.
    Buffer<uint32_t> number;
    if (!number.allocate_count(v)) {
        report.memory_fail();
        report.clear_status();
        return false;
    }
    std::fill_n(number.data(), v, NONE);
    if (mesh.faces.holds(f)) {
        for (uint32_t i = 0; i < f; ++i) {
            const Face& face = mesh.faces[i];
            if (face.a == DELETED_FACE) continue;
            for (uint32_t c : {face.a, face.b, face.c})
                if (c < v) number[c] = 0;
        }
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < v; ++i)
        if (number[i] != NONE) number[i] = used++;
    bool ok = true;
    const uint32_t after = remove_unused_vertices(mesh, &ok);
    if (!ok) {
        report.memory_fail();
        report.clear_status();
        return false;
    }
    // When the vertices were compacted the numbering is the one above;
    // otherwise (nothing to do, or a mesh the routine leaves alone) the edges
    // keep theirs.
    if (after == used && after != v && mesh.edges.holds(mesh.edge_count)) {
        for (uint32_t k = 0; k < mesh.edge_count; ++k) {
            Edge& edge = mesh.edges[k];
            const uint32_t lo = edge.lo < v ? number[edge.lo] : NONE;
            const uint32_t hi = edge.hi < v ? number[edge.hi] : NONE;
            edge = (lo == NONE || hi == NONE) ? Edge{NONE, NONE} : Edge{lo, hi};
        }
    }
    report.clear_status();
    return true;
}

}  // namespace quelmar
