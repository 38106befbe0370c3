// Fixed tables of the two small built-in meshes.
#pragma once

#include <cstdint>

namespace quelmar {

inline constexpr int HEART_VERTEX_COUNT = 76;
inline constexpr int HEART_FACE_COUNT = 112;

extern const int16_t HEART_VERTICES[HEART_VERTEX_COUNT][3];
extern const uint16_t HEART_FACES[HEART_FACE_COUNT][3];
extern const float TETRAHEDRON_VERTICES[4][3];
extern const uint32_t TETRAHEDRON_FACES[4][3];

}  // namespace quelmar
