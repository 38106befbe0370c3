// Marks drawn over the finished picture on the calling thread: normals, the
// Bezier control net with pickable control points, collided edges, chunk
// colours with pickable markers, inside-vertex marks and the target area with
// its two corner handles.
#pragma once

#include <cstdint>

namespace quelmar {

struct Workbench;

// What the id buffer holds after the last frame's overlays: the numbers of
// the control net's points or the chunk numbers of the chunk markers (each
// overlay that writes ids replaces what was there). Clicks read the id
// buffer only for what it holds.
struct OverlayIds {
    bool control_net = false;
    bool chunks = false;
};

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
// The current tea-set piece's control net: the id buffer set to 0, the green
// grid lines of every patch, then a yellow marker per patch entry holding the
// control-point number. A grabbed point is shown moved by the drag.
void draw_bezier_control_net(Workbench& wb);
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
