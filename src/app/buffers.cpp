/*
 * Sizes and allocates the viewport's pixel buffers and the window's fixed images in one call,
 * gathering the results in one flag.
 */
#include "app/buffers.h"

#include "app/layout.h"

namespace quelmar {

bool allocate_buffers(Buffers& b, uint16_t viewport_width, uint16_t viewport_height) {
    b.sized_width = viewport_width;
    b.sized_height = viewport_height;
    // Widening before the product matters: 65535 by 65535 does not fit a 32-bit int.
    const size_t pixels = size_t(viewport_width) * viewport_height;
    // An 800 by 600 viewport has 480000 pixels, so s is 545536.
    const size_t s = pixels + 65536;
    bool ok = true;
    // The &= form does not short-circuit, so later buffers are still requested after a failure.
    ok &= b.handle_mask.allocate(pixels / 4 + 200);
    ok &= b.fragment_count_buffer.allocate(s);
    ok &= b.colour_buffer.allocate(4 * s);
    ok &= b.fragment_offset_buffer.allocate(4 * s);
    ok &= b.z_buffer.allocate(16 * s + 65535);
    ok &= b.id_buffer.allocate(16 * s + 65535);
    ok &= b.shadow_buffer.allocate(16 * s + 65535);
    ok &= b.fur_layers.allocate(FUR_LAYERS_BYTES);
    ok &= b.pipe_samples.allocate(PIPE_SAMPLES_BYTES);
    ok &= b.panel_bitmap.allocate(size_t(PANEL_WIDTH) * PANEL_HEIGHT * 4);
    ok &= b.scroll_strip.allocate(size_t(SCROLL_STRIP_WIDTH) * SCROLL_STRIP_HEIGHT * 4);
    ok &= b.status_strip.allocate(size_t(STATUS_STRIP_WIDTH) * STATUS_STRIP_HEIGHT * 4);
    ok &= b.statistics_bitmap.allocate(size_t(STATISTICS_WIDTH) * STATISTICS_HEIGHT * 4);
    ok &= b.scene_editor_bitmap.allocate(size_t(SCENE_EDITOR_SIZE) * SCENE_EDITOR_SIZE * 4);
    return ok;
}

}  // namespace quelmar
