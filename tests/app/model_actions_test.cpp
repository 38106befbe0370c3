// The clean-up actions in model units: parsing, their one-line results, a
// weld that does not depend on the window or the zoom, and the README's
// batch recipe on a real model of pieces.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "../support/run_program.h"
#include "../support/test_data.h"
#include "app/app.h"
#include "app/script.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// Rows with ok false never reach the kind and tolerance checks, so their Frames and 0 are only
// fillers. The refused weld and close-cracks lines cover a missing, zero, negative, infinite or
// NaN tolerance and trailing characters; the verbs without a tolerance refuse an extra word.
TEST(ModelActionParse, VerbsAndTolerances) {
    struct Row {
        const char* line;
        bool ok;
        Action::Kind kind;
        float tolerance;
    } rows[] = {
        {"weld 0.001", true, Action::Weld, 0.001f},
        {"weld 2", true, Action::Weld, 2.0f},
        {"weld 1e-5", true, Action::Weld, 1e-5f},
        {"weld", false, Action::Frames, 0},
        {"weld 0", false, Action::Frames, 0},
        {"weld -1", false, Action::Frames, 0},
        {"weld inf", false, Action::Frames, 0},
        {"weld nan", false, Action::Frames, 0},
        {"weld 0.1x", false, Action::Frames, 0},
        {"remove-unused", true, Action::RemoveUnused, 0},
        {"remove-degenerate", true, Action::RemoveDegenerate, 0},
        {"subdivide", true, Action::Subdivide, 0},
        {"subdivide 2", false, Action::Frames, 0},
        {"orient", true, Action::Orient, 0},
        {"remove-inside", true, Action::RemoveInside, 0},
        {"remove-inside 1", false, Action::Frames, 0},
        {"close-cracks 0.001", true, Action::CloseCracks, 0.001f},
        {"close-cracks", false, Action::Frames, 0},
        {"close-cracks -2", false, Action::Frames, 0},
        {"close-cracks nan", false, Action::Frames, 0},
    };
    for (const Row& r : rows) {
        Action a;
        std::string error;
        EXPECT_EQ(parse_action(r.line, a, error), r.ok) << r.line;
        // A refused line must also explain itself: an empty error text fails the row.
        if (!r.ok) {
            EXPECT_FALSE(error.empty()) << r.line;
            continue;
        }
        EXPECT_EQ(a.kind, r.kind) << r.line;
        // Compared exactly, so the parsed number must round to the same float as the literal in
        // the row.
        EXPECT_EQ(a.tolerance, r.tolerance) << r.line;
    }
}

// Every action that changes the mesh is one change of the workbench's log,
// where undo keeps its steps; one that changes nothing adds none.
TEST(ModelActions, EveryChangeGoesThroughTheOneRoutineForMeshChanges) {
    HeadlessPlatform platform(1024, 768);
    Workbench wb(platform);
    StartOptions o = headless_options();
    o.built_in_model = "tetra";
    ASSERT_EQ(start_up(wb, o), -1);
    // The rows share one workbench and build on each other: subdivide turns the tetrahedron's 4
    // faces into 16, and the later rows start from those. An unchanged face count does not mean an
    // unlogged action: remove-unused, remove-degenerate and the weld each add an entry at 16
    // faces.
    struct Row {
        const char* action;
        uint32_t changes;  // added to the log
        uint32_t faces;    // afterwards
    } rows[] = {
        {"subdivide", 1, 16}, {"remove-unused", 1, 16}, {"remove-degenerate", 1, 16},
        {"weld 0.5", 1, 16},  {"orient", 0, 16},  {"remove-inside", 0, 16},
        {"close-cracks 0.001", 0, 16},
    };
    for (const Row& r : rows) {
        Action a;
        std::string error;
        ASSERT_TRUE(parse_action(r.action, a, error)) << error;
        // A fresh runner holding just this action, so a single run_due carries out this row and
        // nothing else.
        ScriptRunner runner({a});
        // The log keeps growing over the rows, so each row is judged by the difference from here.
        const uint32_t before = wb.mesh_changes.count;
        ASSERT_TRUE(runner.run_due(wb)) << runner.error();
        EXPECT_EQ(wb.mesh_changes.count - before, r.changes) << r.action;
        EXPECT_EQ(wb.mesh.face_count, r.faces) << r.action;
    }
}

const std::string PIECES = test::test_data("models/3ds/test1.3ds").string();

// The mesh exported after `before` and a weld, at a screen size.
std::string welded_mesh(const ScratchDir& dir, const std::string& screen,
                        const std::vector<std::string>& before, std::string& err) {
    std::vector<std::string> args = {"--headless", "--screen", screen, PIECES};
    // Each action needs its own --do in front; the order of the arguments is the order of the
    // steps, so the export has to come after the weld.
    for (const std::string& a : before) args.insert(args.end(), {"--do", a});
    // The name depends on the screen alone, so a second call with the same screen and directory
    // writes to the same path. Callers compare the returned text, not the files.
    const std::string out = dir.file("welded-" + screen + ".obj");
    args.insert(args.end(), {"--do", "weld 0.01", "--do", "export " + out});
    const ProgramResult r = run_program(QUELMAR_BIN, args, dir.path().string());
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    err = r.err;
    return slurp(out);
}

