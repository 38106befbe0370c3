// Whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {

// Reads the whole file; false when it cannot be opened, sized or read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);
bool write_whole_file(const std::string& path, const void* data, size_t size);

}  // namespace quelmar
