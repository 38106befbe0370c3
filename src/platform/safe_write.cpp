#include "platform/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quelmar {

namespace {

// The six characters mkstemp puts in place of "XXXXXX".
constexpr size_t RANDOM_CHARS = 6;
// Longest file name the usual file systems take.
constexpr size_t NAME_LIMIT = 255;
// Symbolic links followed before the system's "Too many levels of symbolic
// links" (the kernel's own limit).
constexpr int LINK_HOPS = 40;

bool is_random_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when `name` ends in TEMPORARY_FILE_TAG and six random characters.
bool ends_as_temporary(const char* name, size_t length) {
    const size_t tail = TEMPORARY_FILE_TAG.size() + RANDOM_CHARS;
    if (length <= tail) return false;
    const char* t = name + length - tail;
    if (std::memcmp(t, TEMPORARY_FILE_TAG.data(), TEMPORARY_FILE_TAG.size()) != 0) return false;
    for (size_t i = TEMPORARY_FILE_TAG.size(); i < tail; ++i)
        if (!is_random_char(t[i])) return false;
    return true;
}

// ---- Signals while a write runs ----

// Removes every temporary file this process has open for writing, found
// through the kernel's table of its descriptors (the one list a signal
// handler may read), then ends the program as the signal would have.
// Everything called here is safe in a signal handler.
extern "C" void remove_temporaries_and_end(int sig) {
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char entries[4096];
        for (;;) {
            const ssize_t n = getdents64(dir, entries, sizeof entries);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(entries + at);
                at += e->d_reclen;
                int fd = 0;
                bool digits = e->d_name[0] != '\0';
                for (const char* c = e->d_name; *c != '\0'; ++c) {
                    if (*c < '0' || *c > '9')
                        digits = false;
                    else
                        fd = fd * 10 + (*c - '0');
                }
                if (!digits || fd == dir) continue;
                const int mode = fcntl(fd, F_GETFL);
                if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) continue;
                char link[40] = "/proc/self/fd/";
                const size_t prefix = std::strlen(link);
                const size_t digits_length = std::strlen(e->d_name);
                if (prefix + digits_length >= sizeof link) continue;
                std::memcpy(link + prefix, e->d_name, digits_length + 1);
                char target[PATH_MAX];
                const ssize_t length = readlink(link, target, sizeof target - 1);
                if (length <= 0) continue;
                target[length] = '\0';
                if (ends_as_temporary(target, size_t(length))) unlink(target);
            }
        }
        close(dir);
    }
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(sig, &plain, nullptr);
    raise(sig);  // delivered when the handler returns, as it is blocked here
}

// For the life of a write: the signals of the header ignored or handled,
// where they still have their default action (a program that handles them
// itself, as the window does for SIGINT, keeps its own handling), and put
// back afterwards. Writes run on the user-interface thread only.
class WriteSignals {
public:
    WriteSignals() {
        for (size_t i = 0; i < SIGNALS.size(); ++i) {
            changed_[i] = sigaction(SIGNALS[i].number, nullptr, &saved_[i]) == 0 &&
                          (saved_[i].sa_flags & SA_SIGINFO) == 0 && saved_[i].sa_handler == SIG_DFL;
            if (!changed_[i]) continue;
            struct sigaction a {};
            a.sa_handler = SIGNALS[i].ends ? remove_temporaries_and_end : SIG_IGN;
            sigemptyset(&a.sa_mask);
            sigaction(SIGNALS[i].number, &a, nullptr);
        }
    }
    ~WriteSignals() {
        for (size_t i = 0; i < SIGNALS.size(); ++i)
            if (changed_[i]) sigaction(SIGNALS[i].number, &saved_[i], nullptr);
    }
    WriteSignals(const WriteSignals&) = delete;
    WriteSignals& operator=(const WriteSignals&) = delete;

private:
    struct Signal {
        int number;
        bool ends;  // handled by removing the temporary files; else ignored
    };
    static constexpr std::array<Signal, 5> SIGNALS = {
        {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGXFSZ, false}, {SIGPIPE, false}}};
    std::array<struct sigaction, SIGNALS.size()> saved_{};
    std::array<bool, SIGNALS.size()> changed_{};
};

// ---- Where a path leads ----

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now; the system's errno on failure, else 0.
    int close_now() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

