/*
 * Decides from one count byte per pixel whether a frame's fragments can be stored. Two routes
 * share the store's depth block and its refusing flag: prepare_fragment_store totals, allocates,
 * clears and lays out slices in one call, while reserve_fragment_layers allocates before the
 * counting walk and accept_fragment_layers judges the counts after it.
 */
#include "render/fragment_store.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
        // Each 64-bit half gains at most 8 * 255 = 2040 a step, so the sums cannot wrap.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
    }
    uint64_t total = uint64_t(_mm_cvtsi128_si64(sums)) +
                     uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    for (; i < pixels; ++i) total += counts[i];
    return total;
}

namespace {

bool refuse(FragmentStore& store, Report& report) {
    if (!store.refusing) report.memory_fail();
    store.refusing = true;
    return false;
}

// A frame with no fragment, or with more than the cap, is refused.
bool total_refused(FragmentStore& store, uint64_t total, Report& report) {
    // refuse returns false, so its negation makes a refused total yield true once it is reported.
    return (total == 0 || total > FRAGMENT_STORE_CAP) && !refuse(store, report);
}

}  // namespace

bool prepare_fragment_store(FragmentStore& store, const uint8_t* counts, uint32_t* offsets,
                            size_t pixels, Report& report) {
    const uint64_t total = total_fragment_count(counts, pixels);
    if (total_refused(store, total, report)) return false;
    // The cap was checked first, so the total fits size_t and the 32-bit offsets below.
    if (!store.depths.reserve(size_t(total))) return refuse(store, report);
    store.refusing = false;
    std::fill_n(store.depths.data(), size_t(total), FAR_FLOAT_DEPTH);
    // The slices' starts as a running sum, four pixels at a time: the sums
    // within the four (shifted adds), then the four before them.
    const __m128i zero = _mm_setzero_si128();
    uint32_t next = 0;
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        uint32_t bytes;
        std::memcpy(&bytes, counts + i, sizeof bytes);
        const __m128i c =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
        __m128i through = _mm_add_epi32(c, _mm_slli_si128(c, 4));
        through = _mm_add_epi32(through, _mm_slli_si128(through, 8));
        // With next = 10 and counts 2, 0, 3, 1, through is 2, 2, 5, 6 and start is 10, 12, 12, 15;
        // the mask then stores 10, 0, 12, 15 and next becomes 16.
        const __m128i start = _mm_add_epi32(_mm_set1_epi32(int(next)), _mm_sub_epi32(through, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(offsets + i),
                         _mm_andnot_si128(_mm_cmpeq_epi32(c, zero), start));
        next += uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(through, _MM_SHUFFLE(3, 3, 3, 3))));
    }
    for (; i < pixels; ++i) {
        offsets[i] = counts[i] != 0 ? next : 0;
        next += counts[i];
    }
    return true;
}

bool reserve_fragment_layers(FragmentStore& store, size_t pixels, Report& report) {
    // The division keeps the product from wrapping to a small size.
    if (pixels > SIZE_MAX / PEELED_LAYERS || !store.depths.reserve(pixels * PEELED_LAYERS))
        return refuse(store, report);
    // The refusing flag stays as it is: clearing it before the total is judged would report every
    // frame of an empty run.
    return true;
}

bool accept_fragment_layers(FragmentStore& store, const uint8_t* counts, size_t pixels,
                            Report& report) {
    if (total_refused(store, total_fragment_count(counts, pixels), report)) return false;
    store.refusing = false;
    return true;
}

}  // namespace quelmar
