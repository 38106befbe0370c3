// The table of drawing modes against the modes as they are defined: names,
// flags, who draws which region, depth format and cells, background,
// pre-pass, planar shadow and the SSE4.2 modes.
#include "render/drawing_modes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "data/mode_names.h"

namespace quelmar {
namespace {

struct StatedMode {
    uint32_t mode;
    const char* name;
    uint8_t flags;
    ModeRegion region;
    uint8_t workers;
    ModeWalk walk;
    DepthFormat depth;
    uint8_t depth_cells;
    uint32_t background;
    PrePass pre_pass;
    bool sse42;  // chosen only on processors with SSE4.2
};

// The aliases keep each mode on one line of STATED. Which region a row names decides how
// region_of_worker cuts the viewport, as the cases of WorkerRegions show.
constexpr ModeRegion B = ModeRegion::Bands, T = ModeRegion::Tiles, C = ModeRegion::CallingThread,
                     P = ModeRegion::PeelWorkers, S = ModeRegion::TileStrips;
constexpr ModeWalk FACES = ModeWalk::Faces, EDGES = ModeWalk::Edges, NODES = ModeWalk::Nodes;
constexpr DepthFormat FIX = DepthFormat::Fixed, FLT = DepthFormat::Float;
constexpr PrePass NO = PrePass::None;

// clang-format off
constexpr StatedMode STATED[] = {
    {0,   "Shadow + spot light",                  0x00, B, 2, FACES, FIX, 1, 0, NO, false},
    {1,   "Flat Shading",                         0x01, B, 2, FACES, FIX, 1, 0, NO, false},
    {2,   "Gouraud Shading",                      0x09, B, 2, FACES, FIX, 1, 0, NO, false},
    {3,   "Spherical Environment Mapping",        0x02, B, 2, FACES, FIX, 1, 0, NO, false},
    {4,   "Bump Mapping",                         0x06, B, 2, FACES, FIX, 1, 0, NO, false},
    {5,   "Texture Maping",                       0x04, B, 2, FACES, FIX, 1, 0, NO, false},
    {6,   "Gouraud Shading and Texture Mapping",  0x0D, B, 2, FACES, FIX, 1, 0, NO, false},
    {7,   "Double Texture Mapping",               0x06, B, 2, FACES, FIX, 1, 0, NO, false},
    {8,   "Bump and Texture Mapping Pararell",    0x06, B, 2, FACES, FIX, 1, 0, NO, false},
    {9,   "Gouraud Shaded Line",                  0x00, C, 0, EDGES, FLT, 1, 0, NO, false},
    {10,  "Flat Shading with Float zBuffer",      0x41, B, 2, FACES, FLT, 1, 0, NO, false},
    {11,  "Textured Line - Env. Mapping",         0x00, C, 0, EDGES, FIX, 1, 0, NO, false},
    {12,  "Textured Line",                        0x01, C, 0, EDGES, FIX, 1, 0, NO, false},
    {13,  "Simple line without z coord. interp.", 0x01, C, 0, EDGES, FLT, 1, 0, NO, false},
    {14,  "Nodes of object",                      0x81, C, 0, NODES, FLT, 1, 0, NO, false},
    {15,  "Real Phongs Shading",                  0xF0, T, 4, FACES, FLT, 1, 0, PrePass::NearestDepthForPhong, false},
    {16,  "Tex. with bilinear filtering + Phong", 0xF4, T, 4, FACES, FLT, 1, 0, NO, false},
    {17,  "Glass like rendering",                 0xE4, T, 4, FACES, FLT, 1, 0, PrePass::NearestDepth, false},
    {18,  "Glass + texture mapping rendering",    0xE4, T, 4, FACES, FLT, 1, 0, PrePass::NearestDepth, false},
    {19,  "Weighted transparency",                0xE4, T, 4, FACES, FLT, 4, 0, PrePass::NearestLayers, true},
    {20,  "Depth peeling transparency",           0x00, P, 2, FACES, FLT, 1, 0, PrePass::FragmentStore, true},
    {21,  "Fur rendering",                        0xE4, T, 4, FACES, FLT, 1, 0xFFFFFFFF, NO, true},
    {100, "Ray casted shadows",                   0xE0, S, 4, FACES, FLT, 1, 0, PrePass::ShadowRays, false},
};
// clang-format on

TEST(DrawingModeTable, EveryRowHoldsTheStatedFacts) {
    ASSERT_EQ(std::size(STATED), DRAWING_MODE_ROWS);
    for (uint32_t i = 0; i < DRAWING_MODE_ROWS; ++i) {
        const StatedMode& s = STATED[i];
        const DrawingMode& row = drawing_mode(s.mode);
        SCOPED_TRACE("mode " + std::to_string(s.mode));
        EXPECT_EQ(&row, &DRAWING_MODES[i]);
        EXPECT_EQ(uint32_t(row.id), i);
        EXPECT_EQ(row.number(), s.mode);
        EXPECT_STREQ(row.name(), s.name);
        EXPECT_LE(std::strlen(row.name()), 36u);
        EXPECT_EQ(row.flags, s.flags);
        EXPECT_EQ(row.region, s.region);
        EXPECT_EQ(row.workers(), s.workers);
        EXPECT_EQ(row.walk, s.walk);
        EXPECT_EQ(row.depth, s.depth);
        EXPECT_EQ(row.depth_cells, s.depth_cells);
        EXPECT_EQ(row.background, s.background);
        EXPECT_EQ(row.pre_pass, s.pre_pass);
        EXPECT_EQ(row.planar_shadow, s.mode == 0);
        EXPECT_EQ(row.spot_light_corners, s.mode == 0);
        EXPECT_EQ(row.needs_sse42, s.sse42);
        // A face mode is drawn face by face, a line or node mode by its walk;
        // only flat and Gouraud shading draw straight from the screen points.
        if (row.walk == ModeWalk::Faces) {
            EXPECT_EQ(row.walk_lines, nullptr);
        } else {
            EXPECT_EQ(row.fill_face, nullptr);
            EXPECT_NE(row.walk_lines, nullptr);
        }
        EXPECT_EQ(row.fill_points != nullptr, s.mode == 1 || s.mode == 2);
    }
}

// The options of "dr. model " are the stated modes but the shadow image;
// on a processor without SSE4.2 the control's shortened option count
// leaves out exactly those that need it, which are the last ones.
TEST(DrawingModeTable, TheOptionCountsFollowTheStatedModes) {
    uint32_t options = 0, without_sse42 = 0;
    for (const StatedMode& s : STATED) {
        if (s.mode == SHADOW_CALCULATION_MODE) continue;
        EXPECT_EQ(s.mode, options);
        ++options;
        if (!s.sse42) {
            EXPECT_EQ(without_sse42, s.mode) << "an option without SSE4.2 after one with it";
            ++without_sse42;
        }
    }
    EXPECT_EQ(DRAWING_MODE_COUNT, options);
    EXPECT_EQ(DRAWING_MODE_COUNT_WITHOUT_SSE42, without_sse42);
    EXPECT_EQ(DRAWING_MODE_NAME_COUNT, options + 1);
    // The window shows the names of its own table.
    for (uint32_t mode = 0; mode < options; ++mode)
        EXPECT_STREQ(DRAWING_MODE_NAMES[mode], drawing_mode(mode).name());
    EXPECT_STREQ(DRAWING_MODE_NAMES[options], drawing_mode(SHADOW_CALCULATION_MODE).name());
}

// Every mode is drawn: by the filler or walk of its row, or, in depth
// peeling, by the peel workers.
TEST(DrawingModeTable, EveryModeIsWired) {
    for (uint32_t i = 0; i < DRAWING_MODE_ROWS; ++i) {
        const DrawingMode& row = DRAWING_MODES[i];
        EXPECT_TRUE(row.fill_face != nullptr || row.walk_lines != nullptr ||
                    row.region == ModeRegion::PeelWorkers)
            << row.number();
    }
}

// The expected region is written as y_min, y_max, x_min, x_max, rows before columns, so {0, 240,
// 0, 320} is the upper left tile.
struct RegionCase {
    uint32_t mode;
    uint32_t worker;
    DrawRegion want;
};

class WorkerRegions : public testing::TestWithParam<RegionCase> {};

// A 640 x 480 viewport: bands and halves split at row 240, tiles also at
// column 320.
TEST_P(WorkerRegions, SplitTheViewportAtItsMiddle) {
    const RegionCase& c = GetParam();
    // Workers count across a row first and then down: of four, 0 and 1 share the upper half and 2
    // and 3 the lower. The split value is the maximum of one region and the minimum of its
    // neighbour.
    const DrawRegion r = region_of_worker(drawing_mode(c.mode), c.worker, 640, 480);
    EXPECT_EQ(r.y_min, c.want.y_min);
    EXPECT_EQ(r.y_max, c.want.y_max);
    EXPECT_EQ(r.x_min, c.want.x_min);
    EXPECT_EQ(r.x_max, c.want.x_max);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WorkerRegions,
    testing::Values(RegionCase{2, 0, {0, 240, 0, 640}}, RegionCase{10, 1, {240, 480, 0, 640}},
                    RegionCase{15, 0, {0, 240, 0, 320}}, RegionCase{16, 1, {0, 240, 320, 640}},
                    RegionCase{20, 1, {240, 480, 0, 640}}, RegionCase{100, 3, {240, 480, 320, 640}},
                    RegionCase{9, 0, {0, 480, 0, 640}}, RegionCase{14, 0, {0, 480, 0, 640}}),
    [](const testing::TestParamInfo<RegionCase>& p) {
        return "Mode" + std::to_string(p.param.mode) + "Worker" + std::to_string(p.param.worker);
    });

}  // namespace
}  // namespace quelmar