TEST(ModelActions, TheWeldDoesNotDependOnTheWindowOrTheZoom) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string err;
    const std::string small = welded_mesh(dir, "938x652", {"frames 1"}, err);
    // The groups capture the vertex counts before and after the weld.
    const std::regex line(R"(weld 0\.01: (\d+) → (\d+) vertices)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, line)) << err;
    // The match points into err, which the next call of welded_mesh overwrites, so the counts must
    // be read before that.
    EXPECT_LT(std::stoul(m[2]), std::stoul(m[1]));  // it welds
    // Without this, two empty exports would compare equal and the test would prove nothing.
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(welded_mesh(dir, "3840x2160", {"frames 1"}, err), small);
    std::vector<std::string> zoomed = {"frames 1"};
    // A frame follows each key press, so the program draws at every step before the weld runs.
    for (int i = 0; i < 6; ++i) zoomed.insert(zoomed.end(), {"key F3", "frames 1"});
    EXPECT_EQ(welded_mesh(dir, "938x652", zoomed, err), small);
}

TEST(ModelActions, EachWritesItsResultInOneLine) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Subdividing comes first because the expected counts rest on it: 4 faces become 16, and 4
    // corners plus one midpoint on each of the 6 edges make 10 vertices. A weld of 0.5 still
    // merges none of them.
    const ProgramResult r =
        run_program(QUELMAR_BIN,
                    {"--headless", "--model", "tetra", "--do", "subdivide", "--do",
                     "remove-degenerate", "--do", "remove-unused", "--do", "weld 0.5", "--do",
                     "orient"},
                    dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The newline ending each text pins the end of the line, so extra words after the result would
    // fail. The order of the lines is not checked.
    for (const char* want :
         {"subdivide: 4 → 16 faces\n", "remove-degenerate: 16 → 16 faces\n",
          "remove-unused: 10 → 10 vertices\n", "weld 0.5: 10 → 10 vertices\n",
          "orient: 0 of 16 faces turned\n"})
        EXPECT_NE(r.err.find(want), std::string::npos) << want << " in " << r.err;
}

// A cube of half-size 1 with a cube of half-size 0.4 inside it, and beside
// them a triangle whose lower edge has, at its midpoint, the vertex of two
// finer faces below (a crack), as an ASCII model.
std::string cubes_and_crack_asc() {
    std::vector<Vec3> v;
    std::vector<Face> f;
    // Corner numbers are bit patterns: bit 0 picks the sign of x, bit 1 of y, bit 2 of z, so
    // corner 5 is (+, -, +). Each quad is listed so that its normal points out of the cube.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const float h : {1.0f, 0.4f}) {
        const uint32_t base = uint32_t(v.size());
        // The comparison counts as 1 for the inner cube only, which raises its top from 0.4 to
        // 0.5; it spans -0.4 to 0.5 in z and still lies within the outer one.
        for (int i = 0; i < 8; ++i)
            v.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h + 0.1f * (h < 1) : -h});
        // Each quad is split along the diagonal from its first to its third corner, giving 12
        // triangles per cube.
        for (const auto& q : quads) {
            f.push_back({base + q[0], base + q[1], base + q[2]});
            f.push_back({base + q[0], base + q[2], base + q[3]});
        }
    }
    // The crack's vertices follow the 16 cube corners, so b is 16 and the small indices below are
    // relative to it.
    const uint32_t b = uint32_t(v.size());
    for (const Vec3& p : {Vec3{2, 0, 0}, Vec3{4, 0, 0}, Vec3{3, 2, 0}, Vec3{3, 0, 0}, Vec3{3, -2, 0}})
        v.push_back(p);
    // The first face uses the whole edge from 0 to 1, while the two below it meet at vertex 3, (3,
    // 0, 0), halfway along. No face joins vertex 3 to the upper triangle; that is the crack. The
    // total is 12 + 12 + 3 = 27 faces.
    for (const Face& t : {Face{0, 1, 2}, Face{0, 4, 3}, Face{3, 4, 1}})
        f.push_back({b + t.a, b + t.b, b + t.c});
    std::string asc = "Named Object: \"pieces\"\r\nTri-mesh, Vertices: " +
                      std::to_string(v.size()) + " Faces: " + std::to_string(f.size()) +
                      "\r\nVertex list:\r\n";
    for (size_t i = 0; i < v.size(); ++i)
        asc += "Vertex " + std::to_string(i) + ": X: " + std::to_string(v[i].x) +
               " Y: " + std::to_string(v[i].y) + " Z: " + std::to_string(v[i].z) + "\r\n";
    asc += "Face list:\r\n";
    for (size_t i = 0; i < f.size(); ++i)
        asc += "Face " + std::to_string(i) + ": A:" + std::to_string(f[i].a) +
               " B:" + std::to_string(f[i].b) + " C:" + std::to_string(f[i].c) +
               " AB:1 BC:1 CA:1\r\n";
    return asc;
}

