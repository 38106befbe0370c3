// The records a filler receives from the face loop: one ScreenVertex per
// triangle corner, the DrawRegion of the calling worker and the buffers it
// draws into.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

// Corner colour. The channels are 0..255. In the Gouraud modes the face loop
// keeps them as 16-bit values with the corner's depth16 in the fourth slot;
// the fillers read the depth from ScreenVertex::depth16, never from `a`.
struct CornerLight {
    uint16_t b, g, r, a;
};
static_assert(sizeof(CornerLight) == 8);

// One projected corner. Only the fields the current drawing mode needs are
// made; the others keep whatever they held.
struct ScreenVertex {
    int16_t x = 0;             // pixel column: projected x rounded to nearest
    int16_t y = 0;             // pixel row: projected y rounded to nearest
    int16_t depth16 = 0;       // projected depth rounded to nearest and saturated
    float z = 0.0f;            // projected depth, unrounded
    Vec3 normal{};             // view-space vertex normal
    CornerLight light{};       // corner colour
    TexCoord sphere_coords{};  // environment-map column (u) and row (v)
    TexCoord tex{};            // image column (u) and row (v)
};

// One vertex's corner as the face loop makes it once per frame for every
// face using it: the rounded screen position, and what the mode's flags ask
// for (the other fields are 0). The flat and Gouraud fillers also take their
// corners straight from these.
struct ScreenPoint {
    int16_t x, y;             // round(x), round(y) of the view vertex
    int16_t depth16;          // round(z) saturated; 0 with FLAG_NO_DEPTH16
    TexCoord sphere_coords;   // FLAG_SPHERE
    uint32_t light;           // the light-map texel of the view normal, FLAG_LIGHT
};
static_assert(sizeof(ScreenPoint) == 16);

// The part of the viewport one worker draws: rows y_min .. y_max - 1 and
// columns x_min .. x_max - 1. A band spans the whole width, a tile a quarter.
struct DrawRegion {
    int32_t y_min, y_max, x_min, x_max;
};

// The buffers a filler draws into. Pixel (x, y) is colour[y * stride + x]
// and depth[y * stride + x]; the depth words hold a signed fixed-point depth
// or the bits of a float, as the filler's depth format says. Nothing outside
// columns 0 .. width - 1 and rows 0 .. height - 1 is ever touched.
struct RasterTarget {
    uint32_t* colour;
    uint32_t* depth;
    int32_t width;
    int32_t height;
    int32_t stride;
};

// A projected coordinate stored as signed 16-bit: rounded to nearest (ties to
// even) and saturated to -32768 .. 32767. NaN gives -32768, as the packed
// conversion of the vector code does.
inline int16_t round_to_int16(float v) {
    __m128 s = _mm_max_ss(_mm_set_ss(v), _mm_set_ss(-32768.0f));  // NaN takes the bound
    s = _mm_min_ss(s, _mm_set_ss(32767.0f));
    return int16_t(_mm_cvtss_si32(s));
}

// The depth16 of a corner: its projected depth rounded and saturated.
inline int16_t to_depth16(float z) {
    return round_to_int16(z);
}

}  // namespace quelmar
