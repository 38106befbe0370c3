// The read-only inputs of one frame's phases: built once per frame by the
// frame driver and handed, const, to every worker together with the
// worker's own outputs and scratch.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

struct DrawingMode;
struct Lights;

struct FrameInputs {
    const DrawingMode* mode;
    int32_t width, height;  // the viewport
    bool culling;           // "culling   " is "on  "

    // The mesh, with its view arrays after the transform phase and the
    // screen placement.
    uint32_t vertex_count, face_count, edge_count;
    const Face* faces;
    const Edge* edges;
    const TexCoord* tex_coords;
    const Vec3* view_vertices;
    const Vec3* view_vertex_normals;
    const Vec3* view_face_normals;

    // Images and lights.
    const uint32_t* texture_image;
    const uint32_t* light_map;
    const uint32_t* environment_map;
    const uint8_t* bump_map;
    const uint32_t* nearest_depth;  // fragment offset buffer after the Phong pre-pass
    const Lights* lights;
};

}  // namespace quelmar