// remove-inside and close-cracks give the same mesh at any window size and
// zoom: the inner cube goes (12 of the 27 faces), the crack is closed (one
// face more).
TEST(ModelActions, TheInsideAndCrackRepairsDoNotDependOnTheWindowOrTheZoom) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string model = dir.file("pieces.asc");
    {
        // The inner block closes the stream, so the whole model is on disk before the program
        // reads it. Binary mode keeps the \r\n line ends as written.
        std::ofstream out(model, std::ios::binary);
        out << cubes_and_crack_asc();
    }
    auto repaired = [&](const std::string& screen, int zooms) {
        std::vector<std::string> args = {"--headless", "--screen", screen, model, "--do",
                                         "frames 1"};
        for (int i = 0; i < zooms; ++i) args.insert(args.end(), {"--do", "key F3", "--do", "frames 1"});
        // The zoom count is part of the name, so the two runs at 938x652 write separate files.
        const std::string out = dir.file("repaired-" + screen + std::to_string(zooms) + ".obj");
        // The order matters for the counts below: removing the inner cube leaves 27 - 12 = 15
        // faces, and closing the crack splits the upper triangle in two, making 16.
        args.insert(args.end(),
                    {"--do", "remove-inside", "--do", "close-cracks 0.001", "--do", "export " + out});
        const ProgramResult r = run_program(QUELMAR_BIN, args, dir.path().string());
        EXPECT_EQ(r.status, 0) << r.err;
        // The escapes are the UTF-8 bytes of the arrow in the program's output.
        EXPECT_NE(r.err.find("remove-inside: 27 \xE2\x86\x92 15 faces\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("close-cracks 0.001: 15 \xE2\x86\x92 16 faces\n"), std::string::npos)
            << r.err;
        return slurp(out);
    };
    const std::string small = repaired("938x652", 0);
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(repaired("3840x2160", 0), small);
    EXPECT_EQ(repaired("938x652", 6), small);
}

// The recipe's arguments as the README gives them: the words after
// "quelmar", single-quoted words whole, lines joined at the backslashes.
std::vector<std::string> readme_recipe() {
    const std::string readme = slurp(std::string(QUELMAR_SOURCE_DIR) + "/README.md");
    const size_t at = readme.find("A batch clean-up of a model assembled from pieces");
    EXPECT_NE(at, std::string::npos);
    // Searching from the heading on skips any earlier command line in the README.
    const size_t start = readme.find("    quelmar ", at);
    EXPECT_NE(start, std::string::npos);
    std::string text;
    // The 12 skips the four spaces of indentation and "quelmar " with its space.
    for (size_t p = start + 12; p < readme.size();) {
        const size_t eol = readme.find('\n', p);
        std::string l = readme.substr(p, eol - p);
        const bool more = !l.empty() && l.back() == '\\';
        if (more) l.pop_back();
        // The added space keeps the last word of one line apart from the first word of the next.
        text += l + " ";
        p = eol + 1;
        if (!more) break;
    }
    std::vector<std::string> words;
    // The quoted form is tried first; otherwise 'weld 0.01' would break at its space into two
    // words with stray quotes.
    const std::regex word(R"('([^']*)'|(\S+))");
    for (auto i = std::sregex_iterator(text.begin(), text.end(), word); i != std::sregex_iterator();
         ++i)
        words.push_back((*i)[1].matched ? (*i)[1].str() : (*i)[2].str());
    return words;
}

TEST(ModelActions, TheReadmeRecipeWeldsAModelOfPieces) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> args = readme_recipe();
    ASSERT_FALSE(args.empty());
    bool exported = false;
    // The README's file names are replaced so that the recipe runs on the test model and writes
    // into the scratch directory: "export clean.stl" becomes an export to that name inside dir.
    // The other words stay as the README has them.
    for (std::string& a : args) {
        if (a == "pieces.3ds") a = PIECES;
        if (a.rfind("export ", 0) == 0) {
            a = "export " + dir.file(a.substr(7));
            exported = true;
        }
    }
    // A recipe without an export step stops here, before the program is run.
    ASSERT_TRUE(exported);
    const ProgramResult r = run_program(QUELMAR_BIN, args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // Any tolerance is accepted, so the README may change its value as long as the weld still
    // merges vertices.
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"(weld \S+: (\d+) → (\d+) vertices)")))
        << r.err;
    EXPECT_LT(std::stoul(m[2]), std::stoul(m[1])) << r.err;  // it actually welds
    // The recipe has to export under exactly this name.
    EXPECT_TRUE(std::ifstream(dir.file("clean.stl")).good());
    EXPECT_NE(r.out.find("\"boundary_edges\": "), std::string::npos);
}

}  // namespace
}  // namespace quelmar
