// The heart and the tetrahedron, copied into the mesh from fixed tables.
#pragma once

namespace quelmar {

struct Workbench;

// Both make room for their model first and keep the previous mesh when the
// arrays cannot be had. They return false then.
bool make_heart(Workbench& wb);
bool make_tetrahedron(Workbench& wb);

}  // namespace quelmar
