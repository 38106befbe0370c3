// Writers for the three files "save obj. " produces: the ASCII export
// "object.asc", the minimal chunk file "object.3ds" and the per-face chunk
// numbers "chunks.bin". Pure functions from positions and faces to bytes;
// the caller chooses the positions (the view positions of the frame for a
// save, the model-space ones for a scripted export) and writes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

// Bytes built in memory. `ok` is false when memory ran out (the bytes are
// then incomplete and must not be written).
struct FileBytes {
    Buffer<uint8_t> data;
    size_t size = 0;
    bool ok = true;
};

// Longest text of format_coordinate: 39 integer digits (the largest float),
// the point and six fractional digits.
inline constexpr size_t MAX_COORDINATE_CHARS = 46;

// `value` in decimal without leading zeros; returns one past the last digit.
char* format_unsigned(uint32_t value, char* out);
// |value| in the coordinate format: the integer part truncated toward zero,
// in decimal (exact for every finite float); a "."; then fractional digits
// made one at a time by multiplying the remaining fraction by 10 and
// truncating, at most six, stopping early once the remaining fraction is
// exactly 0 after a digit (2 gives 2.0, 0.5 gives 0.5, 1/3 gives 0.333333).
// The steps are exact, as the multiplication of the float's value in
// extended precision is. The sign is not written (the line writer puts it
// in place of the blank before the number). The value must be finite.
// Returns one past the last character.
char* format_coordinate_digits(float value, char* out);
// The same as text, with a leading "-" for a value below zero (-0.0 has
// none).
std::string format_coordinate(float value);

// "object.asc": the header lines, one line per vertex, two per face, each
// ending in CR LF. A negative coordinate replaces the blank before it by
// "-". Every position must be finite (see first_non_finite).
FileBytes object_asc_bytes(std::span<const Vec3> positions, std::span<const Face> faces);

// "object.3ds" holds counts and indices in 16 bits.
inline constexpr uint32_t MAX_3DS_COUNT = 65535;
// Size of "object.3ds": 49 + 12 V + 8 F bytes.
inline constexpr size_t object_3ds_size(size_t v, size_t f) {
    return 49 + 12 * v + 8 * f;
}
// "object.3ds": main chunk 0x4D4D, editor 0x3D3D, one object 0x4000 with an
// empty name, its triangle mesh 0x4100 holding the vertex list 0x4110 and
// the face list 0x4120 (flags 0), and behind them, to make up the total of
// 49 + 12 V + 8 F bytes that the headers state, an empty point-flag list
// 0x4111 (an 8-byte chunk with the count 0) that readers take or skip.
// Both counts must be at most MAX_3DS_COUNT.
FileBytes object_3ds_bytes(std::span<const Vec3> positions, std::span<const Face> faces);

// "chunks.bin": the 16-bit chunk numbers of the faces, little-endian, no
// header.
FileBytes chunk_numbers_bytes(std::span<const uint16_t> chunk_ids);

// Index of the first position with a NaN or infinite coordinate, or
// positions.size() when all are finite.
size_t first_non_finite(std::span<const Vec3> positions);

}  // namespace quelmar
