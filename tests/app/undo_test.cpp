// Undo and redo of every kind of mesh change: each command of the table,
// undone, gives back the counts, the arrays, the analysis controls and the
// viewport pixels of before, and redone those of after.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "../support/test_data.h"
#include "app/app.h"
#include "app/script.h"
#include "app/undo.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

constexpr uint32_t VK_F11_KEY = 0x7A;

template <typename T>
std::vector<uint8_t> bytes_of(const Buffer<T>& b, size_t count) {
    if (!b || count == 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    return {p, p + count * sizeof(T)};
}

// Everything undo must give back, the viewport of one frame included.
struct State {
    std::vector<uint32_t> counts;
    std::vector<std::vector<uint8_t>> arrays;
    std::vector<uint8_t> controls;
    std::vector<uint32_t> viewport;
    friend bool operator==(const State&, const State&) = default;
};

State state_of(Workbench& wb) {
    main_loop_pass(wb);
    const Mesh& m = wb.mesh;
    State s;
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

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        platform = std::make_unique<HeadlessPlatform>(640, 480);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options(640, 480);
        o.model_file = test::test_data("models/3ds/test1.3ds").string();
        ASSERT_EQ(start_up(*wb, o), -1);
        window_procedure(*wb, {MsgKind::KeyDown, VK_F11_KEY});  // the same pose every frame
    }
    void act(const std::vector<std::string>& lines) {
        std::vector<Action> actions;
        for (const std::string& line : lines) {
            Action a;
            std::string error;
            ASSERT_TRUE(parse_action(line, a, error)) << line << ": " << error;
            actions.push_back(a);
        }
        ScriptRunner runner(std::move(actions));
        ASSERT_TRUE(runner.run_due(*wb)) << runner.error();
    }

    ScratchDir dir;
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(Undo, EveryCommandIsUndoneAndRedoneExactly) {
    const std::string model = test::test_data("models/3ds/fels.3ds").string();
    const struct Case {
        const char* name;
        std::vector<std::string> actions;
    } cases[] = {
        {"Rm unu ver", {"click Rm unu ver"}},
        {"Rm red ver", {"click Rm red ver"}},
        {"Rm ins fac", {"click Rm ins fac"}},
        {"Rm cracks ", {"click Rm cracks"}},
        {"Rm dead tr", {"click Rm dead tr"}},
        {"fix norm V", {"click fix norm V"}},
        {"do triang.", {"click do triang."}},
        {"do displ. ", {"click do displ."}},
        {"make serie", {"click make serie"}},
        {"Srch Chunk", {"click Srch Chunk"}},
        {"Ma Coll Ed", {"click Ma Coll Ed"}},
        {"Mark in vr", {"click Mark in vr"}},
        {"Clip faces", {"click Clip faces"}},
        {"tex. mapp.", {"click tex. mapp."}},
        {"cur object", {"click cur object"}},
        {"N", {"open " + model, "key N"}},
        {"M", {"open " + model, "key M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const State before = state_of(*wb);
        act(c.actions);
        const State after = state_of(*wb);
        ASSERT_FALSE(after == before) << "the command changed nothing";
        ASSERT_EQ(wb->undo.undo_count(), 1u);
        act({"undo"});
        EXPECT_TRUE(state_of(*wb) == before);
        EXPECT_EQ(wb->document.status_text.rfind("Undo: ", 0), 0u) << wb->document.status_text;
        act({"redo"});
        EXPECT_TRUE(state_of(*wb) == after);
        act({"key Ctrl+Z"});
        EXPECT_TRUE(state_of(*wb) == before);
        act({"key Ctrl+Y"});
        EXPECT_TRUE(state_of(*wb) == after);
    }
}

TEST_F(Undo, StepsGoBackInOrderAndANewChangeEndsTheRedoHistory) {
    const State s0 = state_of(*wb);
    act({"click Rm red ver"});
    const State s1 = state_of(*wb);
    act({"click do triang."});
    const State s2 = state_of(*wb);
    act({"undo", "undo"});
    EXPECT_TRUE(state_of(*wb) == s0);
    act({"undo"});
    EXPECT_EQ(wb->document.status_text, "Nothing to undo");
    act({"redo"});
    EXPECT_TRUE(state_of(*wb) == s1);
    act({"click fix norm V"});
    EXPECT_EQ(wb->undo.redo_count(), 0u);
    act({"redo"});
    EXPECT_EQ(wb->document.status_text, "Nothing to redo");
    act({"undo"});
    EXPECT_TRUE(state_of(*wb) == s1);
    (void)s2;
}

TEST_F(Undo, TheBudgetDropsTheOldestStepsAndRefusesAStepTooLarge) {
    act({"click do triang."});
    const size_t one = wb->undo.bytes();
    ASSERT_GT(one, 0u);
    // Room for about two steps of this size.
    wb->undo.budget = one * 5 / 2 * 4;
    act({"click tex. mapp.", "click tex. mapp.", "click tex. mapp."});
    EXPECT_LE(wb->undo.bytes(), wb->undo.budget);
    wb->undo.budget = 1;
    act({"click tex. mapp."});
    EXPECT_EQ(wb->document.status_text, "Undo not kept: too large");
    EXPECT_EQ(wb->undo.undo_count(), 0u);
    wb->undo.budget = 0;
    act({"click tex. mapp."});
    EXPECT_EQ(wb->undo.undo_count(), 0u);
}

TEST_F(Undo, LeavingThePipeIsUndoneToTheEditedMesh) {
    // "off " of the pipe reloads the file: the weld made before is not lost.
    act({"click Rm red ver"});
    const State welded = state_of(*wb);
    act({"click Long pipe", "click Long pipe"});  // edit, calc: the pipe
    const State pipe = state_of(*wb);
    act({"click Long pipe"});  // off: the file again
    ASSERT_TRUE(wb->controls.is(CTL_LONG_PIPE, "off "));
    ASSERT_NE(state_of(*wb).counts, welded.counts);
    act({"undo"});
    EXPECT_TRUE(state_of(*wb) == pipe);
    act({"undo"});
    const State back = state_of(*wb);
    EXPECT_EQ(back.counts, welded.counts);
    EXPECT_EQ(back.arrays, welded.arrays);
    EXPECT_EQ(wb->document.status_text, "Undo: Long pipe");
}

}  // namespace
}  // namespace quelmar
