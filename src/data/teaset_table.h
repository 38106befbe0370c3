// The Utah tea set: control points and one-based patch indices, as published.
#pragma once

#include <cstdint>

namespace quelmar {

inline constexpr int TEAPOT_POINT_COUNT = 306;
inline constexpr int TEACUP_POINT_COUNT = 251;
inline constexpr int TEASPOON_POINT_COUNT = 256;
inline constexpr int TEAPOT_PATCH_COUNT = 32;
inline constexpr int TEACUP_PATCH_COUNT = 26;
inline constexpr int TEASPOON_PATCH_COUNT = 16;
// 16 indices per patch over the three models.
inline constexpr int TEASET_PATCH_INDEX_COUNT =
    16 * (TEASPOON_PATCH_COUNT + TEAPOT_PATCH_COUNT + TEACUP_PATCH_COUNT);
static_assert(TEASET_PATCH_INDEX_COUNT == 1184);

extern const float TEAPOT_POINTS[TEAPOT_POINT_COUNT][3];
extern const float TEACUP_POINTS[TEACUP_POINT_COUNT][3];
extern const float TEASPOON_POINTS[TEASPOON_POINT_COUNT][3];
// The three patch tables one after another: teaspoon, teapot, teacup. Each
// patch is a 4 x 4 grid of one-based control-point indices, row by row.
extern const uint16_t TEASET_PATCH_INDICES[TEASET_PATCH_INDEX_COUNT];

// Where each model's patches start in TEASET_PATCH_INDICES (in indices).
inline constexpr int TEASPOON_FIRST_INDEX = 0;
inline constexpr int TEAPOT_FIRST_INDEX = 16 * TEASPOON_PATCH_COUNT;
inline constexpr int TEACUP_FIRST_INDEX = TEAPOT_FIRST_INDEX + 16 * TEAPOT_PATCH_COUNT;

}  // namespace quelmar
