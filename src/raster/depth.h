// Depth conventions of the z_buffer: smaller is nearer, every test is strict
// less-than, and each frame starts from a value farther than anything a
// filler writes.
#pragma once

#include <bit>
#include <cstdint>

namespace quelmar {

// Clear value of the integer-depth modes: 5000.0 in signed 16.16 fixed point.
inline constexpr int32_t FAR_FIXED_DEPTH = 5000 * 65536;
static_assert(FAR_FIXED_DEPTH == 0x13880000);

// Clear value of the float-depth modes.
inline constexpr float FAR_FLOAT_DEPTH = 60000.1f;

// The z_buffer holds 32-bit words; these are the words of the two clear values.
inline constexpr uint32_t FAR_FIXED_DEPTH_WORD = uint32_t(FAR_FIXED_DEPTH);
inline constexpr uint32_t FAR_FLOAT_DEPTH_WORD = std::bit_cast<uint32_t>(FAR_FLOAT_DEPTH);

// Scales of the integer depths the fillers store: depth16 x 1024 (22.10) for
// the flat filler, depth16 x 256 (24.8) for the Gouraud, texture and line
// fillers.
inline constexpr int32_t FLAT_DEPTH_SCALE = 1024;
inline constexpr int32_t SHADED_DEPTH_SCALE = 256;

}  // namespace quelmar
