// The platform layer: one window whose client area is composed in memory,
// input messages, message boxes, an open-file dialog and a short sleep.
// Two backends exist: an SDL2 window and a headless one that never shows
// anything but keeps the very same client-area image.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar {

// The largest presentation scale of a window: each client pixel shown as at
// most MAX_SCALE x MAX_SCALE screen pixels.
inline constexpr int MAX_SCALE = 8;

// The presentation scale: the requested one (clamped to 1..MAX_SCALE), or for
// 0 a choice from the display size, 2 from 3840 x 2160 up and 1 below.
int choose_scale(int requested, int display_width, int display_height);

enum class MessageIcon { Error, Stop };

enum class MsgKind {
    KeyDown,
    LButtonDown,
    LButtonUp,
    MouseMove,
    RButtonDown,
    RButtonUp,
    Paint,
    Size,
    Destroy,
    DropFile,
    MouseWheel,
    Text,
};

// The modifier keys held during a key-down (`Message::modifiers`).
inline constexpr uint32_t KEY_MOD_CTRL = 1;
inline constexpr uint32_t KEY_MOD_SHIFT = 2;

// One window message. Mouse messages carry client coordinates in x, y; a
// size message carries the new client width and height in x, y; a key-down
// carries the virtual-key code in key and the modifier keys held in
// `modifiers`. A wheel message carries the pointer in x, y and the notches
// turned in `wheel`, positive away from the user; a text message carries
// typed characters (UTF-8) in path.
struct Message {
    MsgKind kind = MsgKind::Paint;
    uint32_t key = 0;
    int x = 0;
    int y = 0;
    std::string path;
    int wheel = 0;
    uint32_t modifiers = 0;
};

// A file dialog that picks a file to read, or names one to write.
enum class DialogKind { Open, Save };

struct FileFilter {
    std::string name;     // e.g. "3ds objects (*.3ds)"
    std::string pattern;  // e.g. "*.3ds"
};

// The client area as the window shows it: 32-bit pixels 0x00RRGGBB, top row
// first, `width` pixels per row.
struct ClientSurface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    void resize(int w, int h);
    // Copies a w x h block of `src` (row stride `src_stride` pixels) to
    // (dx, dy), clipped to the surface.
    void blit(int dx, int dy, int w, int h, const uint32_t* src, int src_stride);
    // Stretches a 2 x 2 image over the rectangle (dx, dy, w, h), nearest
    // neighbour, clipped to the surface.
    void stretch2x2(int dx, int dy, int w, int h, const uint32_t src[4]);
    // Rows dy + first .. dy + end - 1 of that stretch alone, with the values
    // the whole stretch gives them: bands of rows together draw what it
    // draws.
    void stretch2x2_rows(int dx, int dy, int w, int h, const uint32_t src[4], int first, int end);
};

class Platform {
public:
    virtual ~Platform() = default;

    // Primary display size; false when it cannot be measured.
    virtual bool screen_size(int& width, int& height) = 0;
    virtual bool create_window(int client_width, int client_height) = 0;
    virtual void destroy_window() = 0;

    ClientSurface& surface() { return surface_; }
    const ClientSurface& surface() const { return surface_; }

    // Presentation: draw into the client-area image.
    void show_image(int dx, int dy, int w, int h, const uint32_t* src, int src_stride) {
        surface_.blit(dx, dy, w, h, src, src_stride);
    }
    void stretch_image(int dx, int dy, int w, int h, const uint32_t src[4]) {
        surface_.stretch2x2(dx, dy, w, h, src);
    }
    // One line of text in the system font: black glyphs on an opaque white
    // cell of 8 x 16 pixels per character.
    void text_out(int x, int y, std::string_view text);

    // Makes what was drawn since the last call visible (a no-op headless).
    virtual void present() = 0;

    // True when a message (or the quit request) is waiting.
    virtual bool peek_message() = 0;
    // Takes the next message; returns false when the quit request is taken,
    // with the exit code in `quit_code()`. Queued messages come before the
    // quit request, which is taken once (`quit_posted()` is false afterwards).
    bool get_message(Message& out);
    void post_quit(int code);
    // Queues a message as if the window system had sent it.
    void post_message(Message m) { queue_.push_back(std::move(m)); }
    // While a long operation runs: takes in what the window system has sent
    // since and removes from it every key-down of `key` (its repeats
    // included); true when there was one. Messages queued before, and every
    // other message (a close request among them), stay queued for the main
    // loop.
    bool take_arrived_key(uint32_t key);
    int quit_code() const { return quit_code_; }
    bool quit_posted() const { return quit_posted_; }

    virtual void sleep_ms(int ms) = 0;

    // Modal message box without caption. Every text is also kept, in order.
    void message_box(std::string_view text, MessageIcon icon);
    const std::vector<std::string>& messages() const { return messages_; }

    // The open-file dialog: a path, or nothing when cancelled. `initial` is
    // the name chosen last.
    virtual std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters,
                                                        const std::string& initial) = 0;
    // The save-file dialog of the desktop: the path named, or nothing when
    // cancelled or when the desktop has none (see native_dialog_available).
    virtual std::optional<std::string> save_file_dialog(const std::vector<FileFilter>& /*filters*/,
                                                        const std::string& /*initial*/) {
        return std::nullopt;
    }
    // A modal question with the buttons Yes and No; true for Yes. A platform
    // that cannot ask (headless) answers Yes without asking.
    virtual bool ask_yes_no(std::string_view /*text*/) { return true; }
    // After a destroy message that the program refused (the user kept the
    // unsaved work): the window stays, and a later close asks again.
    virtual void keep_window_open() {}

    // The window's title; the last one set is kept.
    void set_title(std::string_view title) {
        if (title == title_) return;
        title_ = std::string(title);
        show_title(title_);
    }
    const std::string& title() const { return title_; }

    virtual bool headless() const = 0;
    // Typed characters arrive as text messages while this is on (for
    // entering a path); keys still arrive as key messages.
    virtual void set_text_input(bool /*on*/) {}
    // True when the desktop has a file chooser of its own; otherwise the
    // program shows its built-in one.
    virtual bool native_dialog_available() const { return false; }

protected:
    virtual void show_message_box(std::string_view text, MessageIcon icon) = 0;
    virtual void show_title(const std::string& /*title*/) {}
    // Backends move their own events into the queue here.
    virtual void pump_events() = 0;
    // Called by get_message when nothing is queued and no quit is posted:
    // blocks until the backend may have a new event and returns true, or
    // returns false when no event can ever arrive (get_message then returns
    // false instead of waiting forever).
    virtual bool wait_events() { return false; }

    std::deque<Message> queue_;
    bool quit_posted_ = false;
    int quit_code_ = 0;

private:
    ClientSurface surface_;
    std::vector<std::string> messages_;
    std::string title_ = "Quelmar";
};

}  // namespace quelmar
