// Where the scripted writes and exports go, through both built programs:
// links followed, devices, pipes and standard output written in place,
// sockets and directories refused, a file-size limit reported, sets of files
// changed together, and a mesh without faces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"
#include "platform/safe_write.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool no_temporaries(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(TEMPORARY_FILE_TAG) != std::string::npos)
            return false;
    return true;
}

mode_t kind_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

size_t count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// One faceless line: three corners in a row, dropped by remove-degenerate.
constexpr const char* LINE_ASC =
    "Named Object: \"line\"\r\nTri-mesh, Vertices: 3 Faces: 1\r\nVertex list:\r\n"
    "Vertex 0: X: 0 Y: 0 Z: 0\r\nVertex 1: X: 1 Y: 0 Z: 0\r\nVertex 2: X: 2 Y: 0 Z: 0\r\n"
    "Face list:\r\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\r\n";

// Starts the program with SIGXFSZ, SIGINT and SIGTERM at their default
// actions (as a shell leaves them), stderr into `err_path`, and, when
// `file_limit` is not 0, a limit on the size of the files it writes; calls
// `meanwhile` with its process id, then waits for it. The status is the
// exit status, or 128 + the signal that ended it.
ProgramResult run_started(const char* program, const std::vector<std::string>& args,
                          const std::string& err_path, rlim_t file_limit,
                          const std::function<void(pid_t)>& meanwhile = {}) {
    ProgramResult r;
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGXFSZ, SIGINT, SIGTERM}) signal(s, SIG_DFL);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        if (err < 0 || null < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = file_limit;
        if (file_limit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    if (pid > 0 && meanwhile) meanwhile(pid);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = slurp(err_path);
    return r;
}

struct ProgramCase {
    const char* name;
    // Makes the targets and returns the actions; empty: not possible here.
    std::function<std::vector<std::string>(ScratchDir&)> set_up;
    int status;
    std::string err;  // a part of stderr
    std::function<void(ScratchDir&, const ProgramResult&)> check;
};

class WriteTargetsProgram : public testing::TestWithParam<const char*> {};

TEST_P(WriteTargetsProgram, EveryTargetIsWrittenThroughOrRefusedWithTheReason) {
    const ProgramCase cases[] = {
        {"stats through a link",
         [](ScratchDir& d) {
             put(d.file("real.json"), "old");
             fs::create_symlink("real.json", d.path() / "link");
             return std::vector<std::string>{"stats " + d.file("link")};
         },
         0, "",
         [](ScratchDir& d, const ProgramResult&) {
             EXPECT_EQ(kind_of(d.file("link")), mode_t(S_IFLNK));
             EXPECT_NE(slurp(d.file("real.json")).find("\"vertex_count\": 76"), std::string::npos);
         }},
        {"stats to /dev/stdout, then to standard output",
         [](ScratchDir&) {
             return std::vector<std::string>{"stats /dev/stdout", "stats"};
         },
         0, "",
         [](ScratchDir&, const ProgramResult& r) {
             EXPECT_EQ(count(r.out, "\"vertex_count\": 76"), 2u) << r.out;
             EXPECT_EQ(kind_of("/dev/stdout"), mode_t(S_IFLNK));
         }},
        {"stats to a character device",
         [](ScratchDir& d) {
             if (mknod(d.file("nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 return std::vector<std::string>{};
             return std::vector<std::string>{"stats " + d.file("nulldev")};
         },
         0, "",
         [](ScratchDir& d, const ProgramResult&) {
             EXPECT_EQ(kind_of(d.file("nulldev")), mode_t(S_IFCHR));
         }},
        {"stats to a named pipe nobody reads",
         [](ScratchDir& d) {
             mkfifo(d.file("pipe").c_str(), 0600);
             return std::vector<std::string>{"stats " + d.file("pipe")};
         },
         1, "pipe': a named pipe with no reader",
         [](ScratchDir& d, const ProgramResult&) {
             EXPECT_EQ(kind_of(d.file("pipe")), mode_t(S_IFIFO));
         }},
        {"export to a directory",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "taken.stl");
             return std::vector<std::string>{"export " + d.file("taken.stl")};
         },
         1,
         "taken.stl': Is a directory",
         {}},
        {"a .gltf whose text cannot be written keeps the old .bin",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "m.gltf");
             put(d.file("m.bin"), "old bin");
             return std::vector<std::string>{"export " + d.file("m.gltf")};
         },
         1, "m.gltf': Is a directory",
         [](ScratchDir& d, const ProgramResult&) { EXPECT_EQ(slurp(d.file("m.bin")), "old bin"); }},
        {"save with object.3ds taken by a directory keeps the other two",
         [](ScratchDir& d) {
             fs::create_directory(d.path() / "out");
             fs::create_directory(d.path() / "out" / "object.3ds");
             put(d.file("out/object.asc"), "old asc");
             return std::vector<std::string>{"click Srch Chunk", "frames 1",
                                             "save " + d.file("out")};
         },
         1, "object.3ds: Is a directory",
         [](ScratchDir& d, const ProgramResult&) {
             EXPECT_EQ(slurp(d.file("out/object.asc")), "old asc");
             EXPECT_FALSE(fs::exists(d.file("out/chunks.bin")));
         }},
    };
    const char* program = GetParam();
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::vector<std::string> actions = c.set_up(dir);
        if (actions.empty()) {
            std::printf("  skipped \"%s\": not permitted here\n", c.name);
            continue;
        }
        std::vector<std::string> args = {"--headless", "--model", "heart"};
        for (const std::string& a : actions) args.insert(args.end(), {"--do", a});
        const ProgramResult r = run_program(program, args, dir.path().string());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find("cannot write '"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.check) c.check(dir, r);
        EXPECT_TRUE(no_temporaries(dir.path()));
    }
}

