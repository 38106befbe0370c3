// Pixel buffers sized once for the start-up viewport, and the fixed images
// of the window.
#pragma once

#include <cstdint>
#include <optional>

#include "mesh/types.h"
#include "panel/panel.h"
#include "platform/buffer.h"

namespace quelmar {

class Platform;

inline constexpr int STATUS_STRIP_WIDTH = 500;
inline constexpr int STATUS_STRIP_HEIGHT = 30;
inline constexpr int SCENE_EDITOR_SIZE = 400;
inline constexpr uint32_t BACKGROUND_COLOUR = 0x00000014;
// Nine planes of 512 x 512 bytes, then slack.
inline constexpr size_t FUR_LAYERS_BYTES = 2365849;
// Pixels kept behind the viewport in each pixel plane.
inline constexpr size_t PLANE_SLACK_PIXELS = 65536;
// Depth cells per pixel of the depth and id buffers (the four nearest layers).
inline constexpr size_t DEPTH_LAYERS = 4;

struct Buffers {
    // The viewport the pixel buffers were sized for; a later viewport never
    // exceeds it.
    uint16_t sized_width = 0;
    uint16_t sized_height = 0;

    Buffer<uint8_t> handle_mask;
    Buffer<uint8_t> fragment_count_buffer;
    Buffer<uint32_t> colour_buffer;
    Buffer<uint32_t> fragment_offset_buffer;
    Buffer<uint32_t> z_buffer;
    Buffer<uint32_t> id_buffer;
    Buffer<uint8_t> shadow_buffer;
    Buffer<uint8_t> fur_layers;
    Buffer<Vec3> pipe_samples;

    Buffer<uint32_t> panel_bitmap;         // 400 x 450
    Buffer<uint32_t> scroll_strip;         // 20 x 250
    Buffer<uint32_t> status_strip;         // 500 x 30
    Buffer<uint32_t> statistics_bitmap;    // 400 x 140
    // What the statistics bitmap shows; empty until it is first drawn.
    std::optional<StatisticsCounts> statistics_drawn;
    Buffer<uint32_t> scene_editor_bitmap;  // 400 x 400
    uint32_t background_bitmap[4] = {BACKGROUND_COLOUR, BACKGROUND_COLOUR, BACKGROUND_COLOUR,
                                     BACKGROUND_COLOUR};
};

// Allocates every buffer for a viewport of w x h, in start-up order. Returns
// false when a block could not be had.
bool allocate_buffers(Buffers& buffers, uint16_t viewport_width, uint16_t viewport_height);

}  // namespace quelmar
