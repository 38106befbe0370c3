// The heart and the tetrahedron, copied from fixed tables into a fresh mesh
// for install_mesh.
#pragma once

namespace quelmar {

class Report;
struct Mesh;

// Both allocate every array of the fresh mesh first and return false (a
// failed allocation reported, the fresh mesh to be dropped) when they cannot
// be had.
bool make_heart(Mesh& fresh, Report& report);
bool make_tetrahedron(Mesh& fresh, Report& report);

}  // namespace quelmar
