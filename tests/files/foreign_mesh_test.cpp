/*
 * Tests reading and writing models in formats other than the program's own, through round trips,
 * hand-written files and failing cases. Meshes are compared by corner positions instead of
 * indices, since a format may reorder or split vertices. Failures come back as a bool with an
 * `error` string; a failed read has to leave the mesh empty, and a failed write has to leave an
 * existing file alone.
 */
#include "files/foreign_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/report.h"
#include "platform/files.h"
#include "../platform/scratch_dir.h"

namespace quelmar {
namespace {

// A cube far from the origin and not unit sized, so that a reader or writer
// that fits the model into a unit cube shows.
std::vector<Vec3> cube_vertices() {
    std::vector<Vec3> v;
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z, so index 5 is (15, -20,
    // 35). Small whole numbers like these are exact as floats and in decimal text, which allows
    // the comparison with == later.
    for (int i = 0; i < 8; ++i) {
        v.push_back({10.0f + 5.0f * float(i & 1), -20.0f + 5.0f * float((i >> 1) & 1),
                     30.0f + 5.0f * float((i >> 2) & 1)});
    }
    return v;
}

// Two triangles for each side of the cube, wound so that their normals point outwards.
std::vector<Face> cube_faces() {
    return {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
}

void write_text(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete when a test
    // reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The corners of every face as positions, so that two meshes compare
// whatever order their vertices come in.
std::vector<std::array<float, 9>> face_corners(const ForeignMesh& m) {
    std::vector<std::array<float, 9>> out;
    for (const Face& f : m.faces) {
        std::array<float, 9> c{};
        const uint32_t idx[3] = {f.a, f.b, f.c};
        // Rotate so the smallest corner comes first; winding is kept.
        int first = 0;
        // Faces (5, 7, 6) and (7, 6, 5) give the same nine numbers after this, while the reversed
        // (5, 6, 7) does not.
        for (int k = 1; k < 3; ++k) {
            const Vec3& p = m.vertices[idx[k]];
            const Vec3& q = m.vertices[idx[first]];
            if (std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z)) first = k;
        }
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = m.vertices[idx[(first + k) % 3]];
            c[3 * k] = p.x;
            c[3 * k + 1] = p.y;
            c[3 * k + 2] = p.z;
        }
        out.push_back(c);
    }
    // Takes the order of the faces out of the comparison.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ForeignMesh, EveryExportFormatRoundTripsACubeInItsOwnCoordinates) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ForeignMesh cube{cube_vertices(), cube_faces()};
    const auto expected = face_corners(cube);
    for (std::string_view ext : foreign_export_extensions()) {
        SCOPED_TRACE(std::string(ext));
        const std::string path = dir.file("cube" + std::string(ext));
        std::string error;
        ASSERT_TRUE(write_foreign_mesh(path, cube.vertices, cube.faces, error)) << error;
        EXPECT_TRUE(is_foreign_model_path(path));
        ForeignMesh back;
        ASSERT_TRUE(read_foreign_mesh(path, back, error)) << error;
        // A format such as STL stores three separate corners per triangle, 36 for this cube, so
        // the reader has to merge equal positions to come back to 8.
        EXPECT_EQ(back.vertices.size(), 8u);
        ASSERT_EQ(back.faces.size(), 12u);
        EXPECT_EQ(face_corners(back), expected);
    }
}

TEST(ForeignMesh, ObjPolygonsBecomeTrianglesAndObjectsFollowInFileOrder) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The upper-case extension also checks that the lookup ignores case.
    const std::string path = dir.file("two.OBJ");
    // A quad, then a separate triangle; a line and a point are left out.
    write_text(path,
               "o quad\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n"
               "o tri\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 5 6 7\nl 1 5\np 2\n");
    ASSERT_TRUE(is_foreign_model_path(path));
    ForeignMesh m;
    std::string error;
    ASSERT_TRUE(read_foreign_mesh(path, m, error)) << error;
    ASSERT_EQ(m.faces.size(), 3u);
    // The quad brings 4 vertices and two triangles, the second object 3 vertices and one triangle.
    // OBJ numbers vertices through the whole file, so "f 5 6 7" names the second object's own
    // corners.
    ASSERT_EQ(m.vertices.size(), 7u);
    for (const Face& f : m.faces) {
        EXPECT_LT(std::max({f.a, f.b, f.c}), m.vertices.size());
    }
    // The triangle of the second object comes last and uses its own corners.
    const Face& last = m.faces[2];
    // 5 + 6 + 5 = 16. The quad's x values end at 2, so a triangle of the quad could not get past
    // 6.
    EXPECT_EQ(m.vertices[last.a].x + m.vertices[last.b].x + m.vertices[last.c].x, 16.0f);
}

TEST(ForeignMesh, AReadWithAReportShowsItsNameAndEndsItsProgress) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    ASSERT_TRUE(write_foreign_mesh(dir.file("cube.ply"), cube_vertices(), cube_faces(), error));
    for (const char* name : {"cube.ply", "missing.ply"}) {
        SCOPED_TRACE(name);
        RecordingReport report;
        ForeignMesh m;
        // The result is not checked here because the loop holds one success and one refusal; the
        // report tells them apart below.
        read_foreign_mesh(dir.file(name), m, error, &report);
        if (std::string(name) == "cube.ply") {
            EXPECT_EQ(report.said, (std::vector<std::string>{"status:Reading cube.ply ..", "clear"}));
            ASSERT_FALSE(report.progress_said.empty());
            EXPECT_EQ(report.progress_said.back(), 100);
            EXPECT_TRUE(std::is_sorted(report.progress_said.begin(), report.progress_said.end()));
        } else {
            EXPECT_TRUE(report.said.empty());  // refused before the library reads
        }
    }
}

TEST(ForeignMesh, OwnFormatsAndUnknownExtensionsAreNotForeign) {
    // The extension belongs to the last path component, so "dir.obj/file" has none.
    for (const char* path : {"a.3ds", "b.ASC", "c.txt", "noext", "dir.obj/file", ""}) {
        EXPECT_FALSE(is_foreign_model_path(path)) << path;
    }
    for (const char* path : {"a.obj", "b.STL", "c.ply", "d.glb", "e.gltf", "f.dae", "g.fbx"}) {
        EXPECT_TRUE(is_foreign_model_path(path)) << path;
    }
}

TEST(ForeignMesh, RefusalsNameTheFileAndTheReason) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    write_text(dir.file("junk.stl"), "solid nothing here\nfacet normal garbage\n");
    write_text(dir.file("lines.obj"), "v 0 0 0\nv 1 0 0\nl 1 2\n");
    write_text(dir.file("badindex.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
    std::filesystem::create_directory(dir.file("folder.obj"));
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.obj", "No such file"},
        {"folder.obj", "not a regular file"},
        {"lines.obj", ""},
        {"junk.stl", ""},
        {"badindex.obj", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ForeignMesh m;
        std::string error;
        EXPECT_FALSE(read_foreign_mesh(path, m, error));
        EXPECT_TRUE(m.vertices.empty() && m.faces.empty());
        // rfind with position 0 can match at the start only, so this asks for the path as a
        // prefix; the next check asks for some text after it.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_GT(error.size(), path.size() + 2) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ForeignMesh, AFailedWriteKeepsTheOldFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string error;
    const auto v = cube_vertices();
    // The cube has vertices 0 to 7, so 8 is the first index out of range.
    const std::vector<Face> bad = {{0, 1, 8}};
    const std::string path = dir.file("keep.stl");
    write_text(path, "old");
    EXPECT_FALSE(write_foreign_mesh(path, v, bad, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(write_foreign_mesh(dir.file("no/such/dir.stl"), v, cube_faces(), error));
    EXPECT_NE(error.find("no/such/dir.stl"), std::string::npos);
    EXPECT_FALSE(write_foreign_mesh(dir.file("cube.xyz"), v, cube_faces(), error));
    EXPECT_NE(error.find(".xyz"), std::string::npos);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_whole_file(path, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

}  // namespace
}  // namespace quelmar
