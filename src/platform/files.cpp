/*
 * Reads regular files whole or in parts and names the reason when that fails. An InputFile opens
 * once, checks kind and size on its descriptor, and then hands out bytes from the current
 * position, so open must succeed before the reads. The whole-file function builds on it and adds
 * the memory failure, while the extension helper works on the path text alone.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace quelmar {

namespace {

// "PATH: a named pipe, not a file" and the like.
std::string not_a_file(const std::string& path, mode_t mode) {
    const char* kind = S_ISDIR(mode)                    ? "a directory"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                                                        : "something else";
    return path + ": " + kind + ", not a file";
}

}  // namespace

// Halves the page count before multiplying, which keeps the product small: 1048576 pages of 4096
// bytes give 524288 * 4096 = 2147483648. With four times the pages the half exceeds the cap, and
// the cap is returned.
uint64_t input_file_limit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return MAX_INPUT_FILE_BYTES;
    const uint64_t half = uint64_t(pages) / 2 * uint64_t(page_size);
    return std::min(half, MAX_INPUT_FILE_BYTES);
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

// The object can be reused: an earlier descriptor is closed first. size_ stays 0 until every check
// has passed, and a descriptor that failed a check is closed by the next open or the destructor.
bool InputFile::open(const std::string& path, uint64_t limit, ReadError& error) {
    error = {};
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
    path_ = path;
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for
    // a writer before the checks below could refuse it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        error = {ReadFailure::Open, path + ": " + std::strerror(errno)};
        return false;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        error = {ReadFailure::Open, path + ": " + std::strerror(errno)};
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = {ReadFailure::NotRegular, not_a_file(path, st.st_mode)};
        return false;
    }
    const uint64_t size = st.st_size < 0 ? 0 : uint64_t(st.st_size);
    if (size > limit) {
        error = {ReadFailure::TooLarge, path + ": too large to load (" + std::to_string(size) +
                                            " bytes, at most " + std::to_string(limit) + ")"};
        return false;
    }
    // A regular file never blocks; reads go on in the ordinary mode.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = size;
    return true;
}

bool InputFile::read_all(void* dst, ReadError& error) {
    return read_part(dst, size_, error);
}

bool InputFile::read_part(void* dst, uint64_t bytes, ReadError& error) {
    error = {};
    auto* p = static_cast<uint8_t*>(dst);
    uint64_t left = bytes;
    while (left > 0) {
        // One call asks for at most 1 GiB, so 2.5 GiB takes at least three reads, and a short read
        // just leaves more for the next round.
        const size_t chunk = size_t(std::min<uint64_t>(left, uint64_t(1) << 30));
        const ssize_t n = ::read(fd_, p, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = {ReadFailure::Read, path_ + ": " + std::strerror(errno)};
            return false;
        }
        // End of file with bytes still owed means the file is now shorter than the caller
        // expected.
        if (n == 0) {
            error = {ReadFailure::Read, path_ + ": the file ended early"};
            return false;
        }
        p += n;
        left -= uint64_t(n);
    }
    return true;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out, ReadError& error,
                     uint64_t limit) {
    InputFile file;
    if (!file.open(path, limit, error)) return false;
    // Filled apart from `out`, which therefore keeps its old contents on every failure.
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(file.size()));
    } catch (const std::bad_alloc&) {
        error = {ReadFailure::Memory, {}};
        return false;
    } catch (const std::length_error&) {
        error = {ReadFailure::Memory, {}};
        return false;
    }
    if (!file.read_all(data.data(), error)) return false;
    out.swap(data);
    return true;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
    ReadError ignored;
    return read_whole_file(path, out, ignored);
}

std::string lower_extension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "dir.d/model" has its dot at 3 and its
    // slash at 5, so the result is empty.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return ext;
}

}  // namespace quelmar
