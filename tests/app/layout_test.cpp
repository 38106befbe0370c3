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

// A drag follows the pointer's vertical travel and keeps the offset in
// (0, PANEL_DRAG_MAX_OFFSET]; the horizontal travel of all drags takes a
// row off once it has gone more than 30 columns to the left.
TEST(PanelScroll, DragsMoveTheOffsetWithinItsRange) {
    struct Step {
        const char* what;
        char action;  // 's'tart, 'm'ove, 'e'nd
        int x, y;
        bool taken;
        int offset;  // afterwards
    } steps[] = {
        {"a move without a drag", 'm', 500, 300, false, 0},
        {"press", 's', 500, 100, true, 0},
        {"a second press while it runs", 's', 600, 50, false, 0},
        {"down by 200", 'm', 500, 300, true, 200},
        {"past the bottom limit", 'm', 500, 311, false, 200},
        {"to the bottom limit", 'm', 500, 310, true, 210},
        {"back to 0", 'm', 500, 100, false, 210},
        {"release", 'e', 0, 0, true, 210},
        {"a release without a drag", 'e', 0, 0, false, 210},
        {"press again", 's', 500, 240, true, 210},
        {"up to 1", 'm', 500, 31, true, 1},
        {"up to 50", 'm', 500, 80, true, 50},
        {"30 columns left: still within the slack", 'm', 470, 80, true, 50},
        {"31 columns left: a row less", 'm', 469, 80, true, 49},
        {"release there", 'e', 0, 0, true, 49},
        {"press", 's', 300, 100, true, 49},
        {"the row comes back one column right", 'm', 301, 100, true, 50},
    };
    PanelScroll s;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.what);
        bool taken = false;
        if (k.action == 's') taken = start_panel_drag(s, k.x, k.y);
        if (k.action == 'm') taken = move_panel_drag(s, k.x, k.y);
        if (k.action == 'e') taken = end_panel_drag(s);
        EXPECT_EQ(taken, k.taken);
        EXPECT_EQ(panel_offset(s), k.offset);
    }
}

}  // namespace
}  // namespace quelmar
