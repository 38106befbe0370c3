// The zoom commands: "zoom in   " multiplies the projection scale by 1.2,
// "zoom out  " by 0.8.
#pragma once

namespace quelmar {

// The scale stays between these powers of two, so that the view matrix (a
// rotation times the scale) and its inverse stay finite and the picture can
// always be zoomed back: 2^-20 to 2^20 pixels per model unit, far beyond a
// mesh fitted into the unit cube shown in any viewport (start: half the
// viewport height).
inline constexpr float MIN_PROJECTION_SCALE = 0x1p-20f;
inline constexpr float MAX_PROJECTION_SCALE = 0x1p20f;

// One zoom step: the scale times `factor`, or the scale unchanged when the
// product would leave the range (or is not a number).
inline float zoomed_projection_scale(float scale, float factor) {
    const float next = scale * factor;
    if (!(next >= MIN_PROJECTION_SCALE && next <= MAX_PROJECTION_SCALE)) return scale;
    return next;
}

}  // namespace quelmar
