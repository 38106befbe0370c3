// What hostile files, huge zooms and bad script lines do to the running
// program: nothing blocks, nothing is lost, every failure has its message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "../support/run_program.h"
#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "app/zoom.h"
#include "panel/controls.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// The headless platform with a desktop file chooser that runs out of memory
// when asked (or asks for a size no allocation can give), and message boxes
// kept in order.
class FailingDialogPlatform final : public Platform {
public:
    explicit FailingDialogPlatform(bool length_error = false) : length_error_(length_error) {}
    bool screen_size(int& w, int& h) override {
        w = 1024;
        h = 768;
        return true;
    }
    bool create_window(int w, int h) override {
        surface().resize(w, h);
        return true;
    }
    void destroy_window() override {}
    void present() override {}
    bool peek_message() override { return !queue_.empty() || quit_posted_; }
    void sleep_ms(int) override {}
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>&,
                                                const std::string&) override {
        if (length_error_) throw std::length_error("vector::reserve");
        throw std::bad_alloc();
    }
    bool headless() const override { return true; }
    bool native_dialog_available() const override { return true; }

protected:
    void show_message_box(std::string_view, MessageIcon) override {}
    void pump_events() override {}

private:
    bool length_error_;
};

class Robustness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void start(Platform& p) {
        wb = std::make_unique<Workbench>(p);
        StartOptions o = headless_options();
        o.built_in_model = "heart";
        ASSERT_EQ(start_up(*wb, o), -1);
    }
    void key(uint32_t code) { window_procedure(*wb, {MsgKind::KeyDown, code}); }
    std::string make_fifo(const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    std::string make_sparse(const std::string& name, off_t size) {
        const std::string path = dir.file(name);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        close(fd);
        return path;
    }
    ProgramResult run(const std::vector<std::string>& args) {
        return run_program(QUELMAR_BIN, args, dir.path().string());
    }
    ScratchDir dir;
    std::unique_ptr<Workbench> wb;
};

