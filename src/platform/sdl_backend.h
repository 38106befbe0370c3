// The platform on an SDL2 window: the client-area image is uploaded into a
// streaming texture and shown by an SDL renderer.
#pragma once

#include <SDL.h>

#include "platform/platform.h"

namespace quelmar {

// Whether SDL can show a window here. Without a display SDL would fall back
// to its offscreen driver and the program would run unseen; an explicit
// SDL_VIDEODRIVER is taken as the user's wish.
bool sdl_display_usable();

// The virtual-key code for an SDL key, or 0 for a key the program ignores.
uint16_t sdl_key_to_vk(const SDL_Keysym& key);

class SdlPlatform final : public Platform {
public:
    // Every client pixel is shown as scale x scale window pixels; 0 chooses
    // from the display (2 from 3840 x 2160 up).
    explicit SdlPlatform(int scale = 1) : requested_scale_(scale) {}
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    bool screen_size(int& width, int& height) override;
    // The desktop's size in display pixels.
    bool display_size(int& width, int& height);
    bool create_window(int client_width, int client_height) override;
    void destroy_window() override;
    void present() override;
    bool peek_message() override;
    void sleep_ms(int ms) override;
    std::optional<std::string> open_file_dialog(const std::vector<FileFilter>& filters,
                                                const std::string& initial) override;
    std::optional<std::string> save_file_dialog(const std::vector<FileFilter>& filters,
                                                const std::string& initial) override;
    bool ask_yes_no(std::string_view text) override;
    void keep_window_open() override;
    bool headless() const override { return false; }
    bool native_dialog_available() const override;
    void set_text_input(bool on) override;

protected:
    void show_message_box(std::string_view text, MessageIcon icon) override;
    void show_title(const std::string& title) override;
    void pump_events() override;
    bool wait_events() override;

private:
    bool init_video();
    int scale();
    bool ensure_texture();
    void translate(const SDL_Event& event);

    bool video_ready_ = false;
    bool destroy_sent_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    int requested_scale_ = 1;
    int scale_ = 0;
};

}  // namespace quelmar
