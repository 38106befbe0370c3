// A platform without a window: the client-area image is kept in memory,
// messages come only from post_message, dialogs are always cancelled and
// message boxes go to stderr.
#pragma once

#include "platform/platform.h"

namespace quelmar {

class HeadlessPlatform final : public Platform {
public:
    // `width` x `height` is the screen size reported; with `real_sleep` the
    // sleeps really pause, otherwise they are only added up.
    HeadlessPlatform(int width, int height, bool real_sleep = false);

    bool screen_size(int& width, int& height) override;
    bool create_window(int client_width, int client_height) override;
    void destroy_window() override;
    void present() override {}
    bool peek_message() override;
    void sleep_ms(int ms) override;
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters,
                                                const std::string& initial) override;
    bool headless() const override { return true; }

    bool window_open() const { return window_open_; }
    // Sum of all sleeps asked for, in milliseconds.
    long long slept_ms() const { return slept_ms_; }

protected:
    void show_message_box(std::string_view text, MessageIcon icon) override;
    void pump_events() override {}

private:
    int screen_width_;
    int screen_height_;
    bool real_sleep_;
    bool window_open_ = false;
    long long slept_ms_ = 0;
};

}  // namespace quelmar
