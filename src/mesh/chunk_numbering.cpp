#include "mesh/chunk_numbering.h"

#include <atomic>
#include <utility>

#include "mesh/bitset.h"
#include "mesh/chain_workers.h"

namespace quelmar {

namespace {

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

// The root of x's set, halving the path on the way. Only roots are linked
// (by compare-and-swap), and a link or a halving always points a vertex at
// one of its ancestors, so concurrent walks stay on the right set.
uint32_t find_root(uint32_t* sets, uint32_t x) {
    for (;;) {
        const uint32_t p = std::atomic_ref<uint32_t>(sets[x]).load(std::memory_order_relaxed);
        if (p == x) return x;
        const uint32_t g = std::atomic_ref<uint32_t>(sets[p]).load(std::memory_order_relaxed);
        if (g != p) std::atomic_ref<uint32_t>(sets[x]).store(g, std::memory_order_relaxed);
        x = g;
    }
}

// The same without halving: for the pass that points every vertex at its
// root, whose stores must not be overwritten by another walk's halving.
uint32_t root_of(uint32_t* sets, uint32_t x) {
    for (;;) {
        const uint32_t p = std::atomic_ref<uint32_t>(sets[x]).load(std::memory_order_relaxed);
        if (p == x) return x;
        x = p;
    }
}

void join(uint32_t* sets, uint32_t x, uint32_t y) {
    for (;;) {
        x = find_root(sets, x);
        y = find_root(sets, y);
        if (x == y) return;
        if (x < y) std::swap(x, y);
        uint32_t expected = x;
        if (std::atomic_ref<uint32_t>(sets[x]).compare_exchange_weak(
                expected, y, std::memory_order_relaxed, std::memory_order_relaxed))
            return;
    }
}

}  // namespace

uint32_t number_chunks_by_sets(const ChunkSets& m) {
    const uint32_t f = m.face_count;
    const uint32_t v = m.vertex_count;
    if (f == 0) return 0;
    const uint32_t workers = chain_workers(uint64_t(f) * 3);
    const uint32_t parts = chain_parts(workers);
    uint32_t* sets = m.sets;
    uint32_t* first = m.first_face;
    // 1. Every vertex alone; then the corners of every face joined.
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(v, parts, k);
        for (uint32_t x = r.begin; x < r.end; ++x) {
            sets[x] = x;
            first[x] = 0xFFFFFFFFu;
        }
    });
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        for (uint32_t i = r.begin; i < r.end; ++i) {
            const Face& face = m.faces[i];
            join(sets, face.a, face.b);
            join(sets, face.b, face.c);
        }
    });
    // Every vertex then points straight at its root.
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(v, parts, k);
        for (uint32_t x = r.begin; x < r.end; ++x) {
            const uint32_t root = root_of(sets, x);
            std::atomic_ref<uint32_t>(sets[x]).store(root, std::memory_order_relaxed);
        }
    });
    // 2. The lowest face of every set, kept at its root.
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        for (uint32_t i = r.begin; i < r.end; ++i) {
            const uint32_t root = sets[m.faces[i].a];
            std::atomic_ref<uint32_t> low(first[root]);
            uint32_t seen = low.load(std::memory_order_relaxed);
            while (i < seen && !low.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    });
    // 3. A face that is the lowest of its set opens the next chunk: the
    // chunk numbers are the running count of such faces, by worker shares
    // counted first and then numbered from their offsets.
    uint32_t share_chunks[MAX_CHAIN_PARTS] = {};
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        uint32_t opened = 0;
        for (uint32_t i = r.begin; i < r.end; ++i)
            opened += first[sets[m.faces[i].a]] == i;
        share_chunks[k] = opened;
    });
    uint32_t share_start[MAX_CHAIN_PARTS];
    uint32_t chunks = 0;
    for (uint32_t k = 0; k < parts; ++k) {
        share_start[k] = chunks;
        chunks += share_chunks[k];
    }
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        uint32_t chunk = share_start[k];
        for (uint32_t i = r.begin; i < r.end; ++i)
            if (first[sets[m.faces[i].a]] == i) m.chunk_of[i] = ++chunk;
    });
    // 4. Every face takes the number of its set's lowest face.
    run_chain_parts(parts, workers, [&](uint32_t k) {
        const ChainPart r = part_of(f, parts, k);
        for (uint32_t i = r.begin; i < r.end; ++i)
            m.ids[i] = uint16_t(m.chunk_of[first[sets[m.faces[i].a]]]);
    });
    return chunks;
}

uint32_t number_chunks(const ChunkFlood& flood_arrays, uint8_t* walked_vertices) {
    return flood<true>(flood_arrays, walked_vertices);
}

uint32_t number_chunks_by_flood(const ChunkFlood& flood_arrays) {
    return flood<false>(flood_arrays, nullptr);
}

}  // namespace quelmar
