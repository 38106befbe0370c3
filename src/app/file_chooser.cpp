/*
 * Shows one folder at a time and lets keys, clicks and typed text settle on a path.
 * run_file_chooser draws, waits for a message and passes it to handle, until the state leaves
 * Open. Each change of folder or filter goes through list, which rebuilds the entries and resets
 * the selection. While text is typed, Enter, Backspace and Tab act on it instead of on the list.
 * draw records how many rows fit, and handle pages and scrolls by that number.
 */
#include "app/file_chooser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "app/workbench.h"
#include "platform/keymap.h"
#include "raster/text.h"

namespace quelmar {

namespace fs = std::filesystem;

namespace {

// TOP leaves room for the two heading lines, drawn at y 4 and 20.
constexpr int ROW = 16, TOP = 40, LEFT = 8;
constexpr uint32_t SELECTED_BACKGROUND = 0x00205020;

char lower(char c) {
    // The cast is needed because std::tolower is undefined for negative values other than EOF, and
    // bytes of UTF-8 names can be negative as char.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Text that fits `columns` cells, read as UTF-8, with control characters
// shown as '?'.
std::string printable(const std::string& s, size_t columns) {
    std::string out;
    for (char c : s) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
    return fit_text_tail(out, columns, "...");
}

}  // namespace

bool FileChooser::matches(const std::string& name, const std::string& pattern) {
    // Patterns such as "*.3ds" or "*.*", separated by ';' or blanks, matched
    // without regard to case.
    size_t start = 0;
    // Each round takes one pattern and steps past its separator. For "*.a;*.b" start goes 0, 4, 8
    // and the loop ends, as 8 exceeds the length 7. An empty pattern matches nothing.
    while (start <= pattern.size()) {
        size_t end = pattern.find_first_of("; ", start);
        if (end == std::string::npos) end = pattern.size();
        const std::string p = pattern.substr(start, end - start);
        start = end + 1;
        if (p.empty()) continue;
        if (p == "*" || p == "*.*") return true;
        // Only a leading star is a wildcard; the rest must equal the end of the name. For "*.3ds"
        // the tail ".3ds" is compared with the last four characters, so "FELS.3DS" fits. The size
        // test keeps the iterator from running before the start of a short name.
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

FileChooser::FileChooser(std::vector<FileFilter> filters, const std::string& initial,
                         DialogKind kind)
    : filters_(std::move(filters)), kind_(kind) {
    // At least one filter must exist: list and draw index filters_, and Tab takes a remainder by
    // its size.
    if (filters_.empty()) filters_.push_back({"All files (*.*)", "*.*"});
    std::error_code ec;
    fs::path start = initial.empty() ? fs::current_path(ec) : fs::path(initial).parent_path();
    // A bare name such as "object.obj" has no parent path, so it starts in the current folder, as
    // does a name whose folder is gone.
    if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
    folder_ = fs::absolute(start, ec);
    if (kind_ == DialogKind::Save && !initial.empty()) typed_ = fs::path(initial).filename().string();
    list();
}

void FileChooser::list() {
    std::vector<std::string> folders, files;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A separate error code, so that an entry whose type cannot be read does not end the loop
        // through ec.
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            folders.push_back(name + "/");
        else if (matches(name, filters_[filter_].pattern))
            files.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // The parent entry is added even when the folder cannot be read. So entries_ is never empty
    // after list, and selected_ always has a row to point at.
    entries_.assign(1, "../");
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
    // Starts on the first entry after "../" when there is one.
    selected_ = std::min<size_t>(entries_.size() > 1 ? 1 : 0, entries_.size() - 1);
    first_shown_ = 0;
}

void FileChooser::open_selected() {
    // This refers into entries_, which list rebuilds, so it must not be read after a call of list.
    const std::string& e = entries_[selected_];
    std::error_code ec;
    if (e == "../") {
        folder_ = folder_.has_parent_path() ? folder_.parent_path() : folder_;
        list();
    } else if (!e.empty() && e.back() == '/') {
        // The trailing slash that list added marks a folder and is cut off here. A folder removed
        // since it was listed leaves the chooser as it is.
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

void FileChooser::move_selection(long rows) {
    const long last = long(entries_.size()) - 1;
    // Computed as signed numbers so a move above the top clamps instead of wrapping: row 1 moved
    // by -3 gives -2, then 0.
    selected_ = size_t(std::clamp(long(selected_) + rows, 0L, std::max(last, 0L)));
}

fs::path FileChooser::typed_path() const {
    if (typed_ == "~" || typed_.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        // The slash after "~" is dropped too, because appending an absolute path would replace the
        // home folder. Without HOME, "~" is taken as an ordinary name in the folder shown.
        if (home != nullptr && *home != 0) return fs::path(home) / typed_.substr(typed_.size() > 1 ? 2 : 1);
    }
    const fs::path p(typed_);
    return p.is_absolute() ? p : folder_ / p;
}

void FileChooser::open_typed() {
    std::error_code ec;
    fs::path p = typed_path().lexically_normal();
    // A trailing slash leaves the file name empty, so "models/" is reduced to "models" before the
    // tests below.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    if (fs::is_directory(p, ec)) {
        folder_ = p;
        typed_.clear();
        note_.clear();
        list();
    } else if (fs::is_regular_file(p, ec)) {
        chosen_ = p.string();
        // Save mode also accepts a name that does not exist yet, provided its parent folder does.
        state_ = State::Chosen;
    } else if (kind_ == DialogKind::Save && p.has_filename() && !fs::exists(p, ec) &&
               fs::is_directory(p.parent_path(), ec)) {
        chosen_ = p.string();
        state_ = State::Chosen;
    } else {
        // The typed text is kept so it can be corrected; the next typed text or Backspace clears
        // the note.
        note_ = (kind_ == DialogKind::Save ? "Cannot save as: " : "No such file: ") + p.string();
    }
}

void FileChooser::complete_typed() {
    // The last part of the typed path, completed from the names in its
    // folder: the whole name when one fits, else as far as all that fit
    // agree.
    const fs::path p = typed_path();
    const bool ends_with_slash = !typed_.empty() && typed_.back() == '/';
    const fs::path dir = ends_with_slash ? p : p.parent_path();
    const std::string prefix = ends_with_slash ? std::string() : p.filename().string();
    std::vector<std::string> fits;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden names are offered only once something has been typed for the last part.
        if (name.rfind(prefix, 0) != 0 || (prefix.empty() && name[0] == '.')) continue;
        std::error_code type_ec;
        // A completed folder ends in a slash, so the next Tab looks inside it.
        fits.push_back(it->is_directory(type_ec) ? name + "/" : name);
    }
    if (fits.empty()) return;
    std::string common = fits[0];
    for (const std::string& f : fits) {
        size_t n = 0;
        while (n < common.size() && n < f.size() && common[n] == f[n]) ++n;
        // Shrinks common to what it shares with each name in turn. With "fe" typed and "fels.3ds"
        // and "fels.obj" present, it ends as "fels." and "ls." is added to the typed text.
        common.resize(n);
    }
    if (common.size() > prefix.size()) typed_ += common.substr(prefix.size());
}

void FileChooser::keep_selection_visible(int rows) {
    const size_t r = size_t(std::max(rows, 1));
    if (selected_ < first_shown_) first_shown_ = selected_;
    // Scrolls just far enough: with 10 rows from 0 and row 12 selected, the first row becomes 3,
    // so 3 to 12 show.
    if (selected_ >= first_shown_ + r) first_shown_ = selected_ + 1 - r;
}

FileChooser::State FileChooser::handle(const Message& m) {
    if (state_ != State::Open) return state_;
    // A page is one row less than what is shown, so one row carries over, but at least one row so
    // the keys still move.
    const long page = std::clamp(rows_shown_ - 1, 1, 1 << 16);
    if (m.kind == MsgKind::Text) {
        for (char c : m.path) {
            // The unsigned comparison lets the bytes of UTF-8 characters through, which would be
            // negative as a signed char.
            if (static_cast<unsigned char>(c) >= 32 && c != 127 && typed_.size() < 4096) typed_ += c;
        }
        note_.clear();
    } else if (m.kind == MsgKind::MouseWheel) {
        move_selection(-3L * m.wheel);
        keep_selection_visible(rows_shown_);
    } else if (m.kind == MsgKind::KeyDown) {
        switch (m.key) {
            case VK_UP:
                move_selection(-1);
                break;
            case VK_DOWN:
                move_selection(1);
                break;
            case VK_PRIOR:
                move_selection(-page);
                break;
            case VK_NEXT:
                move_selection(page);
                break;
            case VK_HOME:
                selected_ = 0;
                break;
            case VK_END:
                move_selection(long(entries_.size()));
                break;
            case VK_ENTER:
                if (typed_.empty())
                    open_selected();
                else
                    open_typed();
                break;
            case VK_BACKSPACE:
                if (!typed_.empty()) {
                    // One character back, a whole UTF-8 sequence at a time.
                    while (!typed_.empty() && (static_cast<unsigned char>(typed_.back()) & 0xC0) == 0x80)
                        typed_.pop_back();
                    if (!typed_.empty()) typed_.pop_back();
                    note_.clear();
                    break;
                }
                // With nothing typed, Backspace goes up by opening entry 0, which list always
                // makes "../".
                selected_ = 0;
                open_selected();
                break;
            case VK_TAB:
                if (!typed_.empty()) {
                    complete_typed();
                    break;
                }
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
            // Rows count from TOP: a click at y 75 gives (75 - 40) / 16 = 2, the third row shown.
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
    // Too small an image stays black. Past this test h is at least 76, so at least one row fits
    // below.
    if (h < TOP + ROW + 20 || columns < 8) return;
    auto text = [&](const std::string& s, int x, int y) {
        draw_text(printable(s, columns).c_str(), x, y, pixels, w);
    };
    text((kind_ == DialogKind::Save ? "Save: " : "Open: ") + folder_.string(), LEFT, 4);
    text("Files of type: " + filters_[filter_].name, LEFT, 20);
    rows_shown_ = (h - TOP - 20) / ROW;
    // Works on a copy because draw is const; the selection stays in view even if the number of
    // rows has changed since the last message.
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
    if (!note_.empty())
        text(note_, LEFT, h - 18);
    else if (!typed_.empty())
        text("Name: " + typed_ + "_", LEFT, h - 18);
    else if (kind_ == DialogKind::Save)
        text("Type a name  Enter save  Backspace up  Esc cancel", LEFT, h - 18);
    else
        text("Enter open  Backspace up  Tab type  Esc cancel  or type a path", LEFT, h - 18);
}

std::optional<std::string> run_file_chooser(Workbench& wb, const std::vector<FileFilter>& filters,
                                            const std::string& initial, DialogKind kind) {
    FileChooser chooser(filters, initial, kind);
    Platform& p = wb.platform;
    // Typed characters come as text while the chooser is open.
    struct TextInput {
        Platform& p;
        explicit TextInput(Platform& platform) : p(platform) { p.set_text_input(true); }
        ~TextInput() { p.set_text_input(false); }
        TextInput(const TextInput&) = delete;
        TextInput& operator=(const TextInput&) = delete;
    } text_input(p);
    const Layout& l = wb.layout;
    // The chooser paints over the viewport's own colour buffer, so the frame that was there is
    // lost.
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
            // The quit was taken from the queue here, so it is posted again with its code for the
            // caller's message loop to see.
            p.post_quit(p.quit_code());
            return std::nullopt;
        }
        // Clicks arrive in window coordinates and handle expects them relative to the image. Those
        // above or to the right of the viewport are dropped.
        if (m.kind == MsgKind::LButtonDown) m.y -= VIEWPORT_TOP;
        if (m.kind == MsgKind::LButtonDown && (m.x >= l.viewport_width || m.y < 0)) continue;
        // handle turns the same message into Cancelled, so the chooser closes and the quit is left
        // for the outer loop.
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
