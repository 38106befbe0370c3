#include "mesh/mesh.h"

#include "panel/controls.h"
#include "platform/platform.h"

namespace quelmar {

namespace {

template <typename T>
bool allocate_or_report(Buffer<T>& buffer, size_t bytes, Platform& platform) {
    if (buffer.allocate(bytes)) return true;
    platform.message_box("Memory fail.", MessageIcon::Stop);
    return false;
}

}  // namespace

bool allocate_mesh_buffers(Mesh& mesh, int mode, Platform& platform) {
    if (mode == 1) release_mesh_buffers(mesh, false);
    const size_t v = mesh.vertex_count;
    const size_t f = mesh.face_count;
    bool ok = true;
    if (mode == 1 || mode == 2) {
        ok &= allocate_or_report(mesh.vertices, vertex_array_bytes(mesh.vertex_count), platform);
        ok &= allocate_or_report(mesh.faces, face_array_bytes(mesh.face_count), platform);
    }
    ok &= allocate_or_report(mesh.edges, f * 24 + 65536, platform);
    ok &= allocate_or_report(mesh.face_normals, f * 12 + 65536, platform);
    ok &= allocate_or_report(mesh.view_face_normals, f * 12 + 65536, platform);
    ok &= allocate_or_report(mesh.vertex_normals, v * 12 + 65536, platform);
    ok &= allocate_or_report(mesh.view_vertex_normals, v * 12 + 65536, platform);
    ok &= allocate_or_report(mesh.view_vertices, v * 12 + 65536, platform);
    ok &= allocate_or_report(mesh.tex_coords, v * 4 + 20, platform);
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

void discard_analysis(Mesh& mesh, Controls& controls) {
    if (controls.is(CTL_MARK_INSIDE, "on  ")) {
        mesh.inside_vertex_bits.release();
        controls.set_option(CTL_MARK_INSIDE, 0);
    }
    mesh.chunk_ids.release();
    controls.set_option(CTL_SEARCH_CHUNKS, 0);
    mesh.chunk_count = 0;
    if (controls.is(CTL_COLLIDED_EDGES, "on  ")) {
        mesh.collided_edge_bits.release();
        controls.set_option(CTL_COLLIDED_EDGES, 0);
    }
}

}  // namespace quelmar
