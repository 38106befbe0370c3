// Random input: a seeded generator of action scripts (keys, clicks on every
// label, drags over every region of the window, the wheel, loads of real
// and broken files, every drawing mode, writes that succeed and writes that
// fail) run in-process on the headless platform. The same seed gives the
// same script.
//
//   quelmar_random_input [--seed N] [--actions N] [--print]
//
// After every action the mesh must still be whole, the zoom finite, every
// message box a printable line and every failed write reported as a write
// failure; memory errors are left to the sanitizers. On a broken promise the
// seed, the action's number and the script up to it are printed and the
// status is 1. --print lists the script as it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/scratch_dir.h"
#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "app/zoom.h"
#include "panel/controls.h"
#include "platform/headless.h"
#include "../support/hostile_models.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;
// A mesh grown past this (tessellation, series) is replaced by the heart
// again so that a long run keeps its pace.
constexpr uint32_t MAX_FACES = 60000;

struct Failure {
    std::string what;
};

void promise(bool kept, const std::string& what) {
    if (!kept) throw Failure{what};
}

// The files the loads pick from: the shared models when they are there,
// the hand-made and broken files of the fuzz corpus, and files made here.
struct Files {
    std::vector<std::string> models;
    std::vector<std::string> textures;
    std::string out_dir;
};

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Files make_files(const ScratchDir& dir, std::mt19937_64& rng) {
    Files f;
    f.out_dir = dir.file("out");
    fs::create_directory(f.out_dir);
    std::vector<fs::path> real;
    const fs::path models = test::test_data("models/3ds");
    std::error_code ec;
    if (fs::is_directory(models, ec))
        for (const auto& e : fs::directory_iterator(models, ec))
            if (e.is_regular_file() && e.file_size() < (4u << 20)) real.push_back(e.path());
    const fs::path corpus = fs::path(QUELMAR_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
    for (const char* d : {"chunk_walk", "ascii_scan"})
        for (const auto& e : fs::directory_iterator(corpus / d, ec)) real.push_back(e.path());
    for (const fs::path& p : real) {
        f.models.push_back(p.string());
        // A cut copy and a copy with a few bytes changed.
        std::vector<uint8_t> bytes = slurp(p);
        if (bytes.empty()) continue;
        const std::string stem = dir.file(p.filename().string());
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(rng() % bytes.size()));
        put(stem + ".cut", cut);
        f.models.push_back(stem + ".cut");
        for (int i = 0; i < 8; ++i) bytes[rng() % bytes.size()] = uint8_t(rng());
        put(stem + ".flip", bytes);
        f.models.push_back(stem + ".flip");
    }
    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise) b = uint8_t(rng());
    for (const char* name : {"noise.3ds", "noise.bmp", "noise.pcx", "noise.raw"}) {
        put(dir.file(name), noise);
        (name[6] == '3' ? f.models : f.textures).push_back(dir.file(name));
    }
    // Files of another format, for the import library.
    const auto text = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    put(dir.file("square.obj"), text("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n"));
    put(dir.file("broken.obj"), text("v 0 0 0\nv 1 0 0\nf 1 2 9\n"));
    f.models.push_back(dir.file("square.obj"));
    f.models.push_back(dir.file("broken.obj"));
    put(dir.file("empty.3ds"), {});
    f.models.push_back(dir.file("empty.3ds"));
    // Files that crash, hang or exhaust a trusting reader.
    for (const test::HostileModel& m : test::write_hostile_models(dir.path().string()))
        f.models.push_back(m.path);
    // A BMP header that promises more than the file holds.
    std::vector<uint8_t> bmp(200, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[18] = 0xFF;  // width
    bmp[22] = 0xFF;  // height
    bmp[28] = 24;
    put(dir.file("short.bmp"), bmp);
    f.textures.push_back(dir.file("short.bmp"));
    // Special and huge files, and names that are not there.
    const std::string fifo_model = dir.file("pipe.3ds"), fifo_texture = dir.file("pipe.bmp");
    mkfifo(fifo_model.c_str(), 0600);
    mkfifo(fifo_texture.c_str(), 0600);
    const std::string fifo_foreign = dir.file("pipe.obj");
    mkfifo(fifo_foreign.c_str(), 0600);
    f.models.push_back(fifo_foreign);
    const std::string huge = dir.file("huge.3ds");
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) {
        if (ftruncate(fd, off_t(6) << 30) != 0) {
        }
        close(fd);
    }
    for (const std::string& s :
         {fifo_model, huge, dir.path().string(), std::string("/dev/zero"), dir.file("missing.3ds")})
        f.models.push_back(s);
    for (const std::string& s : {fifo_texture, dir.file("missing.bmp")}) f.textures.push_back(s);
    return f;
}

