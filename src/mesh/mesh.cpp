#include "mesh/mesh.h"

#include <utility>

#include "mesh/report.h"

namespace quelmar {

namespace {

template <typename T>
bool allocate_or_report(Buffer<T>& buffer, size_t bytes, Report& report) {
    if (buffer.allocate(bytes)) return true;
    report.memory_fail();
    return false;
}

}  // namespace

bool allocate_mesh_buffers(Mesh& mesh, int mode, Report& report) {
    if (mode == 1) release_mesh_buffers(mesh, false);
    const size_t v = mesh.vertex_count;
    const size_t f = mesh.face_count;
    bool ok = true;
    if (mode == 1 || mode == 2) {
        ok &= allocate_or_report(mesh.vertices, vertex_array_bytes(mesh.vertex_count), report);
        ok &= allocate_or_report(mesh.faces, face_array_bytes(mesh.face_count), report);
    }
    ok &= allocate_or_report(mesh.edges, f * 24 + 65536, report);
    ok &= allocate_or_report(mesh.face_normals, f * 12 + 65536, report);
    ok &= allocate_or_report(mesh.view_face_normals, f * 12 + 65536, report);
    ok &= allocate_or_report(mesh.vertex_normals, v * 12 + 65536, report);
    ok &= allocate_or_report(mesh.view_vertex_normals, v * 12 + 65536, report);
    ok &= allocate_or_report(mesh.view_vertices, v * 12 + 65536, report);
    ok &= allocate_or_report(mesh.tex_coords, v * 4 + 20, report);
    return ok;
}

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
    if (inside_vertices_shown) mesh.inside_vertex_bits.release();
    mesh.chunk_ids.release();
    mesh.chunk_count = 0;
    if (collided_edges_shown) mesh.collided_edge_bits.release();
}

void install_mesh(Mesh& current, Mesh& fresh) {
    fresh.texture_scale = current.texture_scale;
    fresh.tail_vertex_count = 0;
    fresh.tail_face_count = 0;
    release_mesh_buffers(current, false);
    current = std::move(fresh);
}

}  // namespace quelmar
