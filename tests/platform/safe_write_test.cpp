/*
 * Writes through write_file_safely and write_files_safely to real files, links, devices, pipes and
 * sockets in a scratch directory, then looks at what is left on disk. A target test builds its
 * target first, writes to it, compares the reported reason, and then checks contents, file kind
 * and leftover temporaries through the small helpers at the top. The signal tests run the write in
 * a forked child, because the size limit or the signal must not hit the test program itself; the
 * parent judges the wait status and the directory once the child is reaped.
 */
#include "platform/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary object: it is flushed and closed at the end of the statement, so the
// text is on file when put returns. An existing file is truncated first.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every temporary file under `dir`, at any depth.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code forms end the walk on an error instead of throwing. That matters when a child
    // process creates and renames files in the directory while it is being scanned.
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().find(TEMPORARY_FILE_TAG) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

bool is_link(const std::string& path) {
    // lstat looks at the name itself, where stat would follow the link and report its target. A
    // missing name gives false.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t kind_of(const std::string& path) {
    struct stat st {};
    // The result 0 for a missing name equals none of the S_IF kinds, so comparing with a kind
    // fails if the name is gone.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A listening socket file at `path`, closed with the object.
class SocketFile {
public:
    explicit SocketFile(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The test is >= so that a zero byte remains after the path: with the 108 bytes Linux has
        // here, 107 characters is the longest path taken. A longer one leaves ok_ false.
        if (path.size() >= sizeof a.sun_path) return;
        std::copy(path.begin(), path.end(), a.sun_path);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SocketFile() {
        // Closing the descriptor does not remove the name from the directory; that goes with the
        // scratch directory.
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time.
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

// Where a write is pointed, and what must hold afterwards. `reason` empty:
// the write succeeds.
struct TargetCase {
    const char* name;
    // When it returns an empty path, errno must hold the cause, because the skip message prints
    // it.
    std::function<std::string(ScratchDir&)> set_up;  // the path written; empty: skip
    // Compared with the whole error text, not searched for in it.
    std::string reason;
    std::function<void(ScratchDir&)> check;
};

TEST(WriteTargets, EachKindOfTargetIsWrittenThroughOrRefused) {
    const std::string data = "new contents\n";
    const TargetCase cases[] = {
        {"a new file", [](ScratchDir& d) { return d.file("new.stl"); }, "",
         [&](ScratchDir& d) { EXPECT_EQ(contents(d.file("new.stl")), data); }},
        {"a private file keeps its rights",
         [](ScratchDir& d) {
             put(d.file("own.stl"), "old");
             // Mode 0600 differs from the 0644 that a plain create gives under the common umask
             // 022, so a replacement file made with default rights would show.
             chmod(d.file("own.stl").c_str(), 0600);
             return d.file("own.stl");
         },
         "",
         [&](ScratchDir& d) {
             EXPECT_EQ(contents(d.file("own.stl")), data);
             struct stat st {};
             ASSERT_EQ(stat(d.file("own.stl").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 0777, 0600u);
         }},
        {"another user's file keeps its owner (when root writes it)",
         [](ScratchDir& d) -> std::string {
             put(d.file("theirs.stl"), "old");
             // Giving a file away takes root's rights, so chown is not even tried for other users;
             // errno is then set by hand since geteuid reports no error. The ids are plain numbers
             // and need no account behind them.
             if (geteuid() != 0 || chown(d.file("theirs.stl").c_str(), 4321, 4321) != 0) {
                 errno = EPERM;
                 return {};
             }
             return d.file("theirs.stl");
         },
         "",
         [&](ScratchDir& d) {
             EXPECT_EQ(contents(d.file("theirs.stl")), data);
             struct stat st {};
             ASSERT_EQ(stat(d.file("theirs.stl").c_str(), &st), 0);
             EXPECT_EQ(st.st_uid, 4321u);
             EXPECT_EQ(st.st_gid, 4321u);
         }},
        {"a link to a file in another folder",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "real");
             put(d.file("real/m.stl"), "old");
             // A relative link target is resolved from the link's own folder, not from the working
             // directory of the process.
             fs::create_symlink("real/m.stl", d.path() / "link.stl");
             return d.file("link.stl");
         },
         "",
         [&](ScratchDir& d) {
             EXPECT_TRUE(is_link(d.file("link.stl")));
             EXPECT_EQ(contents(d.file("real/m.stl")), data);
         }},
        {"a chain of links, the last one dangling",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "a");
             // Seen from a/, this leads to b.stl one level up, which leads by an absolute path to
             // c.stl. That file does not exist yet, so the write has to create it at the end of
             // the chain and leave both links alone.
             fs::create_symlink("../b.stl", d.path() / "a" / "first");
             fs::create_symlink(d.file("c.stl"), d.path() / "b.stl");
             return d.file("a/first");
         },
         "",
         [&](ScratchDir& d) {
             EXPECT_TRUE(is_link(d.file("a/first")));
             EXPECT_TRUE(is_link(d.file("b.stl")));
             EXPECT_EQ(contents(d.file("c.stl")), data);
         }},
        {"a loop of links",
         [](ScratchDir& d) {
             // A link can be made before its target exists, which is what allows the two to point
             // at each other.
             fs::create_symlink("loop2", d.path() / "loop1");
             fs::create_symlink("loop1", d.path() / "loop2");
             return d.file("loop1");
         },
         "Too many levels of symbolic links",
         [](ScratchDir& d) { EXPECT_TRUE(is_link(d.file("loop1"))); }},
        {"a directory",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "dir.stl");
             return d.file("dir.stl");
         },
         "Is a directory",
         [](ScratchDir& d) { EXPECT_TRUE(fs::is_directory(d.path() / "dir.stl")); }},
        {"a link to a directory",
         [](ScratchDir& d) {
             // The link leads back to the directory that holds it. The scan for temporaries still
             // ends, because a recursive directory iterator does not follow directory links by
             // default.
             fs::create_symlink(d.path(), d.path() / "dirlink");
             return d.file("dirlink");
         },
         "Is a directory", [](ScratchDir& d) { EXPECT_TRUE(is_link(d.file("dirlink"))); }},
        {"the null device, through a link",
         [](ScratchDir& d) {
             fs::create_symlink("/dev/null", d.path() / "nulllink");
             return d.file("nulllink");
         },
         "",
         [](ScratchDir& d) {
             EXPECT_TRUE(is_link(d.file("nulllink")));
             // Renaming a finished temporary file over the device would leave a regular file under
             // its name; the kind check would show that.
             EXPECT_EQ(kind_of("/dev/null"), mode_t(S_IFCHR));
         }},
        {"a character device made here",
         [](ScratchDir& d) -> std::string {
             // The null device's numbers; making a device needs the right to.
             if (mknod(d.file("nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return {};
             return d.file("nulldev");
         },
         "", [](ScratchDir& d) { EXPECT_EQ(kind_of(d.file("nulldev")), mode_t(S_IFCHR)); }},
        {"a named pipe nobody reads",
         [](ScratchDir& d) {
             // A blocking open for writing would wait here for a reader that never comes, so the
             // case also shows that the write returns at all.
             mkfifo(d.file("pipe").c_str(), 0600);
             return d.file("pipe");
         },
         "a named pipe with no reader",
         [](ScratchDir& d) { EXPECT_EQ(kind_of(d.file("pipe")), mode_t(S_IFIFO)); }},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's files out of the next one's checks.
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = c.set_up(dir);
        if (path.empty()) {
            std::printf("  skipped \"%s\": not permitted here (%s)\n", c.name,
                        std::strerror(errno));
            continue;
        }
        // The filler text shows that a successful write clears the error: with an empty reason,
        // the comparison below fails if the string was left alone.
        std::string error = "untouched";
        EXPECT_EQ(write_file_safely(path, data.data(), data.size(), error), c.reason.empty());
        EXPECT_EQ(error, c.reason);
        c.check(dir);
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
}

// A socket cannot be opened as a file; its name stays the socket's.
TEST(WriteTargets, ASocketIsRefused) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("s.sock");
    const SocketFile socket_file(path);
    ASSERT_TRUE(socket_file.ok());
    std::string error;
    EXPECT_FALSE(write_file_safely(path, "x", 1, error));
    EXPECT_EQ(error, "a socket, not a file");
    EXPECT_EQ(kind_of(path), mode_t(S_IFSOCK));
    // The same refusal is expected when the socket is reached through a link.
    fs::create_symlink(path, dir.path() / "link");
    EXPECT_FALSE(write_file_safely(dir.file("link"), "x", 1, error));
    EXPECT_EQ(error, "a socket, not a file");
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A named pipe with a reader and a descriptor of the process (what
// /dev/stdout leads to) are written in place: the reader gets every byte
// and the names stay what they were.
TEST(WriteTargets, PipesAndDescriptorsAreWrittenInPlace) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string data(300000, '\0');  // more than a pipe holds at once
    // The pattern repeats every 23 bytes, which does not divide the usual block sizes. Losing one
    // block of 4096 bytes, for instance, shifts the rest by two letters (4096 = 178 * 23 + 2) and
    // the comparison fails.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 23);

    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir.path() / "pipelink");
    std::string got_fifo;
    // The reader opens first, so that the writer finds it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Non-blocking mode was needed only to open the pipe without a writer. From here on a read
    // should wait for data while a writer has the pipe open, instead of failing with EAGAIN.
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string got_descriptor;
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        // The loop ends when read returns 0, which for a pipe means that every write end is closed
        // and the buffer is empty.
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into.append(buf, size_t(n));
        close(fd);
    };
    // Until the writer opens the pipe, a read finds no writer and says end
    // of file: wait for the first bytes before taking an end as the end.
    auto drain_fifo = [](int fd, std::string& into) {
        char buf[4096];
        // At 500 microseconds a wait this gives up after roughly ten seconds, so a write that
        // never arrives fails the comparison instead of hanging the join.
        for (int waits = 0; waits < 20000; ++waits) {
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into.append(buf, size_t(n));
            if (!into.empty()) break;
            usleep(500);
        }
        close(fd);
    };
    // Both readers must run before the writes start: the data does not fit into the pipe, so a
    // write without a reader taking bytes out would block. std::ref is needed because std::thread
    // copies its arguments; the strings are read only after the joins.
    std::thread fifo_reader(drain_fifo, reader, std::ref(got_fifo));
    std::thread descriptor_reader(drain, ends[0], std::ref(got_descriptor));

    std::string error;
    EXPECT_TRUE(write_file_safely(dir.file("pipelink"), data.data(), data.size(), error)) << error;
    const std::string by_fd = "/dev/fd/" + std::to_string(ends[1]);
    fs::create_symlink(by_fd, dir.path() / "out");
    EXPECT_TRUE(write_file_safely(dir.file("out"), "one ", 4, error)) << error;
    EXPECT_TRUE(write_file_safely("/proc/self/fd/" + std::to_string(ends[1]), "two", 3, error))
        << error;
    // This must come before the joins: descriptor_reader sees the end of the data only once the
    // test's own write end is closed.
    close(ends[1]);
    fifo_reader.join();
    descriptor_reader.join();

    EXPECT_EQ(got_fifo, data);
    EXPECT_EQ(got_descriptor, "one two");  // at the descriptor's offset, in order
    EXPECT_EQ(kind_of(fifo), mode_t(S_IFIFO));
    EXPECT_TRUE(is_link(dir.file("pipelink")));
    EXPECT_TRUE(is_link(dir.file("out")));
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

// A temporary file that a writer left behind when it ended without
// cleaning up goes at the next write of the same name; a live writer's
// (locked), another name's and the user's own files stay.
TEST(WriteTargets, TheNextWriteRemovesLeftoverTemporaryFiles) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // A leftover is the target's name, the tag and six characters. Of the names below, "short" has
    // only five, "backup1" lacks the tag and n.stl belongs to another target.
    const std::string left = dir.file("m.stl.quelmar-AbC123");
    const std::string live = dir.file("m.stl.quelmar-Live99");
    const std::vector<std::string> kept = {live, dir.file("m.stl.backup1"),
                                           dir.file("m.stl.quelmar-short"),
                                           dir.file("n.stl.quelmar-AbC123")};
    put(left, "half a file");
    for (const std::string& k : kept) put(k, "keep");
    const int lock = open(live.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    // A flock lock belongs to the open file, not to the process, so a second open of the same file
    // conflicts with it even here. That lets the test play the other live writer.
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    std::string error;
    ASSERT_TRUE(write_file_safely(dir.file("m.stl"), "new", 3, error)) << error;
    close(lock);
    EXPECT_FALSE(fs::exists(left));
    for (const std::string& k : kept) EXPECT_EQ(contents(k), "keep") << k;
    EXPECT_EQ(contents(dir.file("m.stl")), "new");
}

// Several files change together: when one fails, none is replaced and no
// temporary file stays; the results say which failed and which were held
// back.
TEST(WriteTargets, FilesWrittenTogetherChangeTogether) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    put(dir.file("m.bin"), "old bin");
    put(dir.file("m.gltf"), "old text");
    // A directory under the target's name makes the write to it fail.
    fs::create_directory(dir.path() / "taken.gltf");
    const struct {
        const char* name;
        std::string first, second;
        std::vector<FileWriteResult> results;
    } cases[] = {
        {"the second fails",
         dir.file("m.bin"),
         dir.file("taken.gltf"),
         {{false, ""}, {false, "Is a directory"}}},
        {"the first fails",
         dir.file("taken.gltf"),
         dir.file("m.gltf"),
         {{false, "Is a directory"}, {false, ""}}},
        {"both fail",
         dir.file("no/m.bin"),
         dir.file("taken.gltf"),
         {{false, "No such file or directory"}, {false, "Is a directory"}}},
    };
    // The cases share one directory, so the old contents must survive all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileWrite files[] = {{c.first, "new bin", 7}, {c.second, "new text", 8}};
        std::vector<FileWriteResult> results;
        EXPECT_FALSE(write_files_safely(files, results));
        // Must stop the test on a wrong size, since the loop indexes both results.
        ASSERT_EQ(results.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(results[i].written, c.results[i].written) << i;
            EXPECT_EQ(results[i].reason, c.results[i].reason) << i;
        }
        EXPECT_EQ(contents(dir.file("m.bin")), "old bin");
        EXPECT_EQ(contents(dir.file("m.gltf")), "old text");
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
    const FileWrite files[] = {{dir.file("m.bin"), "new bin", 7},
                               {dir.file("m.gltf"), "new text", 8}};
    std::vector<FileWriteResult> results;
    EXPECT_TRUE(write_files_safely(files, results));
    EXPECT_TRUE(results[0].written && results[1].written);
    EXPECT_EQ(contents(dir.file("m.bin")), "new bin");
    EXPECT_EQ(contents(dir.file("m.gltf")), "new text");
}

// Runs `body` in a child process whose SIGXFSZ, SIGINT and SIGTERM have
// their default actions, with `meanwhile` run in the parent; returns the
// child's wait status.
int in_child(const std::function<int()>& body, const std::function<void(pid_t)>& meanwhile = {}) {
    // The child works on a copy of the parent's memory: it sees the captured values, but nothing
    // it changes comes back except through its exit status and the files.
    const pid_t pid = fork();
    if (pid == 0) {
        // Dispositions are inherited over fork, and an ignored signal would not end the child.
        for (int s : {SIGXFSZ, SIGINT, SIGTERM}) signal(s, SIG_DFL);
        // _exit leaves without running the parent's destructors or exit handlers in the child, so
        // the scratch directory is not removed under the parent and buffered output is not printed
        // twice.
        _exit(body());
    }
    if (pid > 0 && meanwhile) meanwhile(pid);
    // If fork fails, -1 stays; on Linux it counts neither as a normal exit nor as a death by
    // signal, so the callers' assertions fail.
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return status;
}

// Under a file-size limit the write fails with the reason instead of the
// program being ended by SIGXFSZ, and the old file stays.
TEST(WriteSignals, AFileSizeLimitFailsTheWriteWithTheReason) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("lim.stl");
    put(path, "old");
    const int status = in_child([&] {
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        // Only the soft limit is lowered; the hard limit keeps the value just read. The write of 1
        // MiB passes 4096 bytes early on.
        small.rlim_cur = 4096;
        // The exit codes 3, 4 and 5 tell the parent which step went wrong.
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 3;
        const std::string big(1 << 20, 'x');
        std::string error;
        if (write_file_safely(path, big.data(), big.size(), error)) return 4;
        return error == "File too large" ? 0 : 5;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

// SIGINT or SIGTERM in the middle of a large write end the program as
// they always do, and no temporary file stays; the old file is whole.
TEST(WriteSignals, AnInterruptedWriteLeavesNoTemporaryFile) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.file("big.stl");
        put(path, "old");
        bool seen = false;
        const int status = in_child(
            [&]() -> int {
                const std::string big(64 << 20, 'x');
                std::string error;
                // Writing again and again means the signal does not have to hit one particular
                // write; only the signal ends this loop.
                for (;;) write_file_safely(path, big.data(), big.size(), error);
            },
            [&](pid_t pid) {
                // Until a temporary file shows; a bound, not a timing check.
                for (int i = 0; i < 20000 && !seen; ++i) {
                    seen = !temporaries(dir.path()).empty();
                    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Sent even when no temporary file was seen: the child never ends by itself, and
                // waitpid would wait forever.
                kill(pid, sig);
            });
        EXPECT_TRUE(seen);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(temporaries(dir.path()).empty());
        const std::string now = contents(path);
        // Earlier rounds of the loop may have finished, so the full new size of 67108864 bytes is
        // as good as the old text. Any other size would be a partly written file.
        EXPECT_TRUE(now == "old" || now.size() == size_t(64 << 20)) << now.size();
    }
}

}  // namespace
}  // namespace quelmar
