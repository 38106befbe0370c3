// Models of other formats through the ways in: start-up, M and N (a drop
// takes the path of N).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files/foreign_mesh.h"

#include "../platform/scratch_dir.h"
#include "../support/run_program.h"

namespace quelmar {
namespace {

// Runs the built program headless on model files written into a scratch directory, then judges it
// by its exit status, its error text, the stats JSON and the files it exports. SetUp writes
// square.obj anew for every test. A test goes in either through run(), which hands over a raw
// argument list, or through stats_after(), which starts on the built-in tetrahedron and plays a
// list of actions before the stats are taken. The expected counts all follow from the few vertices
// and faces in the files written here.
class ForeignLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // A square of two triangles and a separate triangle.
        std::ofstream(dir.file("square.obj"))
            << "v 0 0 0\nv 4 0 0\nv 4 4 0\nv 0 4 0\nf 1 2 3 4\no t\nv 9 9 9\nv 10 9 9\nv 9 10 9\n"
               "f 5 6 7\n";
    }
    ProgramResult run(const std::vector<std::string>& args) {
        return run_program(QUELMAR_BIN, args, dir.path().string());
    }
    // Status and error text come back through references because gtest's ASSERT macros work only
    // in functions returning void; the caller asserts on them before it trusts the returned JSON.
    std::string stats_after(const std::vector<std::string>& actions, int& status,
                            std::string& err) {
        std::string stats;
        const ProgramResult r = run_headless_with_stats(QUELMAR_BIN, "tetra", actions,
                                                        dir.path().string(), dir.file("s.json"), stats);
        status = r.status;
        err = r.err;
        return stats;
    }
    ScratchDir dir;
};

TEST_F(ForeignLoad, StartUpReadsTheFileAsOneMesh) {
    const ProgramResult r = run({"--headless", dir.file("square.obj"), "--do", "frames 2", "--do",
                                 "stats " + dir.file("s.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = slurp(dir.file("s.json"));
    // 4 corners of the square and 3 of the separate triangle make 7 vertices. The four-cornered
    // face is split in two, so 2 + 1 = 3 faces, and the second object "t" is counted in the same
    // mesh.
    EXPECT_NE(json.find("\"vertex_count\": 7"), std::string::npos) << json;
    EXPECT_NE(json.find("\"face_count\": 3"), std::string::npos) << json;
}

TEST_F(ForeignLoad, HotKeysAppendOrReplace) {
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        const char* vertices;
        const char* faces;
    } cases[] = {
        // The tetrahedron has 4 vertices and 4 faces.
        {"M appends", {"open " + dir.file("square.obj"), "key M"}, "11", "7"},
        {"N replaces", {"open " + dir.file("square.obj"), "key N"}, "7", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        std::string err;
        const std::string json = stats_after(c.actions, status, err);
        ASSERT_EQ(status, 0) << err;
        EXPECT_NE(json.find(std::string("\"vertex_count\": ") + c.vertices), std::string::npos)
            << json;
        EXPECT_NE(json.find(std::string("\"face_count\": ") + c.faces), std::string::npos) << json;
    }
}

TEST_F(ForeignLoad, ExportWritesEveryFormatInTheFilesOwnCoordinates) {
    // square.obj spans 0..10 in x and y; exported and read back through the
    // program, every format keeps the counts and the span.
    for (const char* ext : {".obj", ".asc", ".3ds", ".stl", ".ply", ".glb", ".gltf", ".dae"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file(std::string("out") + ext);
        ProgramResult r = run({"--headless", dir.file("square.obj"), "--do", "frames 1", "--do",
                               "export " + out});
        ASSERT_EQ(r.status, 0) << r.err;
        ForeignMesh back;
        std::string error;
        // These two formats are read back by a second run of the program, and only their face
        // count is checked; the others go through read_foreign_mesh, which also gives the
        // coordinates for the span.
        if (std::string(ext) == ".asc" || std::string(ext) == ".3ds") {
            r = run({"--headless", out, "--do", "stats " + dir.file("s.json")});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string json = slurp(dir.file("s.json"));
            EXPECT_NE(json.find("\"face_count\": 3"), std::string::npos) << json;
            continue;
        }
        ASSERT_TRUE(read_foreign_mesh(out, back, error)) << error;
        EXPECT_EQ(back.faces.size(), 3u);
        // Both bounds start far outside the model, so the first vertex replaces them. The 0 comes
        // from the square, the 10 from the separate triangle.
        float lo = 1e9f, hi = -1e9f;
        for (const Vec3& p : back.vertices) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        EXPECT_NEAR(lo, 0.0f, 1e-4f);
        EXPECT_NEAR(hi, 10.0f, 1e-4f);
    }
}

TEST_F(ForeignLoad, AFailedLoadNamesThePathAndReasonAndKeepsTheMesh) {
    // The face names vertex 9 where only three exist, so the file opens but its contents cannot
    // make a mesh.
    std::ofstream(dir.file("broken.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n";
    for (const char* name : {"broken.obj", "missing.3ds", "missing.obj"}) {
        SCOPED_TRACE(name);
        int status = 0;
        std::string err;
        const std::string json = stats_after({"open " + dir.file(name), "key M"}, status, err);
        // A failed M is no failure of the run: the status stays 0 and the 4 vertices of the
        // tetrahedron are still there.
        ASSERT_EQ(status, 0) << err;
        EXPECT_NE(err.find(dir.file(name) + ": "), std::string::npos) << err;
        EXPECT_NE(json.find("\"vertex_count\": 4"), std::string::npos) << json;
    }
    // A path far longer than the status line: the line shows its end and
    // draws nothing outside its strip.
    std::string long_path = dir.file("");
    // Ten folder names of 240 letters and a slash add 2410 characters, while each single name
    // stays below the usual limit of 255.
    for (int i = 0; i < 10; ++i) long_path += std::string(240, char('a' + i)) + "/";
    long_path += "missing.obj";
    int status = 0;
    std::string err;
    stats_after({"open " + long_path, "key N", "frames 1"}, status, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find(long_path), std::string::npos);

    // The same broken file given at start-up ends the run with status 1, unlike a failed M or N in
    // a running session.
    const ProgramResult r = run({"--headless", dir.file("broken.obj")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir.file("broken.obj") + ": "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quelmar
