// A workbench driven by script lines in a test, and everything a command
// that is taken back must give back: the counts, the mesh arrays, the
// controls and the viewport of one frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "headless_options.h"

namespace quelmar::test {

template <typename T>
std::vector<uint8_t> bytes_of(const Buffer<T>& b, size_t count) {
    if (!b || count == 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    return {p, p + count * sizeof(T)};
}

// Starts the workbench on `model` in a 640 x 480 window whose model stands
// still (F11), so that every frame shows the same picture.
inline void start_still(Workbench& wb, const std::string& model) {
    StartOptions o = headless_options(640, 480);
    o.model_file = model;
    ASSERT_EQ(start_up(wb, o), -1);
    window_procedure(wb, {MsgKind::KeyDown, 0x7A});  // F11
}

// Runs the lines as `--do` actions, all at once.
inline void run_actions(Workbench& wb, const std::vector<std::string>& lines) {
    std::vector<Action> actions;
    for (const std::string& line : lines) {
        Action a;
        std::string error;
        ASSERT_TRUE(parse_action(line, a, error)) << line << ": " << error;
        actions.push_back(a);
    }
    ScriptRunner runner(std::move(actions));
    ASSERT_TRUE(runner.run_due(wb)) << runner.error();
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
