// "save obj. ", "Rm red ver" and "fix norm V" through the window procedure,
// and the export action by extension.
#include <unistd.h>

#include <gtest/gtest.h>

#include "mesh/normals.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "../support/run_program.h"
#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "files/mesh_loader.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

// Drives saving, welding, normal fixing and export in two ways. The fixture tests build a
// workbench on a headless platform, send it keys and control clicks, and then inspect its mesh,
// the message boxes and the files left in the scratch folder. The save and bad-usage tests near
// the end run the real program as a child process and judge it by exit status, stderr and files.
// Files are mostly checked by reading them back with the program's own loaders, so writer and
// reader are tested as a pair. F8 saves into the current directory, so the fixture must move into
// its scratch folder before a key is sent.
constexpr uint32_t VK_F8_KEY = 0x77;
constexpr uint32_t VK_F11_KEY = 0x7A;

// Copies the positions out, because a later frame or command may rewrite the mesh's own array and
// the tests compare before with after. The length comes from vertex_count, which drops after a
// weld, not from the size of the array.
std::vector<Vec3> view_positions(const Workbench& wb) {
    return {wb.mesh.view_vertices.data(), wb.mesh.view_vertices.data() + wb.mesh.vertex_count};
}
// A copy as well, cut at face_count, so that two workbenches or two moments can be compared with
// ==, which covers the order of the faces and of their corners.
std::vector<Face> faces_of(const Workbench& wb) {
    return {wb.mesh.faces.data(), wb.mesh.faces.data() + wb.mesh.face_count};
}

// The contents of a .3ds file as read, without the steps start_up adds when it opens a model.
struct Loaded {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};
// Works in two passes over the same bytes: the first counts, so that both arrays have their full
// size before the second writes through bare pointers. Calling the second without the resize would
// write out of bounds. False means that the file could not be read or that either pass refused it;
// out may then be partly changed.
bool load_3ds(const std::string& path, Loaded& out) {
    std::vector<uint8_t> image;
    MeshCounts counts, read;
    if (!read_whole_file(path, image) || !count_chunk_mesh(image, counts)) return false;
    out.vertices.resize(counts.vertices);
    out.faces.resize(counts.faces);
    return read_chunk_mesh(image, out.vertices.data(), out.faces.data(), read);
}

// A headless workbench whose current directory is a fresh scratch folder.
class SaveAndWeld : public ::testing::Test {
protected:
    // Remembers the old directory before changing it, as TearDown has to go back there.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time dir goes away.
    void TearDown() override { fs::current_path(old_cwd); }
    // Can be called again within one test: it replaces both the platform and the workbench, so
    // nothing of the earlier session carries over. An ASSERT in here ends this helper and marks
    // the test as failed, but does not return from the test that called it.
    void start(const StartOptions& o) {
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        ASSERT_EQ(start_up(*wb, o), -1);
        key(VK_F11_KEY);  // stop the rotation: every frame shows the same pose
        ASSERT_TRUE(wb->controls.is(CTL_RUN_STOP, "stop"));
    }
    void start_heart() {
        StartOptions o = headless_options();
        o.built_in_model = "heart";
        start(o);
    }
    // Goes in by the window procedure, the way a key from a window arrives, so the binding of the
    // key is tested along with the command.
    void key(uint32_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }
    std::string file(const char* name) const { return dir.file(name); }

