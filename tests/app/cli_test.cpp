/*
 * Checks how the command line is turned into start options and when it is refused. The first two
 * tests go through a small helper that builds the argument array, then look at the returned
 * result, the filled options or the message. The last test calls the scale check directly with
 * display sizes, after one parse that shows the smallest window size is itself accepted.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmar {
namespace {

// Takes the arguments by value, so the insertion below leaves the caller's list, such as a table
// row, unchanged.
CliResult parse(std::vector<const char*> args, StartOptions& o, std::string& message) {
    // By the argv convention element 0 is the program name; without it the first real argument
    // would sit in that place.
    args.insert(args.begin(), "quelmar");
    return parse_command_line(int(args.size()), args.data(), o, message);
}

TEST(CommandLine, AcceptsTheDocumentedForms) {
    StartOptions o;
    std::string m;
    ASSERT_EQ(parse({"--headless", "--screen", "1365x768", "--model", "tetra", "--do", "frames 2",
                     "--do", "stats"},
                    o, m),
              CliResult::Run)
        << m;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.screen_width, 1365);
    EXPECT_EQ(o.screen_height, 768);
    EXPECT_EQ(o.built_in_model, "tetra");
    EXPECT_FALSE(o.model_file);
    // An ASSERT, since the next check indexes the list and must not run on an empty one.
    ASSERT_EQ(o.actions.size(), 2u);
    EXPECT_EQ(o.actions[0].kind, Action::Frames);

    // Neither option was given, so both keep 0, a value that --workers itself refuses.
    EXPECT_EQ(o.scale, 0);
    EXPECT_EQ(o.workers, 0u);

    // A fresh object, so nothing set by the first parse can satisfy these checks.
    StartOptions f;
    ASSERT_EQ(parse({"--scale", "2", "model.3ds"}, f, m), CliResult::Run);
    EXPECT_EQ(*f.model_file, "model.3ds");
    EXPECT_EQ(f.scale, 2);
    // 1 and 64 are the ends of the accepted range; 0 and 65 are refused in the next test.
    for (const char* n : {"1", "2", "64"}) {
        StartOptions w;
        ASSERT_EQ(parse({"--workers", n, "--model", "heart"}, w, m), CliResult::Run) << m;
        EXPECT_EQ(w.workers, unsigned(std::stoi(n)));
    }
    // Both succeed without a model, whereas --headless alone is an error.
    StartOptions h;
    EXPECT_EQ(parse({"--help"}, h, m), CliResult::Help);
    EXPECT_EQ(parse({"--version"}, h, m), CliResult::Version);
}

TEST(CommandLine, RefusesBadUsage) {
    struct Case {
        std::vector<const char*> args;
        // Text the error message must contain, so that the user sees which argument was at fault.
        const char* word;
    } cases[] = {
        {{"--headless"}, "--headless"},
        {{"--screen", "100x100", "a.3ds"}, "100x100"},
        {{"--screen", "1024*768", "a.3ds"}, "1024*768"},
        {{"--screen", "937x768", "a.3ds"}, "937x768"},  // below the smallest window
        {{"--screen", "1024x651", "a.3ds"}, "1024x651"},
        {{"--screen"}, "--screen"},
        {{"--model", "cube"}, "cube"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"a.3ds", "b.3ds"}, "b.3ds"},
        {{"--do", "dance", "a.3ds"}, "dance"},
        {{"--script", "/nonexistent/script.txt", "a.3ds"}, "/nonexistent/script.txt"},
        {{"--model", "heart", "a.3ds"}, "--model"},
        {{"--scale", "0", "a.3ds"}, "0"},
        {{"--scale", "9", "a.3ds"}, "9"},
        {{"--scale", "2x", "a.3ds"}, "2x"},
        {{"--scale"}, "--scale"},
        {{"--workers", "0", "a.3ds"}, "0"},
        {{"--workers", "65", "a.3ds"}, "65"},
        {{"--workers", "-2", "a.3ds"}, "-2"},
        {{"--workers", "4x", "a.3ds"}, "4x"},
        {{"--workers", "99999999999", "a.3ds"}, "99999999999"},
        {{"--workers"}, "--workers"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        // New for every row, so a message left by an earlier row cannot pass for this one.
        StartOptions o;
        std::string m;
        EXPECT_EQ(parse(k.args, o, m), CliResult::Error);
        EXPECT_NE(m.find(k.word), std::string::npos) << m;
    }
}

// A scale that leaves the display smaller than the smallest window is
// refused with the largest that fits; 1 and the automatic choice never are.
TEST(CommandLine, RefusesAScaleTheWindowDoesNotFit) {
    struct Case {
        int scale, width, height;
        // Either the whole message or just a part of it. The largest scale is set by the tighter
        // side: for 7680x4320, 7680 / 938 gives 8 but 4320 / 652 gives 6, so 6.
        const char* refusal;  // empty: taken
    } cases[] = {
        {2, 1920, 1080,
         "--scale 2 leaves the 1920x1080 display a 960x540 screen, smaller than the 938x652 the "
         "window needs; the largest scale that fits is 1"},
        {3, 3840, 2160, ""},
        {4, 3840, 2160,
         "--scale 4 leaves the 3840x2160 display a 960x540 screen, smaller than the 938x652 the "
         "window needs; the largest scale that fits is 3"},
        {2, 1876, 1304, ""},  // exactly twice the smallest window
        {2, 1875, 1304, "the largest scale that fits is 1"},
        {2, 800, 600, "the largest scale that fits is 1"},  // not even 1 fits
        {1, 800, 600, ""},
        {0, 800, 600, ""},
        {8, 7680, 4320, "the largest scale that fits is 6"},
    };
    StartOptions o;
    std::string m;
    ASSERT_EQ(parse({"--screen", "938x652", "--headless", "--model", "heart"}, o, m),
              CliResult::Run)
        << m;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " on " + std::to_string(c.width));
        const std::string refusal = scale_refusal(c.scale, c.width, c.height);
        // Needs its own branch: find("") succeeds in any string, so an unexpected refusal would go
        // unnoticed.
        if (*c.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
}

}  // namespace
}  // namespace quelmar
