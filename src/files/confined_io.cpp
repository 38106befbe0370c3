/*
 * Lets the import library read a model and the files it refers to. A requested name is resolved to
 * a real path and compared with the model's folder and the model itself; what passes is opened,
 * checked for kind and size through its descriptor, and handed over as a stream that owns that
 * descriptor until Close. Refusals go into one string owned by the caller, where the first one
 * stays.
 */
#include "files/confined_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

namespace quelmar {

namespace {

// The path with its links and dots resolved, or "" when it is not there.
std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// "a/b.obj" gives "a", "b.obj" gives "." and "/b.obj" gives "/", where cutting at the slash would
// leave nothing.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class FileStream final : public Assimp::IOStream {
public:
    FileStream(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileStream() override { ::close(fd_); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Returns whole items, as fread does, though the position moves by the bytes read: with 10
    // bytes left, 3 items of 4 bytes return 2 and move it by 10. The division in the first test
    // keeps size * count from overflowing.
    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
        // Cannot wrap below zero, because Read and Seek both keep pos_ at or below size_.
        const uint64_t want = std::min<uint64_t>(uint64_t(size) * count, size_ - pos_);
        uint64_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + got, want - got,
                                      off_t(pos_ + got));
            // An error or an early end of file stops the loop, and the bytes read so far still
            // count.
            if (n <= 0) break;
            got += uint64_t(n);
        }
        pos_ += got;
        return size_t(got / size);
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        uint64_t base = 0;
        if (origin == aiOrigin_CUR) base = pos_;
        if (origin == aiOrigin_END) base = size_;
        // An offset from the end comes as a negative number in a size_t.
        const uint64_t target = base + uint64_t(offset);
        // The sum wraps: with size 100 and a 64-bit size_t, -4 from the end gives 96. A step
        // before the start wraps to a huge number and fails here, leaving pos_ unchanged.
        if (target > size_) return aiReturn_FAILURE;
        pos_ = target;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return size_t(pos_); }
    size_t FileSize() const override { return size_t(size_); }
    void Flush() override {}

private:
    int fd_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

class ConfinedIO final : public Assimp::IOSystem {
public:
    ConfinedIO(std::string folder, std::string model, uint64_t limit, std::string& refusal)
        : folder_(std::move(folder)), model_(std::move(model)), limit_(limit), refusal_(refusal) {}

    bool Exists(const char* file) const override {
        struct stat st {};
        const std::string path = allowed_path(file);
        if (path.empty()) {
            refuse_outside(file);
            return false;
        }
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (mode == nullptr || std::strchr(mode, 'w') || std::strchr(mode, 'a') ||
            std::strchr(mode, '+'))
            return nullptr;
        const std::string path = allowed_path(file);
        if (path.empty()) {
            refuse_outside(file);
            return nullptr;
        }
        // Without O_NONBLOCK, opening a named pipe would wait for a writer before fstat could turn
        // it away.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            note(std::string("refers to ") + file + ", which is not a regular file");
            return nullptr;
        }
        if (uint64_t(st.st_size) > limit_) {
            ::close(fd);
            note(std::string("refers to ") + file + ", which is too large");
            return nullptr;
        }
        // Reads from here on may block as plain file reads do.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // The library frees what Open gives with Close, below.
        return std::make_unique<FileStream>(fd, uint64_t(st.st_size)).release();
    }
    void Close(Assimp::IOStream* stream) override { std::unique_ptr<Assimp::IOStream>{stream}; }

private:
    // The resolved path when it lies in the folder or below it, else "".
    std::string allowed_path(const char* file) const {
        if (file == nullptr) return {};
        const std::string path = resolved(file);
        if (path.empty()) return {};
        // The added slash keeps a folder "/m/cat" from matching "/m/cats/a.mtl". The root needs
        // its own test, since "//" begins no resolved path.
        if (path == model_ || folder_ == "/" || path.rfind(folder_ + "/", 0) == 0) return path;
        return {};
    }
    // The refusal is kept through a reference, so the const Exists notes it
    // too.
    void note(const std::string& text) const {
        if (refusal_.empty()) refusal_ = text;
    }
    void refuse_outside(const char* file) const {
        // A name that does not resolve leaves no refusal, so a merely missing file is not reported
        // as outside.
        if (file != nullptr && !resolved(file).empty())
            note(std::string("refers to ") + file + ", outside the model's folder");
    }

    std::string folder_;
    std::string model_;  // the model itself, wherever a link to it points
    uint64_t limit_;
    std::string& refusal_;
};

}  // namespace

std::unique_ptr<Assimp::IOSystem> make_confined_io(const std::string& model_path,
                                                   uint64_t file_limit, std::string& refusal) {
    return std::make_unique<ConfinedIO>(resolved(folder_of(model_path)), resolved(model_path),
                                        file_limit, refusal);
}

}  // namespace quelmar
