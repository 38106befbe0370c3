// Start-up, the panel and the window procedure, in process on the headless
// platform.
#include "app/window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/script.h"
#include "app/status.h"
#include "app/views.h"
#include "app/workbench.h"
#include "data/font.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// Colours as the client surface stores them, with red, green and blue in the low three bytes and
// zero in the top one.
constexpr uint32_t GREEN = 0x0000FF00;
constexpr uint32_t WHITE = 0x00FFFFFF;

// Starts the program on the heart model and checks single pixels of the client surface. Most
// positions are written as the panel's left edge, 592 at the default size, plus a place within the
// panel.
class Window : public ::testing::Test {
protected:
    void start(int w = 1024, int h = 768) {
        platform = std::make_unique<HeadlessPlatform>(w, h);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options(w, h);
        o.built_in_model = "heart";
        ASSERT_EQ(start_up(*wb, o), -1);
    }
    uint32_t pixel(int x, int y) const {
        const ClientSurface& s = platform->surface();
        // Rows follow one another without gaps: at width 1024, pixel (2, 2) is entry 2 * 1024 + 2
        // = 2050.
        return s.pixels[size_t(y) * size_t(s.width) + size_t(x)];
    }
    void send(MsgKind kind, int x = 0, int y = 0, uint32_t key = 0) {
        window_procedure(*wb, {kind, key, x, y});
    }
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(Window, StartUpLaysOutTheClientArea) {
    start();
    const Layout& l = wb->layout;
    EXPECT_EQ(platform->surface().width, 1024);
    EXPECT_EQ(platform->surface().height, 768);
    EXPECT_EQ(l.viewport_width, 592);
    EXPECT_EQ(l.viewport_height, 668);
    EXPECT_EQ(wb->frame.projection_scale, 334.0f);
    EXPECT_EQ(pixel(2, 2), 0x14u);  // background
    EXPECT_EQ(pixel(0, 30), 0u);    // black viewport
    EXPECT_EQ(pixel(591, 697), 0u);
    EXPECT_EQ(pixel(592 + 2, 2), GREEN);    // first control's corner
    EXPECT_EQ(pixel(592 + 85, 20), GREEN);  // and its opposite one
    EXPECT_EQ(pixel(592 + 84, 19), 0u);
    EXPECT_EQ(pixel(994 + 5, 5), GREEN);  // scroll indicator
    EXPECT_EQ(pixel(994 + 15, 25), GREEN);
    EXPECT_EQ(pixel(994 + 10, 15), 0u);
    // The mode name: black glyphs on white cells from 10 rows below the
    // viewport, shown by the first pass of the main loop; the status band
    // stays free for the status line.
    EXPECT_EQ(pixel(10 + 36 * 8 - 1, 698 + 10), 0x14u);
    main_loop_pass(*wb);
    EXPECT_EQ(pixel(10 + 36 * 8 - 1, 698 + 10), WHITE);
    EXPECT_EQ(pixel(10, 698 + 10 + 15), WHITE);
    EXPECT_EQ(pixel(10 + 36 * 8 - 1, 10), 0x14u);
    EXPECT_EQ(wb->mesh.vertex_count, 76u);
    EXPECT_EQ(wb->mesh.face_count, 112u);
}

TEST_F(Window, WideScreenMovesThePanel) {
    start(1365, 768);
    // The panel and its scroll indicator follow the viewport's right edge. The indicator stays 402
    // columns to the right of it: 932 + 402 = 1334, as 592 + 402 = 994 at the default size.
    EXPECT_EQ(wb->layout.viewport_width, 932);
    EXPECT_EQ(pixel(932 + 2, 2), GREEN);
    EXPECT_EQ(pixel(1334 + 5, 5), GREEN);
}

TEST_F(Window, PanelTextMatchesTheGlyphs) {
    start();
    // "rotary    " at (x1 + 3, y1) = (5, 2) of the panel; option "y   " at (95, 2).
    const char* label = "rotary";
    for (int i = 0; label[i]; ++i) {
        for (int r = 0; r < 16; ++r) {
            const uint8_t bits = glyph_scanline(uint8_t(label[i]), r);
            // The lowest bit is the leftmost pixel, and a clear bit is ink: a row of 0xFE would
            // have one white pixel, at its left end.
            for (int k = 0; k < 8; ++k) {
                const int x = 592 + 5 + 8 * i + k, y = 2 + r;
                if (!(bits >> k & 1)) {
                    EXPECT_EQ(pixel(x, y), WHITE) << x << "," << y;
                } else if (y != 2 && y != 19) {
                    EXPECT_NE(pixel(x, y), WHITE) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(Window, KeyCyclesControlAndRedrawsItsOption) {
    start();
    // Counts the white pixels in the four 8-pixel cells of the option text. Panel rows are 20
    // pixels apart, hence the y + 20 for row 1.
    auto option_ink = [&] {
        int ink = 0;
        for (int y = 2; y < 18; ++y)
            for (int x = 0; x < 32; ++x) ink += pixel(592 + 2 + 93 + x, y + 20) == WHITE;
        return ink;  // "mot. blur " option, row 1
    };
    const int off_ink = option_ink();
    send(MsgKind::KeyDown, 0, 0, 0x70);  // F1
    EXPECT_TRUE(wb->controls.is(CTL_MOTION_BLUR, "on  "));
    EXPECT_NE(option_ink(), off_ink);
    EXPECT_EQ(wb->controls.pending_command, 0);
}

TEST_F(Window, ZoomCommandsRunFromKeysAndClicks) {
    start();
    send(MsgKind::KeyDown, 0, 0, 0x6B);  // keypad +
    // The factors are 1.2 and 0.8, so zooming in and then out does not return to the start: 334
    // becomes 400.8 and then 320.64.
    EXPECT_FLOAT_EQ(wb->frame.projection_scale, 334.0f * 1.2f);
    click_control(*wb, CTL_ZOOM_OUT);
    EXPECT_FLOAT_EQ(wb->frame.projection_scale, 334.0f * 1.2f * 0.8f);
}

TEST_F(Window, PressedFrameAppearsAndGoesOnRelease) {
    start();
    const ControlRecord& c = wb->controls[CTL_CULLING];
    // Control records hold panel coordinates, so 592 is added to reach the client area.
    const int x = 592 + c.x1 + 10, y = c.y1 + 8;
    send(MsgKind::LButtonDown, x, y);
    EXPECT_EQ(pixel(592 + c.x1 + 2, c.y1 + 8), GREEN);
    send(MsgKind::LButtonUp, 592 + 300, 100);  // released elsewhere: nothing fires
    EXPECT_EQ(pixel(592 + c.x1 + 2, c.y1 + 8), 0u);
    EXPECT_TRUE(wb->controls.is(CTL_CULLING, "off "));
    send(MsgKind::LButtonUp, x, y);  // a later release over it fires it
    EXPECT_TRUE(wb->controls.is(CTL_CULLING, "on  "));
}

TEST_F(Window, PanelDragScrollsWithinItsLimits) {
    start();
    const int x = 592 + 100;
    send(MsgKind::LButtonDown, x, 100);
    send(MsgKind::MouseMove, x, 300);  // candidate 200: accepted
    // The offset follows the drag distance: 300 - 100 = 200. A candidate outside the limits is
    // dropped rather than clamped, so the 211 below leaves 200 in place.
    EXPECT_EQ(panel_offset(wb->interaction), 200);
    send(MsgKind::MouseMove, x, 311);  // candidate 211: refused
    EXPECT_EQ(panel_offset(wb->interaction), 200);
    send(MsgKind::LButtonUp, x, 311);
    EXPECT_EQ(panel_offset(wb->interaction), 200);
    // The indicator spans rows 205 to 225.
    EXPECT_EQ(pixel(994 + 5, 205), GREEN);
    EXPECT_EQ(pixel(994 + 15, 225), GREEN);
    EXPECT_EQ(pixel(994 + 10, 204), 0u);
    // Panel rows from 200 are shown: row 12's first control frame (y1 = 242)
    // lands at client row 42.
    EXPECT_EQ(pixel(592 + 2, 42), GREEN);
    // Dragging up to 0 or less is refused.
    send(MsgKind::LButtonDown, x, 240);
    // The candidate is 200 + (40 - 240) = 0, which is refused. One pixel less of travel gives 1,
    // which is accepted.
    send(MsgKind::MouseMove, x, 40);
    EXPECT_EQ(panel_offset(wb->interaction), 200);
    send(MsgKind::MouseMove, x, 41);
    EXPECT_EQ(panel_offset(wb->interaction), 1);
    send(MsgKind::LButtonUp, x, 41);
}

TEST_F(Window, ClickScrollsToControlsBelowTheWindow) {
    start();
    // click_control scrolls the panel as needed before it clicks, so the test can jump between
    // distant rows without dragging.
    click_control(*wb, CTL_SHOW_CHUNK);  // row 15
    EXPECT_TRUE(wb->controls.is(CTL_SHOW_CHUNK, "on  "));
    click_control(*wb, CTL_ROTARY);  // back up to row 0
    EXPECT_TRUE(wb->controls.is(CTL_ROTARY, "z   "));
    click_control(*wb, CTL_MAKE_SERIES);  // the last control
    EXPECT_EQ(wb->controls.option(CTL_MAKE_SERIES), 1);
}

TEST_F(Window, ScrollIndicatorClampsAtTheBottom) {
    start();
    wb->interaction.panel.rows = PANEL_DRAG_MAX_OFFSET;
    send(MsgKind::Paint);
    EXPECT_EQ(pixel(994 + 5, 215), GREEN);
    EXPECT_EQ(pixel(994 + 5, 235), GREEN);
}

TEST_F(Window, SceneEditorMarkersCarryTheirNumbers) {
    start();
    draw_scene_editor(*wb);
    const uint32_t* b = wb->buffers.scene_editor_bitmap.data();
    EXPECT_EQ(b[0], 0xFF1F1F1Fu);
    // Marker 4 at (390, 20): columns 385..389, rows 18..22.
    EXPECT_EQ(b[20 * 400 + 387], 0x04FF0F0Fu);
    EXPECT_EQ(b[20 * 400 + 390], 0xFF1F1F1Fu);
    // Marker 5 is drawn after marker 6 and wins where they overlap.
    EXPECT_EQ(b[200 * 400 + 185] >> 24, 5u);
    // Grab marker 4 and drag it.
    click_control(*wb, CTL_SCENE_EDITOR);
    ASSERT_TRUE(wb->controls.is(CTL_SCENE_EDITOR, "on  "));
    // At 1024 x 768 it takes the statistics box's place below the panel.
    const int top = wb->layout.scene_editor_row;
    EXPECT_EQ(top, 252);
    send(MsgKind::LButtonDown, 592 + 387, top + 20);
    EXPECT_EQ(wb->interaction.grabbed_marker, 4);
    send(MsgKind::MouseMove, 592 + 200, top + 20);
    EXPECT_EQ(wb->interaction.pose.turn[0], 200);
    send(MsgKind::LButtonUp, 592 + 200, top + 20);
    EXPECT_EQ(wb->interaction.grabbed_marker, 0);
}

TEST_F(Window, ResizeKeepsTheViewportWithinTheBuffers) {
    start();
    send(MsgKind::Size, 300, 200);  // below the smallest client
    EXPECT_EQ(wb->layout.client_width, 938);
    EXPECT_EQ(wb->layout.client_height, 652);
    EXPECT_EQ(wb->layout.viewport_width, 508);
    EXPECT_EQ(wb->layout.viewport_height, 552);
    send(MsgKind::Size, 4000, 3000);
    EXPECT_EQ(wb->layout.viewport_width, 592);
    EXPECT_EQ(wb->layout.viewport_height, 668);
}

// The status line after a frame is the strip as drawn on its own: the mode
// name, the help hint and the viewport leave every row of it in the band.
TEST_F(Window, StatusLineStaysWholeAfterAFrame) {
    for (const int width : {1024, 1920}) {
        SCOPED_TRACE(width);
        start(width, 768);
        show_status(*wb, "Teslating triangles with inner vertices .. and a name.3ds (>65535)");
        main_loop_pass(*wb);
        const uint32_t* strip = wb->buffers.status_strip.data();
        int differing = 0, ink = 0;
        for (int y = 0; y < VIEWPORT_TOP - 5; ++y)
            for (int x = 0; x < STATUS_STRIP_WIDTH; ++x) {
                differing += pixel(5 + x, 5 + y) != strip[y * STATUS_STRIP_WIDTH + x];
                ink += strip[y * STATUS_STRIP_WIDTH + x] == WHITE;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(ink, 500);
    }
}

// The wheel over the panel scrolls it by whole notches and leaves the zoom
// alone; the hints say where rows are out of view.
TEST_F(Window, WheelOverThePanelScrollsIt) {
    start();
    const float zoom = wb->frame.projection_scale;
    auto wheel = [this](int x, int y, int notches) {
        Message m{MsgKind::MouseWheel};
        m.x = x;
        m.y = y;
        m.wheel = notches;
        window_procedure(*wb, m);
    };
    auto hint_ink = [this](int top) {
        int ink = 0;
        for (int y = top; y < top + SCROLL_HINT_HEIGHT; ++y)
            for (int x = 592 + SCROLL_HINT_LEFT; x < 592 + PANEL_WIDTH; ++x)
                ink += pixel(x, y) == WHITE;
        return ink;
    };
    EXPECT_EQ(hint_ink(2), 0);
    EXPECT_GT(hint_ink(250 - 18), 0);
    wheel(700, 100, -2);
    EXPECT_EQ(panel_offset(wb->interaction), 2 * WHEEL_PANEL_ROWS);
    EXPECT_EQ(wb->frame.projection_scale, zoom);
    // Row 4's first control, at panel row 82, is now the top one.
    EXPECT_EQ(pixel(592 + 2, 82 - 80), GREEN);
    EXPECT_GT(hint_ink(2), 0);
    // Over the scroll strip too, down to the end of the panel.
    wheel(1000, 10, -10);
    EXPECT_EQ(panel_offset(wb->interaction), PANEL_HEIGHT - PANEL_WINDOW_ROWS);
    EXPECT_EQ(hint_ink(250 - 18), 0);
    // A click lands on the control shown there.
    const ControlRecord& series = wb->controls[CTL_MAKE_SERIES];
    const int x = 592 + series.x1 + 5, y = series.y1 + 5 - 200;
    send(MsgKind::LButtonDown, x, y);
    send(MsgKind::LButtonUp, x, y);
    EXPECT_EQ(wb->controls.option(CTL_MAKE_SERIES), 1);
    // Below the panel window the wheel does nothing.
    wheel(700, 300, 3);
    EXPECT_EQ(panel_offset(wb->interaction), 200);
    EXPECT_EQ(wb->frame.projection_scale, zoom);
}

// A tall window shows the whole panel, then the statistics box and the
// scene editor one below the other.
TEST_F(Window, TallWindowShowsTheWholePanel) {
    start(1920, 1080);
    const Layout& l = wb->layout;
    EXPECT_EQ(l.panel_rows, PANEL_HEIGHT);
    main_loop_pass(*wb);
    EXPECT_EQ(pixel(l.viewport_width + 2, 422), GREEN);  // the last row's first control
    // "Unique edges:" in the statistics box, the scene editor below it.
    int ink = 0;
    for (int x = 5; x < 100; ++x) ink += pixel(l.viewport_width + x, l.statistics_row + 8) == WHITE;
    EXPECT_GT(ink, 0);
    EXPECT_EQ(pixel(l.viewport_width, l.scene_editor_row), 0xFF1F1F1Fu);
    EXPECT_EQ(l.scene_editor_row, 1080 - 470);
}

// Where the client is too short for both, the scene editor shows in the
// statistics box's place while "NextM edit" is on, and the box comes back.
TEST_F(Window, SceneEditorTakesTheStatisticsPlaceInAShortWindow) {
    start();
    const Layout& l = wb->layout;
    ASSERT_TRUE(l.scene_editor_shares);
    main_loop_pass(*wb);
    const uint32_t* stats = wb->buffers.statistics_bitmap.data();
    auto shows_statistics = [&] {
        for (int y = 0; y < STATISTICS_HEIGHT; ++y)
            for (int x = 0; x < STATISTICS_WIDTH; ++x)
                if (pixel(592 + x, 252 + y) != stats[y * STATISTICS_WIDTH + x]) return false;
        return true;
    };
    EXPECT_TRUE(shows_statistics());
    EXPECT_EQ(pixel(592 + 200, 252 + 300), 0x14u);
    click_control(*wb, CTL_SCENE_EDITOR);
    main_loop_pass(*wb);
    EXPECT_FALSE(shows_statistics());
    EXPECT_EQ(pixel(592, 252), 0xFF1F1F1Fu);
    EXPECT_EQ(pixel(592 + 200, 252 + 300), 0xFF1F1F1Fu);
    click_control(*wb, CTL_SCENE_EDITOR);
    main_loop_pass(*wb);
    EXPECT_TRUE(shows_statistics());
    EXPECT_EQ(pixel(592 + 200, 252 + 300), 0x14u);
}

// A replacing load that fails says why on the status line, after the chain
// that runs anyway has cleared the band.
TEST_F(Window, AFailedLoadLeavesItsReasonOnTheStatusLine) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string bad = dir.file("bad.3ds");
    std::ofstream(bad, std::ios::binary) << "garbage";
    start();
    wb->dialog_answers.emplace_back(bad);
    send(MsgKind::KeyDown, 0, 0, 'N');
    main_loop_pass(*wb);
    EXPECT_NE(wb->document.status_text.find(bad), std::string::npos) << wb->document.status_text;
    int ink = 0;
    for (int x = 5; x < 505; ++x) ink += pixel(x, 5 + 5 + 8) == WHITE;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(wb->mesh.vertex_count, 76u);  // the heart stays
}

}  // namespace
}  // namespace quelmar
