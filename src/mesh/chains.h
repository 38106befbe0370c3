// The two recomputation chains that run after every change of the mesh.
// They report what they do through `report`; redrawing the panel and the
// statistics afterwards is the caller's step.
#pragma once

#include <cstdint>

#include "mesh/mesh_change.h"

namespace quelmar {

class Report;
struct Mesh;

// Full chain after an operation that changed the vertex or face count.
// `tex_mapping` is the "tex. mapp." option the texture coordinates follow.
void rebuild_derived_data(Mesh& mesh, uint8_t tex_mapping, Report& report);
// What the chain without reallocation derives again.
enum class RefreshMode : uint8_t {
    Everything,     // chunks detected again, fit, normals, texture coordinates, edges
    KeepEdges,      // the same, the edge list kept as it is
    TakeIncidence,  // the caller has just detected the chunks and hands over the
                    // incidence; fit, normals, texture coordinates, edges
};
// Chain without reallocation, for an operation that kept the counts or only
// shrank them.
void refresh_derived_data(Mesh& mesh, RefreshMode mode, uint8_t tex_mapping, Report& report);

// The chain a change asks for (nothing for Chain::None). Every chain asks
// the report between its steps whether the user wants to stop and, when
// so, returns at once with the derived data half made: the caller puts
// back the mesh it copied before.
void run_chain(Mesh& mesh, Chain chain, uint8_t tex_mapping, Report& report);

}  // namespace quelmar
