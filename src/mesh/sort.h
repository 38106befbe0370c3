// The in-place sorts used by the mesh operations. All shuffle the data with
// six interleave passes (more than 100 entries), run a quicksort whose pivot
// is the midpoint of the two end keys over entries 1 to n - 1, and finish
// with one straight insertion pass. Keys compare as signed 32-bit values.
// The order of entries with equal keys is not a simple one, but it is fixed
// for a given input, and it matters: the vertex normals add up the face
// normals of a vertex in the order its pairs come out of this sort. So the
// faster forms here (the partitions scanning blocks, the passes and the
// ranges shared by workers) give the entries in exactly the order the plain
// passes, partitions and recursion give.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

// Large sorts (from 262144 entries) share the interleave passes and the
// quicksort's disjoint ranges among workers; the result is the same entry for
// entry as on the calling thread alone.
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

// The vertex-face pairs of the faces, (a, i), (b, i), (c, i) for every face
// i in order, sorted into `pairs` (room for 3 * face_count) exactly as
// sort_pairs sorts them once written. Each entry is written straight to
// where the interleave passes would take it, so no scratch is needed and
// the passes are not run; the writing is shared by the workers too.
void sort_face_corners(const Face* faces, uint32_t face_count, VertexFacePair* pairs,
                       SortThreads threads = SortThreads::Workers);

}  // namespace quelmar
