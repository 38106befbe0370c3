// Escape during a long operation in the window stops it: the mesh, the
// analyses, the controls and the picture are as before the command, the
// status line says "Cancelled", no undo step is kept and the program goes
// on; the close request that came meanwhile waits for the main loop.
// Headless runs never stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/sphere_model.h"
#include "../support/workbench_state.h"
#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"
#include "platform/keymap.h"

namespace quelmar {
namespace {

// A window whose user presses Escape (and, when asked, closes the window)
// while the next command runs: the press arrives with the first look the
// program takes at the window system.
class WindowWithEscape final : public Platform {
public:
    bool armed = false;
    bool close_too = false;

    bool screen_size(int& w, int& h) override { return (w = 1024, h = 768, true); }
    bool create_window(int, int) override { return true; }
    void destroy_window() override {}
    void present() override {}
    bool peek_message() override {
        pump_events();
        return !queue_.empty() || quit_posted_;
    }
    void sleep_ms(int) override {}
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>&,
                                                const std::string&) override {
        return std::nullopt;
    }
    bool headless() const override { return false; }
    size_t queued() const { return queue_.size(); }
    size_t queued(MsgKind kind) const {
        size_t n = 0;
        for (const Message& m : queue_) n += m.kind == kind;
        return n;
    }

protected:
    void show_message_box(std::string_view, MessageIcon) override {}
    void pump_events() override {
        if (!armed) return;
        armed = false;
        post_message({MsgKind::KeyDown, VK_ESCAPE});
        post_message({MsgKind::KeyDown, VK_ESCAPE});  // the key's repeat
        if (close_too) post_message({MsgKind::Destroy});
    }
};

// Enough faces for the chains to report how far they have got, after the
// weld too.
constexpr int RINGS = 130, SEGMENTS = 512;

class Cancel : public ::testing::Test {
protected:
    void start(Platform& p) {
        ASSERT_TRUE(dir.ok());
        sphere = dir.file("sphere.asc");
        test::write_sphere(sphere, RINGS, SEGMENTS);
        wb = std::make_unique<Workbench>(p);
        test::start_still(*wb, sphere);
    }
    void act(const std::vector<std::string>& lines) { test::run_actions(*wb, lines); }

    ScratchDir dir;
    std::string sphere;
    std::unique_ptr<Workbench> wb;
};

struct Operation {
    const char* name;
    std::vector<std::string> actions;
};

// Every command that shows a percentage while it works; `foreign` is the
// model in a format the import library reads.
std::vector<Operation> long_operations(const std::string& model, const std::string& foreign) {
    return {
        {"Rm ins fac", {"click Rm ins fac"}},
        {"Ma Coll Ed", {"click Ma Coll Ed"}},
        {"Mark in vr", {"click Mark in vr"}},
        {"Sm ins edg", {"click Sm ins edg"}},
        {"Rm unu ver (its chain)", {"click Rm unu ver"}},
        {"load (its chain)", {"open " + model, "key N"}},
        {"foreign load", {"open " + foreign, "key N"}},
        {"Ray shdows", {"click Ray shdows"}},
    };
}

TEST_F(Cancel, EscapeStopsEveryLongOperationAndPutsEverythingBack) {
    WindowWithEscape window;
    start(window);
    const std::string foreign = dir.file("sphere.obj");
    act({"export " + foreign, "click tex. mapp."});  // one step to keep, and unsaved work
    const size_t steps = wb->undo.undo_count();
    Message m;
    while (window.queued() != 0) window.get_message(m);
    for (const Operation& op : long_operations(sphere, foreign)) {
        SCOPED_TRACE(op.name);
        const test::WorkbenchState before = test::state_of(*wb);
        const bool unsaved = wb->document.unsaved;
        window.armed = true;
        window.close_too = true;
        act(op.actions);
        EXPECT_FALSE(window.armed) << "the operation never looked at the window";
        EXPECT_EQ(wb->document.status_text, "Cancelled");
        EXPECT_TRUE(test::state_of(*wb) == before);
        EXPECT_EQ(wb->undo.undo_count(), steps);
        EXPECT_EQ(wb->document.unsaved, unsaved);
        // Neither Escape quits or asks; the close request waits for the
        // main loop.
        EXPECT_FALSE(window.quit_posted());
        EXPECT_EQ(window.queued(MsgKind::KeyDown), 0u);
        EXPECT_EQ(window.queued(MsgKind::Destroy), 1u);
        while (window.queued() != 0) window.get_message(m);
    }
    // Nothing is left asking to stop: the next command runs to its end.
    act({"click Rm ins fac"});
    EXPECT_NE(wb->document.status_text, "Cancelled");
    EXPECT_EQ(wb->undo.undo_count(), steps + 1);
}

TEST_F(Cancel, WithoutUndoAStoppedCommandStillLeavesTheMesh) {
    WindowWithEscape window;
    start(window);
    wb->undo.budget = 0;
    for (const char* name : {"Ma Coll Ed", "Sm ins edg"}) {
        SCOPED_TRACE(name);
        const test::WorkbenchState before = test::state_of(*wb);
        window.armed = true;
        act({std::string("click ") + name});
        EXPECT_EQ(wb->document.status_text, "Cancelled");
        EXPECT_TRUE(test::state_of(*wb) == before);
    }
}

TEST_F(Cancel, HeadlessRunsNeverStop) {
    HeadlessPlatform headless(640, 480);
    start(headless);
    Message m;
    while (headless.get_message(m)) {
    }
    const std::string foreign = dir.file("sphere.obj");
    act({"export " + foreign});
    for (const Operation& op : long_operations(sphere, foreign)) {
        if (std::string(op.name) == "Ray shdows") continue;  // changes no mesh
        SCOPED_TRACE(op.name);
        headless.post_message({MsgKind::KeyDown, VK_ESCAPE});
        act(op.actions);
        EXPECT_NE(wb->document.status_text, "Cancelled");
        ASSERT_TRUE(headless.get_message(m));  // the Escape waits for the main loop
        EXPECT_EQ(m.key, VK_ESCAPE);
        while (headless.get_message(m)) {
        }
    }
}

}  // namespace
}  // namespace quelmar
