// The face loop every render worker runs, and the table of drawing modes.
#pragma once

#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

struct Workbench;

enum class ModeRegion : uint8_t { Bands, Tiles, CallingThread, PeelWorkers };

struct DrawingMode {
    uint8_t flags;
    ModeRegion region;
};

// Mode flags: which corner inputs a face mode needs.
inline constexpr uint8_t FLAG_LIGHT = 0x01;
inline constexpr uint8_t FLAG_SPHERE = 0x02;
inline constexpr uint8_t FLAG_TEX = 0x04;
inline constexpr uint8_t FLAG_LIGHT_PER_CORNER = 0x08;
inline constexpr uint8_t FLAG_WHOLE_REGION = 0x20;
inline constexpr uint8_t FLAG_NO_DEPTH16 = 0x40;
inline constexpr uint8_t FLAG_NORMAL = 0x80;

// Entries 0 .. 21 and entry 22 for the shadow calculation mode (100).
extern const DrawingMode DRAWING_MODES[23];
const DrawingMode& drawing_mode(uint32_t mode);

// The region of worker k (0..3) in the given mode, for a W x H viewport.
DrawRegion region_of_worker(uint32_t mode, uint32_t k, int32_t width, int32_t height);

// The coarse test: true when one of the six rounded corner coordinates lies
// in (min, max] of its axis range.
bool face_touches_region(const int16_t xs[3], const int16_t ys[3], const DrawRegion& region);

// The light colour of a view normal: the light-map texel at column
// round(nx * 255 + 255), row round(ny * 255 + 255).
uint32_t light_colour(const uint32_t* light_map, float nx, float ny);

// floor((c0 + c1 + c2) * 21845 / 65536) per byte.
uint32_t flat_colour(uint32_t c0, uint32_t c1, uint32_t c2);

// Walks the faces (or edges or vertices) of the mode for worker k.
void render_region(Workbench& wb, uint32_t mode, uint32_t k);

// The depth pre-pass: every face in face order, without culling or region
// test, entered into `depth` (W x H float words of the viewport) with
// fill_depth_only, so that each pixel holds the nearest depth of all faces
// covering it.
void enter_nearest_depths(Workbench& wb, uint32_t* depth);

}  // namespace quelmar
