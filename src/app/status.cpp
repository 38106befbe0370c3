#include "app/status.h"

#include <algorithm>

#include "app/workbench.h"
#include "panel/text.h"

namespace quelmar {

void show_status(Workbench& wb, const char* text) {
    uint32_t* strip = wb.buffers.status_strip.data();
    std::fill_n(strip, STATUS_STRIP_WIDTH * STATUS_STRIP_HEIGHT, 0u);
    draw_text(text, 5, 5, strip, STATUS_STRIP_WIDTH);
    wb.platform.show_image(5, 5, STATUS_STRIP_WIDTH, STATUS_STRIP_HEIGHT, strip,
                           STATUS_STRIP_WIDTH);
    wb.platform.present();
}

void clear_status_band(Workbench& wb) {
    wb.platform.stretch_image(0, 0, wb.layout.viewport_width, VIEWPORT_TOP,
                              wb.buffers.background_bitmap);
}

}  // namespace quelmar
