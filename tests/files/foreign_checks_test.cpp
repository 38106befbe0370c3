/*
 * Runs the checks that files in foreign model formats go through before a library loads them, and
 * compares the refusal text exactly. The helpers build small files as strings, among them glTF
 * node graphs that can be wrapped as binary glTF. One table drives foreign_file_refusal with tight
 * limits, where an empty reason means the file may go on. A second test covers the choice of files
 * to read whole and the counts that headers claim.
 */
#include "files/foreign_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/hostile_models.h"

namespace quelmar {
namespace {

// The span only points into s, so it is good for as long as the string lives. A temporary lasts
// until the end of the full expression, which covers the calls here.
std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string refusal(const std::string& file, const std::string& ext, const ForeignLimits& limits) {
    return foreign_file_refusal(bytes(file), file.size(), ext, limits);
}

// A glTF of the given nodes (JSON text) and, when given, scenes.
std::string gltf_nodes(const std::string& nodes, const std::string& scenes = "[{\"nodes\":[0]}]") {
    std::string s = R"({"asset":{"version":"2.0"},"nodes":)" + nodes;
    // Empty scenes leave the key out altogether, so the walk has no listed roots to start from.
    if (!scenes.empty()) s += R"(,"scenes":)" + scenes;
    return s + "}";
}

// `levels` nodes, each naming the next one twice, and a last one.
std::string doubling(int levels) {
    // doubling(2) gives node 0 naming 1 twice, node 1 naming 2 twice, and an empty node 2. Walked
    // from node 0 that is 1 + 2 + 4 = 7 instances, or 2^(levels + 1) - 1 in general.
    std::string nodes = "[";
    for (int i = 0; i < levels; ++i) {
        nodes += "{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
    }
    return nodes + "{}]";
}

// `length` nodes, each the child of the one before.
std::string chain(uint32_t length) {
    std::string nodes = "[";
    // Written as i + 1 < length because length - 1 would wrap round for an unsigned zero; chain(0)
    // and chain(1) both give one node.
    for (uint32_t i = 0; i + 1 < length; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
    return nodes + "{}]";
}

std::string glb(const std::string& json, uint32_t length_delta = 0) {
    using test::hostile::le32;
    const std::string body = le32(uint32_t(json.size())) + le32(0x4E4F534Au) + json;
    // The length field counts the 12 header bytes (magic, version, length) plus the chunk. A
    // length_delta of 1 claims one byte more than the file holds.
    return "glTF" + le32(2) + le32(uint32_t(12 + body.size() + length_delta)) + body;
}

TEST(ForeignChecks, RefuseWhatWouldMakeTheLibraryRecurseHangOrAllocateWithoutEnd) {
    using test::hostile::repeat;
    using test::hostile::zip_claiming;
    const std::string ply_end = "property float x\nend_header\n";
    ForeignLimits tight;
    // Exactly what doubling(8) makes, 2^9 - 1 = 511, so that passes and doubling(9) with 1023 is
    // refused.
    tight.node_instances = 511;
    tight.unpacked_bytes = 1000;
    tight.faces = 100;
    const std::string no_end = "the header does not end";
    // The messages spell out the limits, so they must change together with the values in tight.
    const std::string unpack = "too large: the packed parts unpack to more than 1000 bytes";
    const std::string short_glb = "the file is shorter than its header says";
    const std::string too_many = "too large: more than 511 node instances";
    // 90 faces are under the limit of 100 but refused because the short file cannot hold them. The
    // long PLY header has 70000 bytes of comments before its end, past the part that is searched.
    // In the JSON depth case the outer object takes one level, hence FOREIGN_JSON_DEPTH - 1
    // brackets. Two nodes naming each other leave no parentless root, yet the loop must be found.
    // The scene that starts at node 9 of doubling(9) reaches the last node alone, so the doubling
    // does not count.
    const struct {
        const char* name;
        std::string file;
        const char* ext;
        std::string reason;  // "" when the file goes on to the library
    } cases[] = {
        {"PLY with its header", "ply\nformat ascii 1.0\nelement vertex 2\n" + ply_end + "1\n2\n",
         ".ply", ""},
        {"PLY header without its end", "ply\nformat ascii 1.0\nelement vertex 3\n", ".ply", no_end},
        {"PLY header whose last line is cut", "ply\nelement vertex 3\nend_head", ".ply", no_end},
        {"PLY header longer than the head", "ply\n" + repeat("comment x\n", 7000) + ply_end,
         ".ply", no_end},
        {"PLY claiming more vertices than the limit",
         "ply\nelement vertex 101\n" + ply_end + repeat("0\n", 200), ".ply",
         "too large: 101 vertices claimed"},
        {"PLY claiming more faces than the file holds",
         "ply\nelement vertex 1\nelement face 90\n" + ply_end + "0\n", ".ply",
         "too large: 90 faces claimed"},
        {"OFF claiming more vertices than the limit", "OFF\n# a comment\n101 1 0\n" + repeat("0 ", 200),
         ".off", "too large: 101 vertices claimed"},
        {"OFF within its claims", "OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", ".off", ""},
        {"DirectX mesh claiming more vertices than the file holds",
         "xof 0303txt 0032\nMesh m {\n 2000;\n 0;0;0;;\n}\n", ".x", "too large: 2000 vertices claimed"},
        {"DirectX normals are not the mesh's count",
         "xof 0303txt 0032\nMeshNormals {\n 2000;\n}\nMesh {\n 3;\n" + repeat("0;0;0;,", 3) + "}\n",
         ".x", ""},
        {"zip within the limit", zip_claiming({{"a", "x"}, {"b", "y"}}, 900), ".3mf", ""},
        {"zip member above the limit", zip_claiming({{"a", "x"}}, 1001), ".3mf", unpack},
        {"zip members together above the limit",
         zip_claiming({{"a", repeat("x", 600)}, {"b", repeat("y", 600)}}, 600), ".zae", unpack},
        {"zip with 64-bit sizes", zip_claiming({{"a", "x"}}, 0xFFFFFFFFu), ".3mf", unpack},
        {"binary glTF as long as it says", glb(gltf_nodes("[{}]")), ".glb", ""},
        {"binary glTF longer than the file", glb(gltf_nodes("[{}]"), 1), ".glb", short_glb},
        {"binary glTF header alone", "glTF" + test::hostile::le32(2), ".glb", short_glb},
        {"JSON nested to the limit",
         "{\"x\":" + repeat("[", FOREIGN_JSON_DEPTH - 1) + repeat("]", FOREIGN_JSON_DEPTH - 1) + "}",
         ".gltf", ""},
        {"JSON nested deeper", "{\"x\":" + repeat("[", 300) + repeat("]", 300) + "}", ".gltf",
         "nested too deeply"},
        {"brackets inside a string", "{\"x\":\"" + repeat("[", 300) + "\\\"\"}", ".gltf", ""},
        {"node naming itself", gltf_nodes("[{\"children\":[0]}]"), ".gltf",
         "a node contains itself"},
        {"nodes naming each other, no scene",
         gltf_nodes("[{\"children\":[1]},{\"children\":[0]}]", ""), ".gltf",
         "a node contains itself"},
        {"a chain of nodes at the depth limit", gltf_nodes(chain(FOREIGN_NODE_DEPTH)), ".gltf", ""},
        {"a chain of nodes deeper", gltf_nodes(chain(FOREIGN_NODE_DEPTH + 1)), ".gltf",
         "the node tree is too deep"},
        {"node instances at the limit", gltf_nodes(doubling(8)), ".gltf", ""},
        {"node instances above the limit", gltf_nodes(doubling(9)), ".gltf", too_many},
        {"node instances of parentless roots", gltf_nodes(doubling(9), ""), ".gltf", too_many},
        {"a doubling chain in a binary glTF", glb(gltf_nodes(doubling(9))), ".glb", too_many},
        {"a doubling chain outside the scene", gltf_nodes(doubling(9), "[{\"nodes\":[9]}]"),
         ".gltf", ""},
        {"an OBJ is not looked into", "v 0 0 0\n" + repeat("[", 400), ".obj", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.file, c.ext, tight), c.reason);
    }
}

TEST(ForeignChecks, WhichFilesAreReadWholeAndWhatPlyHeadersClaim) {
    EXPECT_TRUE(foreign_checks_need_whole_file(bytes(std::string("PK\x03\x04", 4)), ".3mf"));
    // The leading bytes decide here, as the extension does not say glTF.
    EXPECT_TRUE(foreign_checks_need_whole_file(bytes("glTF"), ".bin"));
    EXPECT_TRUE(foreign_checks_need_whole_file(bytes("{"), ".gltf"));
    EXPECT_FALSE(foreign_checks_need_whole_file(bytes("ply\n"), ".ply"));
    const ClaimedCounts c =
        claimed_counts(bytes("ply\r\nelement vertex 12\r\nelement face 7\r\nend_header\r\n"));
    EXPECT_EQ(c.vertices, 12u);
    EXPECT_EQ(c.faces, 7u);
    EXPECT_EQ(claimed_counts(bytes("solid x\n")).vertices, 0u);
    // An OFF count line gives vertices, faces and edges in that order, so the second number is
    // wanted.
    EXPECT_EQ(claimed_counts(bytes("COFF\n8 6 12\n")).faces, 6u);
    EXPECT_EQ(claimed_counts(bytes("xof 0302txt 0064\nMesh box {\n8;\n")).vertices, 8u);
}

}  // namespace
}  // namespace quelmar
