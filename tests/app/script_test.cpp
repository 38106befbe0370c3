/*
 * Checks how a line of script text becomes an Action, without running any action. parse_action
 * either fills the Action and returns true, or returns false and leaves a message in the error
 * string. The first test goes through the accepted verbs and compares the kind, the numbers, the
 * key and the text. The second feeds it faulty lines and looks for the offending word in the
 * message.
 */
#include "app/script.h"

#include <gtest/gtest.h>

#include "panel/controls.h"

namespace quelmar {
namespace {

TEST(ScriptActions, ParsesEveryVerb) {
    struct Case {
        const char* line;
        Action::Kind kind;
        // A verb with a single number puts it in x: frames 12 gives x = 12 and y = 0.
        int x, y;
        uint16_t key;
        const char* text;
    } cases[] = {
        {"frames 12", Action::Frames, 12, 0, 0, ""},
        {"key Space", Action::Key, 0, 0, VK_SPACE, ""},
        {"key q", Action::Key, 0, 0, 'Q', ""},
        {"key 7", Action::Key, 0, 0, '7', ""},
        {"key F12", Action::Key, 0, 0, 0x7B, ""},
        {"key KP_Subtract", Action::Key, 0, 0, VK_SUBTRACT, ""},
        {"key Pause", Action::Key, 0, 0, VK_PAUSE, ""},
        {"click run / stop", Action::Click, 0, 0, 0, "run / stop"},
        {"click zoom in", Action::Click, 0, 0, 0, "zoom in"},
        {"press 10 -20", Action::Press, 10, -20, 0, ""},
        {"move 1 2", Action::Move, 1, 2, 0, ""},
        {"release 3 4", Action::Release, 3, 4, 0, ""},
        {"rpress 5 6", Action::RightPress, 5, 6, 0, ""},
        {"rrelease 7 8", Action::RightRelease, 7, 8, 0, ""},
        {"wheel -3", Action::Wheel, -3, 0, 0, ""},
        {"open /tmp/a b.3ds", Action::Open, 0, 0, 0, "/tmp/a b.3ds"},
        {"open cancel", Action::OpenCancel, 0, 0, 0, "cancel"},
        {"screenshot s.png", Action::Screenshot, 0, 0, 0, "s.png"},
        {"viewport v.png", Action::ViewportShot, 0, 0, 0, "v.png"},
        {"stats", Action::Stats, 0, 0, 0, ""},
        {"stats out.json", Action::Stats, 0, 0, 0, "out.json"},
        {"  export m.obj  ", Action::Export, 0, 0, 0, "m.obj"},
        {"save out dir", Action::Save, 0, 0, 0, "out dir"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // A new Action for each line, so the fields a verb does not use must show their defaults:
        // zero numbers and an empty text.
        Action a;
        std::string error;
        ASSERT_TRUE(parse_action(k.line, a, error)) << error;
        EXPECT_EQ(a.kind, k.kind);
        EXPECT_EQ(a.x, k.x);
        EXPECT_EQ(a.y, k.y);
        EXPECT_EQ(a.key, k.key);
        EXPECT_EQ(a.text, k.text);
    }
}

// The quoted word is the argument at fault, or the whole line when an argument is missing: move 1
// y names 'y', but press 10 names 'press 10'.
TEST(ScriptActions, BadActionsNameTheBadWord) {
    struct Case {
        const char* line;
        const char* word;
    } cases[] = {
        {"jump 3", "'jump'"},
        {"frames many", "'many'"},
        {"frames -1", "'-1'"},
        {"key F13", "'F13'"},
        {"key Enter", "'Enter'"},
        {"click nothing", "'nothing'"},
        {"press 10", "'press 10'"},
        {"move 1 y", "'y'"},
        {"press 99999 1", "'99999'"},
        {"screenshot", "'screenshot'"},
        {"wheel up", "'up'"},
        {"wheel", "'wheel'"},
        {"save", "'save'"},
        {"", "''"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        Action a;
        std::string error;
        EXPECT_FALSE(parse_action(k.line, a, error));
        EXPECT_NE(error.find(k.word), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace quelmar
