/*
 * Turns per-pixel fragment counts into a packed slice layout. The total is checked and the store
 * sized before any offset is written, so a refused frame leaves the offsets as they were.
 */
#include "render/fragment_store.h"

#include <emmintrin.h>

#include <algorithm>

#include "mesh/report.h"
#include "raster/depth.h"

namespace quelmar {

uint64_t total_fragment_count(const uint8_t* counts, size_t pixels) {
    // Sixteen counts at a time as sums of absolute differences against zero.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
    }
    // Each 64-bit half of sums holds the total of its own eight byte lanes, so both are added.
    uint64_t total = uint64_t(_mm_cvtsi128_si64(sums)) +
                     uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    for (; i < pixels; ++i) total += counts[i];
    return total;
}

namespace {

bool refuse(FragmentStore& store, Report& report) {
    // Tested before the flag is set, so later refusals in a run stay silent.
    if (!store.refusing) report.memory_fail();
    store.refusing = true;
    return false;
}

}  // namespace

bool prepare_fragment_store(FragmentStore& store, const uint8_t* counts, uint32_t* offsets,
                            size_t pixels, Report& report) {
    const uint64_t total = total_fragment_count(counts, pixels);
    if (total == 0 || total > FRAGMENT_STORE_CAP) return refuse(store, report);
    if (!store.depths.reserve(size_t(total))) return refuse(store, report);
    store.refusing = false;
    std::fill_n(store.depths.data(), size_t(total), FAR_FLOAT_DEPTH);
    // Cannot wrap in 32 bits, since the total passed the cap. Counts 2, 0, 3 give offsets 0, 0, 2
    // and leave next at 5.
    uint32_t next = 0;
    for (size_t i = 0; i < pixels; ++i) {
        offsets[i] = counts[i] != 0 ? next : 0;
        next += counts[i];
    }
    return true;
}

}  // namespace quelmar
