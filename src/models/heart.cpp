/*
 * Copies constant shapes into a fresh mesh, record for record, once a shared helper has sized its
 * arrays; table order thus becomes the vertex numbering that the faces refer to.
 */
#include "models/heart.h"

#include "data/heart_table.h"
#include "mesh/mesh.h"

namespace quelmar {

namespace {

// The counts are set first because the allocation is given only the mesh to take its sizes from.
// They stay set on failure.
bool make_room(Mesh& fresh, uint32_t v, uint32_t f, Report& report) {
    fresh.vertex_count = v;
    fresh.face_count = f;
    return allocate_mesh_buffers(fresh, MeshAllocation::All, report);
}

}  // namespace

bool make_heart(Mesh& fresh, Report& report) {
    if (!make_room(fresh, HEART_VERTEX_COUNT, HEART_FACE_COUNT, report)) return false;
    for (int i = 0; i < HEART_FACE_COUNT; ++i) {
        fresh.faces[size_t(i)] = {HEART_FACES[i][0], HEART_FACES[i][1], HEART_FACES[i][2]};
    }
    for (int i = 0; i < HEART_VERTEX_COUNT; ++i) {
        fresh.vertices[size_t(i)] = {float(HEART_VERTICES[i][0]), float(HEART_VERTICES[i][1]),
                                     float(HEART_VERTICES[i][2])};
    }
    return true;
}

bool make_tetrahedron(Mesh& fresh, Report& report) {
    if (!make_room(fresh, 4, 4, report)) return false;
    // One loop serves both arrays, as there are four vertices and four faces.
    for (int i = 0; i < 4; ++i) {
        fresh.vertices[size_t(i)] = {TETRAHEDRON_VERTICES[i][0], TETRAHEDRON_VERTICES[i][1],
                                     TETRAHEDRON_VERTICES[i][2]};
        fresh.faces[size_t(i)] = {TETRAHEDRON_FACES[i][0], TETRAHEDRON_FACES[i][1],
                                  TETRAHEDRON_FACES[i][2]};
    }
    return true;
}

}  // namespace quelmar
