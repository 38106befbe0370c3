// The table of drawing modes: one row per mode holding every fact the frame
// driver, the transform and the face loop need about it. A new drawing mode
// is a row here plus its filler in raster/ (and, for a face mode, the small
// adapter in render/mode_fillers that hands the prepared corners to it).
#pragma once

#include <cstdint>
#include <iterator>

#include "data/mode_names.h"
#include "raster/screen_vertex.h"
#include "render/mode_fillers.h"

namespace quelmar {

// Row number of each mode. The value is the row, which is also the drawing
// mode for every option of "dr. model "; the ray-cast shadow image comes
// last and is drawing mode SHADOW_CALCULATION_MODE.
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

// Who runs the walk, over which part of the viewport.
enum class ModeRegion : uint8_t {
    Bands,          // two workers, upper and lower half
    Tiles,          // four workers, one quarter each
    CallingThread,  // the calling thread, whole viewport
    // Two depth-peeling workers, the rows above and from the middle row,
    // each the whole width: every pixel's value is the same whichever
    // region walks it, and whole rows set up each face once per pass.
    PeelWorkers,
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
    FragmentStore,         // per-pixel counts and nearest layers, in one walk
    ShadowRays,            // nearest depth into the depth buffer, then the shadow caster
};

// Mode flags: which corner inputs a face mode needs.
inline constexpr uint8_t FLAG_LIGHT = 0x01;             // the light-map texel (and the flat colour)
inline constexpr uint8_t FLAG_SPHERE = 0x02;            // sphere_coords
inline constexpr uint8_t FLAG_TEX = 0x04;               // the vertex's tex_coords
inline constexpr uint8_t FLAG_LIGHT_PER_CORNER = 0x08;  // the light stays per corner
// The filler draws nothing outside its corners' rows and columns as
// walk::corners_miss_clip widens them, so the face walk may leave out the
// faces that test says miss its clip before making their corners.
inline constexpr uint8_t FLAG_CORNER_BOUNDS = 0x10;
inline constexpr uint8_t FLAG_WHOLE_REGION = 0x20;      // the filler gets the whole tile
inline constexpr uint8_t FLAG_NO_DEPTH16 = 0x40;        // the filler draws from the float z
inline constexpr uint8_t FLAG_NORMAL = 0x80;            // the view vertex normal

struct DrawingMode {
    ModeId id;      // also the row's place in DRAWING_MODES
    uint8_t flags;  // face modes only
    ModeRegion region;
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
    // A mode whose corners are nothing but the frame's screen points may
    // also draw a face straight from them; the walks use it whenever the
    // frame made the points. It draws what fill_face draws.
    PointFiller fill_points;
    // Edge and node walks: the whole walk, run once on the calling thread.
    LineWalk walk_lines;

