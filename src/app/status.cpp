#include "app/status.h"

#include <algorithm>
#include <string>

#include "app/workbench.h"
#include "data/messages.h"
#include "platform/keymap.h"
#include "raster/text.h"

namespace quelmar {

void show_status(Workbench& wb, std::string_view text) {
    wb.document.status_text = text;
    uint32_t* strip = wb.buffers.status_strip.data();
    std::fill_n(strip, STATUS_STRIP_WIDTH * STATUS_STRIP_HEIGHT, 0u);
    // The font does not clip: a longer text keeps its end, where a file
    // name or a reason is.
    constexpr size_t COLUMNS = (STATUS_STRIP_WIDTH - 5) / 8;
    const std::string shown = fit_text_tail(text, COLUMNS, "..");
    draw_text(shown.c_str(), 5, 5, strip, STATUS_STRIP_WIDTH);
    show_status_strip(wb);
    wb.platform.present();
}

void show_status_strip(Workbench& wb) {
    wb.platform.show_image(STATUS_STRIP_LEFT, STATUS_STRIP_TOP, STATUS_STRIP_WIDTH,
                           STATUS_STRIP_SHOWN_ROWS, wb.buffers.status_strip.data(),
                           STATUS_STRIP_WIDTH);
}

void clear_status_band(Workbench& wb) {
    wb.platform.stretch_image(0, 0, wb.layout.viewport_width, VIEWPORT_TOP,
                              wb.buffers.background_bitmap);
}

void AppReport::show_status(std::string_view text) {
    text_ = text;
    since_ = std::chrono::steady_clock::now();
    shown_percent_ = -1;
    quelmar::show_status(wb_, text);
}

void AppReport::clear_status() {
    text_.clear();
    shown_percent_ = -1;
    clear_status_band(wb_);
}

void AppReport::watch_for_cancel() {
    // Once asked, later Escapes (the key's repeats) are taken too, so that
    // none of them quits once the command has stopped.
    if (!cancellable_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - polled_ < std::chrono::milliseconds(CANCEL_POLL_MS)) return;
    polled_ = now;
    if (wb_.platform.take_arrived_key(VK_ESCAPE)) cancel_requested_ = true;
}

void AppReport::progress(int percent) {
    if (wb_.platform.headless()) return;
    watch_for_cancel();
    if (text_.empty()) return;
    percent = std::clamp(percent, 0, 100);
    if (percent == 100) {
        if (shown_percent_ >= 0) quelmar::show_status(wb_, text_);
        shown_percent_ = -1;
        return;
    }
    if (percent == shown_percent_) return;
    if (std::chrono::steady_clock::now() - since_ < std::chrono::milliseconds(PROGRESS_DELAY_MS))
        return;
    shown_percent_ = percent;
    quelmar::show_status(wb_, text_ + " " + std::to_string(percent) + "%");
    // Lets the window system see the program alive; what arrived waits in
    // the queue for the main loop.
    if (!cancellable_) wb_.platform.peek_message();
}

void AppReport::memory_fail() {
    wb_.platform.message_box(MEMORY_FAIL_MESSAGE, MessageIcon::Stop);
}

void AppReport::failure(std::string_view text) {
    wb_.platform.message_box(text, MessageIcon::Error);
}

}  // namespace quelmar
