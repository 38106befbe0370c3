// The parse entry and the hot-key load over file images, with a recording
// report instead of a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/model_file.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "models/heart.h"

namespace quelmar {
namespace {

// One triangle over three vertices, as an ASCII export.
std::vector<uint8_t> triangle_export() {
    const std::string s =
        "Named object: \"Tri\"\r\nTri-mesh, Vertices: 3     Faces: 1\r\n"
        "Vertex list:\r\n"
        "Vertex 0:  X:0.0     Y:0.0     Z:0.0\r\n"
        "Vertex 1:  X:1.0     Y:0.0     Z:0.0\r\n"
        "Vertex 2:  X:0.0     Y:1.0     Z:0.0\r\n"
        "Face list:\r\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\r\n";
    // Copies the characters without a terminating zero, so a parser has to stop at the end of the
    // image.
    return {s.begin(), s.end()};
}

TEST(ModelImage, ParsesIntoAFreshMeshSayingNothing) {
    const std::vector<uint8_t> image = triangle_export();
    // The text starts with "Na", not with the two 0x4D bytes of a chunk file, so it is classed as
    // an export.
    ASSERT_EQ(file_kind_of(image), FileKind::AsciiExport);
    RecordingReport report;
    Mesh fresh;
    ASSERT_TRUE(parse_model_image(image, FileKind::AsciiExport, fresh, report));
    EXPECT_EQ(fresh.vertex_count, 3u);
    EXPECT_EQ(fresh.face_count, 1u);
    // A null result means that no broken rule was found; otherwise the returned text appears in
    // the failure message.
    EXPECT_EQ(broken_mesh_invariant(fresh), nullptr);
    EXPECT_TRUE(report.said.empty());
}

TEST(ModelImage, FileKindFollowsTheMainChunkId) {
    // Both leading bytes must match. An image too short to hold them, even an empty one, counts as
    // an ASCII export instead of being an error, and it is then up to the parser to refuse it.
    struct Case {
        std::vector<uint8_t> bytes;
        FileKind kind;
    } cases[] = {
        {{0x4D, 0x4D, 0, 0}, FileKind::ChunkFile},
        {{0x4D, 0x4C}, FileKind::AsciiExport},
        {{0x4D}, FileKind::AsciiExport},
        {{}, FileKind::AsciiExport},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes.size());
        EXPECT_EQ(file_kind_of(k.bytes), k.kind);
    }
}

TEST(ModelImage, ARefusedFileSaysNothingAndLeavesTheCurrentMeshAlone) {
    const std::string bad = "Named object: \"x\"\r\nno mesh here\r\n";
    const std::vector<uint8_t> image(bad.begin(), bad.end());
    RecordingReport report;
    Mesh current;
    // Gives the current mesh known counts, 4 and 4, so that a change made by the refused append
    // would be visible below.
    ASSERT_TRUE(make_tetrahedron(current, report));
    Mesh fresh;
    MeshCounts added;
    EXPECT_FALSE(
        load_model_image(current, true, image, FileKind::AsciiExport, fresh, added, report));
    // The same text is also passed off as a chunk file, since the kind is the caller's argument
    // and a wrong one must be refused just as quietly.
    EXPECT_FALSE(parse_model_image(image, FileKind::ChunkFile, fresh, report));
    EXPECT_EQ(current.vertex_count, 4u);
    EXPECT_EQ(current.face_count, 4u);
    EXPECT_TRUE(report.said.empty());
}

TEST(ModelImage, AnAppendPastTheCountLimitReportsMemoryFail) {
    // The counts alone decide: the current mesh needs no arrays for this.
    Mesh current;
    // 0xFFFFFFF0 + 3 is 0xFFFFFFF3, which still fits 32 bits. The refusal therefore has to come
    // from a limit on the counts, not from noticing a sum that wrapped round.
    current.vertex_count = 0xFFFFFFF0u;
    current.face_count = 1;
    RecordingReport report;
    Mesh fresh;
    MeshCounts added;
    EXPECT_FALSE(load_model_image(current, true, triangle_export(), FileKind::AsciiExport, fresh,
                                  added, report));
    // Comparing the whole list checks that the message is said exactly once. Unlike a malformed
    // file, this refusal is reported.
    EXPECT_EQ(report.said, std::vector<std::string>{"memory fail"});
    EXPECT_FALSE(fresh.vertices);
    // Replacing instead of appending stays within the limit.
    report.said.clear();
    // With appending off, the huge current counts no longer enter the sum, and the same fresh mesh
    // can be used again after the refusal.
    EXPECT_TRUE(load_model_image(current, false, triangle_export(), FileKind::AsciiExport, fresh,
                                 added, report));
    EXPECT_EQ(fresh.vertex_count, 3u);
    EXPECT_TRUE(report.said.empty());
}

TEST(ModelImage, InstallKeepsTheTextureScaleAndEndsTheAppendedPart) {
    SilentReport report;
    Mesh current;
    ASSERT_TRUE(make_tetrahedron(current, report));
    // The scale is an unlikely value and the tail counts are nonzero, so that keeping the one and
    // clearing the others can both be seen after the install.
    current.texture_scale = 99.0f;
    current.tail_vertex_count = 2;
    current.tail_face_count = 1;
    Mesh fresh;
    ASSERT_TRUE(make_heart(fresh, report));
    // Saved before the install, so the comparison does not depend on what the call leaves in the
    // fresh mesh.
    const uint32_t v = fresh.vertex_count;
    install_mesh(current, fresh);
    EXPECT_EQ(current.vertex_count, v);
    EXPECT_EQ(current.texture_scale, 99.0f);
    EXPECT_EQ(current.tail_vertex_count, 0u);
    EXPECT_EQ(current.tail_face_count, 0u);
    EXPECT_EQ(broken_mesh_invariant(current), nullptr);
}

}  // namespace
}  // namespace quelmar
