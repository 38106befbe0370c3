#include "app/file_chooser.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/workbench.h"
#include "panel/text.h"
#include "platform/keymap.h"

namespace quelmar {

namespace fs = std::filesystem;

namespace {

constexpr int ROW = 16, TOP = 40, LEFT = 8;
constexpr uint32_t SELECTED_BACKGROUND = 0x00205020;

char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Text that fits `columns` characters, printable ASCII only.
std::string printable(const std::string& s, size_t columns) {
    std::string out;
    for (char c : s) out += (c >= 32 && c < 127) ? c : '?';
    if (out.size() > columns && columns > 3) out = "..." + out.substr(out.size() - (columns - 3));
    return out.substr(0, columns);
}

}  // namespace

bool FileChooser::matches(const std::string& name, const std::string& pattern) {
    // Patterns such as "*.3ds" or "*.*", separated by ';' or blanks, matched
    // without regard to case.
    size_t start = 0;
    while (start <= pattern.size()) {
        size_t end = pattern.find_first_of("; ", start);
        if (end == std::string::npos) end = pattern.size();
        const std::string p = pattern.substr(start, end - start);
        start = end + 1;
        if (p.empty()) continue;
        if (p == "*" || p == "*.*") return true;
        if (p.size() > 1 && p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() &&
                std::equal(tail.begin(), tail.end(), name.end() - long(tail.size()),
                           [](char a, char b) { return lower(a) == lower(b); }))
                return true;
        } else if (std::equal(p.begin(), p.end(), name.begin(), name.end(),
                              [](char a, char b) { return lower(a) == lower(b); })) {
            return true;
        }
    }
    return false;
}

FileChooser::FileChooser(std::vector<FileFilter> filters, const std::string& initial)
    : filters_(std::move(filters)) {
    if (filters_.empty()) filters_.push_back({"All files (*.*)", "*.*"});
    std::error_code ec;
    fs::path start = initial.empty() ? fs::current_path(ec) : fs::path(initial).parent_path();
    if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
    folder_ = fs::absolute(start, ec);
    list();
}

void FileChooser::list() {
    std::vector<std::string> folders, files;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            folders.push_back(name + "/");
        else if (matches(name, filters_[filter_].pattern))
            files.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    entries_.assign(1, "../");
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
    selected_ = std::min<size_t>(entries_.size() > 1 ? 1 : 0, entries_.size() - 1);
    first_shown_ = 0;
}

void FileChooser::open_selected() {
    const std::string& e = entries_[selected_];
    std::error_code ec;
    if (e == "../") {
        folder_ = folder_.has_parent_path() ? folder_.parent_path() : folder_;
        list();
    } else if (!e.empty() && e.back() == '/') {
        const fs::path next = folder_ / e.substr(0, e.size() - 1);
        if (fs::is_directory(next, ec)) {
            folder_ = next;
            list();
        }
    } else {
        chosen_ = (folder_ / e).string();
        state_ = State::Chosen;
    }
}

void FileChooser::keep_selection_visible(int rows) {
    const size_t r = size_t(std::max(rows, 1));
    if (selected_ < first_shown_) first_shown_ = selected_;
    if (selected_ >= first_shown_ + r) first_shown_ = selected_ + 1 - r;
}

FileChooser::State FileChooser::handle(const Message& m) {
    if (state_ != State::Open) return state_;
    if (m.kind == MsgKind::KeyDown) {
        switch (m.key) {
            case VK_UP:
                if (selected_ > 0) --selected_;
                break;
            case VK_DOWN:
                if (selected_ + 1 < entries_.size()) ++selected_;
                break;
            case VK_ENTER:
                open_selected();
                break;
            case VK_BACKSPACE:
                selected_ = 0;
                open_selected();
                break;
            case VK_TAB:
                filter_ = (filter_ + 1) % filters_.size();
                list();
                break;
            case VK_ESCAPE:
                state_ = State::Cancelled;
                break;
            default:
                break;
        }
        keep_selection_visible(rows_shown_);
    } else if (m.kind == MsgKind::LButtonDown) {
        if (m.y >= TOP && m.x >= 0) {
            const size_t row = first_shown_ + size_t((m.y - TOP) / ROW);
            if (row < entries_.size()) {
                if (row == selected_)
                    open_selected();
                else
                    selected_ = row;
            }
        }
    } else if (m.kind == MsgKind::Destroy) {
        state_ = State::Cancelled;
    }
    return state_;
}

void FileChooser::draw(uint32_t* pixels, int w, int h) const {
    std::fill_n(pixels, size_t(w) * size_t(h), 0u);
    const size_t columns = size_t(std::max(0, (w - 2 * LEFT) / 8));
    if (h < TOP + ROW + 20 || columns < 8) return;
    auto text = [&](const std::string& s, int x, int y) {
        draw_text(printable(s, columns).c_str(), x, y, pixels, w);
    };
    text("Open: " + folder_.string(), LEFT, 4);
    text("Files of type: " + filters_[filter_].name, LEFT, 20);
    rows_shown_ = (h - TOP - 20) / ROW;
    size_t first = first_shown_;
    if (selected_ < first) first = selected_;
    if (selected_ >= first + size_t(rows_shown_)) first = selected_ + 1 - size_t(rows_shown_);
    for (int r = 0; r < rows_shown_ && first + size_t(r) < entries_.size(); ++r) {
        const int y = TOP + r * ROW;
        if (first + size_t(r) == selected_) {
            for (int yy = y; yy < y + ROW; ++yy)
                std::fill_n(pixels + size_t(yy) * size_t(w), size_t(w), SELECTED_BACKGROUND);
        }
        text(entries_[first + size_t(r)], LEFT, y);
    }
    text("Enter open  Backspace up  Tab type  Esc cancel", LEFT, h - 18);
}

std::optional<std::string> run_file_chooser(Workbench& wb, const std::vector<FileFilter>& filters,
                                            const std::string& initial) {
    FileChooser chooser(filters, initial);
    Platform& p = wb.platform;
    const Layout& l = wb.layout;
    uint32_t* image = wb.buffers.colour_buffer.data();
    Message m;
    for (;;) {
        chooser.draw(image, l.viewport_width, l.viewport_height);
        p.show_image(0, VIEWPORT_TOP, l.viewport_width, l.viewport_height, image, l.viewport_width);
        p.present();
        if (!p.peek_message()) {
            p.sleep_ms(10);
            continue;
        }
        if (!p.get_message(m)) {
            p.post_quit(p.quit_code());
            return std::nullopt;
        }
        if (m.kind == MsgKind::LButtonDown) m.y -= VIEWPORT_TOP;
        if (m.kind == MsgKind::LButtonDown && (m.x >= l.viewport_width || m.y < 0)) continue;
        if (m.kind == MsgKind::Destroy) p.post_quit(0);
        switch (chooser.handle(m)) {
            case FileChooser::State::Chosen:
                return chooser.chosen();
            case FileChooser::State::Cancelled:
                return std::nullopt;
            case FileChooser::State::Open:
                break;
        }
    }
}

}  // namespace quelmar
