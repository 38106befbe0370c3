// Whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/safe_write.h"

namespace quelmar {

// Why a read failed. Open and Read are the plain "cannot open, size or
// read" failures; the others have messages of their own.
enum class ReadFailure { None, Open, NotRegular, TooLarge, Read, Memory };

struct ReadError {
    ReadFailure kind = ReadFailure::None;
    // One line, the file and the reason: "/tmp/p: a named pipe, not a
    // file", "big.3ds: too large to load (214748364800 bytes, at most
    // 4294967295)", "x.3ds: No such file or directory". Empty for Memory:
    // the caller shows "Memory fail.".
    std::string text;
};

// No file format the program reads can describe more than 2^32 - 1 bytes:
// chunk lengths and picture file sizes are 32-bit.
inline constexpr uint64_t MAX_INPUT_FILE_BYTES = 0xFFFFFFFFull;

// The largest file a reader takes: MAX_INPUT_FILE_BYTES, or half the
// machine's memory when that is less.
uint64_t input_file_limit();

// An input file opened for reading after the checks every reader needs: the
// open never blocks (a named pipe without a writer opens at once), the file
// must be a regular one, and its size, taken with fstat before anything is
// read, must not exceed `limit`.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const std::string& path, uint64_t limit, ReadError& error);
    uint64_t size() const { return size_; }
    // Reads exactly size() bytes into `dst`, looping over short reads; false
    // (with the reason in `error`) when the file ends early or a read fails.
    bool read_all(void* dst, ReadError& error);
    // Reads the next `bytes` bytes into `dst`, in the same way; together the
    // parts must not exceed size().
    bool read_part(void* dst, uint64_t bytes, ReadError& error);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string path_;
};

// Reads the whole file; false when it cannot be opened, is not a regular
// file, is larger than `limit`, cannot be read, or memory runs out.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, ReadError& error,
                     uint64_t limit = input_file_limit());
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);

// The extension of the last part of a path, with its dot, in lower case
// (".3ds" for "dir/Model.3DS"); empty when that part has no dot.
std::string lower_extension(std::string_view path);

}  // namespace quelmar
