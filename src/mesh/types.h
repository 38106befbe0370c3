// Records shared by every subsystem: positions, triangles, edges and texel
// coordinates, packed exactly as the on-disk and in-memory layouts expect.
#pragma once

#include <cstdint>

namespace quelmar {

struct Vec3 {
    float x, y, z;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};
static_assert(sizeof(Vec3) == 12);

struct Face {
    uint32_t a, b, c;
    friend bool operator==(const Face&, const Face&) = default;
};
static_assert(sizeof(Face) == 12);

struct Edge {
    uint32_t lo, hi;
    friend bool operator==(const Edge&, const Edge&) = default;
};
static_assert(sizeof(Edge) == 8);

struct TexCoord {
    int16_t u, v;
    friend bool operator==(const TexCoord&, const TexCoord&) = default;
};
static_assert(sizeof(TexCoord) == 4);

struct VertexFacePair {
    uint32_t vertex;
    uint32_t face;
};
static_assert(sizeof(VertexFacePair) == 8);

// A face whose first index holds this value has been deleted and is dropped
// by the next remove_degenerate_faces.
inline constexpr uint32_t DELETED_FACE = 0xFFFFFFFFu;

// Stride of every 12-byte record array (positions, normals, view copies).
inline constexpr uint32_t VERTEX_STRIDE = 12;

}  // namespace quelmar
