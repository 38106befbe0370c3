// The frame as the application asks for it: the request built from the
// controls and records of the workbench, and the buffers and state the frame
// writes into.
#pragma once

#include <cstdint>

#include "render/frame.h"
#include "render/frame_request.h"
#include "render/overlays.h"

namespace quelmar {

class Report;
struct Machine;
struct Workbench;

// The render workers of a frame: "--workers N", or one per processor.
uint32_t render_worker_count(const Machine& machine);

// The request of a frame in drawing mode `mode` (0..21, or the shadow
// calculation mode), or in the current one.
FrameRequest frame_request(const Workbench& wb, uint32_t mode);
FrameRequest frame_request(const Workbench& wb);
// The workbench's pixel buffers, view arrays and frame state.
FrameOutputs frame_outputs(Workbench& wb);
// The viewport buffers the overlays and the edit markers draw into.
OverlayTarget overlay_target(Workbench& wb);

// Draws one frame in the current drawing mode, or in `mode`, telling
// `report` (the workbench's report unless given) of a refused fragment store
// and of the progress of the ray-cast shadow image.
void render_frame(Workbench& wb);
void render_frame(Workbench& wb, uint32_t mode);
void render_frame(Workbench& wb, uint32_t mode, Report& report);

// The view of a frame in the current drawing mode without its pictures: the
// rotation matrix, the transform phase, the edit preview and the screen
// placement.
void transform_frame(Workbench& wb);

// The read-only inputs of a frame in `mode` for the workbench as it stands.
FrameInputs frame_inputs(Workbench& wb, const DrawingMode& mode);

}  // namespace quelmar
