/*
 * Keeps the screen size, window flag and sleep total in plain members and draws into the base
 * class's surface, so code written against Platform runs without a display.
 */
#include "platform/headless.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace quelmar {

HeadlessPlatform::HeadlessPlatform(int width, int height, bool real_sleep)
    : screen_width_(width), screen_height_(height), real_sleep_(real_sleep) {}

bool HeadlessPlatform::screen_size(int& width, int& height) {
    if (screen_width_ <= 0 || screen_height_ <= 0) return false;
    width = screen_width_;
    height = screen_height_;
    return true;
}

bool HeadlessPlatform::create_window(int client_width, int client_height) {
    // A refused size changes neither the surface nor the open flag.
    if (client_width <= 0 || client_height <= 0) return false;
    surface().resize(client_width, client_height);
    window_open_ = true;
    return true;
}

void HeadlessPlatform::destroy_window() {
    window_open_ = false;
}

bool HeadlessPlatform::peek_message() {
    return !queue_.empty() || quit_posted_;
}

void HeadlessPlatform::sleep_ms(int ms) {
    // Zero and negative requests are dropped, so the total never goes down.
    if (ms <= 0) return;
    slept_ms_ += ms;
    if (real_sleep_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::optional<std::string> HeadlessPlatform::open_file_dialog(const std::vector<FileFilter>&,
                                                              const std::string&) {
    return std::nullopt;
}

void HeadlessPlatform::show_message_box(std::string_view text, MessageIcon) {
    // One line per box, whatever the text holds.
    std::string line(text);
    // The copy can be edited and ends in a NUL, which a string_view need not; "a\r\nb" comes out
    // with two blanks.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace quelmar
