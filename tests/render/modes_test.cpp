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
#include "app/workbench.h"
#include "platform/headless.h"
#include "raster/depth.h"
#include "raster/phong.h"
#include "render/face_loop.h"
#include "render/frame.h"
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
        wb->rotation_angles[0] = 20;
        wb->rotation_angles[1] = 7;
        wb->rotation_angles[2] = 3;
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
        wb->controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
        render_frame(*wb, mode);
        const uint32_t* c = wb->buffers.colour_buffer.data();
        return std::vector<uint32_t>(c, c + pixels());
    }

    static HeadlessPlatform* platform;
    static Workbench* wb;
};

HeadlessPlatform* Modes::platform = nullptr;
Workbench* Modes::wb = nullptr;

// The viewport of a frame without any face: black, or in mode 0 the tiled
// texture background.
std::vector<uint32_t> empty_viewport(const Workbench& wb, uint32_t mode) {
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    std::vector<uint32_t> v(size_t(w) * size_t(h), 0);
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

INSTANTIATE_TEST_SUITE_P(Render, Modes, testing::Range(0u, 17u),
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
    for (const uint32_t mode : {3u, 4u, 5u, 6u, 7u, 8u, 16u}) {
        const std::vector<uint32_t> threaded = frame(mode);
        // Same frame again, then the colour and depth cleared and the face
        // loop run region by region on this thread over the same view.
        frame(mode);
        const uint32_t far = mode >= 15 ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
        std::fill_n(wb->buffers.colour_buffer.data(), pixels(), 0u);
        std::fill_n(wb->buffers.z_buffer.data(), pixels(), far);
        const DrawingMode& row = drawing_mode(mode);
        const FrameInputs in = frame_inputs(*wb, row);
        const int32_t w = wb->layout.viewport_width, h = wb->layout.viewport_height;
        const RasterTarget target{wb->buffers.colour_buffer.data(), wb->buffers.z_buffer.data(), w,
                                  h, w};
        for (uint32_t k = 0; k < row.workers; ++k)
            render_region(in, k, target, wb->worker_scratch[k]);
        const uint32_t* c = wb->buffers.colour_buffer.data();
        EXPECT_EQ(std::vector<uint32_t>(c, c + pixels()), threaded) << "mode " << mode;
    }
}

}  // namespace
}  // namespace quelmar
