// PNG files of 32-bit 0x00RRGGBB images (8-bit RGB on disk).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {

// Writes `width` x `height` pixels, rows `stride` pixels apart, top row
// first. False on any failure (the file may then be incomplete).
bool write_png(const std::string& path, int width, int height, const uint32_t* pixels, int stride);

// Reads any PNG into 0x00RRGGBB pixels, top row first, `w` per row; alpha is
// dropped. False on any failure, with `w`, `h` and `pixels` left unchanged.
bool read_png(const std::string& path, int& w, int& h, std::vector<uint32_t>& pixels);

}  // namespace quelmar
