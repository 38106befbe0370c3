#include "mesh/sort.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "mesh/chain_workers.h"

namespace quelmar {

namespace {

// More entries than this get the interleave passes.
constexpr uint32_t INTERLEAVE_MIN = 100;
// Ranges with hi - lo below this are left to the insertion pass.
constexpr int64_t SHORT_RANGE = 5;
constexpr int INTERLEAVE_PASSES = 6;
// From this many entries the quicksort shares its disjoint ranges among
// workers.
constexpr uint32_t WORKER_SORT_MIN = 1u << 18;
// The ranges handed to workers: the top ranges are split, level by level,
// until there are this many per worker (or they are small).
constexpr uint32_t RANGES_PER_WORKER = 4;
constexpr uint32_t MAX_HANDED_RANGES = RANGES_PER_WORKER * MAX_CHAIN_WORKERS * 2;
// Entries examined at a time by the block scans of the partition: large
// blocks for large ranges, small ones for the many short ranges near the
// bottom of the recursion.
constexpr int64_t LARGE_BLOCK = 128;
constexpr int64_t SMALL_BLOCK = 16;
constexpr int64_t LARGE_BLOCK_MIN_RANGE = 1024;

inline int32_t key_of(uint32_t v) {
    return static_cast<int32_t>(v);
}
inline int32_t key_of(const VertexFacePair& p) {
    return static_cast<int32_t>(p.vertex);
}
inline int32_t key_of(const Edge& e) {
    return static_cast<int32_t>(e.lo);
}

// Destination entries 4k to 4k + 3 of one interleave pass, for k in
// [begin, end), take source entries k, q + k, 2q + k and 3q + k; the n mod 4
// entries at the end are copied unchanged (by the part that ends at q).
template <typename T>
void interleave_part(const T* src, T* dst, uint32_t n, uint32_t begin, uint32_t end) {
    const uint32_t q = n / 4;
    for (uint32_t k = begin; k < end; ++k) {
        dst[4 * k + 0] = src[k];
        dst[4 * k + 1] = src[q + k];
        dst[4 * k + 2] = src[2 * q + k];
        dst[4 * k + 3] = src[3 * q + k];
    }
    if (end == q)
        for (uint32_t r = 4 * q; r < n; ++r) dst[r] = src[r];
}

// The six passes between `a` and the scratch `s`, ending in `a`. Each pass
// reads four streams and writes one, which the memory serves far better
// than fetching every entry from its final source at once. With workers
// every pass is cut into disjoint ranges of k, and a pass starts when the
// one before has ended.
template <typename T>
void interleave(T* a, T* s, uint32_t n, uint32_t workers) {
    const uint32_t q = n / 4;
    const uint32_t parts = chain_parts(workers);
    for (int pass = 0; pass < INTERLEAVE_PASSES; ++pass) {
        const T* src = pass % 2 == 0 ? a : s;
        T* dst = pass % 2 == 0 ? s : a;
        run_chain_parts(parts, workers, [&](uint32_t k) {
            const ChainPart r = part_of(q, parts, k);
            interleave_part(src, dst, n, r.begin, r.end);
        });
    }
}

// Where entry x of the array after the six interleave passes was before
// them: a pass takes destination 4k + m from source mq + k (the last n mod
// 4 entries stay where they are), and every pass the same way, so the six
// read entry source(source(... source(x))) of the array they began with.
// Entries come from 4^6 sequential streams, few enough for the caches.
inline uint32_t interleaved_source(uint32_t x, uint32_t n) {
    const uint32_t q = n / 4;
    if (x >= 4 * q) return x;
    // A pass takes [0, 4q) into itself.
    for (int pass = 0; pass < INTERLEAVE_PASSES; ++pass) x = (x % 4) * q + x / 4;
    return x;
}

// For a mask of four stoppers (bit b: entry b of four), their offsets 0..3
// packed in bytes from the lowest, and how many there are.
constexpr uint32_t packed_offsets(int m) {
    uint32_t packed = 0;
    int count = 0;
    for (int b = 0; b < 4; ++b)
        if (m & (1 << b)) packed |= uint32_t(b) << (8 * count++);
    return packed;
}
constexpr uint32_t STOPPER_OFFSETS[16] = {
    packed_offsets(0),  packed_offsets(1),  packed_offsets(2),  packed_offsets(3),
    packed_offsets(4),  packed_offsets(5),  packed_offsets(6),  packed_offsets(7),
    packed_offsets(8),  packed_offsets(9),  packed_offsets(10), packed_offsets(11),
    packed_offsets(12), packed_offsets(13), packed_offsets(14), packed_offsets(15)};
constexpr int STOPPER_COUNT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// One Hoare partition of a[lo..hi] around the midpoint of its two end keys:
// i stops at keys >= pivot, j at keys <= pivot, the two are swapped and both
// move on, until i passes j. The midpoint is taken without overflow, so it
// lies between the two end keys and the scans cannot leave the range.
//
// The scans run a block of entries at a time. Until i and j meet, the k-th
// swap exchanges the k-th entry from the left whose key is >= pivot with
// the k-th entry from the right whose key is <= pivot, both as they were
// before the partition: every swap so far lies outside [i, j], which the
// scans have not changed. So the stoppers of a left block and a right block
// are collected without branches and paired in order, as long as the two
// blocks lie in the part not yet scanned; the last stretch, where they
// would overlap, runs the plain loop from the same i and j. The result is
// the plain loop's, swap for swap. For 8-byte records (key first) the block
// scans compare four keys at a time and append the offsets of the stoppers
// among them from a table.
template <typename T, int64_t BLOCK>
void partition_blocks(T* a, int64_t lo, int64_t hi, int64_t& i_out, int64_t& j_out) {
    const int32_t pivot =
        static_cast<int32_t>((int64_t{key_of(a[lo])} + int64_t{key_of(a[hi])}) >> 1);
    int64_t i = lo;
    int64_t j = hi;
    int64_t left_next = lo;    // the part not yet scanned by a block:
    int64_t right_next = hi;   // [left_next, right_next]
    uint8_t left[BLOCK + 4], right[BLOCK + 4];
    int left_count = 0, left_taken = 0, right_count = 0, right_taken = 0;
    int64_t left_base = lo, right_base = hi;
    for (;;) {
        if (left_taken == left_count) {
            if (right_next - left_next + 1 < BLOCK) break;
            left_base = left_next;
            left_count = left_taken = 0;
            if constexpr (sizeof(T) == 8) {
                const __m128i p = _mm_set1_epi32(pivot);
                const float* at = reinterpret_cast<const float*>(a + left_base);
                for (int k = 0; k < BLOCK; k += 4) {
                    const __m128 x0 = _mm_loadu_ps(at + 2 * k);
                    const __m128 x1 = _mm_loadu_ps(at + 2 * k + 4);
                    const __m128i keys =
                        _mm_castps_si128(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(2, 0, 2, 0)));
                    const int m =
                        ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(keys, p))) & 0xF;
                    const uint32_t offsets = STOPPER_OFFSETS[m] + uint32_t(k) * 0x01010101u;
                    std::memcpy(left + left_count, &offsets, 4);
                    left_count += STOPPER_COUNT[m];
                }
            } else {
                for (int k = 0; k < BLOCK; ++k) {
                    left[left_count] = uint8_t(k);
                    left_count += key_of(a[left_base + k]) >= pivot;
                }
            }
            left_next += BLOCK;
        }
        if (right_taken == right_count) {
            if (right_next - left_next + 1 < BLOCK) break;
            right_base = right_next;
            right_count = right_taken = 0;
            if constexpr (sizeof(T) == 8) {
                const __m128i p = _mm_set1_epi32(pivot);
                const float* at = reinterpret_cast<const float*>(a + right_base);
                for (int k = 0; k < BLOCK; k += 4) {
                    // Entries right_base - k - 3 .. right_base - k, taken
                    // from the right.
                    const __m128 x0 = _mm_loadu_ps(at - 2 * k - 6);
                    const __m128 x1 = _mm_loadu_ps(at - 2 * k - 2);
                    const __m128i keys =
                        _mm_castps_si128(_mm_shuffle_ps(x1, x0, _MM_SHUFFLE(0, 2, 0, 2)));
                    const int m =
                        ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(keys, p))) & 0xF;
                    const uint32_t offsets = STOPPER_OFFSETS[m] + uint32_t(k) * 0x01010101u;
                    std::memcpy(right + right_count, &offsets, 4);
                    right_count += STOPPER_COUNT[m];
                }
            } else {
                for (int k = 0; k < BLOCK; ++k) {
                    right[right_count] = uint8_t(k);
                    right_count += key_of(a[right_base - k]) <= pivot;
                }
            }
            right_next -= BLOCK;
        }
        while (left_taken < left_count && right_taken < right_count) {
            const int64_t x = left_base + left[left_taken++];
            const int64_t y = right_base - right[right_taken++];
            std::swap(a[x], a[y]);
            i = x + 1;
            j = y - 1;
            if (i > j) {
                i_out = i;
                j_out = j;
                return;
            }
        }
    }
    do {
        while (key_of(a[i]) < pivot) ++i;
        while (key_of(a[j]) > pivot) --j;
        if (i <= j) {
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    i_out = i;
    j_out = j;
}

template <typename T>
void partition(T* a, int64_t lo, int64_t hi, int64_t& i_out, int64_t& j_out) {
    if (hi - lo >= LARGE_BLOCK_MIN_RANGE)
        partition_blocks<T, LARGE_BLOCK>(a, lo, hi, i_out, j_out);
    else
        partition_blocks<T, SMALL_BLOCK>(a, lo, hi, i_out, j_out);
}

// Ranges of at most this many entries are sorted by small_range_sort.
constexpr int SMALL_RANGE_MAX = 64;

// The quicksort of a[lo..hi] (hi - lo < 64) on a copy of its keys beside
// the entries' offsets: the partitions compare keys only and swap whole
// entries, so moving (key, offset) pairs instead and placing the entries by
// their offsets at the end gives the same arrangement. Each partition finds
// its stoppers as two bit masks over the range, keys >= pivot and keys <=
// pivot, and pairs the k-th lowest of the first with the k-th highest of
// the second, as partition_blocks does; where the scans would cross it
// stops with the plain loop's i and j: i at the next left stopper or the
// last right one swapped, whichever comes first, and j likewise.
inline void small_quicksort(int32_t* k, uint8_t* at, int lo, int hi) {
    while (hi - lo >= SHORT_RANGE) {
        const int32_t pivot = static_cast<int32_t>((int64_t{k[lo]} + int64_t{k[hi]}) >> 1);
        uint64_t left = 0, right = 0;  // bit x: entry x stops the left, the right scan
        const __m128i p = _mm_set1_epi32(pivot);
        for (int x = lo & ~3; x <= hi; x += 4) {
            const __m128i keys = _mm_load_si128(reinterpret_cast<const __m128i*>(k + x));
            const int below = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(keys, p)));
            const int above = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(keys, p)));
            left |= uint64_t(~below & 0xF) << x;
            right |= uint64_t(~above & 0xF) << x;
        }
        const uint64_t span = (~uint64_t(0) >> (63 - (hi - lo))) << lo;
        left &= span;
        right &= span;
        int last_left = -1, last_right = SMALL_RANGE_MAX;
        int i, j;
        for (;;) {
            const int l = left ? std::countr_zero(left) : SMALL_RANGE_MAX;
            const int r = right ? 63 - std::countl_zero(right) : -1;
            i = std::min(l, last_right);
            j = std::max(r, last_left);
            if (i > j) break;
            if (l == r) {  // one entry equal to the pivot stops both scans
                i = l + 1;
                j = r - 1;
                break;
            }
            std::swap(k[l], k[r]);
            std::swap(at[l], at[r]);
            left &= left - 1;
            right &= ~(uint64_t(1) << r);
            last_left = l;
            last_right = r;
        }
        if (j - lo < hi - i) {
            small_quicksort(k, at, lo, j);
            lo = i;
        } else {
            small_quicksort(k, at, i, hi);
            hi = j;
        }
    }
}

