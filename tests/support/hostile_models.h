// Model files that crash, hang or exhaust a reader that trusts them, each
// with the reason the program gives when it refuses it. Small ones are
// spelt here; the large ones (deep nesting, long chains) are generated.
// Used by the reader's table test, the loads through the window and the
// command line, and the random-action test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/messages.h"

namespace quelmar::test {

struct HostileModel {
    std::string name;    // what the file is, for the failing row
    std::string path;
    std::string reason;  // a part of the refusal after "PATH: "; "" when it loads
    bool foreign = true;  // read by the import library, not by the own readers
};

namespace hostile {

inline void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

inline std::string le16(uint16_t v) {
    std::string s(2, '\0');
    std::memcpy(s.data(), &v, 2);
    return s;
}

inline std::string floats(std::initializer_list<float> values) {
    std::string s;
    for (float f : values) {
        char b[4];
        std::memcpy(b, &f, 4);
        s.append(b, 4);
    }
    return s;
}

// A glTF of one triangle whose three corners come from `buffer_uri`, the
// nodes given as JSON text.
inline std::string gltf(const std::string& nodes, const std::string& buffer_uri) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":)" + nodes +
           R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("max":[1,1,0],"min":[0,0,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{"byteLength":36,"uri":")" +
           buffer_uri + R"("}]})";
}

// A zip archive of stored members whose central directory claims that the
// first member unpacks to `claimed` bytes.
inline std::string zip_claiming(const std::vector<std::pair<std::string, std::string>>& members,
                                uint32_t claimed) {
    std::string local, central;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& [name, data] = members[i];
        const uint32_t offset = uint32_t(local.size());
        const uint32_t size = uint32_t(data.size());
        // The sums are never checked before the sizes refuse the archive.
        local += le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le32(0) + le32(0) +
                 le32(size) + le32(size) + le16(uint16_t(name.size())) + le16(0) + name + data;
        central += le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(0) + le32(0) +
                   le32(0) + le32(size) + le32(i == 0 ? claimed : size) +
                   le16(uint16_t(name.size())) + le16(0) + le16(0) + le16(0) + le16(0) +
                   le32(0) + le32(offset) + name;
    }
    return local + central + le32(0x06054b50) + le16(0) + le16(0) +
           le16(uint16_t(members.size())) + le16(uint16_t(members.size())) +
           le32(uint32_t(central.size())) + le32(uint32_t(local.size())) + le16(0);
}

inline std::string collada(const std::string& library, const std::string& scene) {
    return R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" )"
           R"(version="1.4.1"><library_nodes>)" +
           library + R"(</library_nodes><library_visual_scenes><visual_scene id="s">)" + scene +
           R"(</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/>)"
           R"(</scene></COLLADA>)";
}

}  // namespace hostile

