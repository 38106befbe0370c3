// Chunk numbering: the breadth-first flood over shared vertices that gives
// every face the number of its connected piece.
#pragma once

#include <cstdint>

#include "mesh/types.h"

namespace quelmar {

// The arrays one numbering works on. `pairs` holds the n vertex-face pairs
// sorted by vertex; first[v] is the index of v's first pair for every
// v < first_count. `ids` receives one 16-bit chunk number per face (1 ..
// chunk count, wrapping); `visited_faces` is a zeroed bitmap of at least
// f bits and `queue` room for f entries (only the face field is used).
struct ChunkFlood {
    const Face* faces;
    uint32_t face_count;
    const VertexFacePair* pairs;
    uint32_t pair_count;
    const uint32_t* first;
    uint32_t first_count;
    uint16_t* ids;
    uint8_t* visited_faces;
    VertexFacePair* queue;
};

// The flood in linear time. Seeds are taken in face order; each seed is
// queued with its visited bit clear and numbered like the others when the
// runs of its own vertices are walked; for every queued face the runs of
// a, b, then c are walked and every face named there that is not yet visited
// is numbered and queued.
//
// Once a vertex's run has been walked every face in it is visited, so a
// later walk of the same run would number nothing: `walked_vertices` (a
// zeroed bitmap of at least first_count bits) marks those runs and they are
// skipped. Every pair is then read once, and the numbers are exactly those of
// number_chunks_by_flood. Returns the number of chunks.
uint32_t number_chunks(const ChunkFlood& flood, uint8_t* walked_vertices);

// The same flood walking every run again at every visit: the reference the
// linear form is tested and measured against. Its cost is the sum of the
// squared vertex valences.
uint32_t number_chunks_by_flood(const ChunkFlood& flood);

// The same numbers from the vertex sets instead of a flood: the corners of
// every face are joined into one set (a union-find over the vertices, its
// links always from the larger root to the smaller, so workers may join
// sets at the same time and end with the same sets), then the chunks are
// numbered in the order of their lowest face. Chunk k + 1 holds the lowest
// face outside chunks 1 to k - the flood's numbering, whatever the order of
// the pairs. Every corner of every face must be below `vertex_count`.
// `sets` has room for vertex_count entries, `first_face` for vertex_count
// and `chunk_of` for face_count + 1; their contents are scratch. Returns the
// number of chunks.
struct ChunkSets {
    const Face* faces;
    uint32_t face_count;
    uint32_t vertex_count;
    uint16_t* ids;
    uint32_t* sets;
    uint32_t* first_face;
    uint32_t* chunk_of;
};
uint32_t number_chunks_by_sets(const ChunkSets& arrays);

}  // namespace quelmar
