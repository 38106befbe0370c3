// A latitude-longitude sphere of 2 x rings x segments faces as an ASCII
// mesh file, its pole faces with two coinciding corners included: small
// triangles in every size and slope, and a mesh as large as a test needs.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace quelmar::test {

inline void write_sphere(const std::string& path, int rings = 60, int segments = 120) {
    std::string text = "Tri-mesh, Vertices: " + std::to_string((rings + 1) * segments) +
                       "     Faces: " + std::to_string(2 * rings * segments) + "\nVertex list:\n";
    const double pi = 3.14159265358979323846;
    char line[128];
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double theta = pi * r / rings, phi = 2 * pi * s / segments;
            std::snprintf(line, sizeof line, "Vertex %d:  X:%.6f Y:%.6f Z:%.6f\n",
                          r * segments + s, std::sin(theta) * std::cos(phi), std::cos(theta),
                          std::sin(theta) * std::sin(phi));
            text += line;
        }
    text += "Face list:\n";
    int f = 0;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = r * segments + s, b = r * segments + (s + 1) % segments;
            std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d\n", f++, a,
                          a + segments, b);
            text += line;
            std::snprintf(line, sizeof line, "Face %d:    A:%d B:%d C:%d\n", f++, b,
                          a + segments, b + segments);
            text += line;
        }
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace quelmar::test
