/*
 * Moves vertices along their normals in one pass over parallel per-vertex arrays. All input is
 * checked before the status line appears, so a refused call shows nothing and returns 0. The
 * normals are read as they stood on entry and are not recomputed here.
 */
#include "mesh/displace.h"

#include <cmath>

#include "data/messages.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {

namespace {

constexpr uint32_t TEXEL_INDEX_MASK = 512u * 512u - 1u;

}  // namespace

uint32_t displace_by_texture(Mesh& mesh, const DisplaceSettings& s, Report& report) {
    const uint32_t v = mesh.vertex_count;
    if (v == 0 || !s.texture || s.factor <= 0 || !mesh.vertices.holds(v) ||
        !mesh.tex_coords.holds(v) || !mesh.vertex_normals.holds(v) ||
        (s.front_only && !mesh.view_vertex_normals.holds(v)))
        return 0;
    report.show_status(STATUS_DISPLACING);
    const float k = 1.0f / float(s.factor);
    Vec3* p = mesh.vertices.data();
    const Vec3* n = mesh.vertex_normals.data();
    uint32_t moved = 0;
    for (uint32_t i = 0; i < v; ++i) {
        const TexCoord t = mesh.tex_coords[i];
        // A column past 511 carries into the row: u = 513, v = 2 gives 513 + 1024 = 1537, which is
        // column 1 of row 3.
        const uint32_t index =
            (uint32_t(uint16_t(t.u)) + (uint32_t(uint16_t(t.v)) << 9)) & TEXEL_INDEX_MASK;
        const uint32_t texel = s.texture[index];
        if ((texel & 0x00FFFFFFu) == s.target_colour) continue;
        if (s.front_only && !std::signbit(mesh.view_vertex_normals[i].z)) continue;
        // The sum is at most 765, so a factor of 5800 moves a vertex by at most about 0.132 normal
        // lengths.
        const float brightness =
            float((texel & 0xFF) + ((texel >> 8) & 0xFF) + ((texel >> 16) & 0xFF)) * k;
        p[i] = Vec3{p[i].x + n[i].x * brightness, p[i].y + n[i].y * brightness,
                    p[i].z + n[i].z * brightness};
        ++moved;
    }
    report.clear_status();
    return moved;
}

}  // namespace quelmar
