// The built programs end to end, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"
#include "data/heart_table.h"
#include "data/mode_names.h"
#include "platform/png_io.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

// Each test starts a built executable with command-line arguments and judges it by its exit
// status, its output text and the files it leaves in a scratch directory. The fixture owns that
// directory and hands it to every run, so a test writes its inputs there first, runs the program,
// then reads back screenshots, stats or meshes. Some tests check one executable against known
// numbers, while others run both executables on the same commands and require identical pixels.
class Program : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    ProgramResult run(const std::vector<std::string>& args, const char* bin = QUELMAR_BIN) {
        return run_program(bin, args, dir.path().string());
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a program is started on it. Binary mode keeps bytes and line ends exactly as
        // given.
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
    ScratchDir dir;
};

TEST_F(Program, HeadlessRunWritesScreenshotStatsAndMesh) {
    const std::string shot = dir.file("s.png"), stats = dir.file("s.json"), obj = dir.file("m.obj");
    const ProgramResult r =
        run({"--headless", "--model", "heart", "--do", "frames 3", "--do", "screenshot " + shot,
             "--do", "stats " + stats, "--do", "export " + obj});
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(read_png(shot, w, h, pixels));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    const std::string json = slurp(stats);
    EXPECT_NE(json.find("\"viewport\": [592, 668]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"vertex_count\": 76"), std::string::npos) << json;
    EXPECT_NE(json.find("\"face_count\": 112"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cur object\": \"hrt\""), std::string::npos) << json;
    const std::string mesh = slurp(obj);
    size_t v = 0, f = 0;
    // `at` steps from one line start to the next. Comparing two characters, letter and space,
    // keeps lines such as "vn " out of the vertex count.
    for (size_t at = 0; at < mesh.size(); at = mesh.find('\n', at) + 1) {
        v += mesh.compare(at, 2, "v ") == 0;
        f += mesh.compare(at, 2, "f ") == 0;
        // Without this break a last line lacking a newline would loop forever: find() gives npos,
        // and npos + 1 wraps to 0, the start of the text.
        if (mesh.find('\n', at) == std::string::npos) break;
    }
    EXPECT_EQ(v, 76u);
    EXPECT_EQ(f, 112u);
    // The exported mesh is in the heart's own coordinates: the fit into the
    // unit cube is undone.
    std::istringstream lines(mesh);
    std::string line;
    // The bounds start inverted, so the first vertex read replaces both. If no vertex line were
    // found they would stay at 1e9 and -1e9 and fail the comparison below.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    while (std::getline(lines, line)) {
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream in(line.substr(2));
        float p[3];
        in >> p[0] >> p[1] >> p[2];
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    float want_lo[3] = {1e9f, 1e9f, 1e9f}, want_hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto& p : HEART_VERTICES) {
        for (int k = 0; k < 3; ++k) {
            want_lo[k] = std::min(want_lo[k], float(p[k]));
            want_hi[k] = std::max(want_hi[k], float(p[k]));
        }
    }
    for (int k = 0; k < 3; ++k) {
        // The slack of 0.01 is there because the exported coordinates have been through the fit,
        // its inverse and decimal text.
        EXPECT_NEAR(lo[k], want_lo[k], 1e-2f) << k;
        EXPECT_NEAR(hi[k], want_hi[k], 1e-2f) << k;
    }
}

