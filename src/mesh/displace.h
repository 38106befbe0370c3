// Displacement mapping: every vertex pushed along its normal by the
// brightness of the texel under it.
#pragma once

#include <cstdint>

namespace quelmar {

struct Mesh;
class Report;

// "dsp factor" before the control is first used.
inline constexpr int32_t INITIAL_DISPLACEMENT_FACTOR = 5800;

struct DisplaceSettings {
    // The 512 x 512 texture, 0x00RRGGBB, column + 512 x row.
    const uint32_t* texture = nullptr;
    int32_t factor = INITIAL_DISPLACEMENT_FACTOR;  // "dsp factor"
    uint32_t target_colour = 0x00FFFFFF;           // "set t. col": texels of it stay
    bool front_only = false;                       // "t&d wh|pos" on "posi"
};

// For every vertex i, with (u, v) its tex_coords entry read as unsigned
// 16-bit numbers: the texel at index (u + 512 v) masked to the image (as the
// texture fillers index it), so coordinates outside 0 to 511 wrap. The vertex
// stays when the texel's low 24 bits equal the target colour, or, with
// `front_only`, when the z of its view_vertex_normals entry has its sign bit
// clear. Otherwise P[i] += vertex_normals[i] * ((R + G + B) * k), the sum
// converted to float and k = 1 / factor (exact reciprocal). Shows "Making
// displacement .." meanwhile. Returns the number of vertices moved; nothing
// moves when an array is missing or smaller than V, or the factor is not
// positive. The caller then runs refresh_derived_data keeping the edges.
uint32_t displace_by_texture(Mesh& mesh, const DisplaceSettings& settings, Report& report);

}  // namespace quelmar