    ScratchDir dir;
    fs::path old_cwd;
    // Declared before wb, which is built on it: members are destroyed in reverse order, so the
    // workbench goes first.
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(SaveAndWeld, F8SavesThePoseOnScreenAndItLoadsBack) {
    start_heart();
    main_loop_pass(*wb);
    // Taken before the key, so the file is compared with what the frame showed and not with
    // something the save itself may have recomputed.
    const std::vector<Vec3> shown = view_positions(*wb);
    key(VK_F8_KEY);
    EXPECT_TRUE(platform->messages().empty());
    ASSERT_TRUE(fs::exists(file("object.asc")));
    ASSERT_TRUE(fs::exists(file("chunks.bin")));
    // Two bytes for each face: the heart's 112 faces give 224 bytes.
    EXPECT_EQ(fs::file_size(file("chunks.bin")), 2u * wb->mesh.face_count);
    Loaded back;
    ASSERT_TRUE(load_3ds(file("object.3ds"), back));
    EXPECT_EQ(back.faces, faces_of(*wb));
    ASSERT_EQ(back.vertices.size(), shown.size());
    // Compares bits, not values within a tolerance: a .3ds file must give the floats back
    // unchanged. 12 is the size of three floats, and the size check above keeps the comparison
    // inside both arrays.
    EXPECT_EQ(std::memcmp(back.vertices.data(), shown.data(), 12 * shown.size()), 0);

    // Through the program's own start-up: the same counts.
    for (const char* name : {"object.3ds", "object.asc"}) {
        HeadlessPlatform p2(1024, 768);
        Workbench again(p2);
        StartOptions o = headless_options();
        o.model_file = file(name);
        ASSERT_EQ(start_up(again, o), -1) << name;
        EXPECT_EQ(again.mesh.vertex_count, wb->mesh.vertex_count) << name;
        EXPECT_EQ(again.mesh.face_count, wb->mesh.face_count) << name;
        EXPECT_EQ(faces_of(again), faces_of(*wb)) << name;
        EXPECT_EQ(again.mesh.chunk_count, wb->mesh.chunk_count) << name;
    }
}

TEST_F(SaveAndWeld, ASaveBeforeAnyFrameWritesWhatTheNextFrameShows) {
    start_heart();
    key(VK_F8_KEY);  // no frame has run since the start-up
    Loaded saved;
    // Read before the frame runs, so the file can't owe its positions to that frame: the save has
    // to work out the view by itself.
    ASSERT_TRUE(load_3ds(file("object.3ds"), saved));
    main_loop_pass(*wb);
    const std::vector<Vec3> shown = view_positions(*wb);
    ASSERT_EQ(saved.vertices.size(), shown.size());
    EXPECT_EQ(std::memcmp(saved.vertices.data(), shown.data(), 12 * shown.size()), 0);

    // A change without a frame in between: the saved positions follow it.
    click_control(*wb, CTL_ZOOM_IN);
    key(VK_F8_KEY);
    ASSERT_TRUE(load_3ds(file("object.3ds"), saved));
    main_loop_pass(*wb);
    const std::vector<Vec3> zoomed = view_positions(*wb);
    // Makes sure the click really moved the picture; otherwise a save that reused the old
    // positions would pass the next check too.
    EXPECT_NE(zoomed, shown);
    EXPECT_EQ(std::memcmp(saved.vertices.data(), zoomed.data(), 12 * zoomed.size()), 0);
}

TEST_F(SaveAndWeld, AFailedSaveIsReportedAndKeepsTheOldFile) {
    start_heart();
    // A folder under the file's name makes the write fail whatever the user's permissions are,
    // even for root.
    fs::create_directory(file("object.asc"));  // the name is taken by a folder
    std::ofstream(file("object.3ds"), std::ios::binary) << "old";
    main_loop_pass(*wb);
    key(VK_F8_KEY);
    // One box reports the whole save, with the file that failed and the one held back because of
    // it.
    ASSERT_EQ(platform->messages().size(), 1u);
    EXPECT_NE(platform->messages()[0].find("Not saved: object.asc: Is a directory"),
              std::string::npos)
        << platform->messages()[0];
    EXPECT_NE(platform->messages()[0].find(
                  "Not saved: object.3ds: kept as it was, since object.asc was not saved"),
              std::string::npos)
        << platform->messages()[0];
    EXPECT_TRUE(fs::is_directory(file("object.asc")));
    // The files change together: the others stay as they were.
    EXPECT_EQ(slurp(file("object.3ds")), "old");
    EXPECT_FALSE(fs::exists(file("chunks.bin")));
}

// A coordinate that is not a finite number is refused by every format,
// .obj included, before anything is written.
TEST_F(SaveAndWeld, ExportRefusesANonFiniteCoordinateInEveryFormat) {
    start_heart();
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
        // The second round overwrites the same vertex, so there is one bad coordinate at a time
        // and the message names index 3, counted from 0, in both rounds.
        wb->mesh.vertices[3].y = bad;
        for (const char* name : {"m.obj", "m.asc", "m.3ds", "m.stl", "m.ply", "m.gltf"}) {
            SCOPED_TRACE(std::string(name) + (std::isnan(bad) ? " nan" : " inf"));
            std::string why;
            EXPECT_FALSE(export_mesh(*wb, file(name), why));
            EXPECT_EQ(why, "vertex 3 has a coordinate that is not a finite number");
            // No empty or partial file may be left behind: the check has to come before the file
            // is created.
            EXPECT_FALSE(fs::exists(file(name)));
        }
    }
}

