/*
 * Runs choose_scale over a table of requests and display sizes.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace quelmar {
namespace {

// A request of 0 leaves the choice to the display, where height counts too: 3840x1600 stays at 1.
// Other requests override the display, up to MAX_SCALE.
TEST(PresentationScale, ChosenFromTheDisplayOrAsAsked) {
    struct Case {
        int requested, width, height, scale;
    } cases[] = {
        {0, 1920, 1080, 1}, {0, 2560, 1440, 1}, {0, 3840, 2160, 2}, {0, 5120, 2880, 2},
        {0, 3840, 1600, 1}, {0, 0, 0, 1},       {1, 3840, 2160, 1}, {3, 1024, 768, 3},
        {MAX_SCALE + 5, 1024, 768, MAX_SCALE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_scale(c.requested, c.width, c.height), c.scale)
            << c.requested << " " << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace quelmar
