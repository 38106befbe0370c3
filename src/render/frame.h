// The frame driver: one complete image of the mesh in the colour buffer.
#pragma once

#include <cstdint>

#include "render/drawing_modes.h"
#include "render/frame_inputs.h"

namespace quelmar {

struct Workbench;
class Report;

// Draws one frame in the current drawing mode.
void render_frame(Workbench& wb);
// Draws one frame in the given mode (0..21, or the shadow calculation mode).
void render_frame(Workbench& wb, uint32_t mode);
// The same, telling `report` of a refused fragment store ("Memory fail.",
// once for a run of refused frames) and, while the ray-cast shadow image is
// made, how far it has got.
void render_frame(Workbench& wb, uint32_t mode, Report& report);

// The read-only inputs the render phase of a frame in `mode` reads.
FrameInputs frame_inputs(const Workbench& wb, const DrawingMode& mode);

}  // namespace quelmar
