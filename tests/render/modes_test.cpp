// Whole frames of the face, line and node modes on the heart, in process on
// the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/frame_request.h"
#include "app/workbench.h"
#include "mesh/report.h"
#include "platform/headless.h"
#include "raster/depth.h"
#include "raster/phong.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "render/fragment_store.h"
#include "render/lights.h"

namespace quelmar {
namespace {

class Modes : public testing::TestWithParam<uint32_t> {
protected:
    static void SetUpTestSuite() {
        platform = new HeadlessPlatform(1024, 768);
        wb = new Workbench(*platform);
        StartOptions o = headless_options();
        o.built_in_model = "heart";
        ASSERT_EQ(start_up(*wb, o), -1);
        wb->frame.rotation_angles[0] = 20;
        wb->frame.rotation_angles[1] = 7;
        wb->frame.rotation_angles[2] = 3;
    }
    static void TearDownTestSuite() {
        delete wb;
        delete platform;
        wb = nullptr;
        platform = nullptr;
    }

    static size_t pixels() {
        return size_t(wb->layout.viewport_width) * size_t(wb->layout.viewport_height);
    }
    static std::vector<uint32_t> frame(uint32_t mode) {
        if (mode < DRAWING_MODE_COUNT) wb->controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
        render_frame(*wb, mode);
        const uint32_t* c = wb->buffers.colour_buffer.data();
        return std::vector<uint32_t>(c, c + pixels());
    }

    static HeadlessPlatform* platform;
    static Workbench* wb;
};

HeadlessPlatform* Modes::platform = nullptr;
Workbench* Modes::wb = nullptr;

// The viewport of a frame without any face: the mode's background (white
// in fur, black otherwise), or in mode 0 the tiled texture background.
std::vector<uint32_t> empty_viewport(const Workbench& wb, uint32_t mode) {
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    std::vector<uint32_t> v(size_t(w) * size_t(h), drawing_mode(mode).background);
    if (mode == 0) draw_tiled_background(wb.textures.texture_image.data(), v.data(), w, h);
    return v;
}

TEST_P(Modes, FrameDrawsTheHeartTheSameEveryTime) {
    const uint32_t mode = GetParam();
    const std::vector<uint32_t> first = frame(mode);
    const std::vector<uint32_t> empty = empty_viewport(*wb, mode);
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); ++i) changed += first[i] != empty[i];
    EXPECT_GT(changed, mode == 14 ? 50u : 2000u) << "mode " << mode;
    EXPECT_EQ(frame(mode), first) << "mode " << mode;
}

