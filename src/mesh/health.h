// A health report of the mesh in the coordinates it came in: its extent,
// area and enclosed volume, and the faults a clean-up looks for (open and
// non-manifold edges, collapsed and repeated faces), with the number of
// separate pieces.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct Mesh;

struct MeshHealth {
    bool ok = true;  // false: the working tables could not be allocated
    // Bounding box of the V vertices (model_position of each); both corners
    // are 0 without vertices.
    Vec3 box_min{0, 0, 0};
    Vec3 box_max{0, 0, 0};
    double area = 0;    // sum of the face areas
    double volume = 0;  // signed volume of the closed pieces, positive when they face outward
    uint32_t boundary_edges = 0;     // edges of exactly one face
    uint32_t nonmanifold_edges = 0;  // edges of three or more faces
    uint32_t degenerate_faces = 0;   // a repeated corner, or zero area
    uint32_t duplicate_faces = 0;    // faces whose three corners (in any order) an earlier face has
    uint32_t pieces = 0;             // connected pieces, faces joined by a shared vertex
    uint32_t closed_pieces = 0;      // pieces whose every edge has exactly two faces
};

// True for a face with three distinct corners below the vertex count whose
// sides, in double precision from the held positions, have a zero cross
// product: a face without area that still has three vertices.
bool has_zero_area(const Mesh& mesh, const Face& face);

// The report over the whole mesh, in O(F log F + V):
// - Faces with a repeated corner are degenerate and take no part in the
//   edges and pieces; so are faces naming a vertex at or beyond V (a
//   deleted face among them), which are counted as degenerate too. A face
//   with three distinct corners is also degenerate when the cross product
//   of its sides, in double precision from the held positions, is zero; it
//   still counts in the edges and pieces.
// - Area and volume are taken from the held positions (doubles) and scaled
//   by the mesh's model_scale squared and cubed; the volume of a piece is
//   the sum of a . (b x c) / 6 over its faces, which does not depend on the
//   model offset for a closed, consistently wound piece.
// - Pieces are the chunks of the chunk detection: faces sharing a vertex.
MeshHealth mesh_health(const Mesh& mesh);

}  // namespace quelmar
