#include "models/heart.h"

#include <utility>

#include "app/workbench.h"
#include "data/heart_table.h"

namespace quelmar {

namespace {

// Fresh arrays for v vertices and f faces, installed only when all of them
// could be allocated.
bool make_room(Workbench& wb, uint32_t v, uint32_t f, Mesh& fresh) {
    fresh.vertex_count = v;
    fresh.face_count = f;
    return allocate_mesh_buffers(fresh, 2, wb.platform);
}

void install(Workbench& wb, Mesh& fresh) {
    fresh.texture_scale = wb.mesh.texture_scale;
    fresh.tail_vertex_count = 0;
    fresh.tail_face_count = 0;
    release_mesh_buffers(wb.mesh, false);
    wb.mesh = std::move(fresh);
}

}  // namespace

bool make_heart(Workbench& wb) {
    Mesh fresh;
    if (!make_room(wb, HEART_VERTEX_COUNT, HEART_FACE_COUNT, fresh)) return false;
    for (int i = 0; i < HEART_FACE_COUNT; ++i) {
        fresh.faces[size_t(i)] = {HEART_FACES[i][0], HEART_FACES[i][1], HEART_FACES[i][2]};
    }
    for (int i = 0; i < HEART_VERTEX_COUNT; ++i) {
        fresh.vertices[size_t(i)] = {float(HEART_VERTICES[i][0]), float(HEART_VERTICES[i][1]),
                                     float(HEART_VERTICES[i][2])};
    }
    install(wb, fresh);
    return true;
}

bool make_tetrahedron(Workbench& wb) {
    Mesh fresh;
    if (!make_room(wb, 4, 4, fresh)) return false;
    for (int i = 0; i < 4; ++i) {
        fresh.vertices[size_t(i)] = {TETRAHEDRON_VERTICES[i][0], TETRAHEDRON_VERTICES[i][1],
                                     TETRAHEDRON_VERTICES[i][2]};
        fresh.faces[size_t(i)] = {TETRAHEDRON_FACES[i][0], TETRAHEDRON_FACES[i][1],
                                  TETRAHEDRON_FACES[i][2]};
    }
    install(wb, fresh);
    return true;
}

}  // namespace quelmar
