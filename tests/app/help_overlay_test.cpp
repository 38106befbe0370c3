// The help overlay on F10 and the control names on the status line.
#include "app/help_overlay.h"

#include <gtest/gtest.h>

#include <memory>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/control_rows.h"
#include "app/help_text.h"
#include "app/window.h"
#include "app/workbench.h"
#include "data/mode_names.h"
#include "platform/headless.h"
#include "raster/text.h"

namespace quelmar {
namespace {

// Drives the workbench inside the test process on a headless 1024 x 768 surface, and checks the
// help text, the overlay that F10 opens and the control names shown for the pointer. Messages go
// straight into window_procedure, and main_loop_pass draws what they changed; the tests then look
// at the workbench's state and at copies of the pixels. The HelpLines tests need no window and
// check the generated text against the control tables.
class Help : public ::testing::Test {
protected:
    void SetUp() override {
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options(1024, 768);
        o.built_in_model = "tetra";
        // -1 is the result with which the session can go on; the ASSERT ends the test here on any
        // other value.
        ASSERT_EQ(start_up(*wb, o), -1);
    }
    void key(uint16_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }
    // Returns a copy, so a picture kept from before a step stays as it was while the surface is
    // drawn again.
    std::vector<uint32_t> client() const { return platform->surface().pixels; }
    // Declared before wb and so destroyed after it, since the workbench is built on this platform.
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST(HelpLines, EveryControlWithItsKeyAndUse) {
    const std::vector<std::string> lines = help_lines();
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        const std::string label(CONTROL_ROWS[size_t(i)].facts.label);
        const std::string keys = control_keys_text(i);
        bool found = false;
        for (const std::string& line : lines) {
            if (line.rfind("  " + label, 0) == 0 &&
                line.find(CONTROL_ROWS[size_t(i)].help) != std::string::npos &&
                (keys.empty() || line.find(keys) != std::string::npos))
                found = true;
        }
        EXPECT_TRUE(found) << label;
    }
    for (int m = 0; m < DRAWING_MODE_COUNT; ++m) {
        bool found = false;
        for (const std::string& line : lines)
            found |= line.find(DRAWING_MODE_NAMES[m]) != std::string::npos;
        EXPECT_TRUE(found) << DRAWING_MODE_NAMES[m];
    }
}

// At 1024 x 768 the overlay shows 126 cells a line (8 pixels of margin on
// each side); no line of the help is cut there.
TEST(HelpLines, EveryLineFitsTheOverlayAt1024) {
    const size_t columns = (1024 - 2 * 8) / 8;
    for (const std::string& line : help_lines()) EXPECT_LE(text_cells(line), columns) << line;
}

TEST(HelpLines, HoverTextNamesTheControlInFull) {
    EXPECT_EQ(hover_text(CTL_ZOOM_IN),
              "zoom in (F3, KP_Add): " + std::string(control_row(CTL_ZOOM_IN).help));
    EXPECT_EQ(hover_text(0), "");
    EXPECT_EQ(hover_text(CONTROL_COUNT + 1), "");
}

TEST_F(Help, F10ShowsTheOverlayAndItScrollsAndCloses) {
    main_loop_pass(*wb);
    const std::vector<uint32_t> before = client();
    // The hint: black glyphs on white cells at the right of the status band.
    const int hint_x = wb->layout.viewport_width - 9 * 8 - 8;
    // Pixels lie row by row, so this is row 10 at hint_x, which is 80 pixels left of the
    // viewport's right edge.
    EXPECT_EQ(before[size_t(10) * 1024 + size_t(hint_x)], 0x00FFFFFFu);
    key(VK_HELP_KEY);
    EXPECT_TRUE(wb->help.shown);
    main_loop_pass(*wb);
    const std::vector<uint32_t> shown = client();
    EXPECT_NE(shown, before);
    EXPECT_EQ(shown[0], 0x00101828u);  // the overlay's background from the corner

    // Scrolling moves the text and stops at both ends.
    key(VK_NEXT);
    const int page = wb->help.first_line;
    EXPECT_GT(page, 0);
    window_procedure(*wb, {MsgKind::MouseWheel, 0, 300, 300, "", 1});
    // One notch away from the user goes back three lines.
    EXPECT_EQ(wb->help.first_line, page - 3);
    key(VK_END);
    const int last = wb->help.first_line;
    key(VK_DOWN);
    EXPECT_EQ(wb->help.first_line, last);
    // At the end the first line stands 46 before the total, so 46 lines fit, and another Down
    // changes nothing.
    EXPECT_EQ(last + 46, int(help_lines().size()));  // the last line in view
    key(VK_HOME);
    EXPECT_EQ(wb->help.first_line, 0);

    // While it is shown the wheel does not zoom and Escape does not quit.
    const float scale = wb->frame.projection_scale;
    window_procedure(*wb, {MsgKind::MouseWheel, 0, 300, 300, "", 2});
    // Exact comparison of floats is right here, because the value must not have been touched at
    // all.
    EXPECT_EQ(wb->frame.projection_scale, scale);
    key(VK_ESCAPE);
    EXPECT_FALSE(wb->help.shown);
    EXPECT_FALSE(platform->quit_posted());
    Message queued;  // the repaint the overlay asked for
    while (platform->peek_message() && platform->get_message(queued)) window_procedure(*wb, queued);
    main_loop_pass(*wb);
    // The corner has its old colour again, so the overlay's background is gone.
    EXPECT_EQ(client()[0], before[0]);
    EXPECT_NE(client()[size_t(10) * 1024 + size_t(hint_x)], 0x00FFFFFFu);  // the hint is gone
    key(VK_HELP_KEY);
    key(VK_HELP_KEY);
    // The same key opens and closes the overlay.
    EXPECT_FALSE(wb->help.shown);
}

TEST_F(Help, ThePointerOnAControlNamesItOnTheStatusLine) {
    const Layout& l = wb->layout;
    const ControlRecord& zoom = wb->controls[CTL_ZOOM_IN];
    // The centre of the button in client coordinates: the panel starts where the viewport ends,
    // and its scroll offset is taken off the height.
    const int x = l.viewport_width + (zoom.x1 + zoom.x2) / 2;
    const int y = (zoom.y1 + zoom.y2) / 2 - panel_offset(wb->interaction);
    window_procedure(*wb, {MsgKind::MouseMove, 0, x, y});
    EXPECT_EQ(wb->help.hovered_control, CTL_ZOOM_IN);
    const std::vector<uint32_t> named = client();
    window_procedure(*wb, {MsgKind::MouseMove, 0, x + 1, y});  // same control: nothing redrawn
    EXPECT_EQ(client(), named);
    window_procedure(*wb, {MsgKind::MouseMove, 0, 100, 300});  // into the viewport
    EXPECT_EQ(wb->help.hovered_control, 0);
    // Leaving the control clears its name, so the picture has to differ from the one that showed
    // it.
    EXPECT_NE(client(), named);
}

}  // namespace
}  // namespace quelmar
