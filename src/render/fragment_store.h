// The fragment store of "Depth peeling transparency": one float depth per
// (pixel, covering face) pair, in per-pixel slices laid out in pixel order.
// It is kept from frame to frame and grown only when a frame needs more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/buffer.h"
#include "raster/transparency.h"

namespace quelmar {

class Report;

// The largest store a frame may have: 2^28 depths (1 GiB), far beyond what a
// screen of fragments needs and well inside the 32-bit slice indices. A frame
// whose total count exceeds it is refused like a failed allocation.
inline constexpr uint64_t FRAGMENT_STORE_CAP = uint64_t(1) << 28;

struct FragmentStore {
    Buffer<float> depths;
    // The previous frame was refused, so "Memory fail." has been shown for
    // this run of failing frames already.
    bool refusing = false;
};

// The sum of `pixels` counts, in 64 bits.
uint64_t total_fragment_count(const uint8_t* counts, size_t pixels);

// Sizes the store for the counts of `pixels` pixels (their total T in 64
// bits), sets the T depths used to FAR_FLOAT_DEPTH and gives every pixel
// with count n > 0 the index of its slice of n depths in pixel order (0 for
// count 0, which has no slice). A frame without any fragment (T = 0), with
// more than FRAGMENT_STORE_CAP of them, or whose block the system refuses,
// is refused: false, and report.memory_fail() once for a run of refused
// frames (the first of them); a frame that succeeds ends the run. Nothing
// may then be written through the slices.
bool prepare_fragment_store(FragmentStore& store, const uint8_t* counts, uint32_t* offsets,
                            size_t pixels, Report& report);

// The slices of a prepared store over a viewport with row stride `stride`.
inline FragmentSlices fragment_slices(FragmentStore& store, uint8_t* counts, uint32_t* offsets,
                                      int32_t stride) {
    return {counts, offsets, store.depths.data(), stride};
}

}  // namespace quelmar