// The quicksort of a short range followed by the insertion pass over it,
// which is stable: every key of the range is no smaller than the keys
// before it and no greater than those after it, so the insertion pass over
// the whole array later finds these entries in place and keeps them so.
template <typename T>
void small_range_sort(T* a, int64_t lo, int64_t hi) {
    const int m = int(hi - lo + 1);
    alignas(16) int32_t k[SMALL_RANGE_MAX + 4] = {};
    uint8_t at[SMALL_RANGE_MAX];
    T entries[SMALL_RANGE_MAX];
    for (int x = 0; x < m; ++x) {
        entries[x] = a[lo + x];
        k[x] = key_of(entries[x]);
        at[x] = uint8_t(x);
    }
    small_quicksort(k, at, 0, m - 1);
    for (int x = 1; x < m; ++x) {
        const int32_t kx = k[x];
        const uint8_t ax = at[x];
        int y = x;
        for (; y > 0 && k[y - 1] > kx; --y) {
            k[y] = k[y - 1];
            at[y] = at[y - 1];
        }
        k[y] = kx;
        at[y] = ax;
    }
    for (int x = 0; x < m; ++x) a[lo + x] = entries[at[x]];
}

// The subranges are disjoint, so the order in which they are sorted does
// not change the result; recursing into the smaller one keeps the depth
// logarithmic.
template <typename T>
void quicksort(T* a, int64_t lo, int64_t hi) {
    while (hi - lo >= SHORT_RANGE) {
        if (hi - lo < SMALL_RANGE_MAX) return small_range_sort(a, lo, hi);
        int64_t i, j;
        partition(a, lo, hi, i, j);
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

struct PendingRange {
    int64_t lo, hi;
};

// The same quicksort with its work shared. The top ranges are partitioned
// level by level, each range of a level on its own worker, until there are
// enough of them; the workers then sort them, largest first. Every range is
// partitioned exactly as the single-thread sort does and the ranges are
// disjoint, so the result is the same entry for entry.
template <typename T>
void quicksort_on_workers(T* a, int64_t lo, int64_t hi, uint32_t workers) {
    PendingRange ranges[MAX_HANDED_RANGES];
    uint32_t count = 0;
    ranges[count++] = {lo, hi};
    const int64_t grain = (hi - lo + 1) / int64_t(RANGES_PER_WORKER * workers);
    while (count < RANGES_PER_WORKER * workers) {
        // This level: every range above the grain is split in two.
        PendingRange split[MAX_HANDED_RANGES];
        uint32_t split_count = 0;
        uint32_t kept = 0;
        for (uint32_t r = 0; r < count; ++r) {
            if (ranges[r].hi - ranges[r].lo > grain && split_count + count < MAX_HANDED_RANGES)
                split[split_count++] = ranges[r];
            else
                ranges[kept++] = ranges[r];
        }
        if (split_count == 0) break;
        PendingRange halves[2 * MAX_HANDED_RANGES];
        run_chain_parts(split_count, workers, [&](uint32_t s) {
            int64_t i, j;
            partition(a, split[s].lo, split[s].hi, i, j);
            halves[2 * s] = {split[s].lo, j};
            halves[2 * s + 1] = {i, split[s].hi};
        });
        count = kept;
        for (uint32_t h = 0; h < 2 * split_count; ++h)
            if (halves[h].hi - halves[h].lo >= SHORT_RANGE) ranges[count++] = halves[h];
    }
    std::sort(ranges, ranges + count, [](const PendingRange& p, const PendingRange& q) {
        return p.hi - p.lo > q.hi - q.lo;
    });
    run_chain_parts(count, workers,
                    [&](uint32_t r) { quicksort(a, ranges[r].lo, ranges[r].hi); });
}

// Entries begin + 1 to end - 1 are inserted backwards into the sorted
// prefix, which starts at `floor`.
template <typename T>
void insertion_pass(T* a, uint32_t floor, uint32_t begin, uint32_t end) {
    for (uint32_t k = begin + 1; k < end; ++k) {
        const T x = a[k];
        const int32_t kx = key_of(x);
        if (key_of(a[k - 1]) <= kx) continue;
        uint32_t m = k;
        while (m > floor && key_of(a[m - 1]) > kx) {
            a[m] = a[m - 1];
            --m;
        }
        a[m] = x;
    }
}

// The straight insertion pass over the whole array, shared by workers.
// Insertion keeps equal keys in their order, so the pass gives the one
// stable order of the keys. After the quicksort, entries 1 to n - 1 are a
// row of pieces of at most five entries, each piece's keys no greater than
// the next piece's: every entry there moves only inside its piece. So the
// workers insert their own parts; at each border between parts, the first
// six entries of the right part are inserted into the left one, which
// finishes the piece that the border cut. Entry 0 then moves, as in the
// plain pass, to the front of the entries of its key.
template <typename T>
void insertion_on_workers(T* a, uint32_t n, uint32_t workers) {
    const uint32_t parts = chain_parts(workers);
    if (workers <= 1 || n < 2 * 64 * parts) {
        insertion_pass(a, 0, 0, n);
        return;
    }
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(n - 1, parts, k);
        insertion_pass(a, 1 + r.begin, 1 + r.begin, 1 + r.end);
    });
    constexpr uint32_t PIECE = uint32_t(SHORT_RANGE) + 1;
    for (uint32_t k = 1; k < parts; ++k) {
        const uint32_t border = 1 + part_of(n - 1, parts, k).begin;
        insertion_pass(a, 1, border - 1, std::min(n, border + PIECE));
    }
    // Entry 0 goes before the first entry whose key is not smaller.
    const T x = a[0];
    const int32_t kx = key_of(x);
    uint32_t lo = 1, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (key_of(a[mid]) < kx)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::move(a + 1, a + lo, a);
    a[lo - 1] = x;
}