// Writes the files into `folder` (which must exist; a folder "sub" is made
// in it) and lists them.
inline std::vector<HostileModel> write_hostile_models(const std::string& folder) {
    using namespace hostile;
    const std::string sub = folder + "/sub";
    ::mkdir(sub.c_str(), 0700);
    std::vector<HostileModel> list;
    auto add = [&](std::string name, const std::string& file, const std::string& bytes,
                   std::string reason, bool foreign = true) {
        const std::string path = sub + "/" + file;
        put(path, bytes);
        list.push_back({std::move(name), path, std::move(reason), foreign});
    };
    const std::string stopped = IMPORT_STOPPED_REASON;
    put(sub + "/corners.bin", floats({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    put(sub + "/nan.bin", floats({0, 0, 0, __builtin_nanf(""), 0, 0, 0, 1, 0}));
    ::mkfifo((sub + "/pipe.bin").c_str(), 0600);
    ::mkfifo((sub + "/pipe.mtl").c_str(), 0600);

    // The import library recursing without end, or too deep.
    add("COLLADA node instancing itself", "self.dae",
        collada(R"(<node id="a"><instance_node url="#a"/></node>)",
                R"(<node id="r"><instance_node url="#a"/></node>)"),
        stopped);
    add("COLLADA nodes instancing each other", "pair.dae",
        collada(R"(<node id="a"><instance_node url="#b"/></node>)"
                R"(<node id="b"><instance_node url="#a"/></node>)",
                R"(<node id="r"><instance_node url="#a"/></node>)"),
        stopped);
    add("50 000 nested COLLADA nodes", "nested.dae",
        collada("", repeat("<node>", 50000) + repeat("</node>", 50000)), stopped);
    {
        std::string nodes = "[";
        for (int i = 0; i < 30000; ++i) nodes += R"({"children":[)" + std::to_string(i + 1) + "]},";
        add("30 000-node glTF chain", "chain.gltf", gltf(nodes + R"({"mesh":0}])", "corners.bin"),
            "the node tree is too deep");
    }
    add("200 000 nested JSON arrays", "arrays.gltf",
        R"({"asset":{"version":"2.0"},"extras":)" + repeat("[", 200000) + repeat("]", 200000) + "}",
        "nested too deeply");
    add("100 000 nested X frames", "frames.x",
        "xof 0303txt 0032\n" + repeat("Frame f {\n", 100000) + repeat("}\n", 100000), stopped);

    // Hangs, and files the model names that are not its to read.
    add("PLY header cut short", "short.ply", "ply\nformat ascii 1.0\nelement vertex 3\n",
        "the header does not end");
    add("glTF buffer in a named pipe", "pipe.gltf", gltf(R"([{"mesh":0}])", "pipe.bin"),
        "pipe.bin, which is not a regular file");
    add("OBJ material library in a named pipe (loads without it)", "pipe.obj",
        "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n", "");
    {
        // A link to a model in another folder: the model is read where it
        // is, and the buffer it names beside the link, where the library
        // looks for it.
        const std::string other = folder + "/other";
        ::mkdir(other.c_str(), 0700);
        put(other + "/target.gltf", gltf(R"([{"mesh":0}])", "corners.bin"));
        ::symlink((other + "/target.gltf").c_str(), (sub + "/link.gltf").c_str());
        list.push_back({"glTF reached through a link (loads)", sub + "/link.gltf", ""});
    }
    add("glTF buffer climbing out of the folder", "escape.gltf",
        gltf(R"([{"mesh":0}])", repeat("../", 30) + "etc/passwd"), "outside the model's folder");

    // Memory and time bombs.
    const std::string too_much_unpacked = "too large: the packed parts unpack to more than ";
    add("3MF member claiming 3 GB", "bomb.3mf",
        zip_claiming({{"3D/3DModel.model", repeat(" ", 200)}, {"[Content_Types].xml", "<x/>"}},
                     3000000000u),
        too_much_unpacked);
    add("ZAE member claiming 3 GB", "bomb.zae",
        zip_claiming({{"model.dae", repeat(" ", 200)}}, 3000000000u), too_much_unpacked);
    {
        std::string nodes = "[";
        for (int i = 0; i < 24; ++i) {
            const std::string next = std::to_string(i + 1);
            nodes += R"({"children":[)" + next + "," + next + "]},";
        }
        add("glTF nodes naming the next one twice", "doubling.gltf",
            gltf(nodes + R"({"mesh":0}])", "corners.bin"), " node instances");
    }
    add("GLB with a huge length field", "huge.glb",
        "glTF" + le32(2) + le32(0xF0000000u) + le32(0xEFFFFFF0u) + le32(0x4E4F534Au) + "{}" +
            repeat(" ", 370),
        "the file is shorter than its header says");
    add("PLY claiming 4 000 000 000 vertices", "count.ply",
        "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
        "property float z\nend_header\n0 0 0\n",
        "too large: 4000000000 vertices claimed");

    add("DirectX mesh claiming 2 000 000 000 vertices", "count.x",
        "xof 0303txt 0032\nMesh m {\n 2000000000;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n"
        " 0.0;1.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n",
        "too large: 2000000000 vertices claimed");
    add("OFF claiming 2 000 000 000 vertices", "count.off",
        "OFF\n2000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
        "too large: 2000000000 vertices claimed");

    // Corners that are not numbers, and files without a face.
    add("glTF with a NaN corner", "nan.gltf", gltf(R"([{"mesh":0}])", "nan.bin"),
        NOT_FINITE_REASON);
    add("OBJ with a NaN corner", "nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n",
        NOT_FINITE_REASON);
    add("STL with an infinite corner", "inf.stl",
        "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex inf 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid a\n",
        NOT_FINITE_REASON);
    add("PLY with a NaN corner", "nan.ply",
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
        "0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n",
        NOT_FINITE_REASON);

    // The own readers: a chunk file whose only vertex list runs past its
    // end, and an ASCII export whose coordinate overflows a float.
    {
        // main (0x4D4D) > editor (0x3D3D) > object "a" > mesh > a vertex
        // list of 1000 vertices: every length as the whole file had it, and
        // the file cut after the first vertex, the main length made to fit.
        const uint32_t list_length = 6 + 2 + 12000;
        const std::string list_chunk = le16(0x4110) + le32(list_length) + le16(1000) +
                                       floats({1, 2, 3});
        const std::string mesh = le16(0x4100) + le32(6 + list_length) + list_chunk;
        const std::string object = le16(0x4000) + le32(6 + 2 + 6 + list_length) +
                                   std::string("a\0", 2) + mesh;
        const std::string editor = le16(0x3D3D) + le32(6 + 6 + 2 + 6 + list_length) + object;
        add("3ds whose only vertex list runs past the end", "cut.3ds",
            le16(0x4D4D) + le32(uint32_t(6 + editor.size())) + editor, NO_FACES_REASON, false);
    }
    add("asc whose coordinate overflows", "overflow.asc",
        "Named object: \"a\"\nTri-mesh, Vertices: 3     Faces: 1\nVertex list:\n"
        "Vertex 0:  X:" + repeat("9", 60) + "     Y:0     Z:0\n"
        "Vertex 1:  X:1     Y:0     Z:0\nVertex 2:  X:0     Y:1     Z:0\n"
        "Face list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n",
        NOT_FINITE_REASON, false);
    return list;
}

}  // namespace quelmar::test
