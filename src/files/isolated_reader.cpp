/*
 * Runs a mesh import in a child process and carries the answer back over a pipe, so that a crash
 * or runaway allocation in the import library ends the child and not the caller.
 * run_reader_program starts the child, gathers its output and judges it; run_foreign_reader is the
 * child's whole run, from arguments to exit status. The child sends two-byte 'P' progress records,
 * then one 'R' refusal or one 'M' mesh. The parent decodes that answer once the pipe has closed
 * and the child was reaped with status 0. Numbers travel in native byte order, since both ends
 * share one machine.
 */
#include "files/isolated_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "data/messages.h"
#include "files/mesh_loader.h"
#include "mesh/report.h"

extern char** environ;

namespace quelmar {

namespace {

constexpr const char* READER_NAME = "quelmar-import";
constexpr uint64_t READER_STACK_BYTES = 8u << 20;
constexpr uint32_t MAX_REFUSAL_BYTES = 4096;
// The tag byte 'M', then the vertex count and the face count: 17 bytes.
constexpr size_t MESH_HEADER_BYTES = 1 + 8 + 8;

// Both vectors cross the pipe as raw memory, and take_mesh counts 12 bytes a record, so padding or
// a wider field would break the format.
static_assert(sizeof(Vec3) == 12 && sizeof(Face) == 12);

// --- The reading process's side.

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // Interrupted before a byte was taken: try again. A short write is no failure either, the
        // loop goes on from where it ended.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

class PipeProgress final : public ForeignProgress {
public:
    explicit PipeProgress(int fd) : fd_(fd) {}
    void progress(int percent) override {
        // The clamp keeps the value in its one byte and leaves 100 to the caller, which reports it
        // when the read is over.
        const uint8_t record[2] = {'P', uint8_t(std::clamp(percent, 0, 99))};
        write_all(fd_, record, sizeof record);
    }

private:
    int fd_;
};

bool write_refusal(int fd, const std::string& reason) {
    // The length sent is the length after the cut, so header and text agree: a reason of 5000
    // bytes goes out as 4096 with 4096 in the header.
    const uint32_t length = uint32_t(std::min<size_t>(reason.size(), MAX_REFUSAL_BYTES));
    uint8_t header[5] = {'R'};
    std::memcpy(header + 1, &length, 4);
    return write_all(fd, header, sizeof header) && write_all(fd, reason.data(), length);
}

bool write_mesh(int fd, const ForeignMesh& mesh) {
    uint8_t header[MESH_HEADER_BYTES] = {'M'};
    const uint64_t counts[2] = {mesh.vertices.size(), mesh.faces.size()};
    // Copied bytewise because the counts start at offset 1, which is not aligned for a uint64_t. A
    // mesh of 3 vertices and 1 face makes 17 + 36 + 12 = 65 bytes.
    std::memcpy(header + 1, counts, sizeof counts);
    return write_all(fd, header, sizeof header) &&
           write_all(fd, mesh.vertices.data(), mesh.vertices.size() * sizeof(Vec3)) &&
           write_all(fd, mesh.faces.data(), mesh.faces.size() * sizeof(Face));
}

// The address space this process holds now.
uint64_t address_space_in_use() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    uint64_t pages = 0;
    // The first number in statm is the total size in pages, and from_chars stops at the space
    // after it. When nothing can be read the result is 0, and the address space limit then has no
    // allowance for what is already mapped.
    if (n > 0) std::from_chars(buf, buf + n, pages);
    return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

void lower_limit(int resource, rlim_t soft, rlim_t hard) {
    struct rlimit now {};
    if (::getrlimit(resource, &now) != 0) return;
    // An unprivileged process cannot raise a hard limit, and setrlimit would then refuse the whole
    // change. Passing RLIM_INFINITY as hard therefore means keeping the present one.
    if (now.rlim_max != RLIM_INFINITY) hard = std::min(hard, now.rlim_max);
    const struct rlimit next {std::min(soft, hard), hard};
    ::setrlimit(resource, &next);
}

// The limits of the reading process, set by itself before it reads. The
// address space is counted from what the process holds at its start, so
// that the sanitizers' shadow reservations (terabytes, reserved at once)
// leave the limit working on what the library maps from here on: the
// sanitized build keeps the same limit (with its allocator set to return
// null, see read_foreign_isolated) instead of a data-size limit, which the
// shadow's reservations count against too.
void apply_reader_limits(const ForeignLimits& limits) {
    lower_limit(RLIMIT_CORE, 0, 0);
    // The soft limit sends SIGXCPU, which stopped_reason turns into the time message; the hard
    // limit a second later kills a process that survived it.
    lower_limit(RLIMIT_CPU, limits.seconds, limits.seconds + 1);
    lower_limit(RLIMIT_STACK, READER_STACK_BYTES, RLIM_INFINITY);
    const uint64_t base = address_space_in_use();
    lower_limit(RLIMIT_AS, rlim_t(base + limits.memory_bytes), RLIM_INFINITY);
}

// The whole string must be one decimal number: "12x", "-1", an empty string and a value beyond 64
// bits are refused.
bool parse_u64(const char* s, uint64_t& out) {
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, out);
    return ec == std::errc() && p == end;
}

// --- The reading side.

uint64_t half_the_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 4ull << 30;
    return uint64_t(pages) / 2 * uint64_t(page_size);
}

