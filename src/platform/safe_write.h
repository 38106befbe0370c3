// Writing files so that no failure, signal or crash leaves a file half
// replaced, and no write replaces what it should not.
//
// Where a path leads decides how it is written:
// - a regular file, or a name not yet taken: the bytes go to a temporary
//   file beside it ("NAME.quelmar-XXXXXX"), are flushed to the disk, and the
//   temporary file is renamed over the name, keeping the old file's
//   permission bits, its group and (for root) its owner. Symbolic links are followed first, so the link stays
//   and the file it names is the one replaced.
// - a character device (/dev/null, a terminal) or a named pipe: written in
//   place, without a rename. A named pipe that nobody reads is refused
//   rather than waited for.
// - a descriptor of the process (/dev/stdout, /dev/fd/N, /proc/self/fd/N):
//   written through the open descriptor, at its offset, as the program's
//   own output is.
// - a directory, a socket or a block device: refused.
//
// While a write runs, SIGXFSZ and SIGPIPE are ignored (a file-size limit
// then fails the write with "File too large" and a reader that went away
// with "Broken pipe", instead of ending the program), and SIGINT, SIGTERM
// and SIGHUP, when they would end the program, first remove the temporary
// files being written. A temporary file that a crash left behind is removed
// by the next write of the same name.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar {

// The mark between a file's name and the six random characters of its
// temporary file.
inline constexpr std::string_view TEMPORARY_FILE_TAG = ".quelmar-";

// One file of a write.
struct FileWrite {
    std::string path;
    const void* data = nullptr;
    size_t size = 0;
};

// What became of one file.
struct FileWriteResult {
    bool written = false;
    // Why it was not written: the system's reason ("Permission denied",
    // "No space left on device", "Is a directory") or one of ours ("a
    // socket, not a file", "a named pipe with no reader"). Empty when the
    // file itself was fine but was held back because another one failed.
    std::string reason;
};

// Writes the files as one change: every file is first written whole (to
// its temporary file, or opened when it is written in place), and only
// when all of them succeeded are they put in place, in the order given
// (so the file that names the others comes last). When any fails, none is
// replaced and every temporary file is removed. `results` gets one entry
// per file; the result is true when every file was written.
bool write_files_safely(std::span<const FileWrite> files, std::vector<FileWriteResult>& results);

// One file, as above; on failure `error` holds the reason.
bool write_file_safely(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace quelmar