// One run of the program: a fresh workbench on the heart.
struct Session {
    HeadlessPlatform platform{SCREEN_WIDTH, SCREEN_HEIGHT};
    std::unique_ptr<Workbench> wb = std::make_unique<Workbench>(platform);
    bool ended = false;

    Session() {
        StartOptions o;
        o.headless = true;
        o.screen_width = SCREEN_WIDTH;
        o.screen_height = SCREEN_HEIGHT;
        o.built_in_model = "heart";
        promise(start_up(*wb, o) == -1, "start-up on the heart failed");
    }
    // The messages the window system would deliver, as the main loop does.
    void drain() {
        Message m;
        while (!ended && platform.peek_message()) {
            if (!platform.get_message(m)) {
                ended = true;
                return;
            }
            window_procedure(*wb, m);
        }
    }
};

// One line of a script and, for a drop, the file dropped.
struct Step {
    std::string line;  // parsed with parse_action; empty for a drop
    std::string drop;
    bool bad_syntax = false;
    bool write_must_fail = false;
};

class Generator {
public:
    Generator(uint64_t seed, const Files& files, const Controls& controls, const Layout& layout)
        : rng_(seed), files_(files), layout_(layout) {
        for (const ControlRecord& c : controls.table) {
            std::string label(trimmed_label(c));
            if (!label.empty()) labels_.push_back(label);
        }
    }

    Step next() {
        const unsigned pick = below(100);
        if (pick < 22) return {"key " + key_name()};
        if (pick < 34) return {"click " + labels_[below(unsigned(labels_.size()))]};
        if (pick < 44) {
            // On to another drawing mode, a few steps along.
            for (unsigned i = below(8); i > 0; --i) queued_.push_back({"click dr. model"});
            return {"click dr. model"};
        }
        if (pick < 56) return drag();
        if (pick < 61) return {"frames " + std::to_string(1 + below(3))};
        if (pick < 66) {
            // Whole runs of notches either way reach the ends of the zoom.
            const int notches = below(3) ? int(below(41)) - 20 : (below(2) ? 1000 : -1000);
            return {"wheel " + std::to_string(notches)};
        }
        if (pick < 80) return load();
        if (pick < 88) return write();
        if (pick < 92) return {"open cancel"};
        return garbage();
    }
    // Queued by next() after a drag's press, move and release.
    bool pending(Step& s) {
        if (queued_.empty()) return false;
        s = queued_.front();
        queued_.erase(queued_.begin());
        return true;
    }

private:
    unsigned below(unsigned n) { return unsigned(rng_() % n); }

