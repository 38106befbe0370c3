// The two recomputation chains that run after every change of the mesh.
// They report what they do through `report`; redrawing the panel and the
// statistics afterwards is the caller's step.
#pragma once

#include <cstdint>

namespace quelmar {

class Report;
struct Mesh;

// Full chain after an operation that changed the vertex or face count.
// `tex_mapping` is the "tex. mapp." option the texture coordinates follow.
void rebuild_derived_data(Mesh& mesh, uint8_t tex_mapping, Report& report);
// Chain without reallocation. Mode 3: the caller has just detected chunks
// and hands over the incidence; mode 1: the edge list is kept; modes 0 and 2
// do everything.
void refresh_derived_data(Mesh& mesh, int mode, uint8_t tex_mapping, Report& report);

}  // namespace quelmar