enum class TargetKind { Replace, InPlace, Descriptor };

struct Target {
    TargetKind kind = TargetKind::Replace;
    std::string path;     // the file replaced or opened, links followed
    int descriptor = -1;  // the process's descriptor written through
    bool exists = false;  // a regular file is there (Replace)
    mode_t mode = 0;      // its permission bits
    uid_t owner = 0;      // and its owner and group
    gid_t group = 0;
};

// The descriptor N of "/dev/fd/N", "/proc/self/fd/N" or "/proc/PID/fd/N"
// with this process's id; -1 for other paths.
int descriptor_of(const std::string& path) {
    std::string_view rest = path;
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (std::string_view prefix : {std::string_view("/dev/fd/"),
                                    std::string_view("/proc/self/fd/"), std::string_view(own)}) {
        if (!rest.starts_with(prefix)) continue;
        rest.remove_prefix(prefix.size());
        if (rest.empty() || rest.size() > 9) return -1;
        int fd = 0;
        for (char c : rest) {
            if (c < '0' || c > '9') return -1;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return -1;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What kind of file stands at the end of `path` and how it is written, the
// symbolic links on the way followed one at a time.
bool find_target(const std::string& path, Target& t, std::string& reason) {
    std::string p = path;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (const int fd = descriptor_of(p); fd >= 0) {
            if (fstat(fd, &st) != 0) {
                reason = std::strerror(errno);
                return false;
            }
            if (S_ISDIR(st.st_mode)) {
                reason = std::strerror(EISDIR);
                return false;
            }
            t = {TargetKind::Descriptor, p, fd, false, 0};
            return true;
        }
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                reason = std::strerror(errno);
                return false;
            }
            // A new file; a missing folder fails when the temporary file is made.
            t = {TargetKind::Replace, p, -1, false, 0};
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (hop == LINK_HOPS) {
                reason = std::strerror(ELOOP);
                return false;
            }
            std::array<char, PATH_MAX> text{};
            const ssize_t n = readlink(p.c_str(), text.data(), text.size() - 1);
            if (n <= 0) {
                reason = std::strerror(n < 0 ? errno : ENOENT);
                return false;
            }
            const std::string link(text.data(), size_t(n));
            const std::string folder = folder_of(p);
            p = link.front() == '/' ? link : (folder == "/" ? "/" : folder + "/") + link;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            t = {TargetKind::Replace,        p,         -1,       true,
                 mode_t(st.st_mode & 07777), st.st_uid, st.st_gid};
            return true;
        }
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            t = {TargetKind::InPlace, p, -1, false, 0};
            return true;
        }
        reason = S_ISDIR(st.st_mode)    ? std::strerror(EISDIR)
                 : S_ISSOCK(st.st_mode) ? "a socket, not a file"
                 : S_ISBLK(st.st_mode)  ? "a block device, not a file"
                                        : "not a file";
        return false;
    }
}

// ---- Temporary files ----

// "FOLDER/NAME.quelmar-" for the file at `path`, its name shortened so that
// the temporary name stays within NAME_LIMIT.
std::string temporary_prefix(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t room = NAME_LIMIT - TEMPORARY_FILE_TAG.size() - RANDOM_CHARS;
    std::string prefix = path.substr(0, start + std::min(path.size() - start, room));
    prefix += TEMPORARY_FILE_TAG;
    return prefix;
}

