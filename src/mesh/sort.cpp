#include "mesh/sort.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/workers.h"

namespace quelmar {

namespace {

// More entries than this get the interleave passes.
constexpr uint32_t INTERLEAVE_MIN = 100;
// More entries than this keep the quicksort's pending ranges on the top of
// the scratch buffer instead of the thread's stack.
constexpr uint32_t SCRATCH_STACK_MIN = 5000;
// Ranges with hi - lo below this are left to the insertion pass.
constexpr int64_t SHORT_RANGE = 5;
constexpr int INTERLEAVE_PASSES = 6;
// From this many entries the quicksort hands disjoint ranges to workers.
constexpr uint32_t WORKER_SORT_MIN = 1u << 17;
constexpr uint32_t SORT_WORKERS = 4;
constexpr int MAX_HANDED_RANGES = 64;
constexpr int HANDED_RANGE_TARGET = 16;

inline int32_t key_of(uint32_t v) {
    return static_cast<int32_t>(v);
}
inline int32_t key_of(const VertexFacePair& p) {
    return static_cast<int32_t>(p.vertex);
}
inline int32_t key_of(const Edge& e) {
    return static_cast<int32_t>(e.lo);
}

// Destination entry 4k + m takes source entry m * q + k; the n mod 4 entries
// at the end are copied unchanged.
template <typename T>
void interleave_pass(const T* src, T* dst, uint32_t n) {
    const uint32_t q = n / 4;
    for (uint32_t k = 0; k < q; ++k) {
        dst[4 * k + 0] = src[k];
        dst[4 * k + 1] = src[q + k];
        dst[4 * k + 2] = src[2 * q + k];
        dst[4 * k + 3] = src[3 * q + k];
    }
    for (uint32_t r = 4 * q; r < n; ++r) dst[r] = src[r];
}

// One partition of a[lo..hi] around the midpoint of its two end keys. The
// midpoint is taken without overflow, so it always lies between the two end
// keys and the scans cannot leave the range.
template <typename T>
void partition(T* a, int64_t lo, int64_t hi, int64_t& i_out, int64_t& j_out) {
    const int32_t pivot =
        static_cast<int32_t>((int64_t{key_of(a[lo])} + int64_t{key_of(a[hi])}) >> 1);
    int64_t i = lo;
    int64_t j = hi;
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

// Recursion on the thread's stack. The subranges are disjoint, so the order
// in which they are sorted does not change the result; recursing into the
// smaller one keeps the depth logarithmic.
template <typename T>
void quicksort_recursive(T* a, int64_t lo, int64_t hi) {
    while (hi - lo >= SHORT_RANGE) {
        int64_t i, j;
        partition(a, lo, hi, i, j);
        if (j - lo < hi - i) {
            quicksort_recursive(a, lo, j);
            lo = i;
        } else {
            quicksort_recursive(a, i, hi);
            hi = j;
        }
    }
}

// The same with the pending ranges kept in the byte block [limit, top),
// growing downwards from top. The larger subrange waits there while the
// smaller one is sorted, so at most log2(n) + 1 ranges wait at a time.
struct PendingRange {
    uint32_t lo, hi;
};

template <typename T>
void quicksort_on_scratch(T* a, int64_t lo, int64_t hi, unsigned char* limit, unsigned char* top) {
    unsigned char* sp = top;
    auto push = [&](int64_t l, int64_t h) {
        if (h - l < SHORT_RANGE) return;
        if (sp - limit < static_cast<ptrdiff_t>(sizeof(PendingRange))) {
            quicksort_recursive(a, l, h);  // cannot happen with a scratch of n entries
            return;
        }
        const PendingRange r{static_cast<uint32_t>(l), static_cast<uint32_t>(h)};
        sp -= sizeof r;
        std::memcpy(sp, &r, sizeof r);
    };
    push(lo, hi);
    while (sp != top) {
        PendingRange r;
        std::memcpy(&r, sp, sizeof r);
        sp += sizeof r;
        lo = r.lo;
        hi = r.hi;
        while (hi - lo >= SHORT_RANGE) {
            int64_t i, j;
            partition(a, lo, hi, i, j);
            if (j - lo < hi - i) {
                push(i, hi);
                hi = j;
            } else {
                push(lo, j);
                lo = i;
            }
        }
    }
}

// The same quicksort with its work shared. Ranges are split on the calling
// thread, largest first, until there are enough of them; the workers then
// sort them, each range exactly as the single-thread sort would, with its
// pending ranges in its own slice of the scratch block below `top`. The
// ranges are disjoint, so the result is the same entry for entry.
template <typename T>
void quicksort_on_workers(T* a, int64_t lo, int64_t hi, unsigned char* limit, unsigned char* top) {
    PendingRange ranges[MAX_HANDED_RANGES];
    int count = 0;
    ranges[count++] = {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
    const int64_t grain = (hi - lo + 1) / HANDED_RANGE_TARGET;
    for (int splits = 0; splits < 2 * MAX_HANDED_RANGES && count < MAX_HANDED_RANGES; ++splits) {
        int largest = -1;
        int64_t largest_size = grain;
        for (int r = 0; r < count; ++r) {
            const int64_t size = int64_t{ranges[r].hi} - ranges[r].lo;
            if (size > largest_size) {
                largest = r;
                largest_size = size;
            }
        }
        if (largest < 0) break;
        const PendingRange r = ranges[largest];
        int64_t i, j;
        partition(a, r.lo, r.hi, i, j);
        ranges[largest] = ranges[--count];
        if (j - int64_t{r.lo} >= SHORT_RANGE) ranges[count++] = {r.lo, static_cast<uint32_t>(j)};
        if (int64_t{r.hi} - i >= SHORT_RANGE) ranges[count++] = {static_cast<uint32_t>(i), r.hi};
    }
    // Largest first, for an even share.
    for (int k = 1; k < count; ++k) {
        const PendingRange x = ranges[k];
        int m = k;
        while (m > 0 && ranges[m - 1].hi - ranges[m - 1].lo < x.hi - x.lo) {
            ranges[m] = ranges[m - 1];
            --m;
        }
        ranges[m] = x;
    }
    const size_t slice = size_t(top - limit) / SORT_WORKERS;
    std::atomic<int> next{0};
    run_threads(SORT_WORKERS, [&](uint32_t k) {
        unsigned char* own_top = top - k * slice;
        for (int r; (r = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            quicksort_on_scratch(a, ranges[r].lo, ranges[r].hi, own_top - slice, own_top);
    });
}

// Entries 1 to n - 1 are inserted backwards into the sorted prefix.
template <typename T>
void insertion_pass(T* a, uint32_t n) {
    for (uint32_t k = 1; k < n; ++k) {
        const T x = a[k];
        const int32_t kx = key_of(x);
        uint32_t m = k;
        while (m > 0 && key_of(a[m - 1]) > kx) {
            a[m] = a[m - 1];
            --m;
        }
        a[m] = x;
    }
}

template <typename T>
void sort_records(T* a, uint32_t n, Buffer<T>& scratch, SortThreads threads) {
    if (n < 2 || a == nullptr) return;
    Buffer<T> own;
    T* s = nullptr;
    if (n > INTERLEAVE_MIN) {
        if (scratch.holds(n)) {
            s = scratch.data();
        } else if (own.allocate(size_t(n) * sizeof(T))) {
            s = own.data();
        }
    }
    if (s) {
        for (int pass = 0; pass < INTERLEAVE_PASSES; ++pass) {
            if (pass % 2 == 0)
                interleave_pass(a, s, n);
            else
                interleave_pass(s, a, n);
        }
    }
    // Entry 0 is left to the insertion pass.
    if (n > SCRATCH_STACK_MIN && s) {
        unsigned char* base = reinterpret_cast<unsigned char*>(s);
        unsigned char* top = base + size_t(n) * sizeof(T);
        if (n >= WORKER_SORT_MIN && threads == SortThreads::Workers)
            quicksort_on_workers(a, 1, int64_t{n} - 1, base, top);
        else
            quicksort_on_scratch(a, 1, int64_t{n} - 1, base, top);
    } else {
        quicksort_recursive(a, 1, int64_t{n} - 1);
    }
    insertion_pass(a, n);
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

}  // namespace quelmar
