#include "platform/files.h"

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
    EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "the file is readable like any other";
}

TEST(SafeWrite, AFailureKeepsTheOldFileAndNamesTheReason) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    // A name taken by a directory.
    std::filesystem::create_directory(dir.path() / "chunks.bin");
    EXPECT_FALSE(write_file_safely(dir.file("chunks.bin"), "new", 3, error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "chunks.bin"));

    // A folder that cannot be written (root may write anywhere).
    const std::string path = dir.file("object.3ds");
    ASSERT_TRUE(write_file_safely(path, "old", 3, error));
    if (geteuid() != 0) {
        chmod(dir.path().c_str(), 0555);
        EXPECT_FALSE(write_file_safely(path, "new", 3, error));
        EXPECT_EQ(error, "Permission denied");
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(contents(path), "old");
    }
    // A folder that does not exist.
    EXPECT_FALSE(write_file_safely(dir.file("missing/object.asc"), "new", 3, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(entries(dir.path()), 2u);
}

}  // namespace
}  // namespace quelmar