bool executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// The environment of the reading process: this one's, with the address
// sanitizer (in a sanitized build) told to return null when the address
// space limit refuses an allocation, and to leave crashes to the kernel, so
// that they end the process with their signal as in a plain build.
std::vector<std::string> reader_environment() {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            // The user's own options stay in front, joined by a colon, because the sanitizer lets
            // a later setting of the same option win. The entry is left out of the copy so that
            // the variable is passed once.
            asan = std::string(entry) + ":";
            continue;
        }
        env.emplace_back(entry);
    }
    asan += "allocator_may_return_null=1:handle_segv=0:handle_sigbus=0:handle_abort=0:"
            "handle_sigfpe=0:handle_sigill=0:detect_leaks=0";
    env.push_back(asan);
    return env;
}

// A started reading process, ended and reaped when it goes out of scope
// unless it was reaped already.
struct ReaderProcess {
    // Above 0 while there is a child to end. It must go back to -1 once the child is reaped, or
    // the destructor could signal an unrelated process that was given the same number.
    pid_t pid = -1;
    int pipe = -1;
    ReaderProcess() = default;
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;
    ~ReaderProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            // SIGKILL cannot be caught, so this wait is for a process already ending; without it a
            // zombie would remain.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (pipe >= 0) ::close(pipe);
    }
};

bool start_reader(const std::string& program, const std::string& path,
                  const ForeignLimits& limits, ReaderProcess& reader, std::string& reason) {
    int fds[2];
    // Close-on-exec keeps the write end out of other programs started meanwhile, where an open
    // copy would hold back the end of the output. The dup2 below gives the reader a descriptor 1
    // without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        reason = std::string("cannot start ") + READER_NAME + ": " + std::strerror(errno);
        return false;
    }
    // The 0 that stands for half the memory is settled here; the child adds the number it receives
    // to its base as it is.
    const uint64_t memory = limits.memory_bytes ? limits.memory_bytes : half_the_memory();
    // The order is the one run_foreign_reader parses: seven entries with the program name.
    std::vector<std::string> args = {program,
                                     path,
                                     std::to_string(limits.seconds),
                                     std::to_string(memory),
                                     std::to_string(limits.faces),
                                     std::to_string(limits.node_instances),
                                     std::to_string(limits.unpacked_bytes)};
    std::vector<std::string> env = reader_environment();
    // These point into the strings of args and env, which must stay unchanged until posix_spawn
    // has returned.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: the pipe has to be on descriptor 1 before everything
    // from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Nothing of this process but its standard error reaches the reader:
    // not the window's connection, not a file being written.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's own write end is closed next, on success and failure alike: while it was open,
    // reading the pipe would never report the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        reason = std::string("cannot start ") + READER_NAME + ": " + std::strerror(rc);
        return false;
    }
    // From here the caller's ReaderProcess owns the child and the read end. The pipe is made
    // non-blocking so that draining it returns to the checks for time and cancelling.
    reader.pid = pid;
    reader.pipe = fds[0];
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

std::string stopped_reason(int status, const ForeignLimits& limits) {
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGXCPU)
            return "took longer than " + std::to_string(limits.seconds) + " s";
        return std::string(IMPORT_STOPPED_REASON) + "signal " + std::to_string(WTERMSIG(status));
    }
    return std::string(IMPORT_STOPPED_REASON) + "exit status " +
           std::to_string(WEXITSTATUS(status));
}

