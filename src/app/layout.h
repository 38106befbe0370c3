// Sizes of the client area and the viewport, derived from the screen at
// start-up and re-derived on resize.
#pragma once

#include <cstdint>

#include "panel/panel.h"

namespace quelmar {

struct Layout {
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    uint16_t client_width = 0;
    uint16_t client_height = 0;
    uint16_t viewport_width = 0;
    uint16_t viewport_height = 0;
    int32_t viewport_centre[2] = {0, 0};
    uint16_t clip_limits[2] = {0, 0};
};

inline constexpr int VIEWPORT_TOP = 30;

// Start-up rule: client = screen rounded down to even, viewport width =
// (client width - 430) rounded down to a multiple of 4, viewport height =
// client height - 100.
Layout layout_for_screen(int32_t screen_width, int32_t screen_height);
// Viewport centre and clip limits from the viewport size.
void derive_viewport_state(Layout& layout);

}  // namespace quelmar