// Removes the temporary files of `prefix` that a program which ended
// without cleaning up left behind: regular files of this user that no
// live writer holds locked.
void remove_stale_temporaries(const std::string& prefix) {
    const size_t slash = prefix.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string name_prefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    struct DirCloser {
        void operator()(DIR* d) const noexcept { closedir(d); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const struct dirent* e = readdir(dir.get())) {
        const size_t length = std::strlen(e->d_name);
        if (length != name_prefix.size() + RANDOM_CHARS ||
            std::memcmp(e->d_name, name_prefix.data(), name_prefix.size()) != 0 ||
            !ends_as_temporary(e->d_name, length))
            continue;
        const Descriptor fd(openat(dirfd(dir.get()), e->d_name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        unlinkat(dirfd(dir.get()), e->d_name, 0);
    }
}

// Writes all `size` bytes; 0 or the system's errno.
int write_all(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        size -= size_t(n);
    }
    return 0;
}

// One file on its way: its target, and either its temporary file (written
// whole, waiting for the rename) or the descriptor it is written through.
// A temporary file not put in place is removed with the object.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() {
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes the temporary file whole, or opens the file written in place;
    // false with `reason` set when that fails.
    bool prepare(const FileWrite& file, std::string& reason) {
        file_ = &file;
        if (!find_target(file.path, target_, reason)) return false;
        if (target_.kind == TargetKind::Descriptor) {
            fd_ = Descriptor(fcntl(target_.descriptor, F_DUPFD_CLOEXEC, 0));
            return fd_.ok() || fail(errno, reason);
        }
        if (target_.kind == TargetKind::InPlace) {
            // Non-blocking, so that a named pipe nobody reads is refused at
            // once instead of waiting for a reader.
            fd_ = Descriptor(
                ::open(target_.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd_.ok()) {
                if (errno == ENXIO) {
                    reason = "a named pipe with no reader";
                    return false;
                }
                return fail(errno, reason);
            }
            const int flags = fcntl(fd_.get(), F_GETFL);
            if (flags >= 0) fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
            return true;
        }
        const std::string prefix = temporary_prefix(target_.path);
        remove_stale_temporaries(prefix);
        std::string temporary = prefix + std::string(RANDOM_CHARS, 'X');
        fd_ = Descriptor(mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd_.ok()) return fail(errno, reason);
        temporary_ = temporary;
        // Held until the rename: a later write of the same name sees that
        // this temporary file is alive.
        flock(fd_.get(), LOCK_EX | LOCK_NB);
        // mkstemp makes the file for its owner only: give it the old file's
        // owner, group and rights (as far as this user may: the owner only
        // for root), or the usual rights. The owner goes first, as a change
        // of owner clears the set-id bits.
        if (target_.exists && fchown(fd_.get(), target_.owner, target_.group) != 0) {
            // Not root: the group where this user is in it; else the new
            // file is this user's, as any file it makes.
            [[maybe_unused]] const int kept = fchown(fd_.get(), uid_t(-1), target_.group);
        }
        mode_t mode = target_.mode;
        if (!target_.exists) {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd_.get(), mode) != 0) return fail(errno, reason);
        if (const int err = write_all(fd_.get(), file.data, file.size)) return fail(err, reason);
        if (fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) return fail(errno, reason);
        return true;
    }

    // Puts the file in place: the rename, or the write through the
    // descriptor.
    bool commit(std::string& reason) {
        if (target_.kind != TargetKind::Replace) {
            if (target_.descriptor == STDOUT_FILENO) std::fflush(stdout);
            if (target_.descriptor == STDERR_FILENO) std::fflush(stderr);
            if (const int err = write_all(fd_.get(), file_->data, file_->size))
                return fail(err, reason);
            const int err = fd_.close_now();
            return err == 0 || fail(err, reason);
        }
        if (rename(temporary_.c_str(), target_.path.c_str()) != 0) return fail(errno, reason);
        temporary_.clear();
        fd_.close_now();  // the data is on the disk already
        return true;
    }

private:
    static bool fail(int err, std::string& reason) {
        reason = std::strerror(err);
        return false;
    }

    const FileWrite* file_ = nullptr;
    Target target_;
    Descriptor fd_;
    std::string temporary_;
};

}  // namespace

bool write_files_safely(std::span<const FileWrite> files, std::vector<FileWriteResult>& results) {
    const WriteSignals signals;
    results.assign(files.size(), {});
    std::vector<std::unique_ptr<StagedFile>> staged;
    staged.reserve(files.size());
    bool all = true;
    for (size_t i = 0; i < files.size(); ++i) {
        staged.push_back(std::make_unique<StagedFile>());
        if (!staged.back()->prepare(files[i], results[i].reason)) all = false;
    }
    if (!all) return false;  // the staged files remove their temporary files
    for (size_t i = 0; i < files.size(); ++i) {
        if (!staged[i]->commit(results[i].reason)) return false;
        results[i].written = true;
    }
    return true;
}

bool write_file_safely(const std::string& path, const void* data, size_t size, std::string& error) {
    const FileWrite file{path, data, size};
    std::vector<FileWriteResult> results;
    const bool ok = write_files_safely({&file, 1}, results);
    error = ok ? std::string() : results[0].reason;
    return ok;
}

}  // namespace quelmar
