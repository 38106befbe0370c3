// The built-in open-file chooser, for desktops without a chooser program of
// their own: a list of the current folder drawn with the program's font in
// the viewport, driven by keys and the mouse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quelmar {

struct Workbench;

class FileChooser {
public:
    enum class State { Open, Chosen, Cancelled };

    // A save chooser starts with the name of `initial` typed; Enter on a
    // typed name in an existing folder chooses it, whether the file exists
    // or not.
    FileChooser(std::vector<FileFilter> filters, const std::string& initial,
                DialogKind kind = DialogKind::Open);

    // Keys: Up, Down, Home, End, Page Up, Page Down, Enter (open the folder
    // or choose the file), Backspace (parent folder), Tab (next filter),
    // Escape (cancel). Typed text builds a path (absolute, from the folder
    // shown, or from "~"): then Enter opens it, Backspace takes back a
    // character and Tab completes its last part. Mouse: a click selects a
    // row, a second click on the selected row opens it; the wheel moves the
    // selection three rows a notch. (x, y) of mouse messages are relative to
    // the chooser's image.
    State handle(const Message& m);
    // Draws the chooser into a w x h image (row stride w).
    void draw(uint32_t* pixels, int w, int h) const;

    State state() const { return state_; }
    const std::string& chosen() const { return chosen_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The entries shown: "..", the folders (with a trailing '/'), then the
    // files that match the current filter, each group sorted by name.
    const std::vector<std::string>& entries() const { return entries_; }
    size_t selected() const { return selected_; }
    size_t filter() const { return filter_; }
    // The path typed so far, and why the last one typed could not be opened.
    const std::string& typed() const { return typed_; }
    const std::string& note() const { return note_; }

    static bool matches(const std::string& name, const std::string& pattern);

private:
    void list();
    void open_selected();
    void keep_selection_visible(int rows);
    void move_selection(long rows);
    std::filesystem::path typed_path() const;
    void open_typed();
    void complete_typed();

    std::vector<FileFilter> filters_;
    DialogKind kind_ = DialogKind::Open;
    size_t filter_ = 0;
    std::filesystem::path folder_;
    std::vector<std::string> entries_;
    size_t selected_ = 0;
    size_t first_shown_ = 0;
    mutable int rows_shown_ = 1 << 20;  // until the first draw
    State state_ = State::Open;
    std::string chosen_;
    std::string typed_;
    std::string note_;
};

// Runs the chooser modally over the viewport of the window until a file is
// chosen or the chooser is cancelled. Messages other than keys and left
// clicks are handled as usual by nobody (they wait); a quit or a destroy
// cancels.
std::optional<std::string> run_file_chooser(Workbench& wb, const std::vector<FileFilter>& filters,
                                            const std::string& initial,
                                            DialogKind kind = DialogKind::Open);

}  // namespace quelmar
