// Save As in the model's own coordinates, the window title, and Ctrl
// holding back the hot keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/document.h"
#include "app/window.h"
#include "app/workbench.h"
#include "mesh/normals.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t VK_F8_KEY = 0x77;

// A 2 x 1 x 1 box far from the origin: a save in screen pose would turn
// and scale it to pixels.
void write_far_box(const std::string& path) {
    std::ofstream f(path);
    // Each bit of i picks one coordinate of the corner: bit 0 adds 2 to x, bit 1 adds 1 to y and
    // bit 2 adds 1 to z. So i = 5 (binary 101) writes 1002 -2000 3001.
    for (int i = 0; i < 8; ++i)
        f << "v " << 1000 + 2 * (i & 1) << ' ' << -2000 + ((i >> 1) & 1) << ' '
          << 3000 + ((i >> 2) & 1) << '\n';
    // OBJ counts vertices from 1, so corner i of the loop is vertex i + 1 here. Each pair of
    // triangles covers one side of the box, twelve in all, the face count the tests look for.
    f << "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\n"
         "f 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\nf 2 4 8\nf 2 8 6\n";
}

struct Box {
    // The box starts inside out, so the first vertex sets both corners; a mesh without vertices
    // would leave lo above hi.
    Vec3 lo{1e30f, 1e30f, 1e30f};
    Vec3 hi{-1e30f, -1e30f, -1e30f};
};

Box model_box(const Workbench& wb) {
    Box b;
    for (uint32_t i = 0; i < wb.mesh.vertex_count; ++i) {
        const Vec3 p = model_position(wb.mesh, wb.mesh.vertices[i]);
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

class Document : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        old_cwd = fs::current_path();
        // Files the program names without a folder now land in the scratch folder, where
        // CtrlHoldsBackEveryHotKey looks for object.asc.
        fs::current_path(dir.path());
        write_far_box(dir.file("box.obj"));
        wb = start(dir.file("box.obj"), platform);
    }
    void TearDown() override { fs::current_path(old_cwd); }

    // The platform goes out through p because the workbench is built on it: the caller has to keep
    // it alive for as long as the workbench it gets back.
    static std::unique_ptr<Workbench> start(const std::string& model,
                                            std::unique_ptr<HeadlessPlatform>& p) {
        p = std::make_unique<HeadlessPlatform>(1024, 768);
        auto w = std::make_unique<Workbench>(*p);
        StartOptions o = headless_options();
        o.model_file = model;
        EXPECT_EQ(start_up(*w, o), -1);
        return w;
    }
    void key(uint32_t k, uint32_t modifiers = 0) {
        window_procedure(*wb, {.kind = MsgKind::KeyDown, .key = k, .modifiers = modifiers});
    }
    void save_as(const std::string& answer) {
        // The answer must be queued before the key goes in, because the dialog that Ctrl+S opens
        // takes it from dialog_answers.
        wb->dialog_answers.emplace_back(answer);
        key('S', KEY_MOD_CTRL);
    }

    ScratchDir dir;
    fs::path old_cwd;
    // Members are destroyed in reverse order, so wb goes before the platform it was built on.
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(Document, SaveAsWritesTheModelsOwnCoordinatesInEveryFormat) {
    const Box before = model_box(*wb);
    ASSERT_NEAR(before.lo.x, 1000.0f, 1e-3f);
    for (const char* ext : {".obj", ".asc", ".3ds", ".stl", ".ply", ".glb", ".gltf", ".dae", ".x"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file(std::string("saved") + ext);
        save_as(out);
        EXPECT_EQ(wb->document.status_text,
                  std::string("Saved saved") + ext + " (8 vertices, 12 faces)");
        std::unique_ptr<HeadlessPlatform> p2;
        // The saved file is loaded into a second workbench, so wb keeps the original mesh for the
        // next format. Only the face count and the extents are compared, as a format such as STL
        // stores corners per triangle and not shared vertices.
        const std::unique_ptr<Workbench> back = start(out, p2);
        EXPECT_EQ(back->mesh.face_count, 12u);
        const Box after = model_box(*back);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&after.lo.x)[axis], (&before.lo.x)[axis], 1e-2f) << axis;
            EXPECT_NEAR((&after.hi.x)[axis], (&before.hi.x)[axis], 1e-2f) << axis;
        }
    }
}

