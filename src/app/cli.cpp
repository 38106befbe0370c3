/*
 * Turns the command line into StartOptions, or into a message saying why it can't.
 * parse_command_line walks the arguments once from left to right, checks each value as it meets it
 * and stops at the first error. Actions from --do and from --script files go through the same
 * parse_action and land in one list, in the order given. Rules about combinations of options wait
 * until the walk is over. On an error the options may be partly filled, so they are meant for use
 * only with CliResult::Run.
 */
#include "app/cli.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "app/layout.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "app/undo.h"
#include "render/face_bins.h"

namespace quelmar {

// Adjacent literals join into one string with static lifetime, so the caller has nothing to free.
const char* usage_text() {
    return "usage: quelmar [--headless] [--screen WxH] [--scale N] [--model heart|tetra] "
           "[MODEL_FILE]\n"
           "               [--workers N] [--undo-mb N] [--import-seconds N]\n"
           "               [--do 'ACTION']... [--script FILE]\n"
           "       quelmar --help | --version\n"
           "actions: frames N | key NAME | click LABEL | press X Y | move X Y | release X Y |\n"
           "         rpress X Y | rrelease X Y | wheel N | open PATH | open cancel |\n"
           "         screenshot FILE.png | viewport FILE.png | status FILE.png |\n"
           "         stats [FILE] |\n"
           "         export FILE (.obj .asc .3ds .stl .ply .glb .gltf .dae .x) | save DIR |\n"
           "         weld TOL | remove-unused | remove-degenerate | subdivide | orient |\n"
           "         remove-inside | close-cracks TOL | undo | redo\n";
}

namespace {

// The largest screen side --screen takes.
constexpr int MAX_SCREEN_SIDE = 16384;

// A script is a list of short lines; a larger file is no script.
constexpr uint64_t MAX_SCRIPT_BYTES = 64ull << 20;

// The whole number `v` when it lies from `lo` to `hi`; else false with
// `message` = "bad WHAT 'V' (expected a whole number UNITfrom LO to HI)".
bool parse_whole(std::string_view v, unsigned lo, unsigned hi, const char* what, const char* unit,
                 unsigned& out, std::string& message) {
    const char* end = v.data() + v.size();
    // from_chars skips no blanks and takes no plus sign, and stops at the first character that
    // doesn't fit. Requiring p == end therefore refuses "12x", which would otherwise pass as 12.
    // `out` may already be written when the range check fails, so callers pass a local and copy it
    // only on success.
    auto [p, ec] = std::from_chars(v.data(), end, out);
    if (ec == std::errc() && p == end && out >= lo && out <= hi) return true;
    message = std::string("bad ") + what + " '" + std::string(v) + "' (expected a whole number " +
              unit + "from " + std::to_string(lo) + " to " + std::to_string(hi) + ")";
    return false;
}

bool parse_screen(std::string_view s, int& w, int& h) {
    // Splits at the first 'x'. In "800x600x2" the second part is "600x2", where parsing stops
    // before the end, so the whole is refused.
    const size_t x = s.find('x');
    if (x == std::string_view::npos) return false;
    auto num = [](std::string_view t, int& out) {
        const char* end = t.data() + t.size();
        auto [p, ec] = std::from_chars(t.data(), end, out);
        return ec == std::errc() && p == end;
    };
    // A minus sign parses as an int, but the minimum sizes then refuse the negative side.
    return num(s.substr(0, x), w) && num(s.substr(x + 1), h) && w >= MIN_CLIENT_WIDTH &&
           h >= MIN_CLIENT_HEIGHT && w <= MAX_SCREEN_SIDE && h <= MAX_SCREEN_SIDE;
}

std::string size_text(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Appends the script's actions to options.actions and stops at the first bad line, with a message
// of the form "file:line: reason". Actions from the lines before it stay in the list.
bool add_script_lines(const std::string& text, StartOptions& options, std::string& message,
                      const std::string& file) {
    size_t start = 0;
    int line_no = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // Blank lines and '#' comments are counted too, so the number matches what an editor
        // shows.
        ++line_no;
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') {
            if (end == text.size()) break;
            continue;
        }
        Action a;
        std::string err;
        if (!parse_action(line, a, err)) {
            message = file + ":" + std::to_string(line_no) + ": " + err;
            return false;
        }
        options.actions.push_back(std::move(a));
        if (end == text.size()) break;
    }
    return true;
}

}  // namespace

// An empty result means there is no objection. That covers a scale of 1 or less and a display of
// unknown size, where there is nothing to compare.
std::string scale_refusal(int requested, int display_width, int display_height) {
    if (requested <= 1 || display_width <= 0 || display_height <= 0) return {};
    // Integer division drops the remainder: a 1366 x 768 display at scale 4 leaves 341 x 192.
    const int w = display_width / requested, h = display_height / requested;
    if (w >= MIN_CLIENT_WIDTH && h >= MIN_CLIENT_HEIGHT) return {};
    // The suggested scale is held at 1 or more, even on a display where no scale fits.
    return "--scale " + std::to_string(requested) + " leaves the " +
           size_text(display_width, display_height) + " display a " + size_text(w, h) +
           " screen, smaller than the " + size_text(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT) +
           " the window needs; the largest scale that fits is " +
           std::to_string(std::max(1, largest_fitting_scale(display_width, display_height)));
}