TEST_F(SaveAndWeld, QWeldsWithTheToleranceAndAxesOfItsControls) {
    start_heart();
    main_loop_pass(*wb);
    const uint32_t v = wb->mesh.vertex_count;
    // The largest tolerance, depth ignored: the heart's vertices that lie
    // within 8 pixels of an earlier one on screen go.
    while (!wb->controls.is(CTL_WELD_TOLERANCE, "12  ")) click_control(*wb, CTL_WELD_TOLERANCE);
    click_control(*wb, CTL_Z_CARE);
    // Control states are compared as their label text, with the padding blanks: "off " has four
    // characters, as "12  " has.
    ASSERT_TRUE(wb->controls.is(CTL_Z_CARE, "off "));
    key('Q');
    const uint32_t flat = wb->mesh.vertex_count;
    EXPECT_LT(flat, v);
    // The chain followed: normals, edges and chunks are of the new mesh.
    EXPECT_GT(wb->mesh.edge_count, 0u);
    EXPECT_GE(wb->mesh.chunk_count, 1u);
    // After the weld the faces must point into the shortened vertex list and keep three different
    // corners. If vertex 9 is merged into 5, a face 5, 9, 12 would become 5, 5, 12; such a face
    // has to be dropped, or it fails the second check.
    for (uint32_t j = 0; j < wb->mesh.face_count; ++j) {
        const Face& f = wb->mesh.faces[j];
        ASSERT_TRUE(f.a < flat && f.b < flat && f.c < flat);
        ASSERT_TRUE(f.a != f.b && f.b != f.c && f.a != f.c);
    }
}

TEST_F(SaveAndWeld, QLeavesEverythingOutsideTheTargetArea) {
    start_heart();
    main_loop_pass(*wb);
    const uint32_t v = wb->mesh.vertex_count;
    // Bounds of 7 and 8 leave an area at most one unit wide, with none of the heart's vertices in
    // it. The tolerance is then set to its largest, so an unchanged count comes from the area and
    // not from too short a reach.
    wb->interaction.target_area[0] = wb->interaction.target_area[1] = 7.0f;
    wb->interaction.target_area[2] = wb->interaction.target_area[3] = 8.0f;
    while (!wb->controls.is(CTL_WELD_TOLERANCE, "12  ")) click_control(*wb, CTL_WELD_TOLERANCE);
    key('Q');
    EXPECT_EQ(wb->mesh.vertex_count, v);
}

TEST_F(SaveAndWeld, FixNormalsIsTheSameInEveryHeadlessRun) {
    std::vector<Face> first;
    for (int run = 0; run < 2; ++run) {
        // A fresh platform and workbench for both rounds, so the second starts from the same state
        // as the first and any difference in the faces comes from the command.
        start_heart();
        main_loop_pass(*wb);
        // Three clicks in a row, so a result that drifts from one use to the next shows up as
        // well.
        for (int k = 0; k < 3; ++k) click_control(*wb, CTL_FIX_NORMALS);
        if (run == 0)
            first = faces_of(*wb);
        else
            EXPECT_EQ(faces_of(*wb), first);
        // The command may turn faces round, but their number stays that of the heart.
        EXPECT_EQ(wb->mesh.face_count, 112u);
    }
}

// A model of many pieces: Q joins the pieces that touch, and a save after it
// loads back to the same counts.
TEST_F(SaveAndWeld, QJoinsThePiecesOfARealModel) {
    const fs::path model = test::test_data("models/3ds/test1.3ds");
    ASSERT_TRUE(fs::exists(model)) << model;
    StartOptions o = headless_options();
    o.model_file = model.string();
    start(o);
    main_loop_pass(*wb);
    // Both counts are read before Q, since the weld changes them in place.
    const uint32_t chunks = wb->mesh.chunk_count, v = wb->mesh.vertex_count;
    key('Q');
    // Fewer chunks show that pieces were joined across their borders; fewer vertices alone could
    // also come from welds inside one piece.
    EXPECT_LT(wb->mesh.chunk_count, chunks);
    EXPECT_LT(wb->mesh.vertex_count, v);
    main_loop_pass(*wb);
    key(VK_F8_KEY);
    HeadlessPlatform p2(1024, 768);
    Workbench again(p2);
    StartOptions o2 = headless_options();
    // The second workbench is given object.3ds alone. Its chunk count has to match the welded
    // mesh, so pieces that were joined must not fall apart again on the way through the file.
    o2.model_file = file("object.3ds");
    ASSERT_EQ(start_up(again, o2), -1);
    EXPECT_EQ(again.mesh.vertex_count, wb->mesh.vertex_count);
    EXPECT_EQ(again.mesh.face_count, wb->mesh.face_count);
    EXPECT_EQ(again.mesh.chunk_count, wb->mesh.chunk_count);
}