INSTANTIATE_TEST_SUITE_P(Render, Modes,
                         testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u,
                                         13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u,
                                         SHADOW_CALCULATION_MODE),
                         [](const testing::TestParamInfo<uint32_t>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

class ImageModes : public Modes {};

// Every pixel the image and lighting fillers colour also got its depth, and
// a pixel keeps the clear depth exactly where it stays black.
TEST_P(ImageModes, ColouredPixelsCarryTheirDepth) {
    const uint32_t mode = GetParam();
    const std::vector<uint32_t> image = frame(mode);
    const bool float_depth = mode >= 15;
    const uint32_t far = float_depth ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
    const uint32_t* z = wb->buffers.z_buffer.data();
    size_t drawn = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        if (z[i] == far) {
            ASSERT_EQ(image[i], 0u) << "mode " << mode << " pixel " << i;
        } else {
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 2000u) << "mode " << mode;
}

INSTANTIATE_TEST_SUITE_P(Render, ImageModes, testing::Values(3u, 4u, 5u, 6u, 7u, 8u, 15u, 16u),
                         [](const testing::TestParamInfo<uint32_t>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

// "Real Phongs Shading" on the closed heart with culling off: the pre-pass
// covers exactly the drawn pixels, and every drawn fragment is the nearest,
// so each one is front.
TEST_F(Modes, PhongPrePassMakesEveryVisiblePixelFront) {
    frame(15);
    const uint32_t* z = wb->buffers.z_buffer.data();
    const uint32_t* nearest = wb->buffers.fragment_offset_buffer.data();
    size_t drawn = 0;
    for (size_t i = 0; i < pixels(); ++i) {
        ASSERT_EQ(z[i] == FAR_FLOAT_DEPTH_WORD, nearest[i] == FAR_FLOAT_DEPTH_WORD) << i;
        if (z[i] == FAR_FLOAT_DEPTH_WORD) continue;
        ++drawn;
        ASSERT_TRUE(is_front(std::bit_cast<float>(z[i]), std::bit_cast<float>(nearest[i]))) << i;
    }
    EXPECT_GT(drawn, 2000u);
}

// The two or four workers of a frame together draw what their regions draw
// one after another on this thread.
TEST_F(Modes, WorkersDrawWhatTheirRegionsDrawInTurn) {
    for (const uint32_t mode : {3u, 4u, 5u, 6u, 7u, 8u, 16u, 17u, 18u, 19u, 21u}) {
        const std::vector<uint32_t> threaded = frame(mode);
        // Same frame again, then the colour (and the depth, unless it holds
        // what the pre-pass found) cleared and the face loop run region by
        // region on this thread over the same view.
        frame(mode);
        const DrawingMode& row = drawing_mode(mode);
        const uint32_t far = mode >= 15 ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
        std::fill_n(wb->buffers.colour_buffer.data(), pixels(), row.background);
        if (row.pre_pass == PrePass::None) std::fill_n(wb->buffers.z_buffer.data(), pixels(), far);
        const FrameInputs in = frame_inputs(*wb, row);
        const int32_t w = wb->layout.viewport_width, h = wb->layout.viewport_height;
        const RasterTarget target{wb->buffers.colour_buffer.data(), wb->buffers.z_buffer.data(), w,
                                  h, w};
        for (uint32_t k = 0; k < row.workers(); ++k)
            render_region(in, k, target, wb->frame.worker_scratch[k]);
        const uint32_t* c = wb->buffers.colour_buffer.data();
        EXPECT_EQ(std::vector<uint32_t>(c, c + pixels()), threaded) << "mode " << mode;
    }
}

// The frame's tiles, pre-pass and render phase alike, give what one pass
// over the whole viewport on this thread gives: the depth pre-passes, the
// fragment counts and slices of depth peeling, and the pictures and depths
// of the modes whose walks are region independent, which is every tile
// mode but fur (fur cuts its hairs at the tile borders on purpose).
TEST_F(Modes, TilesTogetherEqualAWholeViewportRender) {
    const int32_t w = wb->layout.viewport_width, h = wb->layout.viewport_height;
    for (const uint32_t mode : {15u, 16u, 17u, 18u, 19u, 20u, SHADOW_CALCULATION_MODE}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const DrawingMode& row = drawing_mode(mode);
        const std::vector<uint32_t> tiled = frame(mode);
        uint32_t* depth = row.pre_pass == PrePass::NearestDepthForPhong
                              ? wb->buffers.fragment_offset_buffer.data()
                              : wb->buffers.z_buffer.data();
        const size_t cells = pixels() * row.depth_cells;
        const std::vector<uint32_t> tiled_depth(depth, depth + cells);
        const uint32_t* z = wb->buffers.z_buffer.data();
        const std::vector<uint32_t> tiled_z(z, z + cells);
        uint8_t* counts = wb->buffers.fragment_count_buffer.data();
        const std::vector<uint8_t> tiled_counts(counts, counts + pixels());

        DrawingMode whole = row;
        whole.region = ModeRegion::CallingThread;
        FrameInputs in = frame_inputs(*wb, whole);
        std::fill_n(wb->buffers.colour_buffer.data(), pixels(), row.background);
        std::fill_n(depth, cells, FAR_FLOAT_DEPTH_WORD);
        std::fill_n(wb->buffers.z_buffer.data(), cells, FAR_FLOAT_DEPTH_WORD);
        std::fill_n(counts, pixels(), uint8_t(0));
        FragmentStore store;
        SilentReport quiet;
        if (row.pre_pass == PrePass::FragmentStore) {
            ASSERT_TRUE(reserve_fragment_layers(store, pixels(), quiet));
            in.fragment_layers = fragment_layers(store, counts, pixels(), w);
        }
        run_pre_pass(in, 0, depth);
        if (row.pre_pass == PrePass::FragmentStore) {
            EXPECT_EQ(std::vector<uint8_t>(counts, counts + pixels()), tiled_counts);
        } else if (row.pre_pass != PrePass::None) {
            EXPECT_EQ(std::vector<uint32_t>(depth, depth + cells), tiled_depth);
        }

        const RasterTarget target{wb->buffers.colour_buffer.data(), wb->buffers.z_buffer.data(),
                                  w, h, w};
        ShadowCaster caster(in.faces, in.face_count, in.view_vertices,
                            wb->lights.light_positions);
        if (row.pre_pass == PrePass::FragmentStore) {
            ASSERT_TRUE(accept_fragment_layers(store, counts, pixels(), quiet));
            peel_worker(in, 0, target);
        } else {
            ASSERT_TRUE(caster.build());
            in.shadow_caster = &caster;
            render_region(in, 0, target, wb->frame.worker_scratch[0]);
        }
        const uint32_t* c = wb->buffers.colour_buffer.data();
        EXPECT_EQ(std::vector<uint32_t>(c, c + pixels()), tiled);
        // The Phong modes store their depths with the colours.
        if (row.pre_pass == PrePass::None || row.pre_pass == PrePass::NearestDepthForPhong) {
            EXPECT_EQ(std::vector<uint32_t>(z, z + cells), tiled_z);
        }
    }
}

// The ray-cast shadow image made over the hierarchy equals the one made by
// testing every face for every light, on strips across the heart, with
// 1, 2, 5 and 16 render workers.
TEST_F(Modes, RayShadowImageEqualsThePlainScan) {
    const unsigned kept = wb->machine.render_workers;
    std::vector<std::vector<uint32_t>> images;
    for (unsigned workers : {1u, 2u, 5u, 16u}) {
        wb->machine.render_workers = workers;
        images.push_back(frame(SHADOW_CALCULATION_MODE));
    }
    wb->machine.render_workers = kept;
    const std::vector<uint32_t>& image = images[0];
    for (size_t i = 1; i < images.size(); ++i) EXPECT_TRUE(images[i] == image) << i;
    const int32_t w = wb->layout.viewport_width, h = wb->layout.viewport_height;
    FrameInputs in = frame_inputs(*wb, drawing_mode(SHADOW_CALCULATION_MODE));
    const ShadowCaster plain(in.faces, in.face_count, in.view_vertices,
                             wb->lights.light_positions);
    ASSERT_FALSE(plain.accelerated());
    in.shadow_caster = &plain;
    std::fill_n(wb->buffers.colour_buffer.data(), pixels(), 0u);
    const RasterTarget target{wb->buffers.colour_buffer.data(), wb->buffers.z_buffer.data(), w, h,
                              w};
    size_t lit = 0;
    for (int32_t top = 0; top < h; top += 64) {
        for (uint32_t k = 0; k < 4; ++k)
            render_region_rows(in, k, top, top + 16, target, wb->frame.worker_scratch[0]);
        for (size_t i = size_t(top) * size_t(w); i < size_t(std::min(top + 16, h)) * size_t(w);
             ++i) {
            ASSERT_EQ(wb->buffers.colour_buffer[i], image[i]) << "pixel " << i;
            lit += image[i] != 0;
        }
    }
    EXPECT_GT(lit, 1000u);
}

// Asked to stop, the ray-cast shadow image leaves the strips not yet
// started undrawn: with the calling thread alone, all after the first.
TEST_F(Modes, ACancelledRayShadowImageStopsAfterTheStripUnderWay) {
    class Stopping final : public Report {
    public:
        void show_status(std::string_view) override {}
        void clear_status() override {}
        void memory_fail() override {}
        void failure(std::string_view) override {}
        bool cancel_requested() override { return asked++ > 0; }
        int asked = 0;
    };
    const unsigned kept = wb->machine.render_workers;
    wb->machine.render_workers = 1;
    const std::vector<uint32_t> whole = frame(SHADOW_CALCULATION_MODE);
    Stopping report;
    render_frame(*wb, SHADOW_CALCULATION_MODE, report);
    wb->machine.render_workers = kept;
    const uint32_t* c = wb->buffers.colour_buffer.data();
    size_t lit = 0, lit_whole = 0;
    for (size_t i = 0; i < pixels(); ++i) {
        lit += c[i] != 0;
        lit_whole += whole[i] != 0;
        if (c[i] != 0) {
            ASSERT_EQ(c[i], whole[i]) << "pixel " << i;
        }
    }
    EXPECT_GT(report.asked, 1);
    EXPECT_LT(lit, lit_whole / 2);
}

// A frame of depth peeling with nothing on screen is refused with "Memory
// fail." once for the whole run of such frames, and again after a frame
// that had fragments.
TEST_F(Modes, EmptyDepthPeelingFramesSayMemoryFailOncePerRun) {
    const uint32_t faces = wb->mesh.face_count;
    auto memory_fails = [] {
        return std::count(platform->messages().begin(), platform->messages().end(),
                          std::string("Memory fail."));
    };
    const auto before = memory_fails();
    wb->mesh.face_count = 0;
    for (int i = 0; i < 3; ++i) frame(20);
    EXPECT_EQ(memory_fails(), before + 1);
    EXPECT_EQ(frame(20), empty_viewport(*wb, 20));
    wb->mesh.face_count = faces;
    frame(20);
    EXPECT_EQ(memory_fails(), before + 1);
    wb->mesh.face_count = 0;
    frame(20);
    frame(20);
    wb->mesh.face_count = faces;
    EXPECT_EQ(memory_fails(), before + 2);
}

}  // namespace
}  // namespace quelmar
