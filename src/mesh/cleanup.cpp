#include "mesh/cleanup.h"

#include <algorithm>

#include "data/messages.h"
#include "mesh/chain_workers.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {

void remove_degenerate_faces(Mesh& mesh) {
    Face* faces = mesh.faces.data();
    if (!faces) {
        mesh.face_count = 0;
        return;
    }
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    auto degenerate = [v](const Face& face) {
        return (uint32_t(face.a == face.b) | uint32_t(face.a == face.c) |
                uint32_t(face.b == face.c) |
                uint32_t(std::max(std::max(face.a, face.b), face.c) >= v)) != 0;
    };
    // The faces before the first one to go stay as and where they are (a
    // deleted face's first index is beyond every vertex). Ranges of faces
    // look for it on the chain's workers.
    const uint32_t workers = chain_workers(3 * uint64_t(f));
    const uint32_t parts = chain_parts(workers);
    uint32_t first_in[MAX_CHAIN_PARTS];
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        uint32_t i = r.begin;
        while (i < r.end && !degenerate(faces[i])) ++i;
        first_in[k] = i;
    });
    uint32_t first = f;
    for (uint32_t k = 0; k < parts && first == f; ++k)
        if (first_in[k] < part_of(f, parts, k).end) first = first_in[k];
    for (uint32_t i = first; i < f; ++i) {
        Face& face = faces[i];
        if (face.a == DELETED_FACE) continue;
        if (degenerate(face)) face = Face{DELETED_FACE, DELETED_FACE, DELETED_FACE};
    }
    // The tail (the merged second object) keeps counting its own survivors.
    const uint32_t tail_start = f - std::min(mesh.tail_face_count, f);
    uint32_t kept = first;
    uint32_t kept_in_tail = first > tail_start ? first - tail_start : 0;
    for (uint32_t i = first; i < f; ++i) {
        if (faces[i].a == DELETED_FACE) continue;
        faces[kept++] = faces[i];
        if (i >= tail_start) ++kept_in_tail;
    }
    mesh.face_count = kept;
    if (mesh.tail_face_count != 0) mesh.tail_face_count = kept_in_tail;
}

uint32_t remove_unused_vertices(Mesh& mesh, bool* ok) {
    if (ok) *ok = true;
    const uint32_t f = mesh.face_count;
    const uint32_t v = mesh.vertex_count;
    Face* faces = mesh.faces.data();
    Vec3* vertices = mesh.vertices.data();
    if (f == 0 || !faces || !vertices) return v;
    bool any_face = false;

    // The new number of every vertex: v - (unused vertices below v), or
    // "unused". This is the result the gap walk over the sorted indices
    // produces, found in one pass over the faces and one over the vertices.
    constexpr uint32_t UNUSED = 0xFFFFFFFFu;
    Buffer<uint32_t> renumber;
    if (!renumber.allocate_count(v)) {
        if (ok) *ok = false;
        return v;
    }
    uint32_t* number = renumber.data();
    for (uint32_t i = 0; i < v; ++i) number[i] = UNUSED;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < f; ++i) {
        if (faces[i].a == DELETED_FACE) continue;  // dropped later, uses nothing
        const uint32_t idx[3] = {faces[i].a, faces[i].b, faces[i].c};
        for (uint32_t x : idx) {
            if (x >= v) return v;  // broken face invariant: leave the mesh alone
            number[x] = 0;
            any_face = true;
            if (x > largest) largest = x;
        }
    }
    if (!any_face) return v;  // only deleted faces: keep the mesh as it is
    // The view positions of the last frame move with their vertices, and the
    // tail keeps counting its own survivors.
    Vec3* view = mesh.view_vertices.holds(v) ? mesh.view_vertices.data() : nullptr;
    const uint32_t tail_start = v - std::min(mesh.tail_vertex_count, v);
    uint32_t next = 0;
    uint32_t kept_in_tail = 0;
    for (uint32_t i = 0; i <= largest; ++i) {
        if (number[i] == UNUSED) continue;
        number[i] = next;
        if (next != i) {
            vertices[next] = vertices[i];
            if (view) view[next] = view[i];
        }
        if (i >= tail_start) ++kept_in_tail;
        ++next;
    }
    if (mesh.tail_vertex_count != 0) mesh.tail_vertex_count = kept_in_tail;
    for (uint32_t i = 0; i < f; ++i) {
        if (faces[i].a == DELETED_FACE) continue;
        faces[i].a = number[faces[i].a];
        faces[i].b = number[faces[i].b];
        faces[i].c = number[faces[i].c];
    }
    mesh.vertex_count = next;
    return next;
}

uint32_t remove_unused_vertices(Mesh& mesh, Report& report) {
    report.show_status(STATUS_REMOVING_UNUSED);
    bool ok = true;
    const uint32_t v = remove_unused_vertices(mesh, &ok);
    if (!ok) report.memory_fail();
    report.clear_status();
    return v;
}

}  // namespace quelmar
