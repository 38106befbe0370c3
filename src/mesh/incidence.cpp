/*
 * Turns faces or edges into the input of one shared build, through a callback that writes an
 * item's vertices to e and returns their number.
 */
#include "mesh/incidence.h"

namespace quelmar {

bool VertexIncidence::build_faces(const Face* faces, uint32_t face_count, uint32_t vertex_count) {
    return build(vertex_count, face_count, [&](uint32_t i, uint32_t e[3]) {
        e[0] = faces[i].a;
        e[1] = faces[i].b;
        e[2] = faces[i].c;
        return 3;
    });
}

bool VertexIncidence::build_edges(const Edge* edges, uint32_t edge_count, uint32_t vertex_count) {
    return build(vertex_count, edge_count, [&](uint32_t k, uint32_t e[3]) {
        // Returning 0 leaves the edge without entries, as for the (0xFFFFFFFF, 0xFFFFFFFF) pairs.
        if (edges[k].lo >= vertex_count || edges[k].hi >= vertex_count) return 0;
        e[0] = edges[k].lo;
        e[1] = edges[k].hi;
        return 2;
    });
}

}  // namespace quelmar
