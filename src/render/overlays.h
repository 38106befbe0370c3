// Marks drawn over the finished picture on the calling thread: normals, the
// Bezier control net with pickable control points, collided edges, chunk
// colours with pickable markers, inside-vertex marks and the target area with
// its two corner handles. Each takes the mesh and the settings it draws from
// and the buffers it draws into.
#pragma once

#include <cstdint>
#include <span>

#include "mesh/types.h"

namespace quelmar {

struct Mesh;

// What the id buffer holds after the last frame's overlays: the numbers of
// the control net's points or the chunk numbers of the chunk markers (each
// overlay that writes ids replaces what was there). Clicks read the id
// buffer only for what it holds.
struct OverlayIds {
    bool control_net = false;
    bool chunks = false;
};

// The viewport buffers the overlays draw into, whole blocks.
struct OverlayTarget {
    std::span<uint32_t> colour;
    std::span<uint32_t> ids;
    std::span<uint8_t> handle_mask;
    int32_t width = 0, height = 0;
};

// The control net of a Bezier model: its patches' control-point numbers,
// 16 a patch, and the point being dragged, shown moved by the drag.
inline constexpr uint32_t NO_GRABBED_POINT = 0xFFFFFFFFu;
struct ControlNet {
    const uint16_t* patch_indices = nullptr;
    uint32_t patch_count = 0;
    uint32_t point_count = 0;
    uint32_t grabbed_point = NO_GRABBED_POINT;
    float drag[2] = {0.0f, 0.0f};  // viewport pixels
};

// The overlays of a frame, chosen by the application; drawn in this order.
struct OverlayRequest {
    bool face_normals = false;    // a line along every face's view normal
    bool vertex_normals = false;  // a line along every vertex's view normal
    bool control_net = false;     // the control net `net`
    ControlNet net;
    bool collided_edges = false;
    bool chunk_colours = false;
    bool inside_vertex_marks = false;
    bool target_area = false;
    float target_area_corners[4] = {0, 0, 0, 0};  // corner B x, y, then corner A x, y
};

// Where the rounded centre of a marker must lie for it to be drawn, every
// bound included.
struct MarkerArea {
    int x_min, x_max, y_min, y_max;
};

// A 6 x 6 square centred on the rounded position (columns x - 3 to x + 2,
// rows y - 3 to y + 2, cut at the viewport), into the colour buffer and
// (with its identifier) the id buffer, when the centre lies in `area`.
void draw_marker(const OverlayTarget& target, float x, float y, uint32_t colour, uint32_t id,
                 const MarkerArea& area);

void draw_normals(const Mesh& mesh, const OverlayTarget& target, bool per_vertex);
// The control net: the id buffer set to 0, the green grid lines of every
// patch, then a yellow marker per patch entry holding the control-point
// number. `screen_points` are the net's points as the frame placed them.
void draw_bezier_control_net(const ControlNet& net, const Vec3* screen_points,
                             const OverlayTarget& target);
void draw_collided_edges(const Mesh& mesh, const OverlayTarget& target);
// Returns whether the chunk markers (and their ids) were drawn.
bool draw_chunk_colours(const Mesh& mesh, const OverlayTarget& target);
void draw_inside_vertex_marks(const Mesh& mesh, const OverlayTarget& target);
void draw_target_area(const float corners[4], const OverlayTarget& target);
// The colour of chunk n: from the small generator seeded with 4 n.
uint32_t chunk_colour(uint32_t n);
// True when the handle mask marks viewport pixel p for corner A (1) or
// corner B (2).
bool handle_marked(const uint8_t* handle_mask, uint32_t p, int corner);

// The overlays of `request`, in their order; returns what the id buffer
// holds afterwards.
OverlayIds draw_overlays(const OverlayRequest& request, const Mesh& mesh,
                         const Vec3* bezier_screen_points, const OverlayTarget& target);

}  // namespace quelmar
