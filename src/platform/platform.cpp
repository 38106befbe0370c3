#include "platform/platform.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "data/font.h"

namespace quelmar {

int choose_scale(int requested, int display_width, int display_height) {
    if (requested > 0) return requested < MAX_SCALE ? requested : MAX_SCALE;
    // Both sides must reach their limit: 5120 x 1440 stays at 1.
    return display_width >= 3840 && display_height >= 2160 ? 2 : 1;
}

namespace {

// The part of [start, start + length) that lies inside [0, limit), as
// [lo, hi); empty when lo >= hi. Computed in 64 bits so that no offset or
// size can overflow.
struct Span {
    long long lo;
    long long hi;
};

// For example, start -5, length 20 and limit 10 give [0, 10).
Span clip_span(int start, int length, int limit) {
    long long lo = std::max<long long>(start, 0);
    long long hi = std::min<long long>(static_cast<long long>(start) + length, limit);
    return {lo, hi};
}

constexpr uint32_t TEXT_INK = 0x00000000;
constexpr uint32_t TEXT_BACKGROUND = 0x00FFFFFF;
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

}  // namespace

void ClientSurface::resize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width && h == height) return;
    // Keep what overlaps the old image; the new area starts black.
    std::vector<uint32_t> fresh(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    int keep_w = std::min(w, width);
    int keep_h = std::min(h, height);
    // Copied row by row, because a changed width moves the start of every row but the first.
    for (int y = 0; y < keep_h; ++y) {
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, keep_w,
                    fresh.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    pixels = std::move(fresh);
    width = w;
    height = h;
}

void ClientSurface::blit(int dx, int dy, int w, int h, const uint32_t* src, int src_stride) {
    if (src == nullptr || w <= 0 || h <= 0) return;
    if (h > 1 && src_stride < w) return;  // rows would overlap: not a w-wide block
    Span xs = clip_span(dx, w, width);
    Span ys = clip_span(dy, h, height);
    if (xs.lo >= xs.hi || ys.lo >= ys.hi) return;
    size_t count = static_cast<size_t>(xs.hi - xs.lo);
    for (long long y = ys.lo; y < ys.hi; ++y) {
        // Skips the source pixels cut off at the top and left: with dx = -3 the copy starts at
        // source column 3.
        const uint32_t* from = src + (y - dy) * static_cast<long long>(src_stride) + (xs.lo - dx);
        uint32_t* to = pixels.data() + y * width + xs.lo;
        std::copy_n(from, count, to);
    }
}

void ClientSurface::stretch2x2(int dx, int dy, int w, int h, const uint32_t src[4]) {
    stretch2x2_rows(dx, dy, w, h, src, 0, h);
}

void ClientSurface::stretch2x2_rows(int dx, int dy, int w, int h, const uint32_t src[4], int first,
                                    int end) {
    if (src == nullptr || w <= 0 || h <= 0) return;
    first = std::clamp(first, 0, h);
    end = std::clamp(end, first, h);
    Span xs = clip_span(dx, w, width);
    Span ys = clip_span(dy, h, height);
    ys.lo = std::max(ys.lo, static_cast<long long>(dy) + first);
    ys.hi = std::min(ys.hi, static_cast<long long>(dy) + end);
    if (xs.lo >= xs.hi || ys.lo >= ys.hi) return;
    // Pixel (x, y) shows source pixel ((y - dy) * 2 / h, (x - dx) * 2 / w):
    // the second column from dx + ceil(w / 2) on, the second row from
    // dy + ceil(h / 2) on. So each row is two runs of one value.
    const long long split_x =
        std::clamp(static_cast<long long>(dx) + (static_cast<long long>(w) + 1) / 2, xs.lo, xs.hi);
    const long long split_y = static_cast<long long>(dy) + (static_cast<long long>(h) + 1) / 2;
    for (long long y = ys.lo; y < ys.hi; ++y) {
        const uint32_t* pair = src + (y < split_y ? 0 : 2);
        uint32_t* to = pixels.data() + y * width;
        std::fill(to + xs.lo, to + split_x, pair[0]);
        std::fill(to + split_x, to + xs.hi, pair[1]);
    }
}

void Platform::text_out(int x, int y, std::string_view text) {
    ClientSurface& s = surface_;
    // The cell rows and columns inside the surface, found once per line
    // and per cell.
    const int r0 = static_cast<int>(std::clamp<long long>(-static_cast<long long>(y), 0, CELL_HEIGHT));
    const int r1 = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(s.height) - y, r0, CELL_HEIGHT));
    if (r0 >= r1) return;
    for (size_t i = 0; i < text.size(); ++i) {
        long long cell_x = x + static_cast<long long>(i) * CELL_WIDTH;
        if (cell_x >= s.width) break;
        const int k0 = static_cast<int>(std::clamp<long long>(-cell_x, 0, CELL_WIDTH));
        const int k1 =
            static_cast<int>(std::clamp<long long>(static_cast<long long>(s.width) - cell_x, k0,
                                                   CELL_WIDTH));
        if (k0 >= k1) continue;
        auto c = static_cast<unsigned char>(text[i]);
        for (int r = r0; r < r1; ++r) {
            const uint32_t bits = glyph_scanline(c, r);
            uint32_t* row = s.pixels.data() + static_cast<size_t>((static_cast<long long>(y) + r) *
                                                                      s.width +
                                                                  cell_x);
            for (int k = k0; k < k1; ++k) row[k] = (bits >> k) & 1u ? TEXT_BACKGROUND : TEXT_INK;
        }
    }
}

bool Platform::get_message(Message& out) {
    for (;;) {
        pump_events();
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return true;
        }
        if (quit_posted_) {
            // The quit request is taken once, like any other message.
            quit_posted_ = false;
            return false;
        }
        // With the default wait_events, an empty queue ends the call here at once and leaves the
        // quit code as it was.
        if (!wait_events()) return false;
    }
}

bool Platform::take_arrived_key(uint32_t key) {
    const size_t before = queue_.size();
    pump_events();
    const auto first = queue_.begin() + std::ptrdiff_t(before);
    const auto kept = std::remove_if(first, queue_.end(), [key](const Message& m) {
        return m.kind == MsgKind::KeyDown && m.key == key;
    });
    const bool taken = kept != queue_.end();
    queue_.erase(kept, queue_.end());
    return taken;
}

void Platform::post_quit(int code) {
    quit_posted_ = true;
    quit_code_ = code;
}

void Platform::message_box(std::string_view text, MessageIcon icon) {
    messages_.emplace_back(text);
    show_message_box(text, icon);
}

}  // namespace quelmar
