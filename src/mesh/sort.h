// The two in-place sorts used by the mesh operations. Both shuffle the data
// with six interleave passes (more than 100 entries), run a quicksort whose
// pivot is the midpoint of the two end keys over entries 1 to n - 1, and
// finish with one straight insertion pass. Keys compare as signed 32-bit
// values. The order of entries with equal keys is unspecified (but fixed for
// a given input).
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

// Large sorts (from 131072 entries) share the quicksort's disjoint ranges
// among four workers; the result is the same entry for entry as on the
// calling thread alone.
enum class SortThreads { Workers, CallingThreadOnly };

// Sorts `n` keys ascending in place, then releases `scratch`. The scratch
// should hold at least n entries; a smaller one is replaced internally.
void sort_u32(uint32_t* keys, uint32_t n, Buffer<uint32_t>& scratch,
              SortThreads threads = SortThreads::Workers);

// Sorts `n` 8-byte records ascending by their first 32-bit word, in place.
// The caller keeps and releases `scratch` (at least n records; a smaller one
// is replaced internally).
void sort_pairs(VertexFacePair* records, uint32_t n, Buffer<VertexFacePair>& scratch,
                SortThreads threads = SortThreads::Workers);
void sort_pairs(Edge* records, uint32_t n, Buffer<Edge>& scratch,
                SortThreads threads = SortThreads::Workers);

}  // namespace quelmar