// A socket, linked to or not, is refused by name and reason.
TEST_P(WriteTargetsProgram, ASocketIsRefused) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("s.sock");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fs::create_symlink(path, dir.path() / "link.stl");
    for (const std::string& target : {path, dir.file("link.stl")}) {
        const ProgramResult r =
            run_program(GetParam(), {"--headless", "--model", "heart", "--do", "stats " + target},
                        dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write '" + target + "': a socket, not a file"),
                  std::string::npos)
            << r.err;
    }
    close(fd);
    EXPECT_EQ(kind_of(path), mode_t(S_IFSOCK));
}

// Under a file-size limit an export and a save fail with the reason and
// status 1, instead of the program being ended by SIGXFSZ (status 153), and
// leave no temporary file.
TEST_P(WriteTargetsProgram, AFileSizeLimitIsAFailureWithItsReason) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directory(dir.path() / "out");
    put(dir.file("out/object.asc"), "old asc");
    const struct {
        std::string action, err;
    } cases[] = {
        {"export " + dir.file("lim.stl"),
         "cannot write '" + dir.file("lim.stl") + "': File too large"},
        {"save " + dir.file("out"), "object.asc: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const ProgramResult r =
            run_started(GetParam(), {"--headless", "--model", "heart", "--do", c.action},
                        dir.file("limited.err"), 2048);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("lim.stl")));
    EXPECT_EQ(slurp(dir.file("out/object.asc")), "old asc");
    EXPECT_TRUE(no_temporaries(dir.path()));
}

// SIGTERM or SIGINT while the program writes a large export (again and
// again, so that the signal comes in the middle of one) end it as they
// always do, on whichever of its threads they land, and leave no temporary
// file.
TEST_P(WriteTargetsProgram, AnExportEndedBySignalLeavesNoTemporaryFile) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        std::vector<std::string> args = {"--headless", "--model", "heart"};
        for (int i = 0; i < 5; ++i) args.insert(args.end(), {"--do", "subdivide"});
        for (int i = 0; i < 500; ++i)
            args.insert(args.end(), {"--do", "export " + dir.file("big.asc")});
        bool seen = false;
        const ProgramResult r =
            run_started(GetParam(), args, dir.file("err.txt"), 0, [&](pid_t pid) {
                // Until a temporary file shows; a bound, not a timing check.
                for (int i = 0; i < 60000 && !seen; ++i) {
                    seen = !no_temporaries(dir.path());
                    if (!seen) usleep(1000);
                }
                kill(pid, sig);
            });
        EXPECT_TRUE(seen);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(no_temporaries(dir.path()));
    }
}

// A mesh without faces: the formats written here hold it (an empty file
// that says so), the import library's formats refuse it alike, and nothing
// is written for them.
TEST_P(WriteTargetsProgram, AMeshWithoutFacesIsAnEmptyFileOrRefused) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    put(dir.file("line.asc"), LINE_ASC);
    const struct {
        const char* ext;
        std::string holds;  // a part of the file; empty: refused
    } cases[] = {
        {".obj", "0 faces\n"},
        {".asc", "Faces:  0 \r\n"},
        {".3ds", std::string("\x20\x41\x08\0\0\0\0\0", 8)},  // a face list of 0
        {".stl", ""},
        {".ply", ""},
        {".glb", ""},
        {".gltf", ""},
        {".dae", ""},
        {".x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string out = dir.file(std::string("empty") + c.ext);
        const ProgramResult r = run_program(GetParam(),
                                            {"--headless", dir.file("line.asc"), "--do",
                                             "remove-degenerate", "--do", "export " + out},
                                            dir.path().string());
        if (!c.holds.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(slurp(out).find(c.holds), std::string::npos) << slurp(out);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write '" + out + "': no faces to write"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WriteTargetsProgram,
                         testing::Values(QUELMAR_BIN, QUELMAR_SSE3_BIN),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "plain" : "sse3");
                         });

}  // namespace
}  // namespace quelmar
