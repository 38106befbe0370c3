// Start-up and hot-key model loads through the workbench.
#include "files/model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

// A chunk file with one named mesh object per entry: a grid strip of
// `quads` squares (2 * quads + 2 vertices, 2 * quads faces), offset in x.
std::string chunk_file(const std::vector<int>& quads_per_object) {
    auto u16 = [](std::string& s, uint32_t v) { s.append({char(v & 0xFF), char(v >> 8 & 0xFF)}); };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    auto chunk = [&](uint16_t id, const std::string& body) {
        std::string s;
        u16(s, id);
        // A chunk length counts its own header, 2 bytes of id plus 4 bytes of length, hence the 6.
        u32(s, uint32_t(body.size() + 6));
        return s + body;
    };
    std::string objects;
    float x0 = 0;
    for (int quads : quads_per_object) {
        std::string verts, faces;
        const int n = 2 * quads + 2;
        u16(verts, uint32_t(n));
        // Column i adds vertex 2i at y = 0 and 2i + 1 at y = 1, so neighbouring squares share two
        // vertices.
        for (int i = 0; i <= quads; ++i) {
            for (int j = 0; j < 2; ++j) {
                const float p[3] = {x0 + float(i), float(j), 0.0f};
                verts.append(reinterpret_cast<const char*>(p), 12);
            }
        }
        u16(faces, uint32_t(2 * quads));
        for (int i = 0; i < quads; ++i) {
            const uint32_t a = uint32_t(2 * i);
            // Two triangles per square, each with three indices and a zero flags word: square 0
            // gives (0, 2, 1) and (1, 2, 3).
            for (uint32_t v : {a, a + 2, a + 1, 0u, a + 1, a + 2, a + 3, 0u}) u16(faces, v);
        }
        // The length 4 keeps the zero that ends the name; without it a reader would take the bytes
        // of the next chunk as part of the name.
        objects += chunk(0x4000, std::string("obj\0", 4) +
                                     chunk(0x4100, chunk(0x4110, verts) + chunk(0x4120, faces)));
        // Leaves a gap of 5 between strips, so vertices of different objects have different
        // positions: after a strip of 1 square the next starts at x = 6.
        x0 += float(quads) + 5.0f;
    }
    return chunk(0x4D4D, chunk(0x3D3D, objects));
}

class ModelFiles : public ::testing::Test {
protected:
    // A test starts from the 6 vertices and 4 faces of first.3ds, loaded by the normal start-up;
    // an assertion failing here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write("first.3ds", chunk_file({2}));      // 6 vertices, 4 faces
        write("second.3ds", chunk_file({1, 1}));  // 8 vertices, 4 faces
        std::string short_file = chunk_file({1});
        // Byte 2 is the low byte of the main length. One square makes a file of 108 bytes, so the
        // header then says 107 while the chunks inside still need all 108.
        short_file[2] = char(short_file[2] - 1);  // main length one byte short
        write("short.3ds", short_file);
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.model_file = dir.file("first.3ds");
        ASSERT_EQ(start_up(*wb, o), -1);
        ASSERT_EQ(wb->mesh.vertex_count, 6u);
        ASSERT_EQ(wb->mesh.face_count, 4u);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    // Calls the window procedure directly, so the effect on the mesh can be checked as soon as
    // this returns. A key that asks for a file needs its answer in dialog_answers beforehand.
    void key(uint32_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }

    ScratchDir dir;
    std::unique_ptr<HeadlessPlatform> platform;
    // Built on a reference to the platform, so it is declared after it and thereby destroyed
    // before it.
    std::unique_ptr<Workbench> wb;
};

TEST_F(ModelFiles, AppendKeepsTheFirstObjectAndShiftsTheNewFaces) {
    std::vector<Face> before(wb->mesh.faces.data(), wb->mesh.faces.data() + 4);
    wb->dialog_answers.emplace_back(dir.file("second.3ds"));
    key('M');
    const Mesh& m = wb->mesh;
    EXPECT_EQ(m.vertex_count, 14u);
    EXPECT_EQ(m.face_count, 8u);
    // The tail is the part added by the last append: 8 of the 14 vertices and 4 of the 8 faces.
    EXPECT_EQ(m.tail_vertex_count, 8u);
    EXPECT_EQ(m.tail_face_count, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.faces[i].a, before[size_t(i)].a);
        EXPECT_EQ(m.faces[i].c, before[size_t(i)].c);
    }
    // First face of the second file: (0, 2, 1) of its first object, + 6.
    EXPECT_EQ(m.faces[4].a, 6u);
    EXPECT_EQ(m.faces[4].b, 8u);
    EXPECT_EQ(m.faces[4].c, 7u);
    // Its second object's faces refer to its own vertices, 4 further on.
    EXPECT_EQ(m.faces[6].a, 10u);
}

TEST_F(ModelFiles, ReplaceResetsTheTail) {
    // The append first makes the tail counts 8 and 4, so the zeros below show that replacing
    // clears them.
    wb->dialog_answers.emplace_back(dir.file("second.3ds"));
    key('M');
    wb->dialog_answers.emplace_back(dir.file("second.3ds"));
    key('N');
    EXPECT_EQ(wb->mesh.vertex_count, 8u);
    EXPECT_EQ(wb->mesh.face_count, 4u);
    EXPECT_EQ(wb->mesh.tail_vertex_count, 0u);
    EXPECT_EQ(wb->mesh.tail_face_count, 0u);
}

