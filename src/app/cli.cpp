#include "app/cli.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "app/layout.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "app/undo.h"
#include "render/face_bins.h"

namespace quelmar {

const char* usage_text() {
    return "usage: quelmar [--headless] [--screen WxH] [--scale N] [--model heart|tetra] "
           "[MODEL_FILE]\n"
           "               [--workers N] [--undo-mb N] [--import-seconds N]\n"
           "               [--do 'ACTION']... [--script FILE]\n"
           "       quelmar --help | --version\n"
           "actions: frames N | key NAME | click LABEL | press X Y | move X Y | release X Y |\n"
           "         rpress X Y | rrelease X Y | wheel N | open PATH | open cancel |\n"
           "         screenshot FILE.png | viewport FILE.png | stats [FILE] |\n"
           "         export FILE (.obj .asc .3ds .stl .ply .glb .gltf .dae .x) | save DIR |\n"
           "         weld TOL | remove-unused | remove-degenerate | subdivide | orient |\n"
           "         undo | redo\n";
}

namespace {

// A script is a list of short lines; a larger file is no script.
constexpr uint64_t MAX_SCRIPT_BYTES = 64ull << 20;

bool parse_screen(std::string_view s, int& w, int& h) {
    const size_t x = s.find('x');
    if (x == std::string_view::npos) return false;
    auto num = [](std::string_view t, int& out) {
        const char* end = t.data() + t.size();
        auto [p, ec] = std::from_chars(t.data(), end, out);
        return ec == std::errc() && p == end;
    };
    return num(s.substr(0, x), w) && num(s.substr(x + 1), h) && w >= MIN_CLIENT_SIZE &&
           h >= MIN_CLIENT_SIZE && w <= 16384 && h <= 16384;
}

bool add_script_lines(const std::string& text, StartOptions& options, std::string& message,
                      const std::string& file) {
    size_t start = 0;
    int line_no = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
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

CliResult parse_command_line(int argc, const char* const* argv, StartOptions& options,
                             std::string& message) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
                message = "bad screen size '" + std::string(v) +
                          "' (expected WxH, each from 440 to 16384)";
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
            if (!value(v)) return CliResult::Error;
            unsigned n = 0;
            const char* end = v.data() + v.size();
            auto [p, ec] = std::from_chars(v.data(), end, n);
            if (ec != std::errc() || p != end || n < 1 || n > MAX_RENDER_WORKERS) {
                message = "bad worker count '" + std::string(v) +
                          "' (expected a whole number from 1 to " +
                          std::to_string(MAX_RENDER_WORKERS) + ")";
                return CliResult::Error;
            }
            options.workers = n;
        } else if (arg == "--undo-mb") {
            if (!value(v)) return CliResult::Error;
            unsigned n = 0;
            const char* end = v.data() + v.size();
            auto [p, ec] = std::from_chars(v.data(), end, n);
            if (ec != std::errc() || p != end || n > MAX_UNDO_MB) {
                message = "bad undo budget '" + std::string(v) +
                          "' (expected a whole number of MiB from 0 to " +
                          std::to_string(MAX_UNDO_MB) + ")";
                return CliResult::Error;
            }
            options.undo_mb = n;
        } else if (arg == "--import-seconds") {
            if (!value(v)) return CliResult::Error;
            unsigned n = 0;
            const char* end = v.data() + v.size();
            auto [p, ec] = std::from_chars(v.data(), end, n);
            if (ec != std::errc() || p != end || n < 1 || n > MAX_IMPORT_SECONDS) {
                message = "bad import time '" + std::string(v) +
                          "' (expected a whole number of seconds from 1 to " +
                          std::to_string(MAX_IMPORT_SECONDS) + ")";
                return CliResult::Error;
            }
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
            options.actions.push_back(std::move(a));
        } else if (arg == "--script") {
            if (!value(v)) return CliResult::Error;
            std::vector<uint8_t> bytes;
            ReadError error;
            if (!read_whole_file(std::string(v), bytes, error, MAX_SCRIPT_BYTES)) {
                // The reason without the path the message already names.
                std::string_view reason = error.text;
                const std::string named = std::string(v) + ": ";
                if (reason.substr(0, named.size()) == named) reason.remove_prefix(named.size());
                message = "cannot read script '" + std::string(v) + "'" +
                          (reason.empty() ? std::string() : ": " + std::string(reason));
                return CliResult::Error;
            }
            if (!add_script_lines(std::string(bytes.begin(), bytes.end()), options, message,
                                  std::string(v)))
                return CliResult::Error;
        } else if (arg.size() > 1 && arg[0] == '-') {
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
    if (options.model_file && !options.built_in_model.empty()) {
        message = "give either a model file or '--model', not both";
        return CliResult::Error;
    }
    if (options.headless && !options.model_file && options.built_in_model.empty()) {
        message = "'--headless' needs a model file or '--model'";
        return CliResult::Error;
    }
    return CliResult::Run;
}

}  // namespace quelmar
