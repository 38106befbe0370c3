/*
 * Puts a client-pixel image on screen through SDL2 and turns SDL events into the program's own
 * messages. The video subsystem starts lazily: sizing, scaling and window creation all go through
 * init_video first. The drawn image lives in surface(); present uploads it to a streaming texture
 * and stretches it by scale(), while incoming window coordinates are divided by the same factor.
 * Events flow from pump_events through translate into post_message. Window, renderer and texture
 * are built together by create_window and released together by destroy_window.
 */
#include "platform/sdl_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/keymap.h"
#include "platform/native_dialog.h"

namespace quelmar {

uint16_t sdl_key_to_vk(const SDL_Keysym& key) {
    return vk_from_sdl_key(static_cast<int32_t>(key.scancode), static_cast<int32_t>(key.sym));
}

// Starts the video subsystem just long enough to read which driver SDL picked. SDL counts
// subsystem starts, so the matching quit leaves a later init_video unaffected.
bool sdl_display_usable() {
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if (wanted != nullptr && *wanted != 0) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool usable = driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
                        std::strcmp(driver, "dummy") != 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return usable;
}

// The window objects go first because SDL_Quit shuts down the subsystem they belong to.
SdlPlatform::~SdlPlatform() {
    destroy_window();
    if (video_ready_) SDL_Quit();
}

// Does its work once; after a failure video_ready_ stays false, so the next call tries again. The
// scale-quality hint has to be set before any texture exists, since SDL reads it when a texture is
// created.
bool SdlPlatform::init_video() {
    if (video_ready_) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // A scaled client area shows each pixel as a sharp block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    video_ready_ = true;
    return true;
}

int SdlPlatform::scale() {
    if (scale_ > 0) return scale_;
    int width = 0;
    int height = 0;
    SDL_DisplayMode mode;
    if (init_video() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
    }
    // Width and height are still 0 here if no desktop mode could be read. The answer is kept in
    // scale_, so the factor stays the same for sizes, drawing and mouse positions.
    scale_ = choose_scale(requested_scale_, width, height);
    return scale_;
}

// On failure the two outputs are left untouched.
bool SdlPlatform::display_size(int& width, int& height) {
    if (!init_video()) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

bool SdlPlatform::screen_size(int& width, int& height) {
    if (!display_size(width, height)) return false;
    // The layout sees the screen in client pixels.
    const int n = scale();
    // Integer division drops a partial block: 3840 x 2160 at scale 2 becomes 1920 x 1080.
    width /= n;
    height /= n;
    return width > 0 && height > 0;
}

bool SdlPlatform::create_window(int client_width, int client_height) {
    if (client_width <= 0 || client_height <= 0 || !init_video()) return false;
    // An existing window is replaced, and its handles must be released before the members are
    // overwritten.
    destroy_window();
    const int n = scale();
    window_ = SDL_CreateWindow(title().c_str(), 0, 0, client_width * n, client_height * n,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    // Falls back to software drawing when SDL finds no other renderer.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        destroy_window();
        return false;
    }
    // Key presses arrive as key events; no text input is wanted.
    SDL_StopTextInput();
    // The surface must have its size before ensure_texture, which takes the texture's dimensions
    // from it and refuses an empty one.
    surface().resize(client_width, client_height);
    destroy_sent_ = false;
    if (!ensure_texture()) {
        destroy_window();
        return false;
    }
    return true;
}

// Releases in reverse order of creation, because destroying a renderer also frees its textures.
// Clearing the pointers makes a second call harmless, which the destructor and create_window rely
// on.
void SdlPlatform::destroy_window() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    texture_width_ = texture_height_ = 0;
}

// Keeps the texture in step with the surface: reused while the size matches, rebuilt after a
// resize.
bool SdlPlatform::ensure_texture() {
    const ClientSurface& s = surface();
    if (renderer_ == nullptr || s.width <= 0 || s.height <= 0) return false;
    if (texture_ != nullptr && texture_width_ == s.width && texture_height_ == s.height) {
        return true;
    }
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 s.width, s.height);
    if (texture_ == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        // Zeroed sizes go with the null texture, so the next call tries to create it again.
        texture_width_ = texture_height_ = 0;
        return false;
    }
    texture_width_ = s.width;
    texture_height_ = s.height;
    return true;
}

void SdlPlatform::present() {
    if (!ensure_texture()) return;
    const ClientSurface& s = surface();
    // 0x00RRGGBB is ARGB8888 whose alpha the opaque blend ignores.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // The last argument is the row length in bytes, 4 per pixel: a 640-pixel row gives 2560.
    if (SDL_UpdateTexture(texture_, nullptr, s.pixels.data(),
                          s.width * static_cast<int>(sizeof(uint32_t))) != 0) {
        return;
    }
    // Black fills whatever the scaled image doesn't cover. A window 1281 pixels wide at scale 2
    // holds 640 client pixels, which leaves one column over.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const int n = scale();
    SDL_Rect whole{0, 0, s.width * n, s.height * n};
    SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
    SDL_RenderPresent(renderer_);
}

