// PNG files of 32-bit 0x00RRGGBB images (8-bit RGB on disk).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {

// The PNG file of `width` x `height` pixels, rows `stride` pixels apart, top
// row first, in `out`. False (out unchanged) when the size is absurd or
// memory runs out.
bool encode_png(int width, int height, const uint32_t* pixels, int stride,
                std::vector<uint8_t>& out);
// Encodes the image and writes it with write_file_safely: on any failure
// the file that was there stays whole and `error` says why.
bool write_png(const std::string& path, int width, int height, const uint32_t* pixels, int stride,
               std::string& error);
bool write_png(const std::string& path, int width, int height, const uint32_t* pixels, int stride);

// Reads any PNG into 0x00RRGGBB pixels, top row first, `w` per row; alpha is
// dropped. False on any failure, with `w`, `h` and `pixels` left unchanged.
bool read_png(const std::string& path, int& w, int& h, std::vector<uint32_t>& pixels);

}  // namespace quelmar
