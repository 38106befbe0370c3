// The window procedure: every message of the window arrives here, between
// two frames of the main loop, and queued commands run before it returns.
#pragma once

#include "platform/platform.h"

namespace quelmar {

struct Workbench;

void window_procedure(Workbench& wb, const Message& message);
// Re-derives the sizes for a new client area (the resize rule).
void resize_client(Workbench& wb, int width, int height);

}  // namespace quelmar
