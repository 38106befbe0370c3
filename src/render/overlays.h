// Marks drawn over the finished picture on the calling thread: normals,
// collided edges, chunk colours with pickable markers, inside-vertex marks
// and the target area with its two corner handles.
#pragma once

#include <cstdint>

namespace quelmar {

struct Workbench;

// A 6 x 6 square centred on the rounded position, into the colour buffer and
// (with its identifier) the id buffer, when 5 < x <= x_max and 5 < y <= y_max.
void draw_marker(Workbench& wb, float x, float y, uint32_t colour, uint32_t id, int x_max,
                 int y_max);

void draw_normals(Workbench& wb, bool per_vertex);
void draw_collided_edges(Workbench& wb);
void draw_chunk_colours(Workbench& wb);
void draw_inside_vertex_marks(Workbench& wb);
void draw_target_area(Workbench& wb);
// The colour of chunk n: from the small generator seeded with 4 n.
uint32_t chunk_colour(uint32_t n);
// True when the handle mask marks viewport pixel p for corner A (1) or
// corner B (2).
bool handle_marked(const uint8_t* handle_mask, uint32_t p, int corner);

// The overlays of the frame, in their order, by the controls.
void draw_overlays(Workbench& wb);

}  // namespace quelmar
