/*
 * Drives the in-memory platform through its public calls and reads the results back from its own
 * state. Messages and a quit request go in through the post calls and come out through peek and
 * get, while message boxes and sleeps are only recorded. The text tests need a window first, since
 * that sizes the pixel surface, then draw and compare pixels with the font's glyph rows.
 */
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "data/font.h"

namespace quelmar {
namespace {

Message key(uint32_t vk) {
    Message m;
    m.kind = MsgKind::KeyDown;
    m.key = vk;
    return m;
}

TEST(HeadlessPlatform, QueuedMessagesComeBeforeTheQuit) {
    HeadlessPlatform p(640, 480);
    EXPECT_FALSE(p.peek_message());
    p.post_message(key('A'));
    // Posted between the two keys on purpose: 'B' still comes out before the quit, so the request
    // does not hold a place in the queue.
    p.post_quit(7);
    p.post_message(key('B'));

    Message m;
    ASSERT_TRUE(p.peek_message());
    ASSERT_TRUE(p.get_message(m));
    EXPECT_EQ(m.key, uint32_t{'A'});
    ASSERT_TRUE(p.get_message(m));
    EXPECT_EQ(m.key, uint32_t{'B'});
    // With both keys taken, the pending quit alone makes peek_message answer true. The get_message
    // after it returns false and uses the request up.
    EXPECT_TRUE(p.peek_message());
    EXPECT_FALSE(p.get_message(m));
    EXPECT_EQ(p.quit_code(), 7);
    // The quit request has been taken.
    EXPECT_FALSE(p.quit_posted());
    EXPECT_FALSE(p.peek_message());
}

TEST(HeadlessPlatform, GetMessageOnAnEmptyQueueDoesNotWait) {
    HeadlessPlatform p(640, 480);
    Message m;
    // False here looks the same as a quit with code 0, so the result alone does not tell the two
    // apart.
    EXPECT_FALSE(p.get_message(m));
    EXPECT_EQ(p.quit_code(), 0);
}

TEST(HeadlessPlatform, MessagesKeepTheirFields) {
    HeadlessPlatform p(640, 480);
    Message drop;
    drop.kind = MsgKind::DropFile;
    drop.path = "/models/teapot.3ds";
    Message click;
    click.kind = MsgKind::LButtonDown;
    click.x = 12;
    click.y = -3;
    p.post_message(drop);
    p.post_message(click);
    Message m;
    ASSERT_TRUE(p.get_message(m));
    EXPECT_EQ(m.kind, MsgKind::DropFile);
    EXPECT_EQ(m.path, "/models/teapot.3ds");
    ASSERT_TRUE(p.get_message(m));
    EXPECT_EQ(m.kind, MsgKind::LButtonDown);
    EXPECT_EQ(m.x, 12);
    EXPECT_EQ(m.y, -3);
}

TEST(HeadlessPlatform, WindowAndScreen) {
    HeadlessPlatform p(1024, 768);
    int w = 0, h = 0;
    ASSERT_TRUE(p.screen_size(w, h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    ASSERT_TRUE(p.create_window(1024, 768));
    EXPECT_EQ(p.surface().width, 1024);
    EXPECT_EQ(p.surface().height, 768);
    // One element per pixel with no padding between rows, which the y * W + x index in TextOut::at
    // relies on.
    EXPECT_EQ(p.surface().pixels.size(), 1024u * 768u);
    EXPECT_FALSE(p.create_window(0, 768));
    EXPECT_TRUE(p.headless());
    EXPECT_FALSE(p.open_file_dialog({{"3ds objects (*.3ds)", "*.3ds"}}, "").has_value());

    // A platform built with a size of 0 by 0 reports that it has no screen size.
    HeadlessPlatform unmeasured(0, 0);
    EXPECT_FALSE(unmeasured.screen_size(w, h));
}

TEST(HeadlessPlatform, MessageBoxesAreKeptInOrder) {
    HeadlessPlatform p(640, 480);
    p.message_box("Memory fail.", MessageIcon::Stop);
    p.message_box("Not an 3d object file or read error.", MessageIcon::Error);
    EXPECT_EQ(p.messages(),
              (std::vector<std::string>{"Memory fail.", "Not an 3d object file or read error."}));
}

TEST(HeadlessPlatform, SleepsAreCountedWithoutPausing) {
    HeadlessPlatform p(640, 480);
    p.sleep_ms(3);
    p.sleep_ms(3);
    // A negative time adds nothing: 3 + 3 stays 6 and does not drop to 5.
    p.sleep_ms(-1);
    EXPECT_EQ(p.slept_ms(), 6);
}

// Differs from both INK and PAPER, so a pixel that was never written can be told from either.
constexpr uint32_t UNTOUCHED = 0x00123456;
constexpr uint32_t INK = 0x00000000;
constexpr uint32_t PAPER = 0x00FFFFFF;

class TextOut : public ::testing::Test {
protected:
    static constexpr int W = 40, H = 24;
    void SetUp() override {
        ASSERT_TRUE(p.create_window(W, H));
        std::fill(p.surface().pixels.begin(), p.surface().pixels.end(), UNTOUCHED);
    }
    // Makes no bounds check; callers keep x below W and y below H.
    uint32_t at(int x, int y) const { return p.surface().pixels[y * W + x]; }
    HeadlessPlatform p{W, H};
};

TEST_F(TextOut, FillsOpaqueCellsFromTheGlyphs) {
    p.text_out(3, 2, "Ab");
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int cx = x - 3, cy = y - 2;
            // Two cells of 8 by 16 pixels from (3, 2) cover x 3 to 18 and y 2 to 17.
            if (cx < 0 || cx >= 16 || cy < 0 || cy >= 16) {
                ASSERT_EQ(at(x, y), UNTOUCHED) << x << "," << y;
                continue;
            }
            unsigned char c = cx < 8 ? 'A' : 'b';
            // A clear bit is ink, and bit 0 is the leftmost pixel. At x = 12, cx is 9, so the
            // pixel is bit 1 of the row of 'b'.
            bool ink = ((glyph_scanline(c, cy) >> (cx % 8)) & 1) == 0;
            ASSERT_EQ(at(x, y), ink ? INK : PAPER) << x << "," << y;
        }
    }
}

TEST_F(TextOut, GlyphsHaveInkAndBlanksHaveNone) {
    p.text_out(0, 0, "A ");
    int ink_a = 0, ink_space = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) ink_a += at(x, y) == INK;
        for (int x = 8; x < 16; ++x) ink_space += at(x, y) == INK;
    }
    EXPECT_GT(ink_a, 8);
    EXPECT_EQ(ink_space, 0);
}

