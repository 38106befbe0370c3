// The window's images shown in bands of rows on the frame's workers: the
// client surface ends as the same copies one after another leave it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/views.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// An image whose every pixel tells the image and the place it came from.
std::vector<uint32_t> numbered_image(uint32_t image, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = image << 24 | uint32_t(i);
    return pixels;
}

// An image, or with `stretched` a 2 x 2 image stretched over the place.
struct Placed {
    int x, y, w, h;
    bool stretched = false;
};
struct CopyCase {
    const char* name;
    std::vector<Placed> images;
};

TEST(ShowImages, BandsOnTheWorkersLeaveWhatTheCopiesInTurnLeave) {
    const CopyCase cases[] = {
        // Apart: cut into bands over the threads.
        {"apart",
         {{0, 30, 592, 668},
          {592, 0, 400, 250},
          {994, 0, 20, 250},
          {592, 298, 400, 400},
          {592, 250, 401, 47, true}}},
        // Clipped at the surface's edges, one of a single row; stretches of
        // odd sizes cut off at the edges.
        {"clipped",
         {{-7, -3, 300, 500},
          {900, 700, 400, 200},
          {300, 10, 600, 1},
          {1000, 600, 51, 261, true},
          {-5, 600, 33, 99, true}}},
        // The second over the first: the later one wins where they meet.
        {"overlapping",
         {{0, 0, 500, 500}, {400, 400, 300, 300}, {900, 0, 50, 50}, {450, 450, 101, 77, true}}},
    };
    const uint32_t two_by_two[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    auto platform = std::make_unique<HeadlessPlatform>(1024, 768);
    auto wb = std::make_unique<Workbench>(*platform);
    StartOptions o = headless_options();
    o.built_in_model = "tetra";
    ASSERT_EQ(start_up(*wb, o), -1);
    for (const CopyCase& c : cases) {
        std::vector<std::vector<uint32_t>> images;
        std::vector<SurfaceCopy> copies;
        for (const Placed& p : c.images)
            images.push_back(numbered_image(uint32_t(images.size()) + 1, p.w, p.h));
        for (size_t i = 0; i < c.images.size(); ++i) {
            const Placed& p = c.images[i];
            if (p.stretched)
                copies.push_back({p.x, p.y, p.w, p.h, nullptr, 0, two_by_two});
            else
                copies.push_back({p.x, p.y, p.w, p.h, images[i].data(), p.w});
        }
        ClientSurface& surface = platform->surface();
        std::fill(surface.pixels.begin(), surface.pixels.end(), 0u);
        ClientSurface expected = surface;
        for (const SurfaceCopy& k : copies) {
            if (k.stretch)
                expected.stretch2x2(k.x, k.y, k.w, k.h, k.stretch);
            else
                expected.blit(k.x, k.y, k.w, k.h, k.pixels, k.stride);
        }
        for (uint32_t threads : {1u, 2u, 5u, 16u}) {
            std::fill(surface.pixels.begin(), surface.pixels.end(), 0u);
            show_images(*wb, copies, threads, 4096);
            EXPECT_EQ(surface.pixels, expected.pixels) << c.name << ", " << threads << " threads";
        }
    }
}

// A whole pass shows the same window on any number of workers, with the
// scene editor shown or out of view (the background in its place), on a
// screen where it shares the statistics box's place and on one where it
// has its own.
TEST(ShowImages, APassShowsTheSameWindowOnAnyWorkerCount) {
    struct Screen {
        int w, h;
    };
    for (const Screen screen : {Screen{1024, 768}, Screen{1280, 1024}}) {
        for (uint8_t editor : {0, 1}) {
            std::vector<uint32_t> first;
            for (unsigned workers : {1u, 2u, 5u, 16u}) {
                auto platform = std::make_unique<HeadlessPlatform>(screen.w, screen.h);
                auto wb = std::make_unique<Workbench>(*platform);
                StartOptions o = headless_options();
                o.built_in_model = "heart";
                o.workers = workers;
                ASSERT_EQ(start_up(*wb, o), -1);
                wb->controls.set_option(CTL_SCENE_EDITOR, editor);
                draw_scene_editor(*wb);
                main_loop_pass(*wb);
                // The statistics box shown anew over a cleared surface.
                std::fill(platform->surface().pixels.begin(), platform->surface().pixels.end(),
                          0u);
                main_loop_pass(*wb);
                if (first.empty())
                    first = platform->surface().pixels;
                else
                    EXPECT_EQ(platform->surface().pixels, first)
                        << screen.w << "x" << screen.h << ", editor option " << int(editor)
                        << ", " << workers << " workers";
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
