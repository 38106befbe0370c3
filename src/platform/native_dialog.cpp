/*
 * Lets the user pick a path by running a desktop dialog program and reading its standard output.
 * Each candidate is looked up on the search path, given its own argument vector, spawned and
 * waited for. One that cannot be started gives way to the next, while one that ran settles the
 * answer, even if that is a cancel. The open and save entry points differ only in the DialogKind
 * they pass down.
 */
#include "platform/native_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace quelmar {

namespace {

// A chosen path is short; anything beyond this is not a path.
constexpr size_t MAX_OUTPUT = 1 << 16;

// Dialog programs take several patterns separated by blanks.
std::string blank_separated(const std::string& pattern) {
    // Turns "*.a;*.b" into "*.a *.b"; a pattern without semicolons comes back unchanged.
    std::string out = pattern;
    for (char& c : out) {
        if (c == ';') c = ' ';
    }
    return out;
}

// Owns one descriptor. close_now resets it to -1, so closing early and then running the destructor
// closes it only once.
struct Fd {
    int fd = -1;
    ~Fd() { close_now(); }
    void close_now() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Pairs init with destroy on every return path; destroy is skipped when init failed, as there is
// nothing to release then.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ok;
    SpawnActions() : ok(posix_spawn_file_actions_init(&actions) == 0) {}
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
};

// NotStarted sends the caller on to the next program, whereas Cancelled ends the search.
enum class RunResult { NotStarted, Cancelled, Chosen };

// Runs `program` with `args`, stdout into a pipe, stdin and stderr on
// /dev/null, and waits for it.
RunResult run_dialog(const std::string& program, const std::vector<std::string>& args,
                     std::string& output) {
    int pipe_fds[2];
    // Close-on-exec keeps both original pipe descriptors out of the dialog program. Its copy on
    // descriptor 1, made by dup2 below, does not carry the flag and survives the exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return RunResult::NotStarted;
    Fd read_end{pipe_fds[0]};
    Fd write_end{pipe_fds[1]};

    SpawnActions spawn;
    if (!spawn.ok) return RunResult::NotStarted;
    if (posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&spawn.actions, write_end.fd, 1) != 0 ||
        posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0) != 0) {
        return RunResult::NotStarted;
    }

    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
    // returns. The closing null marks the end of the vector.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ) != 0) {
        return RunResult::NotStarted;
    }
    // The parent's write end has to go before the loop below: while it is open, read never reports
    // end of file, and the loop would wait forever after the dialog has exited.
    write_end.close_now();

    output.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(read_end.fd, chunk, sizeof chunk);
        if (n > 0) {
            // Past the cap the bytes are read but dropped, because a child writing to a full pipe
            // would block and never exit. The size is tested before appending, so the result can
            // reach 65535 + 4096 = 69631 bytes.
            if (output.size() < MAX_OUTPUT) output.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    read_end.close_now();

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // The program did start, so losing its exit status counts as a cancel and no second dialog
    // appears.
    if (waited != pid) return RunResult::Cancelled;
    // posix_spawn reports a failed exec as exit status 127 of the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return RunResult::NotStarted;
    // Death by a signal and any nonzero exit status count as a cancel; output is used only after a
    // clean exit with status 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return RunResult::Cancelled;
    return RunResult::Chosen;
}

std::string current_directory() {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) != nullptr) return buffer;
    return ".";
}

}  // namespace

std::optional<std::string> find_in_path(const std::string& program,
                                        const std::string& search_path) {
    // Only bare names are searched for; a name with a slash is already a path and is refused.
    if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
    size_t start = 0;
    for (;;) {
        size_t end = search_path.find(':', start);
        // The last entry has no colon behind it, and npos as the length takes the rest. For
        // "/bin:" the second round starts at 5, the string's end, where substr still works and
        // gives the empty entry.
        std::string dir = search_path.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st;
        // A directory can pass the execute test too, so the candidate must also be a regular file.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::vector<std::string> zenity_arguments(const std::vector<FileFilter>& filters,
                                          const std::string& initial, DialogKind kind) {
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (kind == DialogKind::Save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    // zenity preselects the first filter given.
    for (const FileFilter& f : filters) {
        // Each filter is an argument of its own, the name first: name "Both" with pattern
        // "*.a;*.b" becomes "--file-filter=Both | *.a *.b".
        args.push_back("--file-filter=" + f.name + " | " + blank_separated(f.pattern));
    }
    if (!initial.empty()) args.push_back("--filename=" + initial);
    return args;
}

std::vector<std::string> kdialog_arguments(const std::vector<FileFilter>& filters,
                                           const std::string& initial, DialogKind kind) {
    std::vector<std::string> args = {"kdialog",
                                     kind == DialogKind::Save ? "--getsavefilename" : "--getopenfilename"};
    // kdialog tells the start path and the filter apart by position, so this place is always
    // filled; without it the filter text would be taken for the start path.
    args.push_back(initial.empty() ? current_directory() : initial);
    std::string filter_text;
    for (const FileFilter& f : filters) {
        // All filters share one argument, one per line with the patterns first: "*.a *.b|Both",
        // the reverse of zenity's order.
        if (!filter_text.empty()) filter_text += '\n';
        filter_text += blank_separated(f.pattern) + "|" + f.name;
    }
    if (!filter_text.empty()) args.push_back(filter_text);
    return args;
}

namespace {

std::optional<std::string> run_native_dialog(const std::vector<FileFilter>& filters,
                                             const std::string& initial, DialogKind kind,
                                             bool& available, const std::string& search_path) {
    // Stays false unless some program really ran, which lets the caller tell a missing dialog from
    // a cancelled one, as both return nothing.
    available = false;
    struct Candidate {
        const char* name;
        std::vector<std::string> (*arguments)(const std::vector<FileFilter>&, const std::string&,
                                              DialogKind);
    };
    const Candidate candidates[] = {{"zenity", zenity_arguments}, {"kdialog", kdialog_arguments}};
    for (const Candidate& c : candidates) {
        std::optional<std::string> program = find_in_path(c.name, search_path);
        if (!program) continue;
        std::string output;
        RunResult result = run_dialog(*program, c.arguments(filters, initial, kind), output);
        if (result == RunResult::NotStarted) continue;
        available = true;
        if (result == RunResult::Cancelled) return std::nullopt;
        // Drops just the one newline the program adds, so a file name that itself ends in a
        // newline keeps its own. If nothing is left, no path was chosen.
        if (!output.empty() && output.back() == '\n') output.pop_back();
        if (output.empty()) return std::nullopt;
        return output;
    }
    return std::nullopt;
}

std::string search_path_of_environment() {
    const char* path = std::getenv("PATH");
    // The fixed list serves only when PATH is not set at all.
    return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace

std::optional<std::string> native_open_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available,
                                              const std::string& search_path) {
    return run_native_dialog(filters, initial, DialogKind::Open, available, search_path);
}

std::optional<std::string> native_open_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available) {
    return native_open_dialog(filters, initial, available, search_path_of_environment());
}

std::optional<std::string> native_save_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available,
                                              const std::string& search_path) {
    return run_native_dialog(filters, initial, DialogKind::Save, available, search_path);
}

std::optional<std::string> native_save_dialog(const std::vector<FileFilter>& filters,
                                              const std::string& initial, bool& available) {
    return native_save_dialog(filters, initial, available, search_path_of_environment());
}

}  // namespace quelmar
