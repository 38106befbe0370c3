// Integer spans four pixels at a time (private to src/raster).
//
// A span is n >= 1 pixels with M integer values each (value Z the depth, a
// signed fixed-point word), every value stepped by a constant per pixel with
// 32-bit wrap-around. The one-pixel walk writes pixel i when its depth is
// strictly smaller than the stored one, then the depth and the colour made
// from its values. Here lane j of a group of four holds pixel i + j: its
// values are value + (i + j) x step, the very sums the one-pixel walk
// reaches, and the group stores, per lane, the new depth and colour where
// the lane is in the span and passes the test, and the old words elsewhere.
//
// Groups may reach past the span, but only over columns of the same row
// inside the caller's clip, whose pixels belong to the calling worker
// alone; there they load and store back the words they found. Where the
// clip leaves no room, the last group ends at the span's last pixel
// instead and passes some pixels again, which changes nothing: a pixel this
// span wrote holds exactly the depth the group brings again, one it kept a
// depth not greater, so neither passes the strict test twice. Spans
// shorter than SHORTEST go to the caller's one-pixel loop.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quelmar::span4 {

// Spans shorter than this go one pixel at a time: below it the set-up of
// the lanes costs about what the groups save (bench_raster, sphere and
// 24-pixel cases, tried at 4, 8 and 16).
inline constexpr int32_t SHORTEST = 8;
static_assert(SHORTEST >= 4, "the last group must fit inside the span");

// Lane j = v + j x step, wrapping as the one-pixel sums do.
inline __m128i lanes(uint32_t v, uint32_t step) {
    return _mm_setr_epi32(int(v), int(v + step), int(v + 2 * step), int(v + 3 * step));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// All ones in the lanes j with lo <= j < hi.
inline __m128i lanes_between(int32_t lo, int32_t hi) {
    const __m128i j = _mm_setr_epi32(0, 1, 2, 3);
    return _mm_andnot_si128(_mm_cmplt_epi32(j, _mm_set1_epi32(lo)),
                            _mm_cmplt_epi32(j, _mm_set1_epi32(hi)));
}

// Draws the span at colour[0 .. n - 1], depth[0 .. n - 1]. `after` is the
// number of the clip's columns right of the span's last pixel. `colours(values)` makes the four
// colours of a group from its M value vectors; `one_by_one()` draws the span one pixel at a time.
template <int M, int Z = 0, typename Colours, typename OneByOne>
inline void draw(uint32_t* colour, uint32_t* depth, int32_t n, int32_t after,
                 const uint32_t (&value)[M], const uint32_t (&step)[M], const Colours& colours,
                 const OneByOne& one_by_one) {
    __m128i v[M];
    const auto start_at = [&](int32_t i) {
        for (int k = 0; k < M; ++k) v[k] = lanes(value[k] + step[k] * uint32_t(i), step[k]);
    };
    const auto group = [&](int32_t i, __m128i in_span) {
        __m128i* dp = reinterpret_cast<__m128i*>(depth + i);
        __m128i* cp = reinterpret_cast<__m128i*>(colour + i);
        const __m128i old_z = _mm_loadu_si128(dp);
        const __m128i mask = _mm_and_si128(_mm_cmplt_epi32(v[Z], old_z), in_span);
        if (_mm_movemask_epi8(mask) == 0) return;
        _mm_storeu_si128(dp, select(mask, v[Z], old_z));
        _mm_storeu_si128(cp, select(mask, colours(v), _mm_loadu_si128(cp)));
    };
    if (n < SHORTEST) {
        one_by_one();
        return;
    }
    const __m128i all = _mm_set1_epi32(-1);
    const int32_t tail = (4 - (n & 3)) & 3;  // lanes of the last group past the span
    if (tail <= after) {
        start_at(0);
        for (int32_t i = 0;;) {
            group(i, n - i >= 4 ? all : lanes_between(0, n - i));
            i += 4;
            if (i >= n) return;
            for (int k = 0; k < M; ++k) {
                v[k] = _mm_add_epi32(v[k], _mm_set1_epi32(int(4 * step[k])));
            }
        }
    }
    start_at(0);
    int32_t i = 0;
    for (; n - i >= 4; i += 4) {
        group(i, all);
        for (int k = 0; k < M; ++k) v[k] = _mm_add_epi32(v[k], _mm_set1_epi32(int(4 * step[k])));
    }
    if (i < n) {
        start_at(n - 4);
        group(n - 4, all);
    }
}

}  // namespace quelmar::span4