TEST_F(TextOut, ClippedCellsKeepTheirGlyphColumnsAndRows) {
    // Lines cut at each edge, characters beyond ASCII among them: every
    // surface pixel of a cell is its glyph's, the rest is untouched.
    struct Line {
        int x, y;
        const char* text;
    };
    // In the first line 'W' lies wholly off the left edge and 'q' shows its last three columns,
    // from row 5 down. The last line leaves a single row, 15, and three columns of 'M'.
    const Line lines[] = {{-13, -5, "Wq\xB1!"}, {W - 19, H - 7, "%0\xDB"}, {-3, 11, "\x80y"},
                          {37, -15, "Mm"}};
    for (const Line& line : lines) {
        // Pixels drawn for the line before would otherwise fail the UNTOUCHED check.
        std::fill(p.surface().pixels.begin(), p.surface().pixels.end(), UNTOUCHED);
        const std::string_view text(line.text);
        p.text_out(line.x, line.y, text);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int cx = x - line.x, cy = y - line.y;
                if (cx < 0 || cx >= int(text.size()) * 8 || cy < 0 || cy >= 16) {
                    ASSERT_EQ(at(x, y), UNTOUCHED) << line.text << " " << x << "," << y;
                    continue;
                }
                // Where char is signed, \xB1 would be negative and pick the wrong glyph without
                // this cast.
                const auto c = static_cast<unsigned char>(text[size_t(cx / 8)]);
                const bool ink = ((glyph_scanline(c, cy) >> (cx % 8)) & 1) == 0;
                ASSERT_EQ(at(x, y), ink ? INK : PAPER) << line.text << " " << x << "," << y;
            }
        }
    }
}

TEST_F(TextOut, ClipsAtEveryEdge) {
    // Text running off the right and bottom edges, and starting left of and
    // above the surface: only surface pixels change.
    p.text_out(W - 12, H - 10, "0123456789");
    p.text_out(-20, -9, "Quelmar");
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool first = x >= W - 12 && y >= H - 10;
            // Seven characters from x = -20 end before x = 36, and 16 rows from y = -9 end before
            // y = 7. The first text starts at row 14, so the two areas do not overlap.
            bool second = x < -20 + 7 * 8 && y < -9 + 16;
            uint32_t v = at(x, y);
            if (first || second) {
                EXPECT_TRUE(v == INK || v == PAPER) << x << "," << y;
            } else {
                EXPECT_EQ(v, UNTOUCHED) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
