#include "platform/files.h"

#include <sys/stat.h>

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

}  // namespace quelmar
