/*
 * Saves a small mesh into a scratch directory and compares the files on disk, the returned outcome
 * and the recorded report with what the situation should leave. A test first puts short marker
 * texts in place as old files, then saves and reads the directory back, so a file wrongly replaced
 * or cut short shows up at once. Tests that change folder permissions or process limits put them
 * back before they check the result. The last test needs no files and calls the shortening of the
 * status text directly.
 */
#include "files/mesh_save.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"
#include "files/mesh_writer.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a save or read right after sees the full text.
void put_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class SaveObjectFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        positions_ = {{10.5f, 20.0f, -3.0f}, {30.0f, 20.0f, 1.0f}, {10.0f, 40.0f, 0.25f},
                      {50.0f, 60.0f, 2.0f}};
        faces_ = {{0, 1, 2}, {1, 3, 2}};
        ids_ = {1, 1};
    }
    // An empty ids span asks for a save without chunks.bin. The mesh is the fixture's, so a test
    // that needs another one calls save_object_files itself.
    SaveOutcome save(const std::string& directory, std::span<const uint16_t> ids) {
        return save_object_files(directory, positions_, faces_, ids, report_);
    }
    std::string path(const char* name) const { return dir_.file(name); }
    std::vector<std::string> failures() const {
        std::vector<std::string> f;
        for (const std::string& s : report_.said)
            if (s.starts_with("failure:")) f.push_back(s.substr(8));
        return f;
    }

    ScratchDir dir_;
    std::vector<Vec3> positions_;
    std::vector<Face> faces_;
    std::vector<uint16_t> ids_;
    RecordingReport report_;
};

TEST_F(SaveObjectFiles, WritesAllThreeAndSaysWhere) {
    const std::string d = dir_.path().string();
    const SaveOutcome out = save(d, ids_);
    EXPECT_EQ(out.saved, (std::vector<std::string>{"object.asc", "object.3ds", "chunks.bin"}));
    EXPECT_TRUE(out.not_saved.empty());
    EXPECT_EQ(slurp(path("object.asc")), [&] {
        const FileBytes b = object_asc_bytes(positions_, faces_);
        return std::string(reinterpret_cast<const char*>(b.data.data()), b.size);
    }());
    EXPECT_EQ(fs::file_size(path("object.3ds")), object_3ds_size(4, 2));
    // Two ids of 1 as 16-bit values, low byte first. The length 4 is needed because the literal
    // contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(slurp(path("chunks.bin")), std::string("\1\0\1\0", 4));
    // The scratch path varies in length between machines, so the expected text goes through the
    // same shortening as the real one.
    const std::string expected =
        fit_directory("Saved object.asc, object.3ds, chunks.bin in ", d, "", STATUS_TEXT_LIMIT);
    EXPECT_EQ(out.status, expected);
    EXPECT_EQ(report_.said.back(), "status:" + expected);
    EXPECT_TRUE(failures().empty());
    // Nothing but the three files (no temporary file is left behind).
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 3u);
}

TEST_F(SaveObjectFiles, WithoutChunkNumbersTheOldChunkFileStays) {
    put_file(path("chunks.bin"), "old");
    const SaveOutcome out = save(dir_.path().string(), {});
    EXPECT_EQ(out.saved, (std::vector<std::string>{"object.asc", "object.3ds"}));
    EXPECT_EQ(slurp(path("chunks.bin")), "old");
    EXPECT_TRUE(out.status.starts_with("Saved object.asc, object.3ds in ")) << out.status;
}

// The three files change together: one that cannot be written keeps the
// other two as they were (no new object.asc beside an old chunks.bin), and
// the report says which failed and why.
TEST_F(SaveObjectFiles, ANameTakenByADirectoryKeepsEveryOldFile) {
    put_file(path("object.asc"), "old asc");
    put_file(path("chunks.bin"), "old ids");
    // A regular file cannot replace a directory, so this name fails even for root, while the other
    // two could be written.
    fs::create_directory(path("object.3ds"));
    const SaveOutcome out = save(dir_.path().string(), ids_);
    EXPECT_TRUE(out.saved.empty());
    // The file that failed comes first with the system's reason, then the held-back ones in save
    // order.
    EXPECT_EQ(out.not_saved,
              (std::vector<std::string>{"object.3ds: Is a directory",
                                        "object.asc: kept as it was, since object.3ds was not saved",
                                        "chunks.bin: kept as it was, since object.3ds was not saved"}));
    EXPECT_EQ(out.status, "object.3ds not saved: Is a directory");
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_NE(failures()[0].find("Not saved: object.3ds: Is a directory"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(path("object.3ds")));
    EXPECT_EQ(slurp(path("object.asc")), "old asc");
    EXPECT_EQ(slurp(path("chunks.bin")), "old ids");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 3u);  // no temporary file is left behind
}

TEST_F(SaveObjectFiles, AMissingFolderFailsEveryFile) {
    const SaveOutcome out = save(dir_.file("no/such/folder"), ids_);
    EXPECT_TRUE(out.saved.empty());
    ASSERT_EQ(out.not_saved.size(), 3u);
    EXPECT_EQ(out.status, "object.asc not saved: No such file or directory");
}

