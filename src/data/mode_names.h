// Names of the drawing modes as the window shows them.
#pragma once

#include <cstdint>
#include <iterator>

namespace quelmar {

// One entry per option of "dr. model ", in order, then the name of the
// one-off ray-cast shadow image. The table of drawing modes
// (render/drawing_modes.h) has its rows in the same order.
inline constexpr const char* DRAWING_MODE_NAMES[] = {
    "Shadow + spot light",
    "Flat Shading",
    "Gouraud Shading",
    "Spherical Environment Mapping",
    "Bump Mapping",
    "Texture Maping",
    "Gouraud Shading and Texture Mapping",
    "Double Texture Mapping",
    "Bump and Texture Mapping Pararell",
    "Gouraud Shaded Line",
    "Flat Shading with Float zBuffer",
    "Textured Line - Env. Mapping",
    "Textured Line",
    "Simple line without z coord. interp.",
    "Nodes of object",
    "Real Phongs Shading",
    "Tex. with bilinear filtering + Phong",
    "Glass like rendering",
    "Glass + texture mapping rendering",
    "Weighted transparency",
    "Depth peeling transparency",
    "Fur rendering",
    "Ray casted shadows",
};
inline constexpr uint32_t DRAWING_MODE_NAME_COUNT = std::size(DRAWING_MODE_NAMES);
// The options of "dr. model ": every drawing mode but the shadow image.
inline constexpr uint8_t DRAWING_MODE_COUNT = uint8_t(DRAWING_MODE_NAME_COUNT - 1);

}  // namespace quelmar