// The mesh record at `p` of `size` bytes into `out`, or the reason it is
// refused.
std::string take_mesh(const uint8_t* p, size_t size, const ForeignLimits& limits,
                      ForeignMesh& out) {
    const std::string incomplete = std::string(IMPORT_STOPPED_REASON) + "an incomplete answer";
    if (size < MESH_HEADER_BYTES) return incomplete;
    uint64_t counts[2];
    std::memcpy(counts, p + 1, sizeof counts);
    // Both counts are bounded before they enter the size formula, where a garbage count could wrap
    // around and match by accident.
    if (counts[0] > limits.faces)
        return "too large: more than " + std::to_string(limits.faces) + " vertices";
    if (counts[1] > limits.faces)
        return "too large: more than " + std::to_string(limits.faces) + " faces";
    // The size must fit exactly, with nothing short or left over: 3 vertices and 1 face need 17 +
    // 4 * 12 = 65 bytes.
    if (size != MESH_HEADER_BYTES + (counts[0] + counts[1]) * 12) return incomplete;
    out.vertices.resize(counts[0]);
    out.faces.resize(counts[1]);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
    // bytes.
    if (counts[0] != 0)
        std::memcpy(out.vertices.data(), p + MESH_HEADER_BYTES, counts[0] * sizeof(Vec3));
    if (counts[1] != 0)
        std::memcpy(out.faces.data(), p + MESH_HEADER_BYTES + counts[0] * sizeof(Vec3),
                    counts[1] * sizeof(Face));
    // The child has checked the indices too, but a malformed file may have damaged its memory
    // before it answered.
    for (const Face& f : out.faces) {
        if (f.a >= counts[0] || f.b >= counts[0] || f.c >= counts[0])
            return "a face names a vertex the mesh does not have";
    }
    if (const char* why = loaded_mesh_refusal(out.vertices.data(), counts[0], counts[1]))
        return why;
    return {};
}

// The reply after the progress records, taken apart.
std::string take_reply(const std::vector<uint8_t>& reply, size_t at, const ForeignLimits& limits,
                       ForeignMesh& out) {
    if (at < reply.size() && reply[at] == 'R' && reply.size() - at >= 5) {
        uint32_t length = 0;
        std::memcpy(&length, reply.data() + at + 1, 4);
        // A refusal must fill the rest of the reply exactly: length 20 needs 25 bytes from the tag
        // on. A mismatch ends as "no answer".
        if (length > 0 && length <= MAX_REFUSAL_BYTES && reply.size() - at - 5 == length)
            return std::string(reinterpret_cast<const char*>(reply.data()) + at + 5, length);
    }
    if (at < reply.size() && reply[at] == 'M')
        return take_mesh(reply.data() + at, reply.size() - at, limits, out);
    return std::string(IMPORT_STOPPED_REASON) + "no answer";
}

}  // namespace

std::string foreign_reader_program() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    const std::string exe(self, size_t(n));
    const std::string dir = exe.substr(0, exe.find_last_of('/'));
    for (const std::string& candidate :
         {dir + "/" + READER_NAME, dir + "/../libexec/quelmar/" + READER_NAME}) {
        if (executable(candidate)) return candidate;
    }
    return {};
}

bool read_foreign_isolated(const std::string& path, const ForeignLimits& limits, ForeignMesh& out,
                           std::string& reason, Report* report) {
    const std::string program = foreign_reader_program();
    if (!program.empty()) return run_reader_program(program, path, limits, out, reason, report);
    out = ForeignMesh{};
    reason = std::string("the reading program ") + READER_NAME + " is not beside this one";
    return false;
}

