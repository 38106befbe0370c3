#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <memory>

namespace quelmar {

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    std::vector<uint8_t> data(size_t(st.st_size));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f.get()) != data.size())
        return false;
    out.swap(data);
    return true;
}

bool write_whole_file(const std::string& path, const void* data, size_t size) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    if (size != 0 && std::fwrite(data, 1, size, f.get()) != size) return false;
    return std::fflush(f.get()) == 0;
}

bool write_file_safely(const std::string& path, const void* data, size_t size, std::string& error) {
    error.clear();
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto fail = [&](int err) {
        close(fd);
        unlink(temp.c_str());
        error = std::strerror(err);
        return false;
    };
    // mkstemp creates the file for its owner only; give it the usual rights.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        p += n;
        left -= size_t(n);
    }
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        error = std::strerror(err);
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        error = std::strerror(err);
        return false;
    }
    return true;
}

}  // namespace quelmar
