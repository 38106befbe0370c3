/*
 * Works out the window and viewport sizes, with the values that follow from the viewport size kept
 * in a function of their own so that a resize can renew them.
 */
#include "app/layout.h"

namespace quelmar {

void derive_viewport_state(Layout& layout) {
    layout.viewport_centre[0] = layout.viewport_width / 2;
    layout.viewport_centre[1] = layout.viewport_height / 2;
    layout.clip_limits[0] = uint16_t(layout.viewport_width - 6);
    layout.clip_limits[1] = uint16_t(layout.viewport_height - 6);
}

// A screen of 1024 x 768 gives a viewport of 592 x 668, since 594 is rounded down to 592, with the
// centre at (296, 334) and clip limits of 586 and 662.
Layout layout_for_screen(int32_t screen_width, int32_t screen_height) {
    Layout l;
    l.screen_width = screen_width;
    l.screen_height = screen_height;
    l.client_width = uint16_t(screen_width & ~1);
    l.client_height = uint16_t(screen_height & ~1);
    l.viewport_width = uint16_t((l.client_width - 430) & ~3);
    l.viewport_height = uint16_t(l.client_height - 100);
    derive_viewport_state(l);
    return l;
}

}  // namespace quelmar
