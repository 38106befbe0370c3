// The read-only inputs of one frame: built once per frame by the frame driver
// on the calling thread, after the rotation matrix and before the first
// worker starts, and handed, const, to every worker of every phase together
// with that worker's own outputs and scratch. Nothing in here lets a worker
// write what another worker of its phase reads: every array is reached
// through a pointer or span to const, and the application is not reachable.
#pragma once

#include <cstdint>
#include <span>

#include "mesh/types.h"
#include "platform/buffer.h"
#include "render/face_bins.h"
#include "render/transform.h"
#include "raster/transparency.h"

namespace quelmar {

struct DrawingMode;
struct Lights;
class ShadowCaster;

// The whole block of a buffer, slack included, read-only.
template <typename T>
std::span<const T> read_only(const Buffer<T>& b) {
    return {b.data(), b.capacity()};
}
// The whole block of a buffer, slack included, for the one worker that fills it.
template <typename T>
std::span<T> writable(Buffer<T>& b) {
    return {b.data(), b.capacity()};
}

// A whole block of at least `count` elements (a null block holds nothing).
template <typename T>
bool holds(std::span<T> block, size_t count) {
    return block.data() != nullptr && block.size() >= count;
}

// The pose of the second object, as the markers of the scene editor set it:
// each a signed 16-bit editor coordinate (0 .. 399) whose neutral value is
// 200.
struct SecondObjectPose {
    int16_t offset[2] = {200, 200};      // marker 1: screen offset 2 (m - 200) on x, y
    int16_t depth_offset = 200;          // marker 2's y: the same offset in depth
    int16_t scale = 200;                 // marker 3's y: overall scale m / 200
    int16_t turn[2] = {390, 20};         // marker 4: angle about y, angle about x
    int16_t axis_scale[2] = {212, 200};  // marker 6: scales m / 200 on x and on y
};

struct FrameInputs {
    const DrawingMode* mode;
    int32_t width, height;      // the viewport
    int32_t centre_x, centre_y;  // the viewport centre
    bool culling;                // "culling   " is "on  "
    bool bezier_net;             // "bezier sr." is not "off "

    // The transform phase's inputs.
    Mat3 rotation_matrix;
    float projection_scale;
    const float* sine_table;  // 256 pairs (cosine, sine)
    SecondObjectPose pose;

    // The mesh. Counts and arrays as the mesh holds them; the model-space
    // arrays carry their block size so the transform can refuse an array
    // shorter than its count.
    uint32_t vertex_count, face_count, edge_count;
    uint32_t tail_vertex_count, tail_face_count;  // the second object, never more than the counts
    std::span<const Vec3> vertices;
    std::span<const Vec3> vertex_normals;
    std::span<const Vec3> face_normals;
    const Face* faces;
    const Edge* edges;
    const TexCoord* tex_coords;
    const Vec3* bezier_control_points;  // null when there is no Bezier model
    uint32_t bezier_control_point_count;

    // The view arrays: written by the transform phase and the screen
    // placement, read by every later phase.
    const Vec3* view_vertices;
    const Vec3* view_vertex_normals;
    const Vec3* view_face_normals;

    // Images and lights.
    const uint32_t* texture_image;
    const uint32_t* light_map;
    const uint32_t* environment_map;
    const uint8_t* bump_map;
    const uint8_t* fur_layers;
    const Lights* lights;

    // What the pre-pass left for the render phase.
    const uint32_t* nearest_depth;  // nearest depth per pixel (Phong, glass, ray shadows)
    const uint32_t* depth_layers;   // four nearest depths per pixel ("Weighted transparency")
    // The fragment counts and nearest layers of "Depth peeling transparency":
    // each strip's walks write only those of its own pixels.
    FragmentLayers fragment_layers;
    const ShadowCaster* shadow_caster;  // the segment test of the ray-cast shadows

    // The face phases' cut into strips, and what the frame made once for
    // all of them after the screen placement: each vertex's screen corner
    // (null: every face makes its corners), the spot-light colour of each
    // vertex in "Shadow + spot light" (null: made per face) and the faces of
    // each strip (none: every strip walks every face).
    StripPlan strips = {};
    const ScreenPoint* screen_points = nullptr;
    // Per face, 1 when its view normal's z has its sign bit set (the faces
    // culling keeps), 0 otherwise; when the frame made them.
    const uint8_t* front_faces = nullptr;
    const SpotLightColour* spot_colours = nullptr;
    FaceBins face_bins = {};
};

// What the vertex transform worker writes, and only it.
struct VertexTransformOutputs {
    Mat3* view_matrix;
    std::span<Vec3> view_vertices;
    Vec3* bezier_screen_points;  // BEZIER_SCREEN_POINT_CAPACITY entries
};

// What the normal transform worker writes, and only it.
struct NormalTransformOutputs {
    std::span<Vec3> view_vertex_normals;
    std::span<Vec3> view_face_normals;
};

// What one render worker owns besides the pixels of its region: kept from
// frame to frame and grown with the mesh, so that frames allocate nothing.
struct WorkerScratch {
    Buffer<uint64_t> spot_colours;  // mode 0: the spot-light colour of each vertex
    Buffer<uint32_t> faces;         // mode 15: the faces that may reach the strip
};
inline constexpr uint32_t RENDER_WORKER_SLOTS = 4;

}  // namespace quelmar