// --help and --version return at once: an error before them is still reported, while what follows
// them is never looked at. A repeated option replaces its earlier value, except that actions
// accumulate and a second model file is refused.
CliResult parse_command_line(int argc, const char* const* argv, StartOptions& options,
                             std::string& message) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument and moves i past it, so the loop doesn't read it again as an
        // option. The value is not examined here: in "--do --headless" the second word is the
        // action's text.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) {
                message = "missing value after '" + std::string(arg) + "'";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string_view v;
        if (arg == "--help" || arg == "-h") return CliResult::Help;
        if (arg == "--version") return CliResult::Version;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--screen") {
            if (!value(v)) return CliResult::Error;
            if (!parse_screen(v, options.screen_width, options.screen_height)) {
                message = "bad screen size '" + std::string(v) + "' (expected WxH from " +
                          size_text(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT) + " to " +
                          size_text(MAX_SCREEN_SIDE, MAX_SCREEN_SIDE) + ")";
                return CliResult::Error;
            }
        } else if (arg == "--scale") {
            if (!value(v)) return CliResult::Error;
            int n = 0;
            const char* end = v.data() + v.size();
            auto [p, ec] = std::from_chars(v.data(), end, n);
            if (ec != std::errc() || p != end || n < 1 || n > MAX_SCALE) {
                message = "bad scale '" + std::string(v) + "' (expected a whole number from 1 to " +
                          std::to_string(MAX_SCALE) + ")";
                return CliResult::Error;
            }
            options.scale = n;
        } else if (arg == "--workers") {
            unsigned n = 0;
            // The || keeps the messages apart: a missing value is reported by value(), and
            // parse_whole runs only when there is something to parse.
            if (!value(v) || !parse_whole(v, 1, MAX_RENDER_WORKERS, "worker count", "", n, message))
                return CliResult::Error;
            options.workers = n;
        } else if (arg == "--undo-mb") {
            unsigned n = 0;
            if (!value(v) || !parse_whole(v, 0, MAX_UNDO_MB, "undo budget", "of MiB ", n, message))
                return CliResult::Error;
            // Storing 0 makes the optional present, which start_up takes as a budget of 0 and not
            // as the default.
            options.undo_mb = n;
        } else if (arg == "--import-seconds") {
            unsigned n = 0;
            if (!value(v) ||
                !parse_whole(v, 1, MAX_IMPORT_SECONDS, "import time", "of seconds ", n, message))
                return CliResult::Error;
            options.import_seconds = n;
        } else if (arg == "--model") {
            if (!value(v)) return CliResult::Error;
            if (v != "heart" && v != "tetra") {
                message = "unknown model '" + std::string(v) + "' (expected heart or tetra)";
                return CliResult::Error;
            }
            options.built_in_model = std::string(v);
        } else if (arg == "--do") {
            if (!value(v)) return CliResult::Error;
            Action a;
            if (!parse_action(v, a, message)) return CliResult::Error;
            // Appended at once, so --do and --script may be mixed and their actions keep the order
            // of the command line.
            options.actions.push_back(std::move(a));
        } else if (arg == "--script") {
            if (!value(v)) return CliResult::Error;
            std::vector<uint8_t> bytes;
            ReadError error;
            if (!read_whole_file(std::string(v), bytes, error, MAX_SCRIPT_BYTES)) {
                // The reason without the path the message already names.
                std::string_view reason = error.text;
                const std::string named = std::string(v) + ": ";
                // An error text of "a.txt: not found" is cut to "not found", so that the message
                // names the path once. substr clips to the text's length, so a reason shorter than
                // the prefix simply doesn't match.
                if (reason.substr(0, named.size()) == named) reason.remove_prefix(named.size());
                message = "cannot read script '" + std::string(v) + "'" +
                          (reason.empty() ? std::string() : ": " + std::string(reason));
                return CliResult::Error;
            }
            if (!add_script_lines(std::string(bytes.begin(), bytes.end()), options, message,
                                  std::string(v)))
                return CliResult::Error;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1 and falls through to the model file branch.
            message = "unknown option '" + std::string(arg) + "'";
            return CliResult::Error;
        } else {
            if (options.model_file) {
                message = "unexpected argument '" + std::string(arg) + "'";
                return CliResult::Error;
            }
            options.model_file = std::string(arg);
        }
    }
    // Checked after the loop because the file and --model can come in either order.
    if (options.model_file && !options.built_in_model.empty()) {
        message = "give either a model file or '--model', not both";
        return CliResult::Error;
    }
    // A headless run must name its model up front, by file or by --model; without either, start_up
    // would turn to the start-up dialog.
    if (options.headless && !options.model_file && options.built_in_model.empty()) {
        message = "'--headless' needs a model file or '--model'";
        return CliResult::Error;
    }
    return CliResult::Run;
}

}  // namespace quelmar