// The quicksort over entries 1 to n - 1 (entry 0 is left to the insertion
// pass) and the insertion pass.
template <typename T>
void quicksort_and_insert(T* a, uint32_t n, SortThreads threads) {
    const uint32_t workers = threads == SortThreads::Workers && n >= WORKER_SORT_MIN
                                 ? chain_workers(n)
                                 : 1;
    if (workers > 1)
        quicksort_on_workers(a, 1, int64_t{n} - 1, workers);
    else
        quicksort(a, 1, int64_t{n} - 1);
    insertion_on_workers(a, n, workers);
}

template <typename T>
void sort_records(T* a, uint32_t n, Buffer<T>& scratch, SortThreads threads) {
    if (n < 2 || a == nullptr) return;
    if (n > INTERLEAVE_MIN) {
        Buffer<T> own;
        T* s = nullptr;
        if (scratch.holds(n)) {
            s = scratch.data();
        } else if (own.allocate_count(n)) {
            s = own.data();
        }
        if (s) interleave(a, s, n, threads == SortThreads::Workers ? chain_workers(n) : 1);
    }
    quicksort_and_insert(a, n, threads);
}

}  // namespace

void sort_u32(uint32_t* keys, uint32_t n, Buffer<uint32_t>& scratch, SortThreads threads) {
    sort_records(keys, n, scratch, threads);
    scratch.release();
}

void sort_pairs(VertexFacePair* records, uint32_t n, Buffer<VertexFacePair>& scratch,
                SortThreads threads) {
    sort_records(records, n, scratch, threads);
}

void sort_pairs(Edge* records, uint32_t n, Buffer<Edge>& scratch, SortThreads threads) {
    sort_records(records, n, scratch, threads);
}

void sort_face_corners(const Face* faces, uint32_t face_count, VertexFacePair* pairs,
                       SortThreads threads) {
    const uint32_t n = 3 * face_count;
    const uint32_t workers = threads == SortThreads::Workers ? chain_workers(n) : 1;
    const uint32_t parts = chain_parts(workers);
    const bool interleaved = n > INTERLEAVE_MIN;
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(n, parts, k);
        for (uint32_t x = r.begin; x < r.end; ++x) {
            const uint32_t from = interleaved ? interleaved_source(x, n) : x;
            const uint32_t face = from / 3;
            const uint32_t corner = from - 3 * face;
            const Face& f = faces[face];
            pairs[x] = {corner == 0 ? f.a : corner == 1 ? f.b : f.c, face};
        }
    });
    quicksort_and_insert(pairs, n, threads);
}

}  // namespace quelmar
