// The mouse wheel zooms the viewport by the factors of F3 and F4.
#include <gtest/gtest.h>

#include <regex>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"

namespace quelmar {
namespace {

// Runs the program on the tetra model and cuts the scale out of its JSON statistics as text, up to
// the next comma. Comparing text makes the test exact, so wheel and keys must give the same
// digits.
std::string projection_scale_after(const std::vector<std::string>& actions) {
    ScratchDir dir;
    std::string json;
    const ProgramResult r = run_headless_with_stats(QUELMAR_BIN, "tetra", actions,
                                                    dir.path().string(), dir.file("s.json"), json);
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"projection_scale\": ([^,]+),"))) return "none";
    return m[1];
}

TEST(Wheel, NotchesZoomAsTheZoomKeysAndOnlyOverTheViewport) {
    // The scale with no actions at all. Each case must also differ from it, so two runs that both
    // came back as "none" could not pass by being equal.
    const std::string start = projection_scale_after({});
    struct Case {
        const char* name;
        std::vector<std::string> wheel;
        std::vector<std::string> keys;
    } cases[] = {
        {"two notches away zoom in twice", {"wheel 2"}, {"key F3", "key F3"}},
        {"one towards zooms out", {"wheel -1"}, {"key F4"}},
        {"in, then out", {"wheel 1", "wheel -1"}, {"key F3", "key F4"}},
        {"where the pointer was moved", {"move 300 300", "wheel 1"}, {"key F3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wheeled = projection_scale_after(c.wheel);
        EXPECT_EQ(wheeled, projection_scale_after(c.keys));
        EXPECT_NE(wheeled, start);
    }
    // Over the panel and the status band the wheel does nothing.
    EXPECT_EQ(projection_scale_after({"move 800 100", "wheel 3"}), start);
    // Three notches would change the scale clearly if the wheel were not ignored here.
    EXPECT_EQ(projection_scale_after({"move 300 10", "wheel 3"}), start);
}

}  // namespace
}  // namespace quelmar
