// Everything a command that is taken back must give back: the counts, the
// mesh arrays, the controls and the viewport of one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/workbench.h"

namespace quelmar::test {

template <typename T>
std::vector<uint8_t> bytes_of(const Buffer<T>& b, size_t count) {
    if (!b || count == 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    return {p, p + count * sizeof(T)};
}

struct WorkbenchState {
    std::vector<uint32_t> counts;
    std::vector<std::vector<uint8_t>> arrays;
    std::vector<uint8_t> controls;
    std::vector<uint32_t> viewport;
    friend bool operator==(const WorkbenchState&, const WorkbenchState&) = default;
};

// Draws one frame and takes the state.
inline WorkbenchState state_of(Workbench& wb) {
    main_loop_pass(wb);
    const Mesh& m = wb.mesh;
    WorkbenchState s;
    s.counts = {m.vertex_count, m.face_count, m.edge_count, m.chunk_count,
                m.collided_edge_count, m.inside_vertex_count, m.tail_vertex_count,
                m.tail_face_count};
    s.arrays = {bytes_of(m.vertices, m.vertex_count),
                bytes_of(m.faces, m.face_count),
                bytes_of(m.edges, m.edge_count),
                bytes_of(m.vertex_normals, m.vertex_count),
                bytes_of(m.face_normals, m.face_count),
                bytes_of(m.tex_coords, m.vertex_count),
                bytes_of(m.chunk_ids, m.face_count),
                bytes_of(m.collided_edge_bits, (m.edge_count + 7) / 8),
                bytes_of(m.inside_vertex_bits, (m.vertex_count + 7) / 8)};
    for (uint16_t id = 1; id <= CONTROL_COUNT; ++id) s.controls.push_back(wb.controls.option(id));
    const Layout& l = wb.layout;
    const uint32_t* c = wb.buffers.colour_buffer.data();
    s.viewport.assign(c, c + size_t(l.viewport_width) * size_t(l.viewport_height));
    return s;
}

}  // namespace quelmar::test
