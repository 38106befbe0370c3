// The small 16-bit random generator shared by the lights, the bump map, the
// fur layers and the chunk colours. Its state is a seed the caller owns.
#pragma once

#include <cstdint>

namespace quelmar {

// Start value of the generator seed.
inline constexpr uint16_t RANDOM_START_SEED = 0xF2A6;

// One step of the generator: seed := rotate right by 3 of (seed + 0x9248)
// in 16 bits; the result is lo + floor(((hi - lo) mod 65536) * seed / 65536),
// taken modulo 65536 and read as signed 16-bit. For lo < hi, both within the
// signed 16-bit range, it lies in [lo, hi).
inline int16_t random_in_range(uint16_t& seed, int32_t lo, int32_t hi) {
    const uint16_t s = uint16_t(seed + 0x9248u);
    seed = uint16_t((s >> 3) | (s << 13));
    const uint32_t span = uint32_t(hi - lo) & 0xFFFFu;
    const uint32_t offset = (span * seed) >> 16;
    return int16_t(uint16_t(uint32_t(lo) + offset));
}

}  // namespace quelmar