// M, N, X and a drop with a named pipe, a device, a directory or a sparse
// 200 GiB file: each is refused at once with its own message (a model on
// stderr and the status line, a texture in a message box) and the mesh and
// the texture stay.
TEST_F(Robustness, HotKeyLoadsRefuseSpecialAndHugeFiles) {
    HeadlessPlatform platform(1024, 768);
    start(platform);
    const std::string fifo = make_fifo("pipe.3ds");
    const std::string huge = make_sparse("huge.3ds", off_t(200) << 30);
    const std::string fifo_texture = make_fifo("pipe.bmp");
    const std::string fifo_obj = make_fifo("pipe.obj");  // for the import library
    const uint32_t texel = wb->textures.texture_image[1234];
    const struct {
        std::string path;
        uint32_t key;  // 0: dropped on the window
        bool texture;
        std::string message;
    } cases[] = {
        {fifo, 'N', false, fifo + ": a named pipe, not a file"},
        {fifo, 'M', false, fifo + ": a named pipe, not a file"},
        {fifo_obj, 'M', false, fifo_obj + ": a named pipe, not a file"},
        {"/dev/zero", 'N', false, "/dev/zero: a device, not a file"},
        {dir.path().string(), 'M', false, dir.path().string() + ": a directory, not a file"},
        {huge, 'N', false, huge + ": too large to load (214748364800 bytes, at most "},
        {huge, 0, false, huge + ": too large to load (214748364800 bytes, at most "},
        {fifo_texture, 'X', true, fifo_texture + ": a named pipe, not a file"},
        {fifo_texture, 0, true, fifo_texture + ": a named pipe, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " key " + std::to_string(c.key));
        const size_t before = platform.messages().size();
        ::testing::internal::CaptureStderr();
        if (c.key != 0) {
            wb->dialog_answers.emplace_back(c.path);
            key(c.key);
        } else {
            window_procedure(*wb, {MsgKind::DropFile, 0, 0, 0, c.path});
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.texture) {
            ASSERT_EQ(platform.messages().size(), before + 1);
            EXPECT_EQ(platform.messages().back().rfind(c.message, 0), 0u)
                << platform.messages().back();
        } else {
            EXPECT_EQ(platform.messages().size(), before);
            EXPECT_EQ(err.rfind("quelmar: " + c.message, 0), 0u) << err;
        }
        EXPECT_EQ(wb->mesh.vertex_count, 76u);
        EXPECT_EQ(wb->mesh.face_count, 112u);
        EXPECT_EQ(wb->textures.texture_image[1234], texel);
        EXPECT_TRUE(wb->dialog_answers.empty());
    }
}

// An allocation that fails inside a command shows "Memory fail." and keeps
// the mesh; the program goes on.
TEST_F(Robustness, AFailedAllocationInACommandKeepsTheMesh) {
    for (bool length_error : {false, true}) {
        SCOPED_TRACE(length_error ? "length_error" : "bad_alloc");
        FailingDialogPlatform platform(length_error);
        start(platform);
        for (uint32_t k : {uint32_t('N'), uint32_t('M'), uint32_t('X')}) {
            SCOPED_TRACE(k);
            const size_t before = platform.messages().size();
            EXPECT_NO_THROW(key(k));
            ASSERT_EQ(platform.messages().size(), before + 1);
            EXPECT_EQ(platform.messages().back(), "Memory fail.");
            EXPECT_EQ(wb->mesh.vertex_count, 76u);
            EXPECT_EQ(wb->mesh.face_count, 112u);
            EXPECT_EQ(wb->controls.pending_command, 0);
        }
        main_loop_pass(*wb);  // and the next frame draws as usual
        wb.reset();
    }
}

// 700 zoom steps either way leave a finite, invertible scale, and the
// other button always brings the picture back.
TEST_F(Robustness, ZoomStaysWithinItsRange) {
    HeadlessPlatform platform(1024, 768);
    start(platform);
    for (int i = 0; i < 700; ++i) key(VK_ADD);
    EXPECT_TRUE(std::isfinite(wb->frame.projection_scale));
    EXPECT_LE(wb->frame.projection_scale, MAX_PROJECTION_SCALE);
    EXPECT_GT(wb->frame.projection_scale, MAX_PROJECTION_SCALE / 1.2f);
    main_loop_pass(*wb);
    const float top = wb->frame.projection_scale;
    key(VK_SUBTRACT);
    EXPECT_FLOAT_EQ(wb->frame.projection_scale, top * 0.8f);
    for (int i = 0; i < 1400; ++i) key(VK_SUBTRACT);
    EXPECT_GE(wb->frame.projection_scale, MIN_PROJECTION_SCALE);
    EXPECT_LT(wb->frame.projection_scale, MIN_PROJECTION_SCALE / 0.8f);
    EXPECT_TRUE(std::isnormal(wb->frame.projection_scale));
    main_loop_pass(*wb);
    const float bottom = wb->frame.projection_scale;
    key(VK_ADD);
    EXPECT_FLOAT_EQ(wb->frame.projection_scale, bottom * 1.2f);

    EXPECT_EQ(zoomed_projection_scale(334.0f, 1.2f), 334.0f * 1.2f);
    EXPECT_EQ(zoomed_projection_scale(MAX_PROJECTION_SCALE, 1.2f), MAX_PROJECTION_SCALE);
    EXPECT_EQ(zoomed_projection_scale(MIN_PROJECTION_SCALE, 0.8f), MIN_PROJECTION_SCALE);
    EXPECT_EQ(zoomed_projection_scale(5.0f, NAN), 5.0f);
}

TEST(ScriptKeys, NamesAreCaseInsensitive) {
    const struct {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"space", VK_SPACE},
        {"SPACE", VK_SPACE},
        {"f1", VK_F1},
        {"F1", VK_F1},
        {"f12", VK_F1 + 11},
        {"kp_add", VK_ADD},
        {"Kp_Subtract", VK_SUBTRACT},
        {"escape", VK_ESCAPE},
        {"up", VK_UP},
        {"tab", VK_TAB},
        {"pause", VK_PAUSE},
        {"q", 'Q'},
    };
    for (const auto& c : cases) EXPECT_EQ(key_code_by_name(c.name), c.code) << c.name;
    for (const char* bad : {"f13", "f0", "spac", "", "F1 ", "ff1"})
        EXPECT_EQ(key_code_by_name(bad), 0) << bad;
}