// --- export by extension ---------------------------------------------------

TEST(ExportAction, TheExtensionChoosesTheFormat) {
    // The extension is matched without regard to case and is taken from the last part of the path:
    // the dot in "dir.x/M.ASC" does not mislead it, and "dir.obj/m" has no extension at all.
    const struct {
        const char* path;
        ExportFormat format;
    } cases[] = {
        {"m.obj", ExportFormat::Obj},       {"dir.x/M.ASC", ExportFormat::Asc},
        {"a/b/c.3ds", ExportFormat::ChunkFile}, {"m.3DS", ExportFormat::ChunkFile},
        {"m.stl", ExportFormat::Foreign},   {"m.GLB", ExportFormat::Foreign},
        {"m.xyz", ExportFormat::Unknown},   {"m", ExportFormat::Unknown},
        {"dir.obj/m", ExportFormat::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(export_format_of(c.path), c.format) << c.path;

    Action a;
    std::string error;
    // A wrong extension is refused while the action is parsed, before a model or a file is
    // touched. An unknown extension and a missing one have separate messages.
    EXPECT_FALSE(parse_action("export m.xyz", a, error));
    EXPECT_EQ(error, "unknown export extension '.xyz' (expected .obj, .asc, .3ds, .stl, .ply, .glb, .gltf, .dae or .x)");
    EXPECT_FALSE(parse_action("export mesh", a, error));
    EXPECT_EQ(error, "export file 'mesh' has no extension (expected .obj, .asc, .3ds, .stl, .ply, .glb, .gltf, .dae or .x)");
    EXPECT_TRUE(parse_action("export m.asc", a, error));
    EXPECT_EQ(a.kind, Action::Export);
}

TEST(ExportAction, AscAnd3dsHoldTheMeshInItsOwnCoordinates) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    HeadlessPlatform p(1024, 768);
    Workbench wb(p);
    StartOptions o = headless_options();
    o.built_in_model = "heart";
    ASSERT_EQ(start_up(wb, o), -1);
    std::string why;
    ASSERT_TRUE(export_mesh(wb, dir.file("h.3ds"), why)) << why;
    ASSERT_TRUE(export_mesh(wb, dir.file("h.asc"), why)) << why;
    Loaded back;
    ASSERT_TRUE(load_3ds(dir.file("h.3ds"), back));
    ASSERT_EQ(back.vertices.size(), wb.mesh.vertex_count);
    // What export should write: model_position applied to the stored vertices. This differs from
    // the F8 save, which writes the positions of the view, and no frame is needed first.
    std::vector<Vec3> model;
    for (uint32_t i = 0; i < wb.mesh.vertex_count; ++i)
        model.push_back(model_position(wb.mesh, wb.mesh.vertices[i]));
    EXPECT_EQ(std::memcmp(back.vertices.data(), model.data(), 12 * back.vertices.size()), 0);
    EXPECT_EQ(back.faces, faces_of(wb));
    std::vector<uint8_t> asc;
    ASSERT_TRUE(read_whole_file(dir.file("h.asc"), asc));
    MeshCounts counts;
    // The text file is checked by its counts alone; the exact comparison of bits is made on the
    // .3ds file above.
    ASSERT_TRUE(count_ascii_mesh(asc, counts));
    EXPECT_EQ(counts.vertices, wb.mesh.vertex_count);
    EXPECT_EQ(counts.faces, wb.mesh.face_count);

    // A failed export says why and keeps the old file.
    fs::create_directory(dir.file("taken.obj"));
    EXPECT_FALSE(export_mesh(wb, dir.file("taken.obj"), why));
    // The string holds the bare reason, without the path.
    EXPECT_EQ(why, "Is a directory");
}

// The save action writes what F8 writes, into the folder it names; a
// folder that is not there or a file that cannot be written is an I/O
// failure (exit 1, the path and the reason on stderr), not bad usage.
TEST(SaveAction, WritesTheThreeSaveFilesIntoTheFolder) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directory(dir.file("out"));
    // The actions run in the order given: the chunk search, one frame, then the save into a folder
    // that already exists.
    const ProgramResult r = run_program(
        QUELMAR_BIN,
        {"--headless", "--model", "heart", "--do", "click Srch Chunk", "--do", "frames 1", "--do",
         "save " + dir.file("out")},
        dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    Loaded back;
    ASSERT_TRUE(load_3ds(dir.file("out/object.3ds"), back));
    EXPECT_FALSE(back.faces.empty());
    std::vector<uint8_t> asc, chunks;
    ASSERT_TRUE(read_whole_file(dir.file("out/object.asc"), asc));
    MeshCounts counts;
    ASSERT_TRUE(count_ascii_mesh(asc, counts));
    EXPECT_EQ(counts.vertices, back.vertices.size());
    EXPECT_EQ(counts.faces, back.faces.size());
    ASSERT_TRUE(read_whole_file(dir.file("out/chunks.bin"), chunks));
    // Two bytes per face again, this time measured against the faces read back from the .3ds file.
    EXPECT_EQ(chunks.size(), 2 * back.faces.size());
    EXPECT_FALSE(fs::exists(dir.file("object.asc")));  // not into the current folder
}

TEST(SaveAction, WriteFailuresEndWithStatusOne) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directory(dir.file("taken.obj"));
    const struct {
        std::string action;
        // Text that stderr must contain; null marks the case that has to succeed.
        const char* says;
    } cases[] = {
        {"save " + dir.file("missing"), "missing"},
        {"save " + dir.file("taken.obj"), nullptr},  // a folder: fine
        {"export " + dir.file("taken.obj"), "Is a directory"},
        {"screenshot " + dir.file("missing/s.png"), "missing/s.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const ProgramResult r = run_program(
            QUELMAR_BIN, {"--headless", "--model", "heart", "--do", c.action},
            dir.path().string());
        if (!c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A mesh larger than a .3ds file holds: save writes the two files that
// can hold it, names the one it left out on stderr and ends with status 0,
// as F8 saves what fits; `export FILE.3ds` is the action that fails on it.
TEST(SaveAction, AMeshTooLargeForA3dsFileSavesTheOtherTwoWithStatusZero) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directory(dir.file("out"));
    std::vector<std::string> args = {"--headless", "--model", "heart"};
    // The heart has 112 faces and a subdivision turns one face into four: 112 * 4^5 = 114688,
    // above the 65535 a .3ds file can hold. Four rounds would give 28672 faces, which still fit.
    for (int i = 0; i < 5; ++i) args.insert(args.end(), {"--do", "subdivide"});  // 114688 faces
    // Two separate runs, because the same mesh must end with status 0 under save and with status 1
    // under export.
    std::vector<std::string> save = args, export_3ds = args;
    save.insert(save.end(), {"--do", "save " + dir.file("out")});
    export_3ds.insert(export_3ds.end(), {"--do", "export " + dir.file("big.3ds")});
    const ProgramResult saved = run_program(QUELMAR_BIN, save, dir.path().string());
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.err.find("not written in '" + dir.file("out") + "': object.3ds"),
              std::string::npos)
        << saved.err;
    EXPECT_TRUE(fs::exists(dir.file("out/object.asc")));
    EXPECT_TRUE(fs::exists(dir.file("out/chunks.bin")));
    // The file left out must not exist at all, not even empty or cut short.
    EXPECT_FALSE(fs::exists(dir.file("out/object.3ds")));
    const ProgramResult exported = run_program(QUELMAR_BIN, export_3ds, dir.path().string());
    EXPECT_EQ(exported.status, 1) << exported.err;
    // The message has to name the limit, so that the user learns why this mesh is refused.
    EXPECT_NE(exported.err.find("65535"), std::string::npos) << exported.err;
}

TEST(ExportAction, AnUnknownExtensionIsBadUsage) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const ProgramResult r = run_program(
        QUELMAR_BIN, {"--headless", "--model", "heart", "--do", "export " + dir.file("m.xyz")},
        dir.path().string());
    // Status 2 stands for a command line that makes no sense, as opposed to 1 for a file that
    // could not be written.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'.xyz'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("m.xyz")));
}

}  // namespace
}  // namespace quelmar