    std::string key_name() {
        static const char* const NAMED[] = {"Space",       "Tab", "Pause", "Up",  "KP_Add",
                                            "kp_subtract", "f1",  "F5",    "F12", "escape"};
        const unsigned k = below(100);
        if (k < 3) return "Escape";
        if (k < 25) return NAMED[below(9)];
        if (k < 45) return "F" + std::to_string(1 + below(12));
        if (k < 55) return std::string(1, char('0' + below(10)));
        std::string s(1, char('A' + below(26)));
        if (below(2)) s[0] = char(s[0] - 'A' + 'a');
        return s;
    }
    // A point anywhere: the viewport, the panel, the panel's lower part and
    // the scene editor, the strips, or outside the window.
    std::pair<int, int> point() {
        const int vw = layout_.viewport_width, vh = layout_.viewport_height;
        const int cw = layout_.client_width, ch = layout_.client_height;
        switch (below(6)) {
            case 0:
                return {1 + int(below(unsigned(vw))), 30 + int(below(unsigned(vh)))};
            case 1:
                return {vw + int(below(PANEL_WIDTH)), int(below(PANEL_WINDOW_ROWS + 1))};
            case 2:
                return {vw + int(below(PANEL_WIDTH)), ch - 470 + int(below(470))};
            case 3:
                return {int(below(unsigned(cw))), int(below(30))};
            case 4:
                return {int(below(unsigned(cw))), int(below(unsigned(ch)))};
            default:
                return {int(below(3 * unsigned(cw))) - cw, int(below(3 * unsigned(ch))) - ch};
        }
    }
    Step drag() {
        const bool right = below(4) == 0;
        auto [x, y] = point();
        const auto line = [](const char* verb, int px, int py) {
            return std::string(verb) + " " + std::to_string(px) + " " + std::to_string(py);
        };
        Step first{line(right ? "rpress" : "press", x, y)};
        const unsigned moves = below(4);
        for (unsigned i = 0; i < moves; ++i) {
            auto [mx, my] = point();
            if (below(2)) {
                mx = x + int(below(61)) - 30;
                my = y + int(below(61)) - 30;
            }
            queued_.push_back({line("move", mx, my)});
            if (below(2)) queued_.push_back({"frames 1"});
            x = mx;
            y = my;
        }
        queued_.push_back({line(right ? "rrelease" : "release", x, y)});
        return first;
    }
    Step load() {
        const unsigned how = below(5);
        if (how == 4) {
            // Dropped: a model or a texture.
            const auto& list = below(3) ? files_.models : files_.textures;
            return {"", list[below(unsigned(list.size()))]};
        }
        const bool texture = how == 3;
        const auto& list = texture ? files_.textures : files_.models;
        queued_.push_back({std::string("key ") + (texture ? "X" : how == 0 ? "M" : "N")});
        return {"open " + list[below(unsigned(list.size()))]};
    }
    Step write() {
        static const char* const VERBS[] = {"stats", "screenshot", "viewport"};
        const char* verb = VERBS[below(3)];
        if (below(4) == 0) {
            Step s{std::string(verb) + " " + files_.out_dir + "/no/such/dir/file"};
            s.write_must_fail = true;
            return s;
        }
        return {std::string(verb) + " " + files_.out_dir + "/" + verb + std::to_string(below(3))};
    }
    Step garbage() {
        std::string s;
        const unsigned n = below(3) ? 1 + below(20) : 1000 + below(3000);
        for (unsigned i = 0; i < n; ++i) s.push_back(char(below(256)));
        // A known verb with a bad word, or bytes of any kind.
        static const char* const VERBS[] = {"key ", "click ", "press ", "frames ", "bogus "};
        Step step{VERBS[below(5)] + s};
        step.bad_syntax = true;
        return step;
    }

    std::mt19937_64 rng_;
    const Files& files_;
    const Layout layout_;  // the same in every session
    std::vector<std::string> labels_;
    std::vector<Step> queued_;
};

bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

void check_state(const Session& s, size_t messages_before) {
    const Workbench& wb = *s.wb;
    const Mesh& m = wb.mesh;
    promise(m.face_count == 0 || (m.faces.data() && m.vertices.data()), "mesh arrays missing");
    for (uint32_t i = 0; i < m.face_count; ++i) {
        const Face& f = m.faces[i];
        promise(f.a < m.vertex_count && f.b < m.vertex_count && f.c < m.vertex_count,
                "face " + std::to_string(i) + " names a vertex past the table");
    }
    promise(m.tail_face_count <= m.face_count && m.tail_vertex_count <= m.vertex_count,
            "tail counts past the mesh");
    promise(std::isfinite(wb.frame.projection_scale) && wb.frame.projection_scale >= MIN_PROJECTION_SCALE &&
                wb.frame.projection_scale <= MAX_PROJECTION_SCALE,
            "projection scale out of range");
    const auto& messages = s.platform.messages();
    for (size_t i = messages_before; i < messages.size(); ++i)
        promise(printable(messages[i]) && messages[i].size() <= 400,
                "message box text not one short printable line: " + quote_word(messages[i]));
}

