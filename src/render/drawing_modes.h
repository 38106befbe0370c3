// The table of drawing modes: one row per mode holding every fact the frame
// driver, the transform and the face loop need about it. A new drawing mode
// is a row here plus its filler in raster/ (and, for a face mode, the small
// adapter in render/mode_fillers that hands the prepared corners to it).
#pragma once

#include <cstdint>

#include "data/mode_names.h"
#include "raster/screen_vertex.h"
#include "render/mode_fillers.h"

namespace quelmar {

// Row number of each mode. The value is the row, which is also the drawing
// mode for 0 .. 21; the ray-cast shadow image is drawing mode 100.
enum class ModeId : uint8_t {
    ShadowSpotLight,
    FlatShading,
    GouraudShading,
    EnvironmentMapping,
    BumpMapping,
    TextureMapping,
    GouraudTextureMapping,
    DoubleTextureMapping,
    BumpTextureMapping,
    GouraudLine,
    FlatFloatDepth,
    EnvironmentLine,
    TexturedLine,
    SimpleLine,
    NodesOfObject,
    PhongShading,
    PhongTextured,
    Glass,
    GlassTextured,
    WeightedTransparency,
    DepthPeeling,
    Fur,
    RayShadows,
};

// The drawing mode of the one-off ray-cast shadow frame.
inline constexpr uint32_t SHADOW_CALCULATION_MODE = 100;
inline constexpr uint32_t DRAWING_MODE_ROWS = 23;

// Who runs the walk, over which part of the viewport.
enum class ModeRegion : uint8_t {
    Bands,          // two workers, upper and lower half
    Tiles,          // four workers, one quarter each
    CallingThread,  // the calling thread, whole viewport
    PeelWorkers,    // four depth-peeling workers, one quarter each
    // The four quarters cut into strips of rows, shared out over every
    // processor; the calling thread takes part and reports the progress.
    TileStrips,
};

// What the walk visits.
enum class ModeWalk : uint8_t { Faces, Edges, Nodes };

// The depth buffer's cell: signed 16.16 fixed point or a 32-bit float.
enum class DepthFormat : uint8_t { Fixed, Float };

// Work on the calling thread between the screen placement and the render
// phase, over every face in face order, without culling or region test.
enum class PrePass : uint8_t {
    None,
    NearestDepthForPhong,  // nearest depth into the fragment offset buffer
    NearestDepth,          // nearest depth into the depth buffer
    NearestLayers,         // the four nearest depths, ascending, into the depth buffer
    FragmentStore,         // per-pixel counts, then the fragment store and its slices
    ShadowRays,            // nearest depth into the depth buffer, then the shadow caster
};

// Mode flags: which corner inputs a face mode needs.
inline constexpr uint8_t FLAG_LIGHT = 0x01;
inline constexpr uint8_t FLAG_SPHERE = 0x02;
inline constexpr uint8_t FLAG_TEX = 0x04;
inline constexpr uint8_t FLAG_LIGHT_PER_CORNER = 0x08;
inline constexpr uint8_t FLAG_WHOLE_REGION = 0x20;
inline constexpr uint8_t FLAG_NO_DEPTH16 = 0x40;
inline constexpr uint8_t FLAG_NORMAL = 0x80;

struct DrawingMode {
    ModeId id;
    uint32_t number;  // the drawing mode: the "dr. model " option, or 100
    const char* name;
    uint8_t flags;  // face modes only
    ModeRegion region;
    uint8_t workers;  // render (or peel) workers started; 0 on the calling thread
    ModeWalk walk;
    DepthFormat depth;
    uint8_t depth_cells;  // depth cells per pixel cleared each frame
    uint32_t background;  // colour of a cleared pixel
    PrePass pre_pass;
    bool planar_shadow;       // tiled background and spot-light shadow before the faces
    bool spot_light_corners;  // corner colours from the spot light instead of the light map
    bool needs_sse42;         // selectable only on processors with SSE4.2
    // The regions may be cut into strips of rows for more workers: not in
    // "Fur rendering", whose hairs land up to 28 rows from the pixel that
    // plants them and stop at the borders of the worker's tile.
    bool row_strips;
    // Face walk: called for every face that passes culling and the region
    // test. Null while the mode has no filler: its faces are then not walked.
    // The peel workers of depth peeling walk the faces twice by themselves
    // (face_loop.h), so their row has none.
    FaceFiller fill_face;
    // Edge and node walks: the whole walk, run once on the calling thread.
    LineWalk walk_lines;
};

namespace mode_rows {
using enum ModeId;
inline constexpr ModeRegion Bands = ModeRegion::Bands, Tiles = ModeRegion::Tiles,
                            Calling = ModeRegion::CallingThread, Peel = ModeRegion::PeelWorkers,
                            Strips = ModeRegion::TileStrips;
inline constexpr ModeWalk Faces = ModeWalk::Faces, Edges = ModeWalk::Edges, Nodes = ModeWalk::Nodes;
inline constexpr DepthFormat Fixed = DepthFormat::Fixed, Float = DepthFormat::Float;
inline constexpr PrePass None = PrePass::None, PhongNearest = PrePass::NearestDepthForPhong,
                         Nearest = PrePass::NearestDepth, Layers = PrePass::NearestLayers,
                         Fragments = PrePass::FragmentStore, Rays = PrePass::ShadowRays;
inline constexpr uint32_t BLACK = 0x00000000u, WHITE = 0xFFFFFFFFu;
inline constexpr const auto& NAMES = DRAWING_MODE_NAMES;

// Rows 0 .. 21 for the drawing modes 0 .. 21, row 22 for the shadow
// calculation mode (100).
inline constexpr DrawingMode DRAWING_MODES[DRAWING_MODE_ROWS] = {
    // clang-format off
    // id, mode, name, flags, region, workers, walk, depth format, depth cells, background,
    // pre-pass, planar shadow, spot-light corners, needs SSE4.2, row strips, face filler, line walk
    {ShadowSpotLight,       0,   NAMES[0],  0x00, Bands,   2, Faces, Fixed, 1, BLACK, None,         true,  true,  false, true,  fill_spot_light_face,       nullptr},
    {FlatShading,           1,   NAMES[1],  0x01, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_flat_face,             nullptr},
    {GouraudShading,        2,   NAMES[2],  0x09, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_gouraud_face,          nullptr},
    {EnvironmentMapping,    3,   NAMES[3],  0x02, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_environment_face,      nullptr},
    {BumpMapping,           4,   NAMES[4],  0x06, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_bump_face,             nullptr},
    {TextureMapping,        5,   NAMES[5],  0x04, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_texture_face,          nullptr},
    {GouraudTextureMapping, 6,   NAMES[6],  0x0D, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_lit_texture_face,      nullptr},
    {DoubleTextureMapping,  7,   NAMES[7],  0x06, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_double_texture_face,   nullptr},
    {BumpTextureMapping,    8,   NAMES[8],  0x06, Bands,   2, Faces, Fixed, 1, BLACK, None,         false, false, false, true,  fill_bump_texture_face,     nullptr},
    {GouraudLine,           9,   NAMES[9],  0x00, Calling, 0, Edges, Float, 1, BLACK, None,         false, false, false, true,  nullptr,                    walk_gouraud_lines},
    {FlatFloatDepth,        10,  NAMES[10], 0x41, Bands,   2, Faces, Float, 1, BLACK, None,         false, false, false, true,  fill_flat_float_depth_face, nullptr},
    {EnvironmentLine,       11,  NAMES[11], 0x00, Calling, 0, Edges, Fixed, 1, BLACK, None,         false, false, false, true,  nullptr,                    walk_environment_lines},
    {TexturedLine,          12,  NAMES[12], 0x01, Calling, 0, Edges, Fixed, 1, BLACK, None,         false, false, false, true,  nullptr,                    walk_textured_lines},
    {SimpleLine,            13,  NAMES[13], 0x01, Calling, 0, Edges, Float, 1, BLACK, None,         false, false, false, true,  nullptr,                    walk_simple_lines},
    {NodesOfObject,         14,  NAMES[14], 0x81, Calling, 0, Nodes, Float, 1, BLACK, None,         false, false, false, true,  nullptr,                    walk_nodes},
    {PhongShading,          15,  NAMES[15], 0xE0, Tiles,   4, Faces, Float, 1, BLACK, PhongNearest, false, false, false, true,  fill_phong_face,            nullptr},
    {PhongTextured,         16,  NAMES[16], 0xE4, Tiles,   4, Faces, Float, 1, BLACK, None,         false, false, false, true,  fill_phong_texture_face,    nullptr},
    {Glass,                 17,  NAMES[17], 0xE4, Tiles,   4, Faces, Float, 1, BLACK, Nearest,      false, false, false, true,  fill_glass_face,            nullptr},
    {GlassTextured,         18,  NAMES[18], 0xE4, Tiles,   4, Faces, Float, 1, BLACK, Nearest,      false, false, false, true,  fill_glass_texture_face,    nullptr},
    {WeightedTransparency,  19,  NAMES[19], 0xE4, Tiles,   4, Faces, Float, 4, BLACK, Layers,       false, false, true,  true,  fill_weighted_layer_face,   nullptr},
    {DepthPeeling,          20,  NAMES[20], 0x00, Peel,    4, Faces, Float, 1, BLACK, Fragments,    false, false, true,  true,  nullptr,                    nullptr},
    {Fur,                   21,  NAMES[21], 0xE4, Tiles,   4, Faces, Float, 1, WHITE, None,         false, false, true,  false, fill_fur_face,              nullptr},
    {RayShadows,            100, NAMES[22], 0xE0, Strips,  4, Faces, Float, 1, BLACK, Rays,         false, false, false, true,  fill_ray_shadow_face,       nullptr},
    // clang-format on
};
}  // namespace mode_rows

using mode_rows::DRAWING_MODES;

// The row of a drawing mode (0 .. 21, or SHADOW_CALCULATION_MODE).
constexpr const DrawingMode& drawing_mode(uint32_t mode) {
    return DRAWING_MODES[mode == SHADOW_CALCULATION_MODE ? 22 : (mode < 22 ? mode : 22)];
}
constexpr const DrawingMode& drawing_mode(ModeId id) {
    return DRAWING_MODES[uint32_t(id)];
}

// The region of worker k (0..3) of the mode, for a W x H viewport: band k,
// tile k, or the whole viewport on the calling thread.
DrawRegion region_of_worker(const DrawingMode& mode, uint32_t k, int32_t width, int32_t height);

}  // namespace quelmar
