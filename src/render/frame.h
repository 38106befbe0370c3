// The frame driver: one complete image of the mesh in the colour buffer.
#pragma once

#include <cstdint>

#include "render/drawing_modes.h"
#include "render/frame_inputs.h"
#include "render/frame_request.h"

namespace quelmar {

class Report;

// Draws one frame of `request` into `out`, telling `report` of a refused
// fragment store ("Memory fail.", once for a run of refused frames) and,
// while the ray-cast shadow image is made, how far it has got.
void render_frame(const FrameRequest& request, const FrameOutputs& out, Report& report);

// The read-only inputs the render phase of a frame in `mode` reads: the
// request, and the state's rotation matrix and the buffers of `out` as they
// stand.
FrameInputs frame_inputs(const FrameRequest& request, const FrameOutputs& out,
                         const DrawingMode& mode);

}  // namespace quelmar