int run(uint64_t seed, int actions, bool print) {
    ScratchDir dir;
    if (!dir.ok()) {
        std::fprintf(stderr, "random input: no scratch directory\n");
        return 1;
    }
    std::mt19937_64 file_rng(seed ^ 0x9E3779B97F4A7C15ull);
    const Files files = make_files(dir, file_rng);
    auto session = std::make_unique<Session>();
    Generator gen(seed, files, session->wb->controls, session->wb->layout);
    std::vector<std::string> script;
    std::set<int> modes;
    int sessions = 1, loads = 0, writes = 0, failed_writes = 0;
    try {
        for (int n = 0; n < actions; ++n) {
            Step step;
            if (!gen.pending(step)) step = gen.next();
            script.push_back(step.line.empty() ? "(drop) " + step.drop : step.line);
            if (print) std::printf("%4d %s\n", n, quote_word(script.back()).c_str());
            const size_t before = session->platform.messages().size();
            if (!step.drop.empty()) {
                window_procedure(*session->wb, {MsgKind::DropFile, 0, 0, 0, step.drop});
                ++loads;
            } else {
                Action a;
                std::string error;
                const bool parsed = parse_action(step.line, a, error);
                if (step.bad_syntax) {
                    if (!parsed) {
                        // 80 bytes of the word at most, each escaped
                        // in at most 4 characters.
                        promise(printable(error) && error.size() <= 4 * 80 + 60,
                                "error line too long or not printable: " + quote_word(error));
                        continue;
                    }
                } else {
                    promise(parsed, "a well-formed line was refused: " + error);
                }
                ScriptRunner runner({a});
                const bool ran = runner.run_due(*session->wb);
                const bool is_write = a.kind == Action::Stats || a.kind == Action::Screenshot ||
                                      a.kind == Action::ViewportShot;
                if (is_write) {
                    ++writes;
                    if (step.write_must_fail) {
                        ++failed_writes;
                        promise(!ran && runner.io_failed(), "a failed write was not reported");
                        promise(printable(runner.error()), "write error not printable");
                    } else {
                        promise(ran, "write failed: " + runner.error());
                    }
                } else if (a.kind == Action::Frames) {
                    for (int i = 0; i < a.x && !session->ended; ++i) {
                        main_loop_pass(*session->wb);
                        session->drain();
                    }
                } else if (a.kind == Action::Key) {
                    loads += a.key == 'M' || a.key == 'N' || a.key == 'X';
                }
            }
            session->drain();
            if (!session->ended) {
                check_state(*session, before);
                modes.insert(session->wb->controls.option(CTL_DRAWING_MODE));
            }
            if (session->ended || session->wb->mesh.face_count > MAX_FACES) {
                session = std::make_unique<Session>();
                ++sessions;
            }
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "random input: seed %llu, action %zu: %s\nscript so far:\n",
                     static_cast<unsigned long long>(seed), script.size() - 1, f.what.c_str());
        for (const std::string& line : script)
            std::fprintf(stderr, "  %s\n", quote_word(line).c_str());
        return 1;
    }
    std::printf(
        "random input: seed %llu, %d actions, %d loads, %d writes (%d refused), %d sessions, "
        "%zu drawing modes\n",
        static_cast<unsigned long long>(seed), actions, loads, writes, failed_writes, sessions,
        modes.size());
    return 0;
}

}  // namespace
}  // namespace quelmar

int main(int argc, char** argv) {
    uint64_t seed = 1;
    long actions = 300;
    bool print = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        char* end = nullptr;
        if ((arg == "--seed" || arg == "--actions") && i + 1 < argc) {
            const char* v = argv[++i];
            errno = 0;
            const unsigned long long n = std::strtoull(v, &end, 10);
            if (end == v || *end != '\0' || errno != 0 ||
                (arg == "--actions" && n > 100000000ull)) {
                std::fprintf(stderr, "random input: bad number '%s'\n", v);
                return 2;
            }
            if (arg == "--seed")
                seed = n;
            else
                actions = long(n);
        } else if (arg == "--print") {
            print = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seed N] [--actions N] [--print]\n", argv[0]);
            return 2;
        }
    }
    return quelmar::run(seed, int(actions), print);
}
