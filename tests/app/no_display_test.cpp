// The window program started where there is no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"

namespace quelmar {
namespace {

// Starts the built program as a child process with a filtered copy of the test's own environment,
// sends its standard error to a scratch file, waits for it to end, then checks the exit status and
// the message in that file.
TEST(NoDisplay, TheWindowProgramSaysSoAndEndsWithStatusOne) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The environment without any display, and without leak reports from the
    // system's video libraries.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        // A match at position 0 means the entry starts with the name, and the "=" in the pattern
        // keeps longer names such as DISPLAY_X in the copy.
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            s.rfind("SDL_VIDEODRIVER=", 0) == 0 || s.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    // These pointers go into the strings' own buffers, so env must be complete by now: a later
    // push_back could reallocate it and leave them dangling.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string err_path = dir.file("err.txt");
    std::string program = QUELMAR_BIN, model = "--model", heart = "heart";
    char* argv[] = {program.data(), model.data(), heart.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to
    // stop the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(slurp(err_path).find("no display; use --headless"), std::string::npos)
        << slurp(err_path);
}

}  // namespace
}  // namespace quelmar
