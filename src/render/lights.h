// The three scene lights in their three forms, the two images precomputed from
// them (the light map and the spherical environment map), the random light and
// shadow set-ups, the spot-light corner colour of "Shadow + spot light" and
// its tiled background with the planar shadow.
//
// Every float reciprocal and reciprocal square root here is the correctly
// rounded value (1.0f / x, 1.0f / sqrtf(x)), never a hardware estimate, and
// every horizontal sum is (x + y) + (z + w), so the SSE2 and the SSE3 builds
// give identical images.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/random.h"
#include "raster/phong_light.h"

namespace quelmar {

// Side of the square 32-bit images built here (texel index column + 512 * row).
inline constexpr int LIGHT_IMAGE_SIZE = 512;
inline constexpr uint32_t LIGHT_IMAGE_TEXELS = 512u * 512u;

// A light as the precomputed images and the spot light see it. Colour
// channels are blue, green, red and a fourth channel, each 0..255.
struct LightRecord {
    Vec3 direction;  // unit vector once normalised
    uint16_t diffuse[4];
    uint16_t ambient[4];
    uint16_t specular[4];
};

struct Lights {
    // Directions as given here are not yet unit length: start-up calls
    // normalise_shadow_plane and then normalise_light_directions.
    LightRecord light_records[3] = {
        {{0.0f, 0.0f, -1.0f}, {51, 71, 11, 0}, {15, 99, 17, 0}, {255, 255, 5, 0}},
        {{-0.5f, -0.5f, -1.0f}, {1, 255, 1, 0}, {1, 1, 1, 0}, {255, 255, 255, 0}},
        {{0.5f, 0.5f, -1.0f}, {13, 1, 1, 0}, {70, 30, 70, 0}, {25, 255, 255, 0}},
    };
    PhongLight phong_lights[3] = {
        {{0.0f, 0.0f, -1.0f, 0.0f},
         {50.0f, 49.0f, 44.0f, 0.0f},
         {30.0f, 41.0f, 30.0f, 0.0f},
         {235.0f, 235.0f, 5.0f, 0.0f}},
        {{-0.5f, -0.5f, -1.0f, 0.0f},
         {32.0f, 27.0f, 17.0f, 0.0f},
         {1.0f, 1.0f, 1.0f, 0.0f},
         {253.0f, 253.0f, 235.0f, 0.0f}},
        {{0.5f, 0.5f, -1.0f, 0.0f},
         {13.0f, 1.0f, 1.0f, 0.0f},
         {7.0f, 3.0f, 7.0f, 0.0f},
         {25.0f, 255.0f, 253.0f, 0.0f}},
    };
    // Points in view units. Position 0 is the spot light of "Shadow + spot
    // light" and the source of its planar shadow; all three light the
    // ray-cast shadows.
    Vec3 light_positions[3] = {
        {50.0f, 50.0f, -215.0f}, {815.0f, 815.0f, -215.0f}, {1500.0f, 1500.0f, -215.0f}};
    // Plane (a, b, c, d) the spot light casts the shadow on; unit length over
    // all four components once normalised. Its (a, b) are what "rand. shd."
    // randomises as the light direction.
    alignas(16) float shadow_plane[4] = {0.5f, 0.5f, 1.0f, 0.0f};
    // State of random_in_range; callers that need a sequence of their own set
    // it first.
    uint16_t random_seed = RANDOM_START_SEED;
};

// Start-up, in this order: normalise_shadow_plane, normalise_light_directions,
// build_light_map, build_environment_map.
void normalise_shadow_plane(Lights& lights);
// The three record directions and the three phong directions (three
// components; the phong fourth component stays 0).
void normalise_light_directions(Lights& lights);

// The colour one light gives for the factor t, per channel blue, green, red:
// round(S * (A + D * t + S * t^16) / (D + A + S)) limited to 0..255, packed
// as a pixel 0x00RRGGBB.
uint32_t lit_colour(const LightRecord& light, float t);

// Rewrite the whole 512 x 512 image from the light records. In the light map
// row R and column C give the unit-sphere normal ((R - 256) / 256,
// (C - 256) / 256, z < 0), and a light adds its colour only for 0 <= d < 1.
// In the environment map every light paints a round spot centred 256 times
// its direction's (x, y) from the image centre (column x, row y). Texels are
// the per-channel maximum over the lights, alpha 0xFF.
void build_light_map(const Lights& lights, uint32_t* light_map);
void build_environment_map(const Lights& lights, uint32_t* environment_map);

// "ran. light": new random directions and colours (14 draws per light), the
// phong lights derived from them, the record directions normalised, new
// light positions, then both images rebuilt.
void randomise_lights(Lights& lights, uint32_t* light_map, uint32_t* environment_map);

// "rand. shd.": x and y of light position 0 := random integers in
// [-1000, 1000); a and b of the shadow plane := random in [0, 255) / 255;
// then the plane is normalised over its four components.
void randomise_shadow(Lights& lights);

// Corner colour of "Shadow + spot light", blue, green and red each 0..255,
// ready for the Gouraud filler.
struct SpotLightColour {
    uint16_t blue, green, red;
};

// `position` is the corner's screen-space view vertex (after the screen
// placement), `normal` its view vertex normal; the face loop passes
// light_positions[0] and light_records[0]. With d = max(0, N . U), U the unit
// vector from the corner to the light, channel j of the record gives
// min(255, diffuse_j + ambient_j * d + specular_j * d^32) rounded; record
// channels 0, 1, 2 become green, red, blue.
SpotLightColour spot_light_colour(const Vec3& position, const Vec3& normal,
                                  const Vec3& light_position, const LightRecord& record);

// A corner of the planar shadow in viewport pixels.
struct ShadowPoint {
    int16_t x, y;
};

// Where the spot light at `light_position` throws the view vertex `p` (still
// relative to the viewport centre): with D the unit vector from the light to
// p and dot = plane . (D, 1), Q = dot * p + (plane . (p, 1)) * D, formed as
// the affine transform of p by the rows plane_i * (D, 1) + dot * e_i. The
// result is (round(Qx) + width / 2, round(Qy) + height / 2), saturated to
// signed 16 bits.
ShadowPoint shadow_corner(const Vec3& p, const Vec3& light_position, const float plane[4],
                          int width, int height);

// Every pixel (x, y) of the width x height colour buffer := texture texel
// (x mod 512, y mod 512).
void draw_tiled_background(const uint32_t* texture_image, uint32_t* colour_buffer, int width,
                           int height);

// Fills one shadow triangle: rows 1 .. height - 1 only, spans clipped to
// [0, width). A pixel whose shadow byte is still 0 is darkened (blue, green
// and red lowered by 175, alpha by 255, all saturating at 0) and marked 1, so
// overlapping triangles darken it once. A triangle whose three corners all
// have negative x and negative y is skipped.
void fill_shadow_triangle(const ShadowPoint corners[3], uint32_t* colour_buffer,
                          uint8_t* shadow_buffer, int width, int height);

// The shadow pass of "Shadow + spot light", run by the frame driver after the
// transform workers and before the screen centre is added to the view
// vertices: the tiled background, the shadow buffer (width x height bytes)
// cleared, then every face's shadow triangle in face order, without culling.
// Faces with a corner index at or beyond vertex_count (a deleted face among
// them) are skipped. With `scratch` (room for vertex_count points) every
// vertex is thrown onto the plane once, else once per corner: the same
// points either way.
void draw_planar_shadow(const Lights& lights, const uint32_t* texture_image, const Face* faces,
                        uint32_t face_count, const Vec3* view_vertices, uint32_t vertex_count,
                        uint32_t* colour_buffer, uint8_t* shadow_buffer, int width, int height,
                        ShadowPoint* scratch = nullptr);

}  // namespace quelmar
