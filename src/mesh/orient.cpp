#include "mesh/orient.h"

#include <algorithm>

#include "mesh/mesh.h"
#include "platform/buffer.h"

namespace quelmar {

namespace {

// A side of a face: its edge (lo < hi), the face, and whether the face runs
// it from lo to hi.
struct Side {
    uint32_t lo, hi, face;
    uint32_t forward;
};

bool proper(const Face& t, uint32_t v) {
    return t.a < v && t.b < v && t.c < v && t.a != t.b && t.b != t.c && t.c != t.a;
}

double triple(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    return a.x * (by * cz - bz * cy) + a.y * (bz * cx - bx * cz) + a.z * (bx * cy - by * cx);
}

constexpr uint32_t NONE = 0xFFFFFFFFu;

}  // namespace

OrientResult orient_faces(Mesh& m) {
    OrientResult r;
    const uint32_t v = m.vertex_count, f = m.face_count;
    if (f == 0 || !m.faces.holds(f) || !m.vertices.holds(v)) return r;
    Buffer<Side> side_of;
    Buffer<uint32_t> other_of;  // per side slot 3 i + k: the neighbour across it, or NONE
    Buffer<uint32_t> patch_of, queue_of;
    Buffer<uint8_t> flip_of, open_of;
    if (!side_of.allocate_count(size_t(f) * 3) || !other_of.allocate_count(size_t(f) * 3) ||
        !patch_of.allocate_count(f) || !queue_of.allocate_count(f) ||
        !flip_of.allocate_count(f) || !open_of.allocate_count(f)) {
        r.ok = false;
        return r;
    }
    Side* sides = side_of.data();
    uint32_t* other = other_of.data();
    std::fill_n(other, size_t(f) * 3, NONE);
    uint32_t n = 0;
    for (uint32_t i = 0; i < f; ++i) {
        const Face& t = m.faces[i];
        if (!proper(t, v)) continue;
        const uint32_t c[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = c[k], q = c[(k + 1) % 3];
            sides[n++] = {std::min(p, q), std::max(p, q), i, p < q ? 1u : 0u};
        }
    }
    std::sort(sides, sides + n, [](const Side& p, const Side& q) {
        return p.lo != q.lo ? p.lo < q.lo : p.hi != q.hi ? p.hi < q.hi : p.face < q.face;
    });
    // Each face's neighbours across its edges of two faces, with whether the
    // two run the edge the same way (bit 31 of the stored neighbour); faces
    // on an open or non-manifold edge are marked.
    uint8_t* open = open_of.data();
    auto link = [&](const Side& s, const Side& t) {
        uint32_t* slot = other + size_t(s.face) * 3;
        while (*slot != NONE) ++slot;
        *slot = t.face | (s.forward == t.forward ? 0x80000000u : 0u);
    };
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
        if (j - i == 2 && sides[i].face != sides[i + 1].face) {
            link(sides[i], sides[i + 1]);
            link(sides[i + 1], sides[i]);
        } else {
            for (uint32_t k = i; k < j; ++k) open[sides[k].face] = 1;
        }
        i = j;
    }

    uint32_t* patch = patch_of.data();
    uint32_t* queue = queue_of.data();
    uint8_t* flip = flip_of.data();
    std::fill_n(patch, f, NONE);
    for (uint32_t seed = 0; seed < f; ++seed) {
        if (patch[seed] != NONE || !proper(m.faces[seed], v)) continue;
        const uint32_t id = r.patches++;
        uint32_t head = 0, tail = 0;
        queue[tail++] = seed;
        patch[seed] = id;
        bool closed = true;
        double volume = 0;
        uint32_t flipped = 0;
        while (head < tail) {
            const uint32_t g = queue[head++];
            closed = closed && !open[g];
            const Face& t = m.faces[g];
            const double vol = triple(m.vertices[t.a], m.vertices[t.b], m.vertices[t.c]);
            volume += flip[g] ? -vol : vol;
            flipped += flip[g];
            for (int k = 0; k < 3; ++k) {
                const uint32_t o = other[size_t(g) * 3 + k];
                if (o == NONE) break;
                const uint32_t h = o & 0x7FFFFFFFu;
                if (patch[h] != NONE) continue;
                patch[h] = id;
                // Running the edge the same way means one of the two turns.
                flip[h] = uint8_t(flip[g] ^ (o >> 31));
                queue[tail++] = h;
            }
        }
        const bool turn_all = closed ? volume < 0 : 2 * flipped > tail;
        for (uint32_t k = 0; k < tail; ++k) {
            const uint32_t g = queue[k];
            if (turn_all) flip[g] ^= 1;
            if (!flip[g]) continue;
            std::swap(m.faces[g].a, m.faces[g].b);
            ++r.turned;
        }
    }
    return r;
}

}  // namespace quelmar
