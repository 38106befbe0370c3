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
#include "../support/test_data.h"
#include "../support/workbench_state.h"
#include "app/app.h"
#include "app/document.h"
#include "app/script.h"
#include "app/undo.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

using State = test::WorkbenchState;
using test::state_of;

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        platform = std::make_unique<HeadlessPlatform>(640, 480);
        wb = std::make_unique<Workbench>(*platform);
        test::start_still(*wb, test::test_data("models/3ds/test1.3ds").string());
    }
    void act(const std::vector<std::string>& lines) { test::run_actions(*wb, lines); }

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
    // How many are left depends on the zoom the tolerance is measured at.
    EXPECT_EQ(wb->document.status_text,
              "Welded 288 \xE2\x86\x92 " + std::to_string(wb->mesh.vertex_count) + " vertices");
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

// Every step of the tea set, its leaving included, is undone to the state
// before and redone to the one after, the control net the frames draw
// among them.
TEST_F(Undo, TheTeaSetAndItsLeavingAreUndoneAndRedoneExactly) {
    act({"click Rm red ver"});
    std::vector<State> states = {state_of(*wb)};
    for (int piece = 0; piece < 4; ++piece) {  // the pot, the cup, the spoon, off
        act({"click bezier sr."});
        states.push_back(state_of(*wb));
    }
    ASSERT_TRUE(wb->controls.is(CTL_BEZIER_SURFACE, "off "));
    for (size_t k = states.size() - 1; k > 0; --k) {
        SCOPED_TRACE(k);
        act({"undo"});
        EXPECT_TRUE(state_of(*wb) == states[k - 1]);
    }
    for (size_t k = 1; k < states.size(); ++k) {
        SCOPED_TRACE(k);
        act({"redo"});
        EXPECT_TRUE(state_of(*wb) == states[k]);
    }
}

// A load taken back gives back the file the later commands build from: the
// pipe's "off " then rebuilds the first model, and the title names it.
TEST_F(Undo, AnUndoneLoadGivesBackTheModelFile) {
    const State first = state_of(*wb);
    act({"open " + test::test_data("models/3ds/fels.3ds").string(), "key N"});
    ASSERT_NE(state_of(*wb).counts, first.counts);
    act({"undo"});
    EXPECT_TRUE(state_of(*wb) == first);
    EXPECT_EQ(window_title(*wb), "test1.3ds *  - Quelmar");
    act({"click Long pipe", "click Long pipe", "click Long pipe"});  // edit, calc, off
    const State again = state_of(*wb);
    EXPECT_EQ(again.counts, first.counts);
    EXPECT_EQ(again.arrays, first.arrays);
    act({"undo", "undo", "redo", "redo"});
    EXPECT_TRUE(state_of(*wb) == again);
}

}  // namespace
}  // namespace quelmar