TEST_F(ModelFiles, RefusedOrCancelledLoadsChangeNothing) {
    // A file with a wrong length, a path that does not exist and, for the empty name, a dialog
    // closed without a choice.
    for (const char* name : {"short.3ds", "missing.3ds", ""}) {
        SCOPED_TRACE(name);
        if (*name)
            wb->dialog_answers.emplace_back(dir.file(name));
        else
            wb->dialog_answers.emplace_back(std::nullopt);
        key('N');
        EXPECT_EQ(wb->mesh.vertex_count, 6u);
        EXPECT_EQ(wb->mesh.face_count, 4u);
    }
    EXPECT_TRUE(platform->messages().empty());
}

TEST_F(ModelFiles, DroppedFilesAndAsciiExportsReplaceTheMesh) {
    window_procedure(*wb, {MsgKind::DropFile, 0, 0, 0, dir.file("second.3ds")});
    EXPECT_EQ(wb->mesh.vertex_count, 8u);
    write("tri.asc",
          "Named object: \"T\"\nTri-mesh, Vertices: 3     Faces: 1\nVertex list:\n"
          "Vertex 0:  X:0 Y:0 Z:0\nVertex 1:  X:1 Y:0 Z:0\nVertex 2:  X:0 Y:1 Z:0\n"
          "Face list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n");
    wb->dialog_answers.emplace_back(dir.file("tri.asc"));
    key('N');
    EXPECT_EQ(wb->mesh.vertex_count, 3u);
    EXPECT_EQ(wb->mesh.face_count, 1u);
    EXPECT_EQ(wb->mesh.edge_count, 3u);
    // "cur object" back on "file" rebuilds the export just loaded.
    key(0x71);
    // Three presses go once round the settings and back to the file; the counts must then be those
    // of tri.asc, not of the models loaded before it.
    key(0x71);
    key(0x71);
    EXPECT_EQ(wb->mesh.vertex_count, 3u);
    EXPECT_EQ(wb->mesh.face_count, 1u);
}

TEST_F(ModelFiles, CurrentObjectFileRebuildsFromTheImage) {
    key(0x71);  // F2: "hrt "
    EXPECT_EQ(wb->mesh.vertex_count, 76u);
    key(0x71);  // "tetr"
    EXPECT_EQ(wb->mesh.vertex_count, 4u);
    // No dialog answer is queued in this test, so the file's mesh has to come from what start-up
    // kept.
    key(0x71);  // "file"
    EXPECT_EQ(wb->mesh.vertex_count, 6u);
    EXPECT_EQ(wb->mesh.face_count, 4u);
}

// The digest tells a mesh from the same mesh with one bit changed, with
// two vertices or two faces exchanged, or with one vertex more, wherever
// the change lies (the digest reads its words in four lanes and then the
// words and bytes left over), and gives the same value for the same mesh.
TEST(ModelMeshDigest, TellsEveryChangeFromTheSameMesh) {
    for (uint32_t v : {1u, 2u, 3u, 5u, 11u, 40u}) {
        SCOPED_TRACE(std::to_string(v) + " vertices");
        std::vector<Vec3> vertices(v);
        // Coordinates grow with i and a face begins with its own i, so exchanging the first and
        // last entry really changes the data.
        for (uint32_t i = 0; i < v; ++i) vertices[i] = {float(i), 0.5f * float(i), -float(i)};
        std::vector<Face> faces(v);
        for (uint32_t i = 0; i < v; ++i) faces[i] = {i, (i + 1) % v, (i + 2) % v};
        auto digest = [&](const std::vector<Vec3>& p, const std::vector<Face>& f) {
            return model_mesh_digest(p.data(), uint32_t(p.size()), f.data(), uint32_t(f.size()));
        };
        const uint64_t same = digest(vertices, faces);
        EXPECT_EQ(digest(std::vector<Vec3>(vertices), std::vector<Face>(faces)), same);
        for (uint32_t i = 0; i < v; ++i) {
            std::vector<Vec3> changed = vertices;
            uint32_t bits;
            // The bit is flipped in an integer copy, as floats have no bit operators; 40 vertices
            // run through all 32 positions, the sign included.
            std::memcpy(&bits, &changed[i].z, 4);
            bits ^= 1u << (i % 32);
            std::memcpy(&changed[i].z, &bits, 4);
            EXPECT_NE(digest(changed, faces), same) << "vertex " << i;
            std::vector<Face> other = faces;
            // Bits 0 to 19 are covered, so a change above the low 16 bits of an index has to count
            // too.
            other[i].b ^= 1u << (i % 20);
            EXPECT_NE(digest(vertices, other), same) << "face " << i;
        }
        if (v >= 2) {
            std::vector<Vec3> swapped = vertices;
            std::swap(swapped.front(), swapped.back());
            EXPECT_NE(digest(swapped, faces), same);
            std::vector<Face> turned = faces;
            std::swap(turned.front(), turned.back());
            EXPECT_NE(digest(vertices, turned), same);
        }
        std::vector<Vec3> more = vertices;
        // The extra vertex is all zeros, so it has to show through the length of the data and not
        // through its value.
        more.push_back({0, 0, 0});
        EXPECT_NE(digest(more, faces), same);
    }
}

}  // namespace
}  // namespace quelmar
