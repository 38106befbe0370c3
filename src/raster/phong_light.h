// The light record of the per-pixel lighting fillers.
#pragma once

namespace quelmar {

// A light as the per-pixel lighting fillers read it: four-lane vectors,
// direction (x, y, z, 0) and colour weights (blue, green, red, 0).
struct alignas(16) PhongLight {
    float direction[4];
    float diffuse[4];
    float ambient[4];
    float specular[4];
};

}  // namespace quelmar
