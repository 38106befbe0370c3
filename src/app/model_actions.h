// The clean-up actions of scripts, in the model's own units over the whole
// mesh: each runs through change_mesh (so undo records it and the chain
// follows) and writes its result to stderr in one line, such as
// "weld 0.001: 576 → 169 vertices".
#pragma once

#include <string_view>

namespace quelmar {

struct Workbench;

// "weld TOL": `tolerance` as parsed, `shown` as the script wrote it.
void weld_action(Workbench& wb, float tolerance, std::string_view shown);
void remove_unused_action(Workbench& wb);
void remove_degenerate_action(Workbench& wb);
void subdivide_action(Workbench& wb);
// "orient": consistent winding, closed pieces outward ("orient: 3 of 12
// faces turned").
void orient_action(Workbench& wb);
// "remove-inside": the faces "Rm ins fac" finds hidden from every one of its
// fixed directions go, then the vertices no face uses ("remove-inside:
// 24 → 12 faces").
void remove_inside_action(Workbench& wb);
// "close-cracks TOL": one pass of "Rm cracks " with the midpoint box TOL in
// the model's own units ("close-cracks 0.001: 3 → 4 faces").
void close_cracks_action(Workbench& wb, float tolerance, std::string_view shown);

}  // namespace quelmar
