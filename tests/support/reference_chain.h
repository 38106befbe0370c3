// The refresh chain as it was first built, kept for the tests and the
// benchmark to hold the fast chain against: the interleave-and-quicksort
// sort, the edge list from the sort of all 3F edges, and the chunk detection
// with the flood over the sorted pairs. Header only, so the test program and
// the benchmarks share it; nothing here is part of the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "mesh/chunk_numbering.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "platform/buffer.h"

namespace quelmar::reference {

inline int32_t key_of(const VertexFacePair& p) {
    return static_cast<int32_t>(p.vertex);
}
inline int32_t key_of(const Edge& e) {
    return static_cast<int32_t>(e.lo);
}
inline int32_t key_of(uint32_t v) {
    return static_cast<int32_t>(v);
}

// Destination entry 4k + m takes source entry m * q + k; the n mod 4 entries
// at the end are copied unchanged.
template <typename T>
void interleave_pass(const T* src, T* dst, uint32_t n) {
    const uint32_t q = n / 4;
    for (uint32_t k = 0; k < q; ++k) {
        dst[4 * k + 0] = src[k];
        dst[4 * k + 1] = src[q + k];
        dst[4 * k + 2] = src[2 * q + k];
        dst[4 * k + 3] = src[3 * q + k];
    }
    for (uint32_t r = 4 * q; r < n; ++r) dst[r] = src[r];
}

// Hoare partition around the midpoint of the two end keys.
template <typename T>
void partition(T* a, int64_t lo, int64_t hi, int64_t& i_out, int64_t& j_out) {
    const int32_t pivot =
        static_cast<int32_t>((int64_t{key_of(a[lo])} + int64_t{key_of(a[hi])}) >> 1);
    int64_t i = lo;
    int64_t j = hi;
    do {
        while (key_of(a[i]) < pivot) ++i;
        while (key_of(a[j]) > pivot) --j;
        if (i <= j) {
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    i_out = i;
    j_out = j;
}

// Ranges with hi - lo below 5 are left to the insertion pass.
template <typename T>
void quicksort(T* a, int64_t lo, int64_t hi) {
    while (hi - lo >= 5) {
        int64_t i, j;
        partition(a, lo, hi, i, j);
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

// Six interleave passes (more than 100 entries), the quicksort over entries
// 1 to n - 1, one straight insertion pass. Keys compare as signed 32-bit
// values.
template <typename T>
void reference_sort(T* a, uint32_t n) {
    if (n < 2 || a == nullptr) return;
    if (n > 100) {
        Buffer<T> scratch;
        if (scratch.allocate_count(n)) {
            for (int pass = 0; pass < 6; ++pass) {
                if (pass % 2 == 0)
                    interleave_pass(a, scratch.data(), n);
                else
                    interleave_pass(scratch.data(), a, n);
            }
        }
    }
    quicksort(a, 1, int64_t{n} - 1);
    for (uint32_t k = 1; k < n; ++k) {
        const T x = a[k];
        const int32_t kx = key_of(x);
        uint32_t m = k;
        while (m > 0 && key_of(a[m - 1]) > kx) {
            a[m] = a[m - 1];
            --m;
        }
        a[m] = x;
    }
}

// Closes the gaps between used vertex numbers by walking the sorted pairs.
inline void close_numbering_gaps(Mesh& mesh, VertexFacePair* pairs, uint32_t n) {
    if (n == 0) return;
    Face* faces = mesh.faces.data();
    Vec3* vertices = mesh.vertices.data();
    const uint32_t v = mesh.vertex_count;
    Vec3* view = mesh.view_vertices.holds(v) ? mesh.view_vertices.data() : nullptr;
    const uint32_t tail_start = v - std::min(mesh.tail_vertex_count, v);
    uint32_t removed = 0;
    uint32_t removed_in_tail = 0;
    uint32_t previous = pairs[0].vertex;
    auto move_down = [&](uint32_t from) {
        vertices[from - removed] = vertices[from];
        if (view) view[from - removed] = view[from];
    };
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t original = pairs[k].vertex;
        if (original != previous) {
            if (original > previous + 1) {
                removed += original - previous - 1;
                if (original > tail_start)
                    removed_in_tail += original - std::max(previous + 1, tail_start);
            }
            if (removed != 0) move_down(original);
            previous = original;
        }
        if (removed == 0) continue;
        const uint32_t renumbered = original - removed;
        pairs[k].vertex = renumbered;
        Face& face = faces[pairs[k].face];
        if (face.a == original)
            face.a = renumbered;
        else if (face.b == original)
            face.b = renumbered;
        else if (face.c == original)
            face.c = renumbered;
    }
    if (removed == 0) return;
    for (uint32_t x = previous + 1; x < v; ++x) move_down(x);
    mesh.vertex_count = v - removed;
    mesh.tail_vertex_count = std::min(mesh.tail_vertex_count, v) - removed_in_tail;
}

// detect_chunks as it was: pairs in face order, the sort, the gap walk, the
// first-pair table and the flood.
inline bool reference_detect_chunks(Mesh& mesh, bool keep_incidence, bool incidence_only = false) {
    remove_degenerate_faces(mesh);
    release_incidence(mesh);
    if (incidence_only) keep_incidence = true;
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    if (f > 0x55555554u) return false;
    const size_t pair_count = 3 * size_t(f);
    Buffer<VertexFacePair> pairs, queue;
    Buffer<uint32_t> first;
    Buffer<uint16_t> ids;
    Buffer<uint8_t> visited, walked;
    bool ok = pairs.allocate_count(pair_count) && queue.allocate_count(pair_count) &&
              first.allocate_count(v);
    if (ok && !incidence_only)
        ok = ids.allocate_count(f) && visited.allocate_bits(f) && walked.allocate_bits(v);
    if (ok && f > 0 && !mesh.vertices) ok = false;
    if (!ok) return false;
    const Face* faces = mesh.faces.data();
    const uint32_t n = 3 * f;
    for (uint32_t i = 0; i < f; ++i) {
        pairs[3 * i + 0] = {faces[i].a, i};
        pairs[3 * i + 1] = {faces[i].b, i};
        pairs[3 * i + 2] = {faces[i].c, i};
    }
    reference_sort(pairs.data(), n);
    close_numbering_gaps(mesh, pairs.data(), n);
    const uint32_t vertex_count = mesh.vertex_count;
    std::fill_n(first.data(), vertex_count, NO_PAIR);
    for (uint32_t k = 0; k < n; ++k)
        if (k == 0 || pairs[k].vertex != pairs[k - 1].vertex) first[pairs[k].vertex] = k;
    if (!incidence_only) {
        const ChunkFlood flood{faces,        f,           pairs.data(),   n,
                               first.data(), vertex_count, ids.data(),    visited.data(),
                               queue.data()};
        mesh.chunk_count = number_chunks(flood, walked.data());
        mesh.chunk_ids.swap(ids);
    }
    if (keep_incidence) {
        mesh.vertex_face_pairs.swap(pairs);
        mesh.first_pair_of_vertex.swap(first);
        mesh.vertex_face_pair_count = n;
        mesh.first_pair_count = vertex_count;
    }
    return true;
}

// build_edge_list as it was: the 3F edges sorted by lo, every run of equal
// lo sorted by hi, the repeats dropped.
inline bool reference_build_edge_list(Mesh& mesh) {
    const uint32_t f = mesh.face_count;
    auto fail = [&mesh] {
        mesh.edges.release();
        mesh.edge_count = 0;
        return false;
    };
    if (f > 0x55555554u || (f > 0 && !mesh.faces.holds(f))) return fail();
    const uint32_t n = 3 * f;
    Buffer<Edge> work;
    if (!work.allocate_count(n)) return fail();
    Edge* e = work.data();
    auto ordered = [](uint32_t p, uint32_t q) { return p < q ? Edge{p, q} : Edge{q, p}; };
    for (uint32_t i = 0; i < f; ++i) {
        const Face& face = mesh.faces[i];
        e[3 * i + 0] = ordered(face.a, face.b);
        e[3 * i + 1] = ordered(face.b, face.c);
        e[3 * i + 2] = ordered(face.c, face.a);
    }
    reference_sort(e, n);
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        while (end < n && e[end].lo == e[start].lo) ++end;
        if (end - start > 1)
            std::sort(e + start, e + end, [](const Edge& p, const Edge& q) { return p.hi < q.hi; });
        start = end;
    }
    uint32_t unique = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (k + 1 == n || e[k].lo != e[k + 1].lo || e[k].hi != e[k + 1].hi) ++unique;
    Buffer<Edge> edges;
    if (!edges.allocate_count(unique)) return fail();
    uint32_t out = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (k + 1 == n || e[k].lo != e[k + 1].lo || e[k].hi != e[k + 1].hi) edges[out++] = e[k];
    mesh.edges.swap(edges);
    mesh.edge_count = unique;
    return true;
}

// refresh_derived_data (modes 0 and 2) from these parts.
inline void reference_refresh_derived_data(Mesh& mesh, uint8_t tex_mapping) {
    mesh.chunk_ids.release();
    mesh.chunk_count = 0;
    const bool incidence = reference_detect_chunks(mesh, true, false);
    if (mesh.vertices.holds(mesh.vertex_count))
        fold_fit(mesh, fit_to_unit_cube(mesh.vertices.data(), mesh.vertex_count));
    compute_face_normals(mesh);
    compute_vertex_normals(mesh, incidence);
    compute_tex_coords(mesh, tex_mapping, mesh.texture_scale);
    reference_build_edge_list(mesh);
}

}  // namespace quelmar::reference