// A folder the user may not write into: every file fails with the system's
// reason and the old files stay. (Root writes anywhere, so the case needs
// an ordinary user.)
TEST_F(SaveObjectFiles, AReadOnlyFolderKeepsTheOldFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    const fs::path folder = dir_.path() / "read-only";
    fs::create_directory(folder);
    put_file((folder / "object.asc").string(), "old asc");
    put_file((folder / "object.3ds").string(), "old 3ds");
    // Read and search rights stay, so the old files can still be found, but creating or renaming
    // an entry needs the write right that is gone.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const SaveOutcome out = save(folder.string(), ids_);
    // Restored before the checks, since without the write right the folder's entries could not be
    // deleted afterwards either.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(out.saved.empty());
    EXPECT_EQ(out.not_saved,
              (std::vector<std::string>{"object.asc: Permission denied",
                                        "object.3ds: Permission denied",
                                        "chunks.bin: Permission denied"}));
    EXPECT_EQ(out.status, "object.asc not saved: Permission denied");
    EXPECT_EQ(slurp((folder / "object.asc").string()), "old asc");
    EXPECT_EQ(slurp((folder / "object.3ds").string()), "old 3ds");
    EXPECT_FALSE(fs::exists(folder / "chunks.bin"));
}

// A write that fails halfway: the file-size limit of the process stops the
// temporary file short (EFBIG), and the old file must be untouched.
TEST_F(SaveObjectFiles, AWriteFailingHalfwayKeepsTheOldFile) {
    const std::string old_asc(100, 'a');
    put_file(path("object.asc"), old_asc);
    put_file(path("object.3ds"), "old 3ds");
    // Even at 12 bytes a vertex, 2000 vertices take 24000 bytes, far past the 4096 set below, so
    // neither format fits.
    std::vector<Vec3> many(2000, Vec3{1.0f / 3.0f, 2.0f / 3.0f, 7.0f});
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write returns EFBIG and the save can report it.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered: an ordinary process can raise it again up to the hard limit,
    // but could not undo a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveOutcome out = save_object_files(dir_.path().string(), many, faces_, {}, report_);
    // Lifted before the expectations so that test output and later tests are not held to 4096
    // bytes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(out.saved.empty());
    ASSERT_EQ(out.not_saved.size(), 2u);
    EXPECT_EQ(out.not_saved[0], "object.asc: File too large");
    EXPECT_EQ(slurp(path("object.asc")), old_asc);
    EXPECT_EQ(slurp(path("object.3ds")), "old 3ds");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // the temporary files are gone
}

// The 3ds format counts vertices in 16 bits, so 70000 do not fit. That is a skip and not a
// failure: the other two files are still replaced, unlike after a write error.
TEST_F(SaveObjectFiles, MoreThanSixteenBitsOfVerticesSkipsOnlyTheChunkFile) {
    put_file(path("object.3ds"), "old 3ds");
    std::vector<Vec3> many(70000, Vec3{1.0f, 2.0f, 3.0f});
    const std::vector<Face> faces = {{0, 1, 69999}};
    const std::vector<uint16_t> ids = {1};
    const SaveOutcome out = save_object_files(dir_.path().string(), many, faces, ids, report_);
    EXPECT_EQ(out.saved, (std::vector<std::string>{"object.asc", "chunks.bin"}));
    EXPECT_EQ(out.status, "Saved object.asc, chunks.bin; object.3ds skipped (>65535)");
    EXPECT_EQ(slurp(path("object.3ds")), "old 3ds");
    // Vertex numbers start at 0, so the last of 70000 is 69999; finding it shows that the list was
    // written to its end without a 16-bit wrap.
    EXPECT_NE(slurp(path("object.asc")).find("Vertex  69999:  X:  1.0 Y:  2.0 Z:  3.0\r\n"),
              std::string::npos);
}

TEST_F(SaveObjectFiles, ANonFiniteCoordinateRefusesTheSave) {
    put_file(path("object.asc"), "old");
    // One bad value refuses the whole save before an old file is touched. The status stays
    // general, while the failure report names the vertex, counted from 0.
    positions_[2].y = std::numeric_limits<float>::infinity();
    const SaveOutcome out = save(dir_.path().string(), ids_);
    EXPECT_TRUE(out.saved.empty());
    EXPECT_EQ(out.status, "Not saved: a coordinate is not a finite number");
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_NE(failures()[0].find("vertex 2"), std::string::npos);
    EXPECT_EQ(slurp(path("object.asc")), "old");
    EXPECT_FALSE(fs::exists(path("object.3ds")));
}

// The prefix has 44 characters: with "/tmp" it makes 48 and fits unchanged, with the 51 characters
// of the long directory it would make 95. The front of the directory gives way to "...", so its
// last folders stay readable.
TEST(StatusText, LongDirectoriesAreShortenedFromTheLeft) {
    const std::string prefix = "Saved object.asc, object.3ds, chunks.bin in ";
    EXPECT_EQ(fit_directory(prefix, "/tmp", "", STATUS_TEXT_LIMIT), prefix + "/tmp");
    const std::string dir = "/home/someone/projects/models/very/long/folder/name";
    const std::string fitted = fit_directory(prefix, dir, "", STATUS_TEXT_LIMIT);
    EXPECT_EQ(fitted.size(), STATUS_TEXT_LIMIT);
    EXPECT_TRUE(fitted.starts_with(prefix + "...")) << fitted;
    EXPECT_TRUE(fitted.ends_with("folder/name")) << fitted;
}

}  // namespace
}  // namespace quelmar
