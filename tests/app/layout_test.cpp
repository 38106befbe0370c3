/*
 * Checks the sizes derived from several screen sizes, including odd ones and a very small one.
 */
#include "app/layout.h"

#include <gtest/gtest.h>

namespace quelmar {
namespace {

TEST(Layout, SizesFromTheScreen) {
    struct Case {
        int sw, sh;
        int cw, ch, vw, vh;
    } cases[] = {
        {1024, 768, 1024, 768, 592, 668},
        {1365, 768, 1364, 768, 932, 668},
        {1920, 1081, 1920, 1080, 1488, 980},
        {440, 440, 440, 440, 8, 340},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sw);
        // In these cases the viewport is 432 narrower and 100 lower than the client area: 1365
        // gives a client width of 1364 and a viewport width of 932.
        const Layout l = layout_for_screen(k.sw, k.sh);
        EXPECT_EQ(l.client_width, k.cw);
        EXPECT_EQ(l.client_height, k.ch);
        EXPECT_EQ(l.viewport_width, k.vw);
        EXPECT_EQ(l.viewport_height, k.vh);
        EXPECT_EQ(l.viewport_centre[0], k.vw / 2);
        EXPECT_EQ(l.viewport_centre[1], k.vh / 2);
        EXPECT_EQ(l.clip_limits[0], k.vw - 6);
        EXPECT_EQ(l.clip_limits[1], k.vh - 6);
    }
}

}  // namespace
}  // namespace quelmar