TEST_F(Document, SaveAsRefusesWhatItCannotWriteAndACancelWritesNothing) {
    save_as(dir.file("notes.txt"));
    // rfind with start 0 can match only at the front, so this tests how the text begins and leaves
    // the rest of the reason open.
    EXPECT_EQ(wb->document.status_text.rfind("Not saved notes.txt: unknown extension", 0), 0u)
        << wb->document.status_text;
    EXPECT_FALSE(fs::exists(dir.file("notes.txt")));
    save_as(dir.file("no/such/folder/x.obj"));
    EXPECT_EQ(wb->document.status_text.rfind("Not saved x.obj: ", 0), 0u)
        << wb->document.status_text;

    wb->document.status_text.clear();
    wb->dialog_answers.emplace_back(std::nullopt);
    key('S', KEY_MOD_CTRL);
    EXPECT_EQ(wb->document.status_text, "");
    // An emptied queue proves that the dialog was reached and the cancel taken; otherwise a dead
    // Ctrl+S would pass this check too.
    EXPECT_TRUE(wb->dialog_answers.empty());
}

TEST_F(Document, CtrlHoldsBackEveryHotKey) {
    const uint8_t mode = wb->controls.option(CTL_DRAWING_MODE);
    key(' ', KEY_MOD_CTRL);
    key(VK_F8_KEY, KEY_MOD_CTRL);
    key(VK_ESCAPE, KEY_MOD_CTRL | KEY_MOD_SHIFT);
    EXPECT_EQ(wb->controls.option(CTL_DRAWING_MODE), mode);
    EXPECT_FALSE(fs::exists(dir.file("object.asc")));
    EXPECT_FALSE(platform->quit_posted());
    // The same key without Ctrl does change the mode, which shows that the check above did not
    // pass merely because the key does nothing.
    key(' ');
    EXPECT_NE(wb->controls.option(CTL_DRAWING_MODE), mode);
}

TEST_F(Document, TheTitleNamesTheFileAndMarksUnsavedChanges) {
    main_loop_pass(*wb);
    EXPECT_EQ(platform->title(), "box.obj - Quelmar");
    wb->document.unsaved = true;
    main_loop_pass(*wb);
    EXPECT_EQ(platform->title(), "box.obj *  - Quelmar");
    save_as(dir.file("copy.obj"));
    main_loop_pass(*wb);
    EXPECT_EQ(platform->title(), "box.obj - Quelmar");
}

// A load that fails leaves the mesh and so its saved state as they were.
TEST_F(Document, AFailedLoadChangesNothingToSave) {
    {
        // The block closes the stream, so the bytes are in the file before the load reads it.
        std::ofstream broken(dir.file("broken.3ds"), std::ios::binary);
        broken << "not a model";
    }
    // Both values are tried, as a failed load that set the flag, or one that cleared it, would
    // slip through with one of them.
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved);
        wb->document.unsaved = unsaved;
        wb->dialog_answers.emplace_back(dir.file("broken.3ds"));
        key('N');
        main_loop_pass(*wb);
        EXPECT_EQ(wb->mesh.face_count, 12u);
        EXPECT_EQ(wb->document.unsaved, unsaved);
    }
}

TEST_F(Document, HeadlessRunsNeverAskAndEscapeQuitsAsBefore) {
    wb->document.unsaved = true;
    key(VK_ESCAPE);
    EXPECT_TRUE(platform->quit_posted());
}

// A window platform that records the question and gives a set answer.
class AskingPlatform final : public Platform {
public:
    bool answer = false;
    std::vector<std::string> asked;
    bool kept_open = false;

    bool screen_size(int& w, int& h) override { return (w = 1024, h = 768, true); }
    bool create_window(int, int) override { return true; }
    void destroy_window() override {}
    void present() override {}
    bool peek_message() override { return !queue_.empty() || quit_posted_; }
    void sleep_ms(int) override {}
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>&,
                                                const std::string&) override {
        return std::nullopt;
    }
    bool headless() const override { return false; }
    bool ask_yes_no(std::string_view text) override {
        asked.emplace_back(text);
        return answer;
    }
    void keep_window_open() override { kept_open = true; }

protected:
    void show_message_box(std::string_view, MessageIcon) override {}
    void pump_events() override {}
};

TEST(DocumentQuestion, OnlyUnsavedWorkIsAskedAbout) {
    AskingPlatform p;
    Workbench wb(p);
    EXPECT_TRUE(may_discard_unsaved(wb));
    EXPECT_TRUE(p.asked.empty());
    wb.document.unsaved = true;
    EXPECT_FALSE(may_discard_unsaved(wb));
    p.answer = true;
    EXPECT_TRUE(may_discard_unsaved(wb));
    // Three calls but two questions: the first call found nothing unsaved and returned true
    // without asking.
    EXPECT_EQ(p.asked, (std::vector<std::string>(2, "Discard unsaved changes?")));
}

}  // namespace
}  // namespace quelmar
