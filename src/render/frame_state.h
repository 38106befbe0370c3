// What the frame keeps from one frame to the next: the view (zoom, angles,
// matrices), the Bezier net on the screen, the pick being dragged, and the
// workers' scratch. The frame driver reads it into the frame's inputs on the
// calling thread; no worker sees this record.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"
#include "platform/workers.h"
#include "render/face_bins.h"
#include "render/fragment_store.h"
#include "render/frame_inputs.h"
#include "render/lights.h"
#include "render/transform.h"

namespace quelmar {

struct FrameState {
    float projection_scale = 0.0f;           // start value H / 2; "zoom in   " and "zoom out  "
    uint8_t rotation_angles[3] = {0, 0, 0};  // about y, z, x
    float sine_table[512] = {};              // 256 pairs (cosine, sine)
    Mat3 rotation_matrix = IDENTITY_MATRIX;  // built each frame from rotation_angles
    Mat3 view_matrix = IDENTITY_MATRIX;      // rotation_matrix scaled by projection_scale
    // Control points of the current Bezier model (set by its builder; null
    // when there is none), mapped each frame into bezier_screen_points while
    // "bezier sr." is not "off ".
    const Vec3* bezier_control_points = nullptr;
    uint32_t bezier_control_point_count = 0;
    Vec3 bezier_screen_points[BEZIER_SCREEN_POINT_CAPACITY] = {};
    EditGrab edit;  // "edit mesh." pick and drag, previewed by every frame
    // Per-vertex scratch of mode 0's frames, kept from frame to frame and
    // grown with the mesh, so that frames allocate nothing.
    Buffer<ShadowPoint> shadow_points;
    WorkerScratch worker_scratch[RENDER_WORKER_SLOTS];  // one per render worker
    // The depths of "Depth peeling transparency", kept between frames and
    // grown only when a frame needs more.
    FragmentStore fragment_store;
    // The screen corners and face bins the face phases share, kept between
    // frames and grown only when a frame needs more.
    FaceWalkStore face_walk;
    // The frame's render workers, kept from one frame to the next.
    WorkerPool render_pool;
};

}  // namespace quelmar
