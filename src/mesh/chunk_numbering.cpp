#include "mesh/chunk_numbering.h"

namespace quelmar {

namespace {

inline bool test_bit(const uint8_t* bits, uint32_t n) {
    return (bits[n >> 3] >> (n & 7)) & 1u;
}
inline void set_bit(uint8_t* bits, uint32_t n) {
    bits[n >> 3] |= uint8_t(1u << (n & 7));
}

template <bool SKIP_WALKED>
uint32_t flood(const ChunkFlood& m, uint8_t* walked) {
    uint32_t chunk = 0;
    uint32_t remaining = m.face_count;
    uint32_t seed = 0;
    while (remaining > 0) {
        while (seed < m.face_count && test_bit(m.visited_faces, seed)) ++seed;
        if (seed >= m.face_count) break;
        ++chunk;
        uint32_t head = 0;
        uint32_t tail = 0;
        m.queue[tail++].face = seed;
        while (head < tail) {
            const Face& face = m.faces[m.queue[head++].face];
            const uint32_t corners[3] = {face.a, face.b, face.c};
            for (uint32_t x : corners) {
                if (x >= m.first_count) continue;
                if constexpr (SKIP_WALKED) {
                    if (test_bit(walked, x)) continue;
                    set_bit(walked, x);
                }
                for (uint32_t k = m.first[x]; k < m.pair_count && m.pairs[k].vertex == x; ++k) {
                    const uint32_t g = m.pairs[k].face;
                    if (test_bit(m.visited_faces, g)) continue;
                    set_bit(m.visited_faces, g);
                    m.ids[g] = uint16_t(chunk);
                    m.queue[tail++].face = g;
                    --remaining;
                }
            }
        }
        // A seed none of whose corners has a run (only possible when a
        // corner lies outside the vertex table) would be found again and
        // again: it ends as a chunk of its own.
        if (!test_bit(m.visited_faces, seed)) {
            set_bit(m.visited_faces, seed);
            m.ids[seed] = uint16_t(chunk);
            --remaining;
        }
    }
    return chunk;
}

}  // namespace

uint32_t number_chunks(const ChunkFlood& flood_arrays, uint8_t* walked_vertices) {
    return flood<true>(flood_arrays, walked_vertices);
}

uint32_t number_chunks_by_flood(const ChunkFlood& flood_arrays) {
    return flood<false>(flood_arrays, nullptr);
}

}  // namespace quelmar
