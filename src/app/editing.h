// "edit mesh.": pick a vertex, face or edge in the viewport and drag it
// parallel to the screen.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct Workbench;

// Markers of the current option over the frame; every marker pixel also
// holds its element number in the id buffer.
void draw_edit_overlay(Workbench& wb);
// A press at viewport pixel (x, y): picks the element under it, if any.
void edit_pick(Workbench& wb, int x, int y);
// The release: moves the picked element to where the drag left it, in
// `destination`, from the dragged view positions of `source`.
void edit_apply(Workbench& wb, int x, int y, Vec3* destination, const Vec3* source);
bool edit_picked(const Workbench& wb);

}  // namespace quelmar
