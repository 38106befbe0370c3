// Data derived from the geometry after every change: the fit into the unit
// cube, face and vertex normals, texture coordinates and the edge list.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

class Report;
struct Mesh;

struct FitResult {
    Vec3 centre;  // the bounding-box centre that was moved to the origin
    float scale;  // the factor applied after the move
    bool fitted;  // false: no points or zero extent, the points are unchanged
};

// Moves and scales `count` points in place so that their bounding box is
// centred at the origin and its largest half-extent is 1. With no points, or
// when all of them coincide (zero extent) or the extent is not finite, the
// points are left alone.
FitResult fit_to_unit_cube(Vec3* points, uint32_t count);

// Folds a fit of the mesh's positions into its model_scale and model_offset,
// so that they keep leading back to the coordinates the mesh came in.
void fold_fit(Mesh& mesh, const FitResult& fit);

// A position of the mesh in the coordinates it came in.
Vec3 model_position(const Mesh& mesh, Vec3 p);

// Unit normal of every face, normalize((P[b] - P[a]) x (P[c] - P[b])), the
// faces shared by the chain's workers (mesh/chain_workers.h). A face without area, or naming a vertex beyond the vertex
// count, gets a zero normal. Returns false (nothing written) when the arrays
// are missing or too small.
bool compute_face_normals(Mesh& mesh);
// The same with "Calculating normals .." on the status line.
void compute_face_normals(Mesh& mesh, Report& report);

// Mean of the normals of the faces around every vertex, normalised; a vertex
// that no face uses gets a zero normal. With at least 7 faces the vertices
// are split over four workers. With `incidence_available` the pairs held in
// the mesh are used (when they match its faces) and released afterwards;
// otherwise every vertex searches the face indices.
bool compute_vertex_normals(Mesh& mesh, bool incidence_available);
void compute_vertex_normals(Mesh& mesh, bool incidence_available, Report& report);
// The same keeping the incidence for the edge list that follows; the caller
// releases it (release_incidence, mesh/chunks.h).
void compute_vertex_normals_keeping_incidence(Mesh& mesh, bool incidence_available,
                                              Report& report);

// "tex. mapp." option indices.
enum TexMapping : uint8_t { TEX_MAP_XY = 0, TEX_MAP_XZ = 1, TEX_MAP_YZ = 2, TEX_MAP_SPHERE = 3 };
// Texture coordinates of every vertex by the mapping: planar options map a
// coordinate t to N(t * 0.5 * scale + 256); the sphere ignores the scale.
// N rounds to nearest, ties to even; results are stored as 16-bit values.
bool compute_tex_coords(Mesh& mesh, uint8_t mapping, float scale);

// Rebuilds `edges` with every undirected edge of the faces once, as
// (lo, hi), lo < hi, sorted by lo then hi, and sets edge_count, with
// boundary_edge_count (edges of one face) and nonmanifold_edge_count (edges
// of three or more faces). On a failed allocation the edge list is emptied,
// the three counts are 0 and false is returned.
bool build_edge_list(Mesh& mesh);
// The same with "Calculating edges .." on the status line and a reported
// memory failure.
void build_edge_list(Mesh& mesh, Report& report);
// The same list from the incidence a detection left in the mesh, the
// vertices cut into ranges for the workers: each vertex's edges to higher
// vertices come from the faces of its own pairs. Without an incidence for
// the faces, or with a face naming a vertex twice or one beyond the count,
// it is build_edge_list. The incidence stays.
bool build_edge_list_from_incidence(Mesh& mesh);
void build_edge_list_from_incidence(Mesh& mesh, Report& report);

}  // namespace quelmar
