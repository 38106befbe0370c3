// The frame driver: one complete image of the mesh in the colour buffer.
#pragma once

#include <cstdint>

namespace quelmar {

struct Workbench;

// Draws one frame in the current drawing mode.
void render_frame(Workbench& wb);
// Draws one frame in the given mode (0..21, or the shadow calculation mode).
void render_frame(Workbench& wb, uint32_t mode);

}  // namespace quelmar