// A false result with an empty reason means the report asked to stop. The early returns leave it
// to the destructor of ReaderProcess to kill and reap the child.
bool run_reader_program(const std::string& program, const std::string& path,
                        const ForeignLimits& limits, ForeignMesh& out, std::string& reason,
                        Report* report) {
    out = ForeignMesh{};
    reason.clear();
    ReaderProcess reader;
    if (!start_reader(program, path, limits, reader, reason)) return false;

    using Clock = std::chrono::steady_clock;
    // The child's processor limit does not count time spent asleep or blocked, so the parent keeps
    // a deadline of its own, on a clock that setting the system time does not move.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.seconds);
    const std::string too_slow = "took longer than " + std::to_string(limits.seconds) + " s";
    // The largest reply the limits allow, progress records aside.
    const uint64_t most = MESH_HEADER_BYTES + 24 * limits.faces + MAX_REFUSAL_BYTES;
    std::vector<uint8_t> reply;
    size_t at = 0;  // past the progress records read so far
    bool ended = false;
    int status = 0;
    while (!ended) {
        if (report && report->cancel_requested()) return false;
        if (Clock::now() >= deadline) {
            reason = too_slow;
            return false;
        }
        pollfd p{reader.pipe, POLLIN, 0};
        // Waits at most 50 ms, which bounds how late a cancel or the deadline is noticed while the
        // child is silent.
        if (reader.pipe >= 0) ::poll(&p, 1, 50);
        for (;;) {
            if (reader.pipe < 0) break;
            uint8_t chunk[1 << 16];
            const ssize_t n = ::read(reader.pipe, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;  // nothing more for now
            if (n == 0) {
                ::close(reader.pipe);
                reader.pipe = -1;
                break;
            }
            // Tested before the bytes are kept, so a child that never stops writing cannot grow
            // this process without bound.
            if (reply.size() + size_t(n) > most) {
                reason = "too large: more than " + std::to_string(limits.faces) + " faces";
                return false;
            }
            reply.insert(reply.end(), chunk, chunk + n);
        }
        // Needs both bytes, as a read can end inside a record: after 'P', 10, 'P' it reports 10
        // and keeps the last 'P' for the next round. It halts at 'R' or 'M', so a 'P' byte within
        // the answer is not taken for progress.
        while (at + 1 < reply.size() && reply[at] == 'P') {
            if (report) report->progress(std::min<int>(reply[at + 1], 99));
            at += 2;
        }
        if (reader.pipe < 0) {
            // The output has ended; the process is ending.
            const pid_t done = ::waitpid(reader.pid, &status, WNOHANG);
            // waitpid gives 0 while the child still runs; the outer loop then comes round again,
            // with cancel and deadline still in force.
            if (done == reader.pid) {
                reader.pid = -1;
                ended = true;
            } else {
                ::poll(nullptr, 0, 10);
            }
        }
    }
    // A refusal also arrives with status 0, since the status tells whether an answer was sent. Any
    // other end discards the bytes received, even a mesh that looks whole.
    if (WIFSIGNALED(status) || WEXITSTATUS(status) != 0) {
        reason = stopped_reason(status, limits);
        return false;
    }
    reason = take_reply(reply, at, limits, out);
    if (reason.empty()) return true;
    // take_mesh fills the vectors before it checks indices and coordinates, so a refused mesh is
    // dropped here.
    out = ForeignMesh{};
    return false;
}

int run_foreign_reader(int argc, const char* const* argv) {
    ForeignLimits limits;
    uint64_t seconds = 0;
    // The upper bound of one day also lets the value fit the uint32_t below, with room for the
    // extra second of the hard limit.
    if (argc != 7 || !parse_u64(argv[2], seconds) || seconds == 0 || seconds > 86400 ||
        !parse_u64(argv[3], limits.memory_bytes) || !parse_u64(argv[4], limits.faces) ||
        !parse_u64(argv[5], limits.node_instances) || !parse_u64(argv[6], limits.unpacked_bytes)) {
        const char usage[] = "usage: quelmar-import PATH SECONDS MEMORY FACES NODES UNPACKED\n";
        write_all(2, usage, sizeof usage - 1);
        return 2;
    }
    limits.seconds = uint32_t(seconds);
    // A reader whose reading side went away ends quietly.
    ::signal(SIGPIPE, SIG_DFL);
    // Set before the file is opened, so that the checks and the import both run under the limits.
    apply_reader_limits(limits);
    PipeProgress progress(1);
    ForeignMesh mesh;
    std::string reason;
    const bool ok = read_foreign_mesh_here(argv[1], limits, mesh, reason, &progress);
    const bool sent = ok ? write_mesh(1, mesh) : write_refusal(1, reason);
    return sent ? 0 : 1;
}

}  // namespace quelmar
