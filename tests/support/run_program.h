// Runs one of the built programs with an argument vector and collects its
// exit status and output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Spawns a child process with its standard streams redirected, waits for it to end, then reads its
// output back from files into strings. The headless variant only builds an argument list and goes
// through the same path, then reads one more file. The capture files have fixed names, so runs
// that overlap in time need separate scratch directories.
extern char** environ;

namespace quelmar {

struct ProgramResult {
    // Stays -1 when the spawn fails or a signal ends the child; a normal exit gives 0 to 255, so
    // the two cannot be confused.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// `scratch` is a directory for the captured output.
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& scratch) {
    ProgramResult r;
    const std::string out_path = scratch + "/stdout.txt";
    const std::string err_path = scratch + "/stderr.txt";
    std::vector<char*> argv;
    // The pointers borrow from `program` and `args`, which outlive the spawn call; the list must
    // end with a null.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    // No PATH search and no shell: `program` must be a path, and an argument with spaces arrives
    // whole.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
}

// A headless run on a built-in model: the actions, then the stats written to
// `stats_file`, whose text is returned beside the result.
inline ProgramResult run_headless_with_stats(const std::string& program, const std::string& model,
                                             const std::vector<std::string>& actions,
                                             const std::string& scratch,
                                             const std::string& stats_file, std::string& stats) {
    std::vector<std::string> args = {"--headless", "--model", model};
    for (const std::string& a : actions) {
        args.push_back("--do");
        args.push_back(a);
    }
    args.push_back("--do");
    // Command and path form one argument, the value of the last `--do`.
    args.push_back("stats " + stats_file);
    ProgramResult r = run_program(program, args, scratch);
    stats = slurp(stats_file);
    return r;
}

}  // namespace quelmar
