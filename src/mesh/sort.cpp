#include "mesh/sort.h"

#include <cstddef>
#include <cstring>
#include <utility>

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

inline int32_t key_of(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t key_of(const VertexFacePair& p) { return static_cast<int32_t>(p.vertex); }
inline int32_t key_of(const Edge& e) { return static_cast<int32_t>(e.lo); }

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
void sort_records(T* a, uint32_t n, Buffer<T>& scratch) {
    if (n < 2 || a == nullptr) return;
    Buffer<T> own;
    T* s = nullptr;
    if (n > INTERLEAVE_MIN) {
        if (scratch && scratch.capacity() >= n) {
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
        quicksort_on_scratch(a, 1, int64_t{n} - 1, base, base + size_t(n) * sizeof(T));
    } else {
        quicksort_recursive(a, 1, int64_t{n} - 1);
    }
    insertion_pass(a, n);
}

}  // namespace

void sort_u32(uint32_t* keys, uint32_t n, Buffer<uint32_t>& scratch) {
    sort_records(keys, n, scratch);
    scratch.release();
}

void sort_pairs(VertexFacePair* records, uint32_t n, Buffer<VertexFacePair>& scratch) {
    sort_records(records, n, scratch);
}

void sort_pairs(Edge* records, uint32_t n, Buffer<Edge>& scratch) {
    sort_records(records, n, scratch);
}

}  // namespace quelmar