    // The drawing mode: the "dr. model " option, or SHADOW_CALCULATION_MODE.
    constexpr uint32_t number() const {
        return id == ModeId::RayShadows ? SHADOW_CALCULATION_MODE : uint32_t(id);
    }
    // The name the window shows.
    constexpr const char* name() const { return DRAWING_MODE_NAMES[uint32_t(id)]; }
    // Render (or peel) workers of the two bands, two halves or four tiles;
    // 0 on the calling thread.
    constexpr uint8_t workers() const {
        switch (region) {
            case ModeRegion::Bands:
            case ModeRegion::PeelWorkers:
                return 2;
            case ModeRegion::CallingThread:
                return 0;
            case ModeRegion::Tiles:
            case ModeRegion::TileStrips:
                break;
        }
        return 4;
    }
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
inline constexpr uint8_t NO_INPUT = 0, LIGHT = FLAG_LIGHT, SPHERE = FLAG_SPHERE, TEX = FLAG_TEX,
                         PER_CORNER = FLAG_LIGHT_PER_CORNER, NO_DEPTH16 = FLAG_NO_DEPTH16,
                         NORMAL = FLAG_NORMAL, BOUNDED = FLAG_CORNER_BOUNDS;
// The per-pixel modes: the view normal and the float depth over the whole tile.
inline constexpr uint8_t PER_PIXEL = FLAG_NORMAL | FLAG_NO_DEPTH16 | FLAG_WHOLE_REGION;
inline constexpr bool SSE42 = true, NO_SSE42 = false;
inline constexpr bool SHADOW = true, NO_SHADOW = false, SPOT = true, MAP = false;
inline constexpr bool STRIPS = true, WHOLE = false;

// One row per drawing mode in ModeId order, the ray-cast shadow image last.
inline constexpr DrawingMode DRAWING_MODES[] = {
    // clang-format off
    // id, flags, region, walk, depth format, depth cells, background, pre-pass,
    // planar shadow, corner colours, SSE4.2, row strips, face filler, point filler, line walk
    {ShadowSpotLight,       NO_INPUT,                 Bands,   Faces, Fixed, 1, BLACK, None,         SHADOW,    SPOT, NO_SSE42, STRIPS, fill_spot_light_face,       nullptr,                  nullptr},
    {FlatShading,           LIGHT,                    Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_flat_face,             fill_flat_point_run,      nullptr},
    {GouraudShading,        LIGHT | PER_CORNER,       Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_gouraud_face,          fill_gouraud_point_run,   nullptr},
    {EnvironmentMapping,    SPHERE,                   Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_environment_face,      nullptr,                  nullptr},
    {BumpMapping,           SPHERE | TEX,             Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_bump_face,             nullptr,                  nullptr},
    {TextureMapping,        TEX,                      Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_texture_face,          nullptr,                  nullptr},
    {GouraudTextureMapping, LIGHT | PER_CORNER | TEX, Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_lit_texture_face,      nullptr,                  nullptr},
    {DoubleTextureMapping,  SPHERE | TEX,             Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_double_texture_face,   nullptr,                  nullptr},
    {BumpTextureMapping,    SPHERE | TEX,             Bands,   Faces, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_bump_texture_face,     nullptr,                  nullptr},
    {GouraudLine,           NO_INPUT,                 Calling, Edges, Float, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, nullptr,                    nullptr,                  walk_gouraud_lines},
    {FlatFloatDepth,        LIGHT | NO_DEPTH16,       Bands,   Faces, Float, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_flat_float_depth_face, nullptr,                  nullptr},
    {EnvironmentLine,       NO_INPUT,                 Calling, Edges, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, nullptr,                    nullptr,                  walk_environment_lines},
    {TexturedLine,          LIGHT,                    Calling, Edges, Fixed, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, nullptr,                    nullptr,                  walk_textured_lines},
    {SimpleLine,            LIGHT,                    Calling, Edges, Float, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, nullptr,                    nullptr,                  walk_simple_lines},
    {NodesOfObject,         NORMAL | LIGHT,           Calling, Nodes, Float, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, nullptr,                    nullptr,                  walk_nodes},
    {PhongShading,          PER_PIXEL | BOUNDED,      Tiles,   Faces, Float, 1, BLACK, PhongNearest, NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_phong_face,            nullptr,                  nullptr},
    {PhongTextured,         PER_PIXEL | TEX | BOUNDED, Tiles,   Faces, Float, 1, BLACK, None,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_phong_texture_face,    nullptr,                  nullptr},
    {Glass,                 PER_PIXEL | TEX,          Tiles,   Faces, Float, 1, BLACK, Nearest,      NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_glass_face,            nullptr,                  nullptr},
    {GlassTextured,         PER_PIXEL | TEX,          Tiles,   Faces, Float, 1, BLACK, Nearest,      NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_glass_texture_face,    nullptr,                  nullptr},
    {WeightedTransparency,  PER_PIXEL | TEX,          Tiles,   Faces, Float, 4, BLACK, Layers,       NO_SHADOW, MAP,  SSE42,    STRIPS, fill_weighted_layer_face,   nullptr,                  nullptr},
    {DepthPeeling,          NO_INPUT,                 Peel,    Faces, Float, 1, BLACK, Fragments,    NO_SHADOW, MAP,  SSE42,    STRIPS, nullptr,                    nullptr,                  nullptr},
    {Fur,                   PER_PIXEL | TEX,          Tiles,   Faces, Float, 1, WHITE, None,         NO_SHADOW, MAP,  SSE42,    WHOLE,  fill_fur_face,              nullptr,                  nullptr},
    {RayShadows,            PER_PIXEL,                Strips,  Faces, Float, 1, BLACK, Rays,         NO_SHADOW, MAP,  NO_SSE42, STRIPS, fill_ray_shadow_face,       nullptr,                  nullptr},
    // clang-format on
};
}  // namespace mode_rows

using mode_rows::DRAWING_MODES;

inline constexpr uint32_t DRAWING_MODE_ROWS = std::size(DRAWING_MODES);

namespace mode_rows {
// Every row sits at its id, the options first and the ray-cast shadow image
// last; every mode has its name.
constexpr bool rows_in_id_order() {
    for (uint32_t i = 0; i < DRAWING_MODE_ROWS; ++i)
        if (uint32_t(DRAWING_MODES[i].id) != i) return false;
    return true;
}
static_assert(rows_in_id_order());
static_assert(DRAWING_MODES[DRAWING_MODE_COUNT].id == RayShadows);
static_assert(DRAWING_MODE_ROWS == DRAWING_MODE_NAME_COUNT);

// The options that need no SSE4.2: those before the first that does. The
// control's option count can only leave out a tail, so every option after
// it needs SSE4.2 too.
constexpr uint8_t options_before_sse42() {
    uint8_t n = 0;
    while (n < DRAWING_MODE_COUNT && !DRAWING_MODES[n].needs_sse42) ++n;
    for (uint8_t m = n; m < DRAWING_MODE_COUNT; ++m)
        if (!DRAWING_MODES[m].needs_sse42) throw "the SSE4.2 modes are the last options";
    return n;
}
}  // namespace mode_rows

// The option count of "dr. model " on a processor without SSE4.2.
inline constexpr uint8_t DRAWING_MODE_COUNT_WITHOUT_SSE42 = mode_rows::options_before_sse42();

// The row of a drawing mode (an option of "dr. model ", or
// SHADOW_CALCULATION_MODE; any other number gives the shadow image's row).
constexpr const DrawingMode& drawing_mode(uint32_t mode) {
    return DRAWING_MODES[mode < DRAWING_MODE_COUNT ? mode : uint32_t(ModeId::RayShadows)];
}
constexpr const DrawingMode& drawing_mode(ModeId id) {
    return DRAWING_MODES[uint32_t(id)];
}

// The region of worker k (0..3) of the mode, for a W x H viewport: band k,
// tile k, or the whole viewport on the calling thread.
DrawRegion region_of_worker(const DrawingMode& mode, uint32_t k, int32_t width, int32_t height);

}  // namespace quelmar
