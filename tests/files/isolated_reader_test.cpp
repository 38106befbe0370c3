// Foreign files read in the reading process: hostile files end as refusals
// with their cause, and the reading side trusts nothing the process says.
#include "files/isolated_reader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/messages.h"
#include "mesh/report.h"
#include "../platform/scratch_dir.h"
#include "../support/hostile_models.h"

namespace quelmar {
namespace {

// The model table decides what is expected: an empty `reason` marks a file that must load with at
// least one face, a non-empty one a refusal that leaves the mesh empty and whose text contains
// that reason. Models not marked `foreign` are passed over.
TEST(IsolatedReader, HostileFilesAreRefusedWithTheirCause) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (const test::HostileModel& m : test::write_hostile_models(dir.path().string())) {
        if (!m.foreign) continue;
        SCOPED_TRACE(m.name);
        ForeignMesh mesh;
        std::string error;
        const bool loaded = read_foreign_mesh(m.path, mesh, error);
        if (m.reason.empty()) {
            EXPECT_TRUE(loaded) << error;
            EXPECT_FALSE(mesh.faces.empty());
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(mesh.vertices.empty() && mesh.faces.empty());
        // `rfind(x, 0) == 0` asks whether the text starts with x, so the path must open the
        // message and not merely occur somewhere in it.
        EXPECT_EQ(error.rfind(m.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(m.reason), std::string::npos) << error;
    }
}

TEST(IsolatedReader, AReadThatNeedsMoreMemoryThanAllowedIsRefused) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // About 3 MB of text that the library needs several times over.
    std::string obj;
    for (int i = 0; i < 60000; ++i) {
        obj += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 1\n";
    }
    // OBJ indices count from 1, so the triples run 1 2 3, 4 5 6 up to 59998 59999 60000, which
    // makes the 20000 faces expected below.
    for (int i = 1; i + 2 <= 60000; i += 3) {
        obj += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
               std::to_string(i + 2) + "\n";
    }
    const std::string path = dir.file("big.obj");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the reader opens it.
    std::ofstream(path) << obj;
    ForeignLimits small;
    small.memory_bytes = 8u << 20;
    ForeignMesh mesh;
    std::string error;
    EXPECT_FALSE(read_foreign_mesh(path, mesh, error, nullptr, small));
    // Drops the leading path and ": ". The `min` keeps `substr` from throwing when the message is
    // shorter than that prefix, and an empty reason then fails the check below.
    const std::string reason = error.substr(std::min(error.size(), path.size() + 2));
    EXPECT_TRUE(reason.rfind("too large", 0) == 0 || reason.rfind(IMPORT_STOPPED_REASON, 0) == 0)
        << error;
    // Within the default limits the same file loads.
    EXPECT_TRUE(read_foreign_mesh(path, mesh, error)) << error;
    EXPECT_EQ(mesh.faces.size(), 20000u);
}

// Stand-ins for the reading program: shell scripts that answer as a broken
// or hostile reader could.
class ReaderReplies : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no script is written without a
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // A script running `body`; `payload` (when given) is a file it can cat.
    std::string script(const std::string& name, const std::string& body,
                       const std::string& payload = {}) {
        const std::string path = dir.file(name + ".sh");
        if (!payload.empty()) std::ofstream(dir.file(name + ".reply"), std::ios::binary) << payload;
        // The script changes into the scratch directory first, so a body can name its reply file
        // without a path. Its arguments are ignored, which is why the tests can pass an `any.obj`
        // they never create.
        std::ofstream(path) << "#!/bin/sh\ncd '" << dir.path().string() << "'\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    static std::string mesh_record(uint64_t vertices, uint64_t faces, const std::vector<float>& xyz,
                                   const std::vector<uint32_t>& indices) {
        // One mesh answer: the letter M, two 8-byte counts, the coordinates as floats, then the
        // indices as 32-bit words, in this machine's byte order. The counts are passed apart from
        // the arrays so that a test can make them disagree. Three vertices and one face give 1 +
        // 16 + 36 + 12 = 65 bytes.
        std::string s = "M";
        s.append(reinterpret_cast<const char*>(&vertices), 8);
        s.append(reinterpret_cast<const char*>(&faces), 8);
        s.append(reinterpret_cast<const char*>(xyz.data()), xyz.size() * 4);
        s.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
        return s;
    }
    ScratchDir dir;
};

TEST_F(ReaderReplies, EveryReplyIsCheckedBeforeItIsKept) {
    const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<float> nan_corner = {0, 0, 0, std::nanf(""), 0, 0, 0, 1, 0};
    // A refusal is the letter R, a 32-bit text length and the text itself, here 5 and "hello".
    std::string refusal = "R";
    const uint32_t five = 5;
    refusal.append(reinterpret_cast<const char*>(&five), 4);
    refusal += "hello";
    const struct {
        const char* name;
        const char* body;  // "exec cat NAME.reply" when a reply is given
        std::string reply;
        std::string reason;  // a part of it; "" when the mesh is kept
    } cases[] = {
        {"sleeps", "exec sleep 30", "", "took longer than 1 s"},
        {"crashes", "kill -SEGV $$", "", std::string(IMPORT_STOPPED_REASON) + "signal 11"},
        {"fails", "exit 3", "", std::string(IMPORT_STOPPED_REASON) + "exit status 3"},
        {"says_nothing", "exit 0", "", std::string(IMPORT_STOPPED_REASON) + "no answer"},
        {"endless", "exec cat /dev/zero", "", "too large: more than 1000 faces"},
        {"refuses", nullptr, refusal, "hello"},
        {"huge_counts", nullptr, mesh_record(uint64_t(1) << 40, 1, {}, {}),
         "too large: more than 1000 vertices"},
        {"cut_short", nullptr, mesh_record(3, 1, corners, {}), "an incomplete answer"},
        {"bad_index", nullptr, mesh_record(3, 1, corners, {0, 1, 5}),
         "a face names a vertex the mesh does not have"},
        {"nan_corner", nullptr, mesh_record(3, 1, nan_corner, {0, 1, 2}), NOT_FINITE_REASON},
        {"no_faces", nullptr, mesh_record(3, 0, corners, {}), NO_FACES_REASON},
        {"good", nullptr, std::string("P\x0aP\x28") + mesh_record(3, 1, corners, {0, 1, 2}), ""},
    };
    // One second is far below the 30 that `sleeps` would take, so that case ends by the time
    // limit. The refusal of `huge_counts` also quotes 1000, for vertices, though `faces` is the
    // limit set here.
    ForeignLimits limits;
    limits.seconds = 1;
    limits.faces = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program =
            script(c.name, c.body ? c.body : "exec cat " + std::string(c.name) + ".reply", c.reply);
        RecordingReport report;
        ForeignMesh mesh;
        std::string reason;
        const bool kept = run_reader_program(program, dir.file("any.obj"), limits, mesh, reason,
                                             &report);
        if (c.reason.empty()) {
            ASSERT_TRUE(kept) << reason;
            EXPECT_EQ(mesh.vertices.size(), 3u);
            ASSERT_EQ(mesh.faces.size(), 1u);
            EXPECT_EQ(mesh.faces[0].c, 2u);
            // The good reply starts with two progress records, P followed by one byte: 0x0a is 10
            // and 0x28 is 40. They must be reported in that order and must not disturb the mesh
            // record behind them.
            EXPECT_EQ(report.progress_said, (std::vector<int>{10, 40}));
            continue;
        }
        EXPECT_FALSE(kept);
        // `bad_index` and `nan_corner` deliver complete arrays before they are refused, so this
        // also checks that a rejected answer leaves nothing in the caller's mesh.
        EXPECT_TRUE(mesh.vertices.empty() && mesh.faces.empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// Asks to stop once the reader has said how far it got.
class StopAfterProgress final : public Report {
public:
    void show_status(std::string_view) override {}
    void clear_status() override {}
    void memory_fail() override {}
    void failure(std::string_view text) override { failures.emplace_back(text); }
    // The stop request hangs on the first progress call, so the read is under way, with a record
    // already received, when `cancel_requested` first answers true.
    void progress(int) override { stop = true; }
    bool cancel_requested() override { return stop; }
    bool stop = false;
    std::vector<std::string> failures;
};

TEST_F(ReaderReplies, AskingToStopEndsTheReaderAndSaysNothing) {
    // The shell's printf turns \001 into a byte of value 1, so the script reports progress 1 and
    // then stays silent. `exec` lets sleep take over the shell's process, so ending that process
    // leaves no sleeping child behind.
    const std::string program = script("slow", "printf 'P\\001'\nexec sleep 30");
    ForeignLimits limits;
    limits.seconds = 30;  // a read that was not stopped would say it took too long
    StopAfterProgress report;
    ForeignMesh mesh;
    // Starts non-empty so that the check for "" proves the call cleared it.
    std::string reason = "unchanged";
    EXPECT_FALSE(run_reader_program(program, dir.file("any.obj"), limits, mesh, reason, &report));
    EXPECT_TRUE(report.stop);
    EXPECT_EQ(reason, "");
    EXPECT_TRUE(report.failures.empty());
}

TEST_F(ReaderReplies, TheReaderGetsNoOtherFileOfThisProcess) {
    // A descriptor left open across exec here, as a library might leave one.
    const int fd = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600);
    // Descriptors 0 to 2 are the standard streams, which a script may have open anyway; a lower
    // number would make the test in the script meaningless.
    ASSERT_GE(fd, 3);
    const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // If the descriptor was inherited, the script exits with 4 before it sends a reply, and the
    // read fails. The mesh arrives just when the descriptor is absent.
    const std::string program =
        script("fds", "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 4\nexec cat fds.reply",
               mesh_record(3, 1, corners, {0, 1, 2}));
    ForeignMesh mesh;
    std::string reason;
    EXPECT_TRUE(run_reader_program(program, dir.file("any.obj"), {}, mesh, reason, nullptr))
        << reason;
    ::close(fd);
}

TEST_F(ReaderReplies, AMissingReaderIsARefusal) {
    ForeignMesh mesh;
    std::string reason;
    EXPECT_FALSE(run_reader_program(dir.file("no-such-reader"), dir.file("any.obj"), {}, mesh,
                                    reason, nullptr));
    // The message names the reading program, not the path that was tried.
    EXPECT_NE(reason.find("cannot start quelmar-import"), std::string::npos) << reason;
}

}  // namespace
}  // namespace quelmar
