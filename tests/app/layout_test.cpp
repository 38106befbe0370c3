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
        {938, 652, 938, 652, 508, 552},  // the smallest window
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

bool overlap(const Region& a, const Region& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// At every size from the smallest window up, with the scene editor on and
// off, each region lies inside the client area and covers no other.
TEST(Layout, NoRegionCoversAnother) {
    const int sizes[][2] = {
        {MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT}, {1024, 768}, {1280, 720}, {1365, 768},
        {938, 793}, {938, 794}, {1000, 863}, {1000, 864}, {1280, 1024}, {1000, 1063},
        {1000, 1064}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}, {16384, 16384},
    };
    for (const auto& size : sizes) {
        const Layout l = layout_for_screen(size[0], size[1]);
        for (const bool editor_on : {false, true}) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                         (editor_on ? ", scene editor on" : ""));
            const Regions r = window_regions(l, editor_on);
            ASSERT_GE(r.count, 6);
            for (int i = 0; i < r.count; ++i) {
                const Region& a = r.list[i];
                SCOPED_TRACE(a.name);
                EXPECT_GE(a.x, 0);
                EXPECT_GE(a.y, 0);
                EXPECT_LE(a.x + a.width, l.client_width);
                EXPECT_LE(a.y + a.height, l.client_height);
                for (int j = i + 1; j < r.count; ++j)
                    EXPECT_FALSE(overlap(a, r.list[j])) << "covers " << r.list[j].name;
            }
        }
    }
}

// The column right of the viewport: the panel window grows with the free
// rows up to the whole panel; the scene editor keeps its row above the
// client's bottom edge while that leaves the statistics box whole, else it
// goes below the box, else into the box's place.
TEST(Layout, SideRegionsFollowTheClientHeight) {
    struct Case {
        int height;
        int panel_rows, statistics_row, scene_editor_row;
        bool shares;
    } cases[] = {
        {652, 250, 252, 252, true},   {768, 250, 252, 252, true},  {793, 250, 252, 252, true},
        {794, 250, 252, 394, false},  {863, 250, 252, 394, false}, {864, 250, 252, 394, false},
        {866, 252, 254, 396, false},  {1080, 450, 452, 610, false}, {2160, 450, 452, 1690, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const Layout l = layout_for_screen(1280, c.height);
        EXPECT_EQ(l.panel_rows, c.panel_rows);
        EXPECT_EQ(l.statistics_row, c.statistics_row);
        EXPECT_EQ(l.scene_editor_row, c.scene_editor_row);
        EXPECT_EQ(l.scene_editor_shares, c.shares);
    }
}

TEST(Layout, TheLargestScaleThatFits) {
    struct Case {
        int width, height, scale;
    } cases[] = {
        {3840, 2160, 3}, {1920, 1080, 1}, {1876, 1304, 2}, {1875, 1304, 1},
        {937, 652, 0},   {938, 651, 0},   {16384, 16384, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(largest_fitting_scale(c.width, c.height), c.scale);
    }
}

// The wheel scrolls from the offset shown, within the panel, and not while
// a drag runs.
TEST(PanelScroll, TheWheelScrollsWithinThePanel) {
    const Layout l = layout_for_screen(1024, 768);  // 250 of the 450 rows shown
    struct Step {
        const char* what;
        int notches;
        bool taken;
        int offset;  // afterwards
    } steps[] = {
        {"up at the top", 1, false, 0},
        {"one notch down", -1, true, WHEEL_PANEL_ROWS},
        {"four more", -4, true, 200},
        {"down at the bottom", -1, false, 200},
        {"back up by two", 2, true, 200 - 2 * WHEEL_PANEL_ROWS},
        {"far up", 1000000, true, 0},
        {"far down", -1000000, true, 200},
    };
    PanelScroll s;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(wheel_panel(s, l, k.notches), k.taken);
        EXPECT_EQ(panel_offset(s), k.offset);
        EXPECT_EQ(shown_panel_offset(s, l), k.offset);
    }
    // A drag beyond the last row shown: the wheel starts from what is shown.
    s.rows = PANEL_DRAG_MAX_OFFSET;
    EXPECT_EQ(shown_panel_offset(s, l), 200);
    EXPECT_TRUE(wheel_panel(s, l, 1));
    EXPECT_EQ(panel_offset(s), 200 - WHEEL_PANEL_ROWS);
    ASSERT_TRUE(start_panel_drag(s, 700, 100));
    EXPECT_FALSE(wheel_panel(s, l, -1));
    // The whole panel in view: nothing to scroll.
    PanelScroll tall;
    EXPECT_FALSE(wheel_panel(tall, layout_for_screen(1920, 1080), -1));
}

}  // namespace
}  // namespace quelmar
