// What the application asks of one frame, and where the frame writes. The
// application fills a `FrameRequest` from its controls and records before
// every frame; the renderer reads nothing else.
#pragma once

#include <cstdint>
#include <span>

#include "mesh/matrix.h"
#include "mesh/types.h"
#include "render/frame_inputs.h"
#include "render/overlays.h"
#include "render/transform.h"

namespace quelmar {

struct FrameState;
struct Lights;
struct Mesh;

struct FrameRequest {
    uint32_t mode = 0;                         // drawing mode 0..21, or SHADOW_CALCULATION_MODE
    int32_t width = 0, height = 0;             // the viewport
    int32_t centre_x = 0, centre_y = 0;        // the viewport centre
    bool culling = false;                      // "culling   " is "on  "
    bool bezier_net = false;                   // "bezier sr." is not "off "
    bool motion_blur = false;                  // "mot. blur " is "on  ": fade, do not clear
    uint32_t render_workers = 1;               // 1 .. MAX_RENDER_WORKERS

    // The view.
    uint8_t rotation_angles[3] = {0, 0, 0};  // about y, z, x
    float projection_scale = 0.0f;
    const float* sine_table = nullptr;  // 256 pairs (cosine, sine)
    SecondObjectPose pose;
    EditGrab edit;  // the "edit mesh." pick being dragged, previewed by the frame
    const Vec3* bezier_control_points = nullptr;  // null when there is no Bezier model
    uint32_t bezier_control_point_count = 0;

    // The mesh (its view arrays are written through FrameOutputs), the
    // images and the lights.
    const Mesh* mesh = nullptr;
    const uint32_t* texture_image = nullptr;
    const uint32_t* light_map = nullptr;
    const uint32_t* environment_map = nullptr;
    const uint8_t* bump_map = nullptr;
    const uint8_t* fur_layers = nullptr;
    const Lights* lights = nullptr;

    OverlayRequest overlays;
};

// Where a frame writes: the pixel buffers and the mesh's view arrays, each
// the whole block (slack included), and what the frame keeps from one frame
// to the next.
struct FrameOutputs {
    std::span<uint32_t> colour;
    std::span<uint32_t> depth;
    // Nearest depths of the Phong pre-pass, or the offsets of the fragment store.
    std::span<uint32_t> fragment_offsets;
    std::span<uint8_t> fragment_counts;
    std::span<uint8_t> shadow;
    std::span<uint32_t> ids;
    std::span<uint8_t> handle_mask;
    std::span<Vec3> view_vertices;
    std::span<Vec3> view_vertex_normals;
    std::span<Vec3> view_face_normals;
    // The rotation and view matrices, the Bezier net on the screen and the
    // scratch, pools and stores kept between frames.
    FrameState* state = nullptr;
    // What the id buffer holds after the overlays.
    OverlayIds* overlay_ids = nullptr;
};

}  // namespace quelmar
