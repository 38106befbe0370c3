// Marks drawn over the finished picture on the calling thread: normals,
// collided edges, chunk colours with pickable markers, inside-vertex marks
// and the target area with its two corner handles.
#pragma once

#include <cstdint>

namespace quelmar {

struct Workbench;

// Where the rounded centre of a marker must lie for it to be drawn, every
// bound included.
struct MarkerArea {
    int x_min, x_max, y_min, y_max;
};

// A 6 x 6 square centred on the rounded position (columns x - 3 to x + 2,
// rows y - 3 to y + 2, cut at the viewport), into the colour buffer and
// (with its identifier) the id buffer, when the centre lies in `area`.
void draw_marker(Workbench& wb, float x, float y, uint32_t colour, uint32_t id,
                 const MarkerArea& area);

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
