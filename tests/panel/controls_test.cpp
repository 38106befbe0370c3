#include "panel/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "app/control_rows.h"
#include "render/drawing_modes.h"  // DRAWING_MODE_COUNT_WITHOUT_SSE42

namespace quelmar {
namespace {

TEST(ControlTable, LayoutFollowsTheGrid) {
    Controls c{CONTROL_ROWS};
    struct Case {
        uint16_t id;
        uint16_t x1, y1, x2, y2;
    } cases[] = {
        {1, 2, 2, 85, 20},     {12, 2, 222, 85, 240},    {13, 130, 2, 212, 20},
        {25, 258, 2, 340, 20}, {36, 258, 222, 340, 240}, {37, 2, 242, 85, 260},
        {46, 2, 422, 85, 440}, {47, 130, 242, 212, 260}, {54, 130, 382, 212, 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const ControlRecord& r = c[k.id];
        EXPECT_EQ(r.id, k.id);
        EXPECT_EQ(r.x1, k.x1);
        EXPECT_EQ(r.y1, k.y1);
        EXPECT_EQ(r.x2, k.x2);
        EXPECT_EQ(r.y2, k.y2);
    }
}

// Each row names its own place, so a slip in one moves a single control:
// every control against the grid as the panel lays it out. Ids 1 to 36
// fill the three columns twelve rows at a time, 37 to 46 the first column
// from row 12 on, 47 to 54 the second.
TEST(ControlTable, EveryControlInItsPlaceOfTheGrid) {
    const Controls c{CONTROL_ROWS};
    const uint16_t left[3] = {2, 130, 258};
    for (int id = 1; id <= CONTROL_COUNT; ++id) {
        const int column = id <= 36 ? (id - 1) / 12 : id <= 46 ? 0 : 1;
        const int row = id <= 36 ? (id - 1) % 12 : id <= 46 ? id - 25 : id - 35;
        EXPECT_EQ(c[uint16_t(id)].x1, left[column]) << id;
        EXPECT_EQ(c[uint16_t(id)].y1, 2 + 20 * row) << id;
    }
}

TEST(ControlTable, DefaultsAndLabels) {
    Controls c{CONTROL_ROWS};
    struct Case {
        const char* label;
        const char* option;  // "" for controls without a list
    } cases[] = {
        {"rotary    ", "y"},   {"mot. blur ", "off"}, {"run / stop", "run"},
        {"culling   ", "off"}, {"set ap tol", "2"},   {"Lp segs cn", " 8"},
        {"Z rdu care", "on"},  {"NextM edit", "off"}, {"Tes Wh/Tar", "Whol"},
        {"zoom in   ", ""},    {"dr. model ", ""},    {"cur object", "file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const ControlRecord* r = c.find(k.label);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r->label), k.label);
        EXPECT_EQ(std::string(option_name(*r)), k.option);
    }
    EXPECT_EQ(c.find("run / stop"), c.find("run / stop   "));
    EXPECT_EQ(c.find("no such"), nullptr);
    EXPECT_EQ(c[CTL_DRAWING_MODE].option_count, DRAWING_MODE_COUNT);
    EXPECT_EQ(c[CTL_RANDOM_SHADOW].option_count, 255);
}

TEST(HotKeys, FirstControlWithTheKeyWins) {
    Controls c{CONTROL_ROWS};
    // I cycles "Lp segs cn" only.
    const char* expected[] = {" 16", " 2", " 4", " 8"};
    for (const char* e : expected) {
        ASSERT_TRUE(select_control_by_key(c, 'I'));
        EXPECT_EQ(std::string(option_name(c[CTL_PIPE_SEGMENTS])), e);
        EXPECT_EQ(c.pending_command, CTL_PIPE_SEGMENTS);
    }
    EXPECT_EQ(c.option(CTL_PIPE_CURVE), 0);
    EXPECT_EQ(c.option(CTL_PIPE_QUALITY), 0);
    // T runs "do triang." and never "Rm ins fac".
    ASSERT_TRUE(select_control_by_key(c, 'T'));
    EXPECT_EQ(c.pending_command, CTL_DO_TRIANGULATE);
    EXPECT_EQ(c.option(CTL_REMOVE_INSIDE), 0);
    // A key no control has changes nothing.
    c.pending_command = 0;
    EXPECT_FALSE(select_control_by_key(c, 'Z'));
    EXPECT_EQ(c.pending_command, 0);
    // Second key of a control, and the keypad keys of the zoom buttons.
    ASSERT_TRUE(select_control_by_key(c, 'H'));
    EXPECT_EQ(c.pending_command, CTL_SCENE_EDITOR);
    ASSERT_TRUE(select_control_by_key(c, VK_ADD));
    EXPECT_EQ(c.pending_command, CTL_ZOOM_IN);
    ASSERT_TRUE(select_control_by_key(c, VK_SUBTRACT));
    EXPECT_EQ(c.pending_command, CTL_ZOOM_OUT);
}

TEST(HotKeys, SpaceCyclesAllDrawingModes) {
    for (uint8_t count : {DRAWING_MODE_COUNT, DRAWING_MODE_COUNT_WITHOUT_SSE42}) {
        Controls c{CONTROL_ROWS};
        c[CTL_DRAWING_MODE].option_count = count;
        for (int i = 1; i < count; ++i) {
            select_control_by_key(c, VK_SPACE);
            EXPECT_EQ(c.option(CTL_DRAWING_MODE), i);
        }
        select_control_by_key(c, VK_SPACE);
        EXPECT_EQ(c.option(CTL_DRAWING_MODE), 0);
    }
}

TEST(HotKeys, CountOf255ButtonRunsEveryTime) {
    Controls c{CONTROL_ROWS};
    for (int i = 0; i < 300; ++i) {
        c.pending_command = 0;
        ASSERT_TRUE(select_control_by_key(c, 'Q'));
        EXPECT_EQ(c.pending_command, CTL_WELD_VERTICES);
        EXPECT_EQ(c.option(CTL_WELD_VERTICES), (i + 1) % 255);
    }
}

TEST(Clicks, FireOnlyOnReleaseOverTheArmedControl) {
    Controls c{CONTROL_ROWS};
    const ControlRecord& culling = c[CTL_CULLING];  // column 1, row 11
    const ControlRecord& speed = c[CTL_SPEED];      // column 3, row 0
    ASSERT_EQ(arm_control_at(c, culling.x1 + 5, culling.y1 + 5), &c[CTL_CULLING]);
    EXPECT_EQ(culling.state, 1);
    EXPECT_FALSE(fire_control_at(c, speed.x1 + 5, speed.y1 + 5));
    EXPECT_EQ(c.option(CTL_CULLING), 1);
    EXPECT_EQ(c.option(CTL_SPEED), 0);
    EXPECT_EQ(culling.state, 1);  // still armed
    // A later release over it fires it, wherever the press was.
    EXPECT_FALSE(arm_control_at(c, 100, 100));  // between the columns
    EXPECT_TRUE(fire_control_at(c, culling.x1, culling.y1));
    EXPECT_EQ(c.option(CTL_CULLING), 0);
    EXPECT_EQ(culling.state, 0);
    EXPECT_EQ(c.pending_command, CTL_CULLING);
}

TEST(Clicks, RectangleEdges) {
    Controls c{CONTROL_ROWS};
    const ControlRecord& r = c[CTL_ROTARY];
    EXPECT_EQ(control_at(c, r.x1, r.y1), &c[CTL_ROTARY]);
    EXPECT_EQ(control_at(c, r.x2 - 1, r.y2 - 1), &c[CTL_ROTARY]);
    EXPECT_EQ(control_at(c, r.x2, r.y1), nullptr);
    EXPECT_EQ(control_at(c, r.x1, r.y2), nullptr);
    EXPECT_EQ(control_at(c, -1, 5), nullptr);
}

// Option names are four-character literals; anything else does not compile.
static_assert(std::is_constructible_v<OptionText, const char (&)[5]>);
// Four characters take an array of five with the terminator. A string_view is refused as well,
// since its type does not carry its length.
static_assert(!std::is_constructible_v<OptionText, const char (&)[4]>);
static_assert(!std::is_constructible_v<OptionText, const char (&)[6]>);
static_assert(!std::is_constructible_v<OptionText, std::string_view>);

TEST(OptionNames, CompareTheCurrentOption) {
    Controls c{CONTROL_ROWS};
    EXPECT_TRUE(c.is(CTL_CULLING, "off "));
    EXPECT_FALSE(c.is(CTL_CULLING, "on  "));
    c.set_option(CTL_CULLING, 0);  // the list is "on  ", "off "
    EXPECT_TRUE(c.is(CTL_CULLING, "on  "));
}

TEST(OptionNamesDeathTest, AnOptionTheControlDoesNotHaveStopsDebugBuilds) {
    Controls c{CONTROL_ROWS};
    // Release builds answer false; debug builds stop at the misspelling.
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(c.is(CTL_CULLING, "onn ")), "option of this name");
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(c.is(CTL_ZOOM_IN, "on  ")), "option of this name");
}

}  // namespace
}  // namespace quelmar