// Breaking out of the switch posts the message; returning drops the event.
void SdlPlatform::translate(const SDL_Event& event) {
    Message m;
    switch (event.type) {
        case SDL_KEYDOWN: {
            uint16_t vk = sdl_key_to_vk(event.key.keysym);
            if (vk == 0) return;
            m.kind = MsgKind::KeyDown;
            m.key = vk;
            // KMOD_CTRL and KMOD_SHIFT each cover the left and the right key.
            if (event.key.keysym.mod & KMOD_CTRL) m.modifiers |= KEY_MOD_CTRL;
            if (event.key.keysym.mod & KMOD_SHIFT) m.modifiers |= KEY_MOD_SHIFT;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            if (event.button.button == SDL_BUTTON_LEFT) {
                m.kind = down ? MsgKind::LButtonDown : MsgKind::LButtonUp;
            } else if (event.button.button == SDL_BUTTON_RIGHT) {
                m.kind = down ? MsgKind::RButtonDown : MsgKind::RButtonUp;
            } else {
                return;
            }
            // Window pixels become client pixels: at scale 2, x = 7 falls in client column 3.
            m.x = event.button.x / scale();
            m.y = event.button.y / scale();
            break;
        }
        case SDL_MOUSEMOTION:
            m.kind = MsgKind::MouseMove;
            m.x = event.motion.x / scale();
            m.y = event.motion.y / scale();
            break;
        case SDL_MOUSEWHEEL: {
            int notches = event.wheel.y;
            // A flipped wheel reports the opposite sign, so it is turned back to keep one
            // direction for all settings.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) return;
            int x = 0;
            int y = 0;
            // The position comes from SDL's current mouse state, not from the wheel event.
            SDL_GetMouseState(&x, &y);
            m.kind = MsgKind::MouseWheel;
            m.x = x / scale();
            m.y = y / scale();
            m.wheel = notches;
            break;
        }
        case SDL_TEXTINPUT:
            m.kind = MsgKind::Text;
            m.path = event.text.text;
            break;
        case SDL_QUIT:
            // A quit and a window close share destroy_sent_, so whichever comes first posts the
            // single Destroy.
            if (destroy_sent_) return;
            destroy_sent_ = true;
            m.kind = MsgKind::Destroy;
            break;
        case SDL_DROPFILE:
            if (event.drop.file == nullptr) return;
            m.kind = MsgKind::DropFile;
            m.path = event.drop.file;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    if (destroy_sent_) return;
                    destroy_sent_ = true;
                    m.kind = MsgKind::Destroy;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    const int n = scale();
                    const int width = event.window.data1 / n;
                    const int height = event.window.data2 / n;
                    // A window smaller than one scaled block has no client pixel; the old surface
                    // is kept.
                    if (width <= 0 || height <= 0) return;
                    // The surface is resized before present, which would otherwise draw at the old
                    // size, and before Size is posted with the new client dimensions.
                    surface().resize(width, height);
                    present();
                    m.kind = MsgKind::Size;
                    m.x = width;
                    m.y = height;
                    break;
                }
                case SDL_WINDOWEVENT_EXPOSED:
                    present();
                    m.kind = MsgKind::Paint;
                    break;
                default:
                    return;
            }
            break;
        default:
            return;
    }
    post_message(std::move(m));
}

void SdlPlatform::pump_events() {
    if (!video_ready_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        translate(event);
        // SDL hands the dropped path to the receiver to free, and translate must have read it
        // first.
        if (event.type == SDL_DROPFILE && event.drop.file != nullptr) SDL_free(event.drop.file);
    }
}

bool SdlPlatform::wait_events() {
    // Without a window there may be nothing to wake the wait, so it is refused.
    if (!video_ready_ || window_ == nullptr) return false;
    // Waits without taking the event; pump_events translates it.
    return SDL_WaitEvent(nullptr) != 0;
}

bool SdlPlatform::peek_message() {
    pump_events();
    // A posted quit counts as a message even when the queue is empty.
    return !queue_.empty() || quit_posted_;
}

// create_window switches text input off, so a caller that wants it must ask again after a new
// window.
void SdlPlatform::set_text_input(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void SdlPlatform::sleep_ms(int ms) {
    // A negative value cast to Uint32 would become a huge delay: -1 turns into 4294967295 ms.
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

std::optional<std::string> SdlPlatform::open_file_dialog(const std::vector<FileFilter>& filters,
                                                         const std::string& initial) {
    bool available = false;
    return native_open_dialog(filters, initial, available);
}

std::optional<std::string> SdlPlatform::save_file_dialog(const std::vector<FileFilter>& filters,
                                                         const std::string& initial) {
    bool available = false;
    return native_save_dialog(filters, initial, available);
}

bool SdlPlatform::ask_yes_no(std::string_view text) {
    // SDL needs a null-terminated string, which a string_view doesn't promise.
    const std::string line(text);
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.window = window_;
    box.title = "Quelmar";
    box.message = line.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = 0;
    // Without a message box nothing is discarded.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "quelmar: %s (%s)\n", line.c_str(), SDL_GetError());
        return false;
    }
    // Only the Yes button has id 1; No gives 0 and a box closed without a choice gives -1, so both
    // count as no.
    return pressed == 1;
}

void SdlPlatform::keep_window_open() {
    // One close may bring both a close event and a quit event.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    // Without this reset later close requests would be swallowed by translate.
    destroy_sent_ = false;
}

void SdlPlatform::show_title(const std::string& title) {
    // With no window yet nothing is lost, since create_window passes title() itself.
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

bool SdlPlatform::native_dialog_available() const {
    const char* path = std::getenv("PATH");
    // An unset PATH yields a null pointer, from which a std::string must not be built.
    const std::string search = path ? path : "";
    return find_in_path("zenity", search) || find_in_path("kdialog", search);
}

// The icon argument is ignored and the error style used; if no box can be shown, the text goes to
// stderr.
void SdlPlatform::show_message_box(std::string_view text, MessageIcon) {
    std::string line(text);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", line.c_str(), window_) != 0) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace quelmar