TEST(ScriptKeys, ModifierPrefixesInAnyOrderAndCase) {
    const struct {
        const char* action;
        uint16_t code;
        uint32_t modifiers;
    } cases[] = {
        {"key Ctrl+Z", 'Z', KEY_MOD_CTRL},
        {"key ctrl+shift+z", 'Z', KEY_MOD_CTRL | KEY_MOD_SHIFT},
        {"key Shift+Ctrl+Y", 'Y', KEY_MOD_CTRL | KEY_MOD_SHIFT},
        {"key Ctrl+F8", VK_F1 + 7, KEY_MOD_CTRL},
        {"key Z", 'Z', 0},
    };
    for (const auto& c : cases) {
        Action a;
        std::string error;
        ASSERT_TRUE(parse_action(c.action, a, error)) << c.action << ": " << error;
        EXPECT_EQ(a.key, c.code) << c.action;
        EXPECT_EQ(a.modifiers, c.modifiers) << c.action;
    }
    for (const char* bad : {"key Alt+Z", "key Ctrl+", "key Ctrl+Ctrl", "key +Z"}) {
        Action a;
        std::string error;
        EXPECT_FALSE(parse_action(bad, a, error)) << bad;
    }
}

// A bad word is quoted with at most 80 bytes, control and non-ASCII bytes
// escaped, so an error line stays one short printable line.
TEST(ScriptErrors, QuoteAShortPrintableWord) {
    std::string huge(1 << 20, 'x');
    huge[3] = '\x1b';
    huge[5] = '\xff';
    Action a;
    std::string error;
    EXPECT_FALSE(parse_action("key " + huge, a, error));
    EXPECT_EQ(error, "unknown key 'xxx\\x1bx\\xff" + std::string(74, 'x') + "' (1048576 bytes)");
    EXPECT_FALSE(parse_action(std::string("jump\x07\t1"), a, error));
    EXPECT_EQ(error, "unknown action 'jump\\x07'");
    EXPECT_EQ(quote_word("a\\b\n"), "'a\\\\b\\x0a'");
    EXPECT_EQ(quote_word(std::string(80, 'y')), "'" + std::string(80, 'y') + "'");
}

// stats, screenshot and viewport write through a temporary file: a failed
// write leaves the old file whole, names the file and the reason, and ends
// a script with status 1.
TEST_F(Robustness, FailedWritesKeepTheOldFile) {
    HeadlessPlatform platform(1024, 768);
    start(platform);
    const std::string old_text = "the old file";
    for (const char* verb : {"stats", "screenshot", "viewport"}) {
        SCOPED_TRACE(verb);
        const std::string path = dir.file(std::string(verb) + ".out");
        std::ofstream(path) << old_text;
        Action a;
        std::string error;
        ASSERT_TRUE(parse_action(std::string(verb) + " " + path, a, error));
        ScriptRunner runner({a});
        // Writes beyond 100 bytes fail with "File too large".
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 100;
        signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ran = runner.run_due(*wb);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(runner.io_failed());
        EXPECT_EQ(runner.error(), "cannot write '" + path + "': File too large");
        EXPECT_EQ(slurp(path), old_text);
        // Only the files of the earlier rounds and this one: no temporary.
        size_t files = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, verb == std::string("stats")        ? 1u
                         : verb == std::string("screenshot") ? 2u
                                                             : 3u);

        ScriptRunner again({a});
        ASSERT_TRUE(again.run_due(*wb)) << again.error();
        EXPECT_NE(slurp(path), old_text);
    }
}

// Start-up and scripts through the real program: a named pipe as model or
// script, a huge model, a failed write.
TEST_F(Robustness, ProgramRefusesSpecialFilesAndReportsWriteFailures) {
    const std::string fifo = make_fifo("pipe.3ds");
    const std::string huge = make_sparse("huge.asc", off_t(5) << 30);
    std::filesystem::create_directory(dir.path() / "taken.json");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--headless", fifo}, 1, fifo + ": a named pipe, not a file"},
        {{"--headless", huge}, 1, huge + ": too large to load (5368709120 bytes"},
        {{"--headless", "--model", "heart", "--script", fifo},
         2,
         "cannot read script '" + fifo + "': a named pipe, not a file"},
        {{"--headless", "--model", "heart", "--do", "stats " + dir.file("taken.json")},
         1,
         "cannot write '" + dir.file("taken.json") + "': Is a directory"},
        {{"--headless", "--model", "heart", "--do", "viewport " + dir.file("no/such/v.png")},
         1,
         "cannot write '" + dir.file("no/such/v.png") + "': No such file or directory"},
        {{"--headless", "--model", "heart", "--workers", "0"},
         2,
         "bad worker count '0' (expected a whole number from 1 to 64)"},
        {{"--headless", "--model", "heart", "--do", "key f1", "--do", "key space", "--do",
          "key KP_ADD", "--do", "frames 1"},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace quelmar
