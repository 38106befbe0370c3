// The fragment store of "Depth peeling transparency". The frame keeps each
// pixel's nearest PEELED_LAYERS depths in layers of one depth per pixel,
// entered in the walk that counts the fragments; the plain form, one float
// depth per (pixel, covering face) pair in per-pixel slices laid out in
// pixel order after a counting walk of its own, is the reference the
// frame's form is held against. Either is kept from frame to frame and
// grown only when a frame needs more.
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

// The frame's form: the nearest PEELED_LAYERS depths of each of `pixels`
// pixels, entered by enter_fragment_depths in the walk that counts them.
// Sizes the store for them (its entries are not cleared: a layer is read
// only once entered); false, with report.memory_fail() once for a run of
// refused frames, when the system refuses the block.
bool reserve_fragment_layers(FragmentStore& store, size_t pixels, Report& report);

// After the counting walk: the frame is refused as prepare_fragment_store
// refuses it (no fragment at all, or more than FRAGMENT_STORE_CAP of them),
// else it ends a run of refused frames.
bool accept_fragment_layers(FragmentStore& store, const uint8_t* counts, size_t pixels,
                            Report& report);

// The layers of a reserved store over `pixels` pixels with row stride `stride`.
inline FragmentLayers fragment_layers(FragmentStore& store, uint8_t* counts, size_t pixels,
                                      int32_t stride) {
    return {counts, store.depths.data(), pixels, stride};
}

// The slices of a prepared store over a viewport with row stride `stride`.
inline FragmentSlices fragment_slices(FragmentStore& store, uint8_t* counts, uint32_t* offsets,
                                      int32_t stride) {
    return {counts, offsets, store.depths.data(), stride};
}

}  // namespace quelmar
