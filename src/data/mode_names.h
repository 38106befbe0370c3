// Names of the drawing modes as the window shows them.
#pragma once

#include <cstdint>

namespace quelmar {

// Entries 0 .. 21 name the options of "dr. model "; entry 22 names the
// one-off ray-cast shadow image.
inline constexpr uint32_t DRAWING_MODE_NAME_COUNT = 23;
inline constexpr const char* DRAWING_MODE_NAMES[DRAWING_MODE_NAME_COUNT] = {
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

}  // namespace quelmar
