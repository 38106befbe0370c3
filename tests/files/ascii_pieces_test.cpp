// An ASCII export read from its file a piece at a time gives exactly what
// the reader of the whole image gives: the same refusals, counts, vertices
// and faces, whatever the size of the pieces, on the fuzz corpus and seeds,
// the exports of the real models, a generated sphere and files made to cut
// words, numbers and records at every place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/sphere_model.h"
#include "../support/test_data.h"
#include "files/mesh_writer.h"
#include "files/model_file.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector, not an error.
Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct Outcome {
    bool read = false;
    MeshCounts counts;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// Two refusals are equal whatever else they hold, since the piecewise reader may have been given
// counts and room before it refused. Otherwise the counts are compared first, so both vertex
// arrays have the same length when memcmp runs. It compares bits: 0.0 and -0.0 differ, and
// identical NaNs match.
bool same(const Outcome& a, const Outcome& b) {
    if (a.read != b.read) return false;
    if (!a.read) return true;
    return a.counts.vertices == b.counts.vertices && a.counts.faces == b.counts.faces &&
           (a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                              a.vertices.size() * sizeof(Vec3)) == 0) &&
           a.faces == b.faces;
}

// Goes over the image twice: the first call counts, so that the arrays can be sized, and the
// second fills them. A refusal in either leaves read false.
Outcome whole_image(const Bytes& image) {
    Outcome o;
    if (!count_ascii_mesh(image, o.counts)) return o;
    o.vertices.resize(o.counts.vertices);
    o.faces.resize(o.counts.faces);
    o.read = read_ascii_mesh(image, o.counts, o.vertices.data(), o.faces.data());
    return o;
}

Outcome in_pieces(const std::string& path, size_t piece_bytes) {
    Outcome o;
    InputFile file;
    ReadError error;
    if (!file.open(path, input_file_limit(), error)) {
        ADD_FAILURE() << error.text;
        return o;
    }
    // The reader calls this with the counts to learn where to write. The pointers lead into o's
    // vectors, which must not be resized again until reading ends.
    const AsciiRoom room = [&](const MeshCounts& counts, Vec3*& vertices, Face*& faces) {
        o.counts = counts;
        o.vertices.resize(counts.vertices);
        o.faces.resize(counts.faces);
        vertices = o.vertices.data();
        faces = o.faces.data();
        return true;
    };
    o.read = read_ascii_file(file, piece_bytes, room, error) == AsciiRead::read;
    // A text the reader turns down must not show up as a read error, so this holds for refused
    // inputs too.
    EXPECT_EQ(error.kind, ReadFailure::None) << error.text;
    return o;
}

// The ASCII export of a real model as the program writes it.
Bytes export_of(const std::string& model) {
    const Bytes image = read_bytes(test::test_data(model));
    Mesh mesh;
    SilentReport report;
    if (!parse_model_image(image, FileKind::ChunkFile, mesh, report)) return {};
    // The spans are cut to the mesh's own counts, not to the size of its arrays.
    const FileBytes bytes =
        object_asc_bytes(std::span<const Vec3>(mesh.vertices.data(), mesh.vertex_count),
                         std::span<const Face>(mesh.faces.data(), mesh.face_count));
    return Bytes(bytes.data.data(), bytes.data.data() + bytes.size);
}

TEST(AsciiPieces, EveryPieceSizeReadsWhatTheWholeImageReads) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::pair<std::string, Bytes>> inputs;
    // Two parents up from tests/files/ascii_pieces_test.cpp is tests, so the source tree must be
    // present when the test runs.
    const fs::path fuzz = fs::path(__FILE__).parent_path().parent_path() / "fuzz";
    for (const fs::path& folder : {fuzz / "corpus" / "ascii_scan", fuzz / "seeds"})
        for (const auto& entry : fs::directory_iterator(folder))
            inputs.emplace_back(entry.path().string(), read_bytes(entry.path()));
    for (const char* model : {"models/3ds/test1.3ds", "models/3ds/fels.3ds"})
        inputs.emplace_back(model, export_of(model));
    const std::string sphere = dir.file("sphere.asc");
    test::write_sphere(sphere, 30, 60);
    inputs.emplace_back("sphere", read_bytes(sphere));
    const std::string one_line =
        "Tri-mesh, Vertices: 3 Faces: 1 Vertex list: Vertex 0: X:1.5 Y:-2 Z:.25 Vertex 1: "
        "X:4 Y:5 Z:6 Vertex 2: X:-7.125 Y:8 Z:9 Face list: Face 0: A:0 B:1 C:2 AB:1";
    // These need not be valid; both readers only have to agree. The break-everywhere text puts a
    // newline after each character of one_line, and the too-large index names vertex 1 when vertex
    // 0 is the only one.
    const struct {
        const char* name;
        std::string text;
    } made[] = {
        {"no line break", one_line},
        {"a break everywhere", [&] {
             std::string s;
             for (char c : one_line) (s += c) += '\n';
             return s;
         }()},
        {"breaks in the numbers", "Tri-mesh, Vertices: 1 Faces: 1\nVertex 0: X:12\n34.5\n6 Y:7\n"
                                  "Z:8\nFace 0: A:0 B:0\n0 C:0\n"},
        {"cut in a number", one_line.substr(0, one_line.size() - 20)},
        {"cut in a word", one_line.substr(0, one_line.find("Face list") + 2)},
        {"header only", "Tri-mesh, Vertices: 0 Faces: 0\n"},
        {"an index too large", "Tri-mesh, Vertices: 1 Faces: 1\nVertex 0: X:1 Y:2 Z:3\n"
                               "Face 0: A:0 B:1 C:0\n"},
        {"empty", ""},
    };
    for (const auto& m : made) inputs.emplace_back(m.name, text_bytes(m.text));

    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("input.asc");
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before in_pieces opens the file. Truncating keeps the tail of a longer earlier input
        // out.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const Outcome expected = whole_image(bytes);
        // Pieces of one byte put a boundary between all neighbouring bytes; 1 << 20 is 1048576,
        // enough to take a small file in one piece.
        for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(64), size_t(4096),
                             size_t(1) << 20}) {
            EXPECT_TRUE(same(in_pieces(path, piece), expected)) << "pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace quelmar
