/*
 * Sizes, frees, checks and replaces the arrays of a Mesh, working from the counts the mesh already
 * carries, so the vertex and face counts must be set before arrays are requested. Allocation and
 * release leave those counts alone, and a mesh can claim more than it holds in between. A new mesh
 * is built apart and moved over the current one; the invariant check tells whether counts, indices
 * and arrays agree.
 */
#include "mesh/mesh.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "mesh/report.h"

namespace quelmar {

namespace {

template <typename T>
bool allocate_or_report(Buffer<T>& buffer, size_t count, Report& report) {
    if (buffer.allocate_count(count)) return true;
    report.memory_fail();
    return false;
}

}  // namespace

bool allocate_mesh_buffers(Mesh& mesh, MeshAllocation allocation, Report& report) {
    if (allocation == MeshAllocation::ReplaceAll) release_mesh_buffers(mesh, false);
    const size_t v = mesh.vertex_count;
    const size_t f = mesh.face_count;
    bool ok = true;
    if (allocation != MeshAllocation::Derived) {
        // The &= runs its right side even when ok is already false; && would skip the remaining
        // arrays after the first failure.
        ok &= allocate_or_report(mesh.vertices, v, report);
        ok &= allocate_or_report(mesh.faces, f, report);
    }
    // Room for the case where no two faces share an edge: a closed cube of 12 triangles gets 36
    // places for its 18 edges.
    ok &= allocate_or_report(mesh.edges, 3 * f, report);
    ok &= allocate_or_report(mesh.face_normals, f, report);
    ok &= allocate_or_report(mesh.view_face_normals, f, report);
    ok &= allocate_or_report(mesh.vertex_normals, v, report);
    ok &= allocate_or_report(mesh.view_vertex_normals, v, report);
    ok &= allocate_or_report(mesh.view_vertices, v, report);
    ok &= allocate_or_report(mesh.tex_coords, v, report);
    return ok;
}

// chunk_count stays while chunk_ids goes, which broken_mesh_invariant rejects unless the count is
// 0. The collided-edge and inside-vertex marks are not touched.
void release_mesh_buffers(Mesh& mesh, bool keep_geometry) {
    if (!keep_geometry) {
        mesh.vertices.release();
        mesh.faces.release();
    }
    mesh.edges.release();
    mesh.face_normals.release();
    mesh.view_face_normals.release();
    mesh.vertex_normals.release();
    mesh.view_vertex_normals.release();
    mesh.view_vertices.release();
    mesh.tex_coords.release();
    mesh.chunk_ids.release();
}

void discard_analysis(Mesh& mesh, bool inside_vertices_shown, bool collided_edges_shown) {
    // Marks that are not shown stay allocated; the sizes stored with them still tell whether they
    // fit the mesh.
    if (inside_vertices_shown) mesh.inside_vertex_bits.release();
    mesh.chunk_ids.release();
    mesh.chunk_count = 0;
    if (collided_edges_shown) mesh.collided_edge_bits.release();
}

namespace {

// A present array with room for `count` elements and the slack behind
// them; an absent one when `may_miss`.
template <typename T>
bool sized(const Buffer<T>& buffer, size_t count, bool may_miss) {
    return buffer ? buffer.holds(count) : may_miss;
}

}  // namespace

const char* broken_mesh_invariant(const Mesh& mesh) {
    const size_t v = mesh.vertex_count;
    const size_t f = mesh.face_count;
    if (!sized(mesh.vertices, v, false)) return "vertices hold their count and slack";
    if (!sized(mesh.faces, f, false)) return "faces hold their count and slack";
    for (size_t i = 0; i < f; ++i) {
        const Face& face = mesh.faces[i];
        if (face.a >= v || face.b >= v || face.c >= v) return "every face index below V";
    }
    // Tested against edge_count, not 3F, because build_edge_list swaps in a list cut to the unique
    // edges.
    if (!sized(mesh.edges, mesh.edge_count, mesh.edge_count == 0))
        return "edges hold their count and slack";
    if (!sized(mesh.face_normals, f, true) || !sized(mesh.view_face_normals, f, true))
        return "face normals hold F and slack";
    if (!sized(mesh.vertex_normals, v, true) || !sized(mesh.view_vertex_normals, v, true) ||
        !sized(mesh.view_vertices, v, true))
        return "vertex arrays hold V and slack";
    if (!sized(mesh.tex_coords, v, true)) return "texture coordinates hold V and slack";
    if (!sized(mesh.chunk_ids, f, mesh.chunk_count == 0)) return "chunk numbers hold F and slack";
    if (mesh.tail_vertex_count > v || mesh.tail_face_count > f)
        return "the appended part lies within the mesh";
    return nullptr;
}

void check_mesh_invariants([[maybe_unused]] const Mesh& mesh) {
#ifndef NDEBUG
    if (const char* broken = broken_mesh_invariant(mesh)) {
        std::fprintf(stderr, "mesh invariant broken: %s\n", broken);
        std::abort();
    }
#endif
}

void install_mesh(Mesh& current, Mesh& fresh) {
    // Copied before the move below, which overwrites the whole record, model scale and offset
    // included.
    fresh.texture_scale = current.texture_scale;
    fresh.tail_vertex_count = 0;
    fresh.tail_face_count = 0;
    release_mesh_buffers(current, false);
    current = std::move(fresh);
}

}  // namespace quelmar