TEST_F(Program, BothExecutablesShowTheSamePicture) {
    const std::string script = dir.file("run.txt");
    write("run.txt",
          "# a short session\nframes 5\nkey Space\nkey F11\nclick Show chunk\nframes 2\n"
          "press 700 100\nmove 700 160\nrelease 700 160\nframes 1\n");
    std::vector<std::vector<uint32_t>> pictures;
    for (const char* bin : {QUELMAR_BIN, QUELMAR_SSE3_BIN}) {
        // The name uses the count before this pass adds its picture, so the two runs write shot0
        // and shot1 and neither overwrites the other.
        const std::string shot = dir.file(std::string("shot") + std::to_string(pictures.size()));
        const ProgramResult r = run({"--headless", "--screen", "1365x768", "--model", "tetra",
                                     "--script", script, "--do", "screenshot " + shot},
                                    bin);
        // ASSERT leaves the test at once, so the comparison after the loop is reached only with
        // both pictures present.
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0;
        pictures.emplace_back();
        ASSERT_TRUE(read_png(shot, w, h, pictures.back()));
        // The odd width is not kept: 1365 asked for gives a picture 1364 pixels wide.
        EXPECT_EQ(w, 1364);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Every drawing mode, in both executables, on the heart, on the teapot (B
// from the heart) and on a real file.
TEST_F(Program, EveryModeDrawsTheSameInBothExecutables) {
    // The first two entries are labels for the loop below, which turns both into "--model heart"
    // and adds the B key for the second. The third is passed to the program as a file path.
    std::vector<std::string> models = {"--model=heart", "teapot"};
    models.push_back(test::test_data("models/3ds/fels.3ds").string());
    std::vector<std::vector<uint32_t>> flat_shots;  // mode 1 of each model
    // Built by appending: gcc 12's -Wrestrict misreads "b" + std::to_string(...).
    const auto shot_name = [](int b, int mode) {
        std::string name("b");
        name += std::to_string(b);
        name += 'm';
        name += std::to_string(mode);
        name += ".png";
        return name;
    };
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        std::vector<std::vector<uint32_t>> shots[2];
        const char* bins[2] = {QUELMAR_BIN, QUELMAR_SSE3_BIN};
        for (int b = 0; b < 2; ++b) {
            std::vector<std::string> args = {"--headless"};
            if (model == "--model=heart" || model == "teapot") {
                args.push_back("--model");
                args.push_back("heart");
                if (model == "teapot") {
                    args.push_back("--do");
                    args.push_back("key B");
                }
            } else {
                args.push_back(model);
            }
            // One run covers all modes: draw two frames, save the viewport, then press Space for
            // the next mode. The program starts in mode 0, so the saved files follow the loop
            // index; pressing Space before saving would shift every picture by one mode.
            for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
                args.push_back("--do");
                args.push_back("frames 2");
                args.push_back("--do");
                args.push_back("viewport " + dir.file(shot_name(b, mode)));
                args.push_back("--do");
                args.push_back("key Space");
            }
            const ProgramResult r = run(args, bins[b]);
            ASSERT_EQ(r.status, 0) << r.err;
            // File names hold the executable and the mode but not the model, as in b0m1.png. The
            // next model overwrites them, so the pixels are loaded here first.
            for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
                int w = 0, h = 0;
                shots[b].emplace_back();
                ASSERT_TRUE(read_png(dir.file(shot_name(b, mode)), w, h, shots[b].back()));
            }
        }
        for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
            SCOPED_TRACE(mode);
            EXPECT_TRUE(shots[0][size_t(mode)] == shots[1][size_t(mode)]);
        }
        // Flat and Gouraud shading draw something.
        for (int mode : {1, 2}) {
            const auto& px = shots[0][size_t(mode)];
            // Two blank pictures would also compare equal, hence this check. Looking at the first
            // executable is enough, since the loop above compares the second with it.
            EXPECT_GT(std::count_if(px.begin(), px.end(), [](uint32_t p) { return p != 0; }), 1000);
        }
        flat_shots.push_back(shots[0][1]);
    }
    // B really replaced the heart.
    EXPECT_FALSE(flat_shots[0] == flat_shots[1]);
}

TEST_F(Program, ExitStatuses) {
    // The explicit length of 6 is needed because the bytes include zeros; a plain C string would
    // end after the third byte.
    write("short.3ds", std::string("\x4d\x4d\x07\x00\x00\x00", 6));
    // The face's C index is 3, one past the last of the three vertices, 0 to 2.
    write("bad_index.asc",
          "Tri-mesh, Vertices: 3     Faces: 1\nVertex list:\nVertex 0:  X:0 Y:0 Z:0\n"
          "Vertex 1:  X:1 Y:0 Z:0\nVertex 2:  X:0 Y:1 Z:0\nFace list:\nFace 0:    A:0 B:1 C:3\n");
    // The table separates status 2, for a command line the program refuses, from status 1, for a
    // file it cannot read or write. `err` needs to be just a part of the error output.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"--headless"}, 2, "--headless"},
        {{"--headless", "--model", "heart", "--do", "fly"}, 2, "fly"},
        {{"--headless", "--bogus"}, 2, "--bogus"},
        {{"--headless", dir.file("missing.3ds")}, 1, "Not an 3d object file or read error."},
        {{"--headless", dir.file("short.3ds")}, 1, "Not an 3d object file or read error."},
        {{"--headless", dir.file("bad_index.asc")}, 1, "Not an 3d object file or read error."},
        {{"--headless", "--model", "tetra", "--do", "screenshot /nonexistent/dir/a.png"},
         1,
         "cannot write '/nonexistent/dir/a.png': No such file or directory"},
        {{"--headless", "--model", "tetra", "--do", "key Escape", "--do", "frames 5"}, 0, ""},
        {{"--help"}, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args.back());
        const ProgramResult r = run(k.args);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the trace names
        // the failing case by its last argument.
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    }
}

TEST_F(Program, StatsGoToStandardOutput) {
    // Here "stats" has no file name, so the JSON is looked for in `r.out`.
    const ProgramResult r = run(
        {"--headless", "--model", "tetra", "--do", "key F2", "--do", "key Space", "--do", "stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    // F2 cycles "cur object" from "tetr" back to "file": without a file the
    // tetrahedron stays.
    EXPECT_NE(r.out.find("\"cur object\": \"file\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"vertex_count\": 4"), std::string::npos) << r.out;
    // One Space from the starting mode 0 gives mode 1.
    EXPECT_NE(r.out.find("\"mode\": 1, \"mode_name\": \"Flat Shading\""), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace quelmar
