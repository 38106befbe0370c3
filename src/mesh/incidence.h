// What touches every vertex: the faces (or edges, or other numbered items)
// of each vertex in compressed rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

// The items of vertex x are items[start[x] .. start[x + 1]), in ascending
// item order, each listed once however often it names x. Ends at or beyond
// the vertex count belong to no vertex.
class VertexIncidence {
public:
    // `ends(i, e)` writes the vertices item i touches into e[0 .. n) and
    // returns n (at most 3). False when the rows cannot be allocated (or
    // would hold 2^32 entries or more); the incidence is then empty.
    template <typename Ends>
    bool build(uint32_t vertex_count, uint32_t item_count, Ends&& ends) {
        release();
        if (!start_.allocate_count(size_t(vertex_count) + 1)) return false;
        uint32_t* start = start_.data();
        uint64_t total = 0;
        each_end(vertex_count, item_count, ends, [&](uint32_t x, uint32_t) {
            ++start[x + 1];
            ++total;
        });
        Buffer<uint32_t> next;
        if (total >= 0xFFFFFFFFull || !items_.allocate_count(total) ||
            !next.allocate_count(vertex_count)) {
            release();
            return false;
        }
        for (uint32_t x = 0; x < vertex_count; ++x) start[x + 1] += start[x];
        std::copy_n(start, vertex_count, next.data());
        each_end(vertex_count, item_count, ends,
                 [&](uint32_t x, uint32_t i) { items_[next[x]++] = i; });
        vertex_count_ = vertex_count;
        return true;
    }

    // Every face under each of its corners below `vertex_count`.
    bool build_faces(const Face* faces, uint32_t face_count, uint32_t vertex_count);
    // Every edge under both its ends, when both lie below `vertex_count`.
    bool build_edges(const Edge* edges, uint32_t edge_count, uint32_t vertex_count);

    std::span<const uint32_t> of(uint32_t x) const {
        return {items_.data() + start_[x], items_.data() + start_[x + 1]};
    }
    uint32_t vertex_count() const { return vertex_count_; }

    void release() {
        start_.release();
        items_.release();
        vertex_count_ = 0;
    }

private:
    template <typename Ends, typename Emit>
    static void each_end(uint32_t vertex_count, uint32_t item_count, Ends& ends, Emit&& emit) {
        uint32_t e[3];
        for (uint32_t i = 0; i < item_count; ++i) {
            const int n = ends(i, e);
            for (int k = 0; k < n; ++k) {
                const bool repeat = (k > 0 && e[k] == e[0]) || (k > 1 && e[k] == e[1]);
                if (e[k] < vertex_count && !repeat) emit(e[k], i);
            }
        }
    }

    Buffer<uint32_t> start_;
    Buffer<uint32_t> items_;
    uint32_t vertex_count_ = 0;
};

}  // namespace quelmar
