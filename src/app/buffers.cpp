#include "app/buffers.h"

#include "app/layout.h"
#include "models/pipe.h"

namespace quelmar {

bool allocate_buffers(Buffers& b, uint16_t viewport_width, uint16_t viewport_height) {
    b.sized_width = viewport_width;
    b.sized_height = viewport_height;
    const size_t pixels = size_t(viewport_width) * viewport_height;
    const size_t plane = pixels + PLANE_SLACK_PIXELS;
    bool ok = true;
    // Two bits per pixel, the last pixel's written as a 32-bit word.
    ok &= b.handle_mask.allocate_bits(2 * pixels + 32);
    ok &= b.fragment_count_buffer.allocate_count(plane);
    ok &= b.colour_buffer.allocate_count(plane);
    ok &= b.fragment_offset_buffer.allocate_count(plane);
    ok &= b.z_buffer.allocate_count(DEPTH_LAYERS * plane);
    ok &= b.id_buffer.allocate_count(DEPTH_LAYERS * plane);
    // As many bytes as the depth layers take, of which the planar shadow
    // uses one per pixel.
    ok &= b.shadow_buffer.allocate_count(DEPTH_LAYERS * sizeof(uint32_t) * plane);
    ok &= b.fur_layers.allocate_count(FUR_LAYERS_BYTES);
    ok &= b.pipe_samples.allocate_count(PIPE_SAMPLE_CAPACITY);
    ok &= b.panel_bitmap.allocate_count(size_t(PANEL_WIDTH) * PANEL_HEIGHT);
    ok &= b.scroll_strip.allocate_count(size_t(SCROLL_STRIP_WIDTH) * SCROLL_STRIP_HEIGHT);
    ok &= b.status_strip.allocate_count(size_t(STATUS_STRIP_WIDTH) * STATUS_STRIP_HEIGHT);
    ok &= b.statistics_bitmap.allocate_count(size_t(STATISTICS_WIDTH) * STATISTICS_HEIGHT);
    b.statistics_drawn.reset();
    ok &= b.scene_editor_bitmap.allocate_count(size_t(SCENE_EDITOR_SIZE) * SCENE_EDITOR_SIZE);
    return ok;
}

}  // namespace quelmar
