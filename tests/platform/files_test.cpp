/*
 * Runs the whole-file writer and reader against a real scratch folder. The writer must either
 * replace the target completely or leave it as it was, with no extra entry in the folder either
 * way. The reader must either return all bytes or refuse with a kind and a text, leaving the
 * output vector alone. The read tests create regular input through write_file_safely, so a broken
 * writer fails them too.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace quelmar {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts direct entries only; a leftover temporary beside the target shows as one too many.
size_t entries(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(SafeWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("object.asc");
    std::string error;
    ASSERT_TRUE(write_file_safely(path, "old", 3, error)) << error;
    const std::string big(3 << 20, 'x');
    ASSERT_TRUE(write_file_safely(path, big.data(), big.size(), error)) << error;
    EXPECT_EQ(contents(path), big);
    EXPECT_EQ(entries(dir.path()), 1u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // This needs a umask that leaves group read on. A file made by mkstemp has mode 0600 and would
    // fail here unless its mode is changed.
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "the file is readable like any other";
}

TEST(SafeWrite, AFailureKeepsTheOldFileAndNamesTheReason) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    // A name taken by a directory.
    std::filesystem::create_directory(dir.path() / "chunks.bin");
    EXPECT_FALSE(write_file_safely(dir.file("chunks.bin"), "new", 3, error));
    // The text is the bare system reason without the path, unlike the reader's texts below, which
    // start with it.
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "chunks.bin"));

    // A folder that cannot be written (root may write anywhere).
    const std::string path = dir.file("object.3ds");
    ASSERT_TRUE(write_file_safely(path, "old", 3, error));
    if (geteuid() != 0) {
        // The folder loses its write bit, not the file, so the refusal comes from making an entry
        // there. The mode is put back before anything else uses the folder.
        chmod(dir.path().c_str(), 0555);
        EXPECT_FALSE(write_file_safely(path, "new", 3, error));
        EXPECT_EQ(error, "Permission denied");
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(contents(path), "old");
    }
    // A folder that does not exist.
    EXPECT_FALSE(write_file_safely(dir.file("missing/object.asc"), "new", 3, error));
    EXPECT_EQ(error, "No such file or directory");
    // These are chunks.bin and object.3ds: the failed writes left no temporary behind.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(ReadWholeFile, ReadsEveryByteOfARegularFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string text(5 << 20, '\0');
    // i * 7 repeats every 256 bytes, so i >> 13 shifts the pattern in each 8 KiB block: byte 0 is
    // 0, byte 8192 is 1. Neighbouring blocks that change places then show.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7 + (i >> 13));
    std::string error_text;
    ASSERT_TRUE(write_file_safely(dir.file("m.3ds"), text.data(), text.size(), error_text));
    std::vector<uint8_t> bytes;
    ReadError error;
    ASSERT_TRUE(read_whole_file(dir.file("m.3ds"), bytes, error)) << error.text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    EXPECT_EQ(error.kind, ReadFailure::None);
}

// Files that are not regular files, and files too large to use, are refused
// before a byte is read, each with a reason naming the file; the output
// keeps what it held.
TEST(ReadWholeFile, RefusesSpecialAndOversizedFilesBeforeReading) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string fifo = dir.file("pipe.3ds");
    // Opening a named pipe for plain blocking reads waits for a writer, and none comes here, so a
    // reader that did so would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.file("huge.3ds");
    {
        const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The cast comes before the shift because 200 << 30 does not fit in a 32-bit int.
        ASSERT_EQ(ftruncate(fd, off_t(200) << 30), 0) << "a sparse 200 GiB file";
        close(fd);
    }
    const std::string small = dir.file("small.asc");
    std::string error_text;
    ASSERT_TRUE(write_file_safely(small, "0123456789", 10, error_text));
    const struct {
        std::string path;
        uint64_t limit;
        ReadFailure kind;
        std::string text;
    } cases[] = {
        {fifo, MAX_INPUT_FILE_BYTES, ReadFailure::NotRegular, fifo + ": a named pipe, not a file"},
        {dir.path().string(), MAX_INPUT_FILE_BYTES, ReadFailure::NotRegular,
         dir.path().string() + ": a directory, not a file"},
        {"/dev/zero", MAX_INPUT_FILE_BYTES, ReadFailure::NotRegular,
         "/dev/zero: a device, not a file"},
        {huge, input_file_limit(), ReadFailure::TooLarge,
         huge + ": too large to load (214748364800 bytes, at most " +
             std::to_string(input_file_limit()) + ")"},
        {small, 9, ReadFailure::TooLarge, small + ": too large to load (10 bytes, at most 9)"},
        {dir.file("missing.3ds"), MAX_INPUT_FILE_BYTES, ReadFailure::Open,
         dir.file("missing.3ds") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes = {1, 2, 3};
        ReadError error;
        EXPECT_FALSE(read_whole_file(c.path, bytes, error, c.limit));
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_LE(input_file_limit(), MAX_INPUT_FILE_BYTES);
    EXPECT_GT(input_file_limit(), uint64_t(64) << 20);
}

}  // namespace
}  // namespace quelmar
