// Whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {

// Reads the whole file; false when it cannot be opened, sized or read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);
bool write_whole_file(const std::string& path, const void* data, size_t size);

// Writes the whole block to a temporary file beside `path`, flushes it to
// the disk and renames it over `path`, so that the old file stays as it was
// when anything fails. On failure the temporary file is removed and `error`
// holds the system's reason ("Permission denied", "No space left on
// device", "Is a directory"); the result is false.
bool write_file_safely(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace quelmar
