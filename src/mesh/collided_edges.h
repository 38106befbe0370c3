// Edges that pass through a face of the mesh ("Ma Coll Ed"), and the pull of
// such an edge's far end back onto the face it pierces ("Sm ins edg").
//
// Edge k = (lo, hi) is the segment from O = P[hi] towards P[lo]: L =
// sqrt((dx*dx + dy*dy) + dz*dz) of d = P[lo] - P[hi], D = d * (1 / L). It is
// tested, in face order, against every face that uses neither lo nor hi,
// with segment_hits_triangle in its box mode; the first face that it hits is
// its hit. A zero-length edge, an edge or face naming a vertex beyond the
// vertex count, and a face whose box is not a number hit nothing.
//
// The search goes through a bounding-volume hierarchy over the faces'
// boxes: every face whose box meets the edge's box is a candidate, and the
// candidates are tested in ascending face order. Since the box test is part
// of the hit test, the first hit is the one the plain scan over all faces
// finds, bit for bit, whatever the number of workers.
#pragma once

#include <functional>

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

struct Mesh;
class Report;

inline constexpr uint32_t NO_HIT = 0xFFFFFFFFu;

// The first face an edge hits (NO_HIT for none) and the distance t from O.
struct EdgeHit {
    uint32_t face;
    float t;
};

// One entry per edge of `mesh.edges` (edge_count entries, plus slack).
// False when the working arrays cannot be allocated. `progress`, when
// given, is called on the calling thread now and then with the share of
// edges done, 0-99; `stop`, when given, is asked after each progress call
// and a true answer ends the work early (false is returned).
bool edge_hits(const Mesh& mesh, uint32_t workers, Buffer<EdgeHit>& hits,
               const std::function<void(int)>& progress = {},
               const std::function<bool()>& stop = {});

// "Ma Coll Ed" turned on: "Collided edges detecting .." on the status line;
// collided_edge_bits is replaced by a zeroed map of E bits with bit k set
// for every edge k that hits a face, and collided_edge_count counts them.
// False after "Memory fail."; the bits are then released and the count is 0.
// The same, without the message, when the report asks to stop.
bool detect_collided_edges(Mesh& mesh, uint32_t workers, Report& report);

// Where the hits move the edge ends. For an edge with hit face f at t:
// X = O + D * t, s = (X - P[lo]) . n with n the face normal of f; s < 0
// proposes hi at X - D * 0.008889, otherwise lo at X + D * 0.008889. The
// proposals are made from the positions before the pass and applied in edge
// order, so a vertex proposed by several edges takes the last one.
void apply_edge_hits(Mesh& mesh, const EdgeHit* hits);

// "Sm ins edg": "Smooth inside edges.." on the status line, edge_hits, then
// apply_edge_hits. The caller refreshes the derived data. False after
// "Memory fail." (nothing moved), or without it when the report asks to stop.
bool smooth_inside_edges(Mesh& mesh, uint32_t workers, Report& report);

}  // namespace quelmar
