/*
 * Builds chunk files and ASCII exports in memory, damages some of them, and checks what the loader
 * counts, reads and refuses. Both formats load in two steps: a count gives the sizes, the
 * destinations are made exactly that large, and a read fills them; `load_chunks` and `load_ascii`
 * keep this order and stop when the count refuses. The chunk builders nest, and lengths are
 * computed from the finished body, so a test can patch one field at a known offset and leave the
 * others true. Parsed numbers are compared bit for bit with a plain digit-by-digit reference.
 */
#include "files/mesh_loader.h"
#include "../support/test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quelmar {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Chunk-file builders
// ---------------------------------------------------------------------------

void put_u16(Bytes& out, uint16_t v) {
    // Low byte first: 0x4110 is written as 0x10, 0x41. The tests that patch single bytes by hand
    // rely on this order.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_float(Bytes& out, float f) {
    uint32_t bits;
    // Copies the bit pattern, so the float reaches the file without conversion, and negative zero
    // keeps its sign.
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
}

// Overwrites four bytes in place and checks no bounds, so `at + 3` must lie inside `out`. With
// `at` 2 past a chunk's start it replaces that chunk's length.
void set_u32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes chunk(uint16_t id, std::initializer_list<Bytes> parts) {
    const Bytes body = concat(parts);
    Bytes out;
    put_u16(out, id);
    // The length covers the header too, 2 bytes of id and 4 of length, so a chunk with an empty
    // body says 6. A parent built from finished children therefore gets a matching length by
    // itself.
    put_u32(out, uint32_t(body.size() + 6));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes vertex_list(const std::vector<Vec3>& vertices) {
    Bytes body;
    // The count has 16 bits, so a list can hold at most 65535 vertices, a size that one test below
    // uses in full.
    put_u16(body, uint16_t(vertices.size()));
    for (const Vec3& v : vertices) {
        put_float(body, v.x);
        put_float(body, v.y);
        put_float(body, v.z);
    }
    return chunk(0x4110, {body});
}

// Face records with the flags word; `sub_chunks` follow the records inside
// the list, as materials and smoothing groups do in real files.
Bytes face_list(const std::vector<Face>& faces, const Bytes& sub_chunks = {}) {
    Bytes body;
    put_u16(body, uint16_t(faces.size()));
    for (const Face& f : faces) {
        // Indices are cut to 16 bits and count from the object's own first vertex; the loader has
        // to add the vertices of the objects before it.
        put_u16(body, uint16_t(f.a));
        put_u16(body, uint16_t(f.b));
        put_u16(body, uint16_t(f.c));
        // A flags word that isn't zero shows up if a reader takes it for an index or loses its
        // place in the eight-byte records.
        put_u16(body, 7);
    }
    return chunk(0x4120, {body, sub_chunks});
}

Bytes named_object(std::string_view name, std::initializer_list<Bytes> children) {
    Bytes head(name.begin(), name.end());
    // The children start right after the terminating zero, so their offset depends on the name:
    // for "Box01" it is 6 + 6 = 12 bytes into the chunk.
    head.push_back(0);
    return chunk(0x4000, {head, concat(children)});
}

Bytes filler_chunk(uint16_t id, size_t bytes) {
    // The parentheses ask for `bytes` copies of 0x5A; braces would make a two-byte list. A reader
    // that wrongly descended into this body would find an id of 0x5A5A and a huge length.
    return chunk(id, {Bytes(bytes, 0x5A)});
}

// Version chunk, editor chunk with the given children, keyframer data.
Bytes chunk_file(std::initializer_list<Bytes> editor_children) {
    return chunk(0x4D4D, {filler_chunk(0x0002, 4), chunk(0x3D3D, editor_children),
                          chunk(0xB000, {filler_chunk(0xB00A, 12)})});
}

std::vector<Vec3> numbered_vertices(int count, float start) {
    std::vector<Vec3> out;
    for (int i = 0; i < count; ++i) {
        const float f = start + float(i);
        // The three coordinates differ in sign or scale, so swapped axes and misplaced vertices
        // are noticed: number 3 from start 0 is (3, -3, 1.5).
        out.push_back({f, -f, f * 0.5f});
    }
    return out;
}

// Eight triangles with indices up to 7, so they need an object of at least 8 vertices.
const std::vector<Face> BOX_FACES = {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4},
                                     {0, 4, 7}, {7, 3, 0}, {1, 5, 6}, {6, 2, 1}};
const std::vector<Face> QUAD_FACES = {{0, 1, 2}, {2, 3, 0}};

// A box of 8 vertices with a mapping-coordinate list and a matrix between its
// vertex and face lists, a light, a camera, and a quad of 4 vertices.
Bytes two_mesh_file() {
    const Bytes box = named_object(
        "Box01", {chunk(0x4100, {vertex_list(numbered_vertices(8, 0.0f)),
                                 filler_chunk(0x4140, 2 + 8 * 8), filler_chunk(0x4160, 48),
                                 face_list(BOX_FACES, concat({filler_chunk(0x4130, 10),
                                                              filler_chunk(0x4150, 32)}))})});
    // Objects without a mesh chunk stand between the two meshes. They must add nothing to the
    // counts and must not disturb the base of 8 that the quad's indices need.
    const Bytes light = named_object("Light01", {filler_chunk(0x4600, 12)});
    const Bytes camera = named_object("Camera01", {filler_chunk(0x4700, 32)});
    const Bytes quad = named_object(
        "Quad01",
        {chunk(0x4100, {vertex_list(numbered_vertices(4, 100.0f)), face_list(QUAD_FACES)})});
    return chunk_file({filler_chunk(0x3D3E, 4), filler_chunk(0xAFFF, 40), box, light, camera,
                       filler_chunk(0x0100, 4), quad});
}

// `totals` comes from the count and `got` from the read; they are kept apart so that tests can
// compare the two passes.
struct ChunkLoad {
    bool counted = false;
    bool read = false;
    MeshCounts totals;
    MeshCounts got;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// Count, size the destinations exactly to the totals, read.
ChunkLoad load_chunks(const Bytes& file) {
    ChunkLoad r;
    r.counted = count_chunk_mesh(file, r.totals);
    if (!r.counted) return r;
    // Exact sizes, with no slack: if the read stored more than was counted, it would write outside
    // these buffers. For a file without meshes both vectors stay empty.
    r.vertices.resize(r.totals.vertices);
    r.faces.resize(r.totals.faces);
    r.read = read_chunk_mesh(file, r.vertices.data(), r.faces.data(), r.got);
    return r;
}

TEST(ChunkMesh, ObjectsAreConcatenatedAndOtherChunksSkipped) {
    const ChunkLoad r = load_chunks(two_mesh_file());
    ASSERT_TRUE(r.counted);
    EXPECT_EQ(r.totals.vertices, 12u);
    EXPECT_EQ(r.totals.faces, BOX_FACES.size() + QUAD_FACES.size());
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.got.vertices, r.totals.vertices);
    EXPECT_EQ(r.got.faces, r.totals.faces);

    const std::vector<Vec3> box = numbered_vertices(8, 0.0f);
    const std::vector<Vec3> quad = numbered_vertices(4, 100.0f);
    for (size_t i = 0; i < 12; ++i) {
        // The box fills places 0 to 7 and the quad follows at 8, in file order.
        const Vec3 want = i < 8 ? box[i] : quad[i - 8];
        EXPECT_EQ(r.vertices[i].x, want.x) << i;
        EXPECT_EQ(r.vertices[i].y, want.y) << i;
        EXPECT_EQ(r.vertices[i].z, want.z) << i;
    }
    for (size_t i = 0; i < BOX_FACES.size(); ++i) {
        EXPECT_EQ(r.faces[i].a, BOX_FACES[i].a);
        EXPECT_EQ(r.faces[i].b, BOX_FACES[i].b);
        EXPECT_EQ(r.faces[i].c, BOX_FACES[i].c);
    }
    for (size_t i = 0; i < QUAD_FACES.size(); ++i) {
        const Face& f = r.faces[BOX_FACES.size() + i];
        // The quad's indices move up by the box's 8 vertices: its second face {2, 3, 0} is stored
        // as {10, 11, 8}.
        EXPECT_EQ(f.a, QUAD_FACES[i].a + 8);
        EXPECT_EQ(f.b, QUAD_FACES[i].b + 8);
        EXPECT_EQ(f.c, QUAD_FACES[i].c + 8);
    }
}

TEST(ChunkMesh, ManyFacesMatchRecordByRecord) {
    // Long enough for the four-at-a-time conversion plus a tail, with indices
    // above 0x7FFF, in the second object so that a base is added.
    std::vector<Face> faces;
    // 23 faces are five groups of four and a tail of three. The second indices run from 40000 down
    // to 39978, which would turn negative if 16-bit values were widened as signed, and 65534 is
    // the last valid index of the second object.
    for (uint32_t i = 0; i < 23; ++i) faces.push_back({i, 40000 - i, 65534 - i});
    const Bytes file = chunk_file(
        {named_object(
             "a", {chunk(0x4100, {vertex_list(numbered_vertices(3, 0)), face_list({{0, 1, 2}})})}),
         named_object("b", {chunk(0x4100, {vertex_list(std::vector<Vec3>(65535, Vec3{})),
                                           face_list(faces)})})});
    const ChunkLoad r = load_chunks(file);
    ASSERT_TRUE(r.read);
    ASSERT_EQ(r.faces.size(), faces.size() + 1);
    for (size_t i = 0; i < faces.size(); ++i) {
        // The first object has 3 vertices. The largest index becomes 65534 + 3 = 65537, which no
        // longer fits 16 bits, so the base has to be added after widening.
        EXPECT_EQ(r.faces[i + 1].a, faces[i].a + 3) << i;
        EXPECT_EQ(r.faces[i + 1].b, faces[i].b + 3) << i;
        EXPECT_EQ(r.faces[i + 1].c, faces[i].c + 3) << i;
    }
}

TEST(ChunkMesh, PartialObjectsAndEmptyFiles) {
    struct Case {
        const char* name;
        Bytes file;
        uint32_t vertices, faces;
    };
    const Bytes quad_mesh =
        chunk(0x4100, {vertex_list(numbered_vertices(4, 0)), face_list(QUAD_FACES)});
    // Vertices count without faces (5 + 4 = 9 in the first case), but faces count just when a
    // vertex list came before them in the same mesh chunk. A vertex list that is a sibling of the
    // mesh chunk adds nothing.
    const Case cases[] = {
        {"vertices without a face list",
         chunk_file({named_object("v", {chunk(0x4100, {vertex_list(numbered_vertices(5, 0))})}),
                     named_object("q", {quad_mesh})}),
         9, 2},
        {"face list without a vertex list is skipped",
         chunk_file({named_object("f", {chunk(0x4100, {face_list(QUAD_FACES)})}),
                     named_object("q", {quad_mesh})}),
         4, 2},
        {"face list before the vertex list is not used",
         chunk_file({named_object(
             "r", {chunk(0x4100, {face_list(QUAD_FACES), vertex_list(numbered_vertices(4, 0))})})}),
         4, 0},
        {"vertex list of an object found only inside its mesh chunk",
         chunk_file({named_object("m", {chunk(0x4100, {}), vertex_list(numbered_vertices(4, 0))}),
                     named_object("q", {quad_mesh})}),
         4, 2},
        {"empty editor", chunk_file({}), 0, 0},
        {"no editor chunk", chunk(0x4D4D, {filler_chunk(0x0002, 4)}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkLoad r = load_chunks(c.file);
        ASSERT_TRUE(r.counted);
        EXPECT_EQ(r.totals.vertices, c.vertices);
        EXPECT_EQ(r.totals.faces, c.faces);
        // A well-formed file with no mesh in it is not an error: both passes succeed with zero
        // counts, and refusing an empty model is left to the caller.
        EXPECT_TRUE(r.read);
        EXPECT_EQ(r.got.vertices, c.vertices);
        EXPECT_EQ(r.got.faces, c.faces);
    }
}

TEST(ChunkMesh, MalformedFilesAreRefusedByTheCount) {
    const Bytes good = two_mesh_file();
    auto with_main_length = [&](uint32_t length) {
        Bytes f = good;
        // Offset 2 is the main chunk's length field, right after its id. Being one off in either
        // direction must be refused.
        set_u32(f, 2, length);
        return f;
    };
    auto wrap_object = [](std::initializer_list<Bytes> children) {
        return chunk_file({named_object("x", children)});
    };
    Bytes short_vertex_list = vertex_list(numbered_vertices(8, 0));
    // Byte 6 is the low byte of the count, just behind the header. The chunk's length stays true,
    // so the count is the one thing that disagrees.
    short_vertex_list[6] = 9;  // claims one record more than it holds
    Bytes short_face_list = face_list(QUAD_FACES);
    short_face_list[6] = 3;
    Bytes mesh_past_object = chunk(0x4100, {vertex_list(numbered_vertices(4, 0))});
    // The mesh is the last child, so one byte more reaches past the object's end. The object and
    // the chunks around it are built afterwards from the real size and stay correct.
    set_u32(mesh_past_object, 2, uint32_t(mesh_past_object.size() + 1));
    Bytes unnamed = chunk(0x4000, {Bytes(12, 'n')});
    // Lengths below the six-byte header can't be stepped over: with 0 a walk would stay in place
    // for good, and with 5 it would land inside the header it just read.
    Bytes zero_length = {0x10, 0x00, 0, 0, 0, 0};
    Bytes five_length = {0x10, 0x00, 5, 0, 0, 0};

    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"main length one byte short", with_main_length(uint32_t(good.size() - 1))},
        {"main length one byte long", with_main_length(uint32_t(good.size() + 1))},
        {"first id not the main chunk",
         [&] {
             Bytes f = good;
             f[0] = 0x4C;
             return f;
         }()},
        {"shorter than a header", Bytes{0x4D, 0x4D, 4, 0}},
        {"empty", Bytes{}},
        {"chunk of length 0", chunk_file({zero_length})},
        {"chunk of length 5", chunk_file({five_length})},
        {"vertex count beyond its records", wrap_object({chunk(0x4100, {short_vertex_list})})},
        {"face count beyond its records",
         wrap_object({chunk(0x4100, {vertex_list(numbered_vertices(4, 0)), short_face_list})})},
        {"mesh chunk running past its object", wrap_object({mesh_past_object})},
        {"object name without its end", chunk_file({unnamed})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Recognisable starting values show that a refused count leaves the caller's totals
        // untouched.
        MeshCounts totals{123, 456};
        EXPECT_FALSE(count_chunk_mesh(c.file, totals));
        EXPECT_EQ(totals.vertices, 123u);
        EXPECT_EQ(totals.faces, 456u);
    }
}

// The flat walk ends where a chunk reaches past the end of the file; what
// lies wholly before that point is kept (the main chunk's length still equals
// the file size in every case).
TEST(ChunkMesh, AChunkPastTheEndEndsTheWalk) {
    const Bytes box = named_object(
        "box", {chunk(0x4100, {vertex_list(numbered_vertices(8, 0)), face_list(BOX_FACES)})});
    const Bytes quad = named_object(
        "quad", {chunk(0x4100, {vertex_list(numbered_vertices(4, 9)), face_list(QUAD_FACES)})});
    // Main chunk, version, then the editor with `children` and nothing after
    // it; the lengths at `patches` (offsets into the children) are set to
    // claim `extra` bytes more than they hold.
    auto file = [](std::initializer_list<Bytes> children, std::vector<size_t> patches,
                   uint32_t extra) {
        Bytes f = chunk(0x4D4D, {filler_chunk(0x0002, 4), chunk(0x3D3D, children)});
        // Offset of the editor's first child: the main header (6), the version chunk (6 + 4) and
        // the editor header (6), 22 in all.
        const size_t base = 6 + 10 + 6;
        for (size_t at : patches) {
            const uint32_t old = uint32_t(f[base + at + 2]) | uint32_t(f[base + at + 3]) << 8 |
                                 uint32_t(f[base + at + 4]) << 16 |
                                 uint32_t(f[base + at + 5]) << 24;
            // Patching comes after the file is built, so the main and editor lengths stay true and
            // just the chosen chunks claim too much.
            set_u32(f, base + at + 2, old + extra);
        }
        return f;
    };
    // Offset, within the editor's children, of whatever follows the box; the cases patch the chunk
    // that starts there.
    const size_t after_box = box.size();
    const size_t mesh_in_quad = after_box + 6 + 5;  // header and "quad\0"
    Bytes cut_face_list = named_object(
        "cut",
        {chunk(0x4100, {vertex_list(numbered_vertices(3, 0)), face_list({{0, 1, 2}, {1, 2, 0}})})});
    // Four bytes are two 16-bit words, half of the last face record. The lengths inside "cut" were
    // written before the cut, so they already reach past the end. The object then adds nothing to
    // the totals, not even its 3 whole vertices.
    cut_face_list.resize(cut_face_list.size() - 4);  // the last record loses its flags
    Bytes editor_past_end = chunk(0x4D4D, {filler_chunk(0x0002, 4), chunk(0x3D3D, {box})});
    // The editor's length field sits at 6 + 10 + 2 = 18, behind the main header, the version chunk
    // and the editor's own id.
    set_u32(editor_past_end, 6 + 10 + 2, uint32_t(6 + box.size() + 1000));

    struct Case {
        const char* name;
        Bytes file;
        uint32_t vertices, faces;
    };
    // Totals of 12 and 10 mean the quad was kept beside the box, 8 + 4 vertices and 8 + 2 faces; 8
    // and 8 mean the box alone. A chunk between the objects that claims 2^30 bytes too many hides
    // the quad behind it, though the quad itself is whole.
    const Case cases[] = {
        {"keyframer data after the editor claims too much",
         file({box, quad, filler_chunk(0xB000, 20)}, {after_box + quad.size()}, 1000), 12, 10},
        {"a chunk between objects claims too much",
         file({box, filler_chunk(0x0100, 8), quad}, {after_box}, 1u << 30), 8, 8},
        {"the last object claims too much, its lists are whole", file({box, quad}, {after_box}, 77),
         12, 10},
        {"the last object and its mesh claim too much",
         file({box, quad}, {after_box, mesh_in_quad}, 5), 12, 10},
        {"the last object's face list is cut off", file({box, cut_face_list}, {after_box}, 4), 8,
         8},
        {"a header cut off by the end", file({box, Bytes{0x10, 0x00, 6, 0}}, {}, 0), 8, 8},
        {"the editor chunk claims too much", editor_past_end, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkLoad r = load_chunks(c.file);
        ASSERT_TRUE(r.counted);
        EXPECT_EQ(r.totals.vertices, c.vertices);
        EXPECT_EQ(r.totals.faces, c.faces);
        EXPECT_TRUE(r.read);
        EXPECT_EQ(r.got.vertices, c.vertices);
        EXPECT_EQ(r.got.faces, c.faces);
        // With the quad kept, vertex 8 is its first, whose x is the start value 9, and face 9 is
        // {2, 3, 0} moved by 8, so its last index is 8.
        if (c.vertices == 12) {
            EXPECT_EQ(r.vertices[8].x, 9.0f);
            EXPECT_EQ(r.faces[9].c, 8u);
        }
    }
}

TEST(ChunkMesh, FaceIndicesMustNameVerticesOfTheFile) {
    auto file_with_last_index = [](uint32_t index) {
        return chunk_file({named_object("a", {chunk(0x4100, {vertex_list(numbered_vertices(8, 0)),
                                                             face_list({{0, 1, 2}})})}),
                           named_object("b", {chunk(0x4100, {vertex_list(numbered_vertices(4, 0)),
                                                             face_list({{0, 1, index}})})})});
    };
    // Index 3 is the last of the second object's four vertices: 3 + 8 = 11, the last of the file's
    // 12. Index 4 would be 12, one past the end.
    const ChunkLoad inside = load_chunks(file_with_last_index(3));
    EXPECT_TRUE(inside.read);
    EXPECT_EQ(inside.faces[1].c, 11u);

    const ChunkLoad outside = load_chunks(file_with_last_index(4));
    // The count accepts the file because it looks at the structure; a bad index is found while the
    // faces are read, so callers must check both results.
    ASSERT_TRUE(outside.counted);
    EXPECT_FALSE(outside.read);

    // 65535 + 8 is 65543, which cut to 16 bits would be 7, a valid vertex. The refusal therefore
    // depends on checking the index at full width.
    const ChunkLoad far_outside = load_chunks(file_with_last_index(65535));
    ASSERT_TRUE(far_outside.counted);
    EXPECT_FALSE(far_outside.read);
}

TEST(ChunkMesh, DamagedImagesNeverReadOutside) {
    // Every prefix, with the main length left alone and with it made to fit,
    // and every single byte overwritten: the count and the read must agree
    // whenever the count accepts, and nothing may touch memory outside the
    // exactly sized buffers.
    const Bytes good = two_mesh_file();
    auto check = [](const Bytes& file) {
        const ChunkLoad r = load_chunks(file);
        if (!r.counted) return;
        // `r.read` is deliberately not asked for, since a damaged index may make the read fail;
        // the amounts it reports must match the count even then.
        EXPECT_EQ(r.got.vertices, r.totals.vertices);
        EXPECT_EQ(r.got.faces, r.totals.faces);
    };
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes prefix(good.begin(), good.begin() + cut);
        MeshCounts totals;
        // The main length still gives the full size, so no shorter prefix can match it, and those
        // under six bytes don't even hold a header.
        EXPECT_FALSE(count_chunk_mesh(prefix, totals));
        // `set_u32` writes bytes 2 to 5, so the prefix must hold a complete header.
        if (cut >= 6) {
            set_u32(prefix, 2, uint32_t(cut));
            check(prefix);
        }
    }
    for (size_t at = 0; at < good.size(); ++at) {
        SCOPED_TRACE(at);
        // In the low byte of a small length, 0x00 and 0x05 give values below the header size; 0xFF
        // makes lengths, counts and indices too large.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x05), uint8_t(0xFF)}) {
            Bytes damaged = good;
            damaged[at] = value;
            check(damaged);
        }
    }
}

TEST(ChunkMesh, SampleFilesLoad) {
    const std::filesystem::path folder = test::test_data("models/3ds");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const ChunkLoad r = load_chunks(file);
        ASSERT_TRUE(r.counted);
        EXPECT_GT(r.totals.vertices, 0u);
        EXPECT_GT(r.totals.faces, 0u);
        EXPECT_TRUE(r.read);
        EXPECT_EQ(r.got.vertices, r.totals.vertices);
        EXPECT_EQ(r.got.faces, r.totals.faces);
        ++files;
    }
    // Without this check an empty folder would pass, as the loop would have compared nothing.
    EXPECT_GT(files, 0) << folder;
}

// ---------------------------------------------------------------------------
// ASCII exports
// ---------------------------------------------------------------------------

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

float number(std::string_view s) {
    // The bytes are copied without a terminating zero, so the parser has to stop at the end
    // pointer it is given.
    const Bytes b = text(s);
    return parse_number(b.data(), b.data() + b.size());
}

TEST(AsciiMesh, ParseNumber) {
    struct Case {
        const char* input;
        float value;
    };
    // Parsing ends at the first character that can't continue the number. Exponents are not
    // applied, so "2.5e-003" gives 2.5, and a lone "." gives 0. 16777217 is 2^24 + 1, halfway
    // between two floats, and rounds to the even one.
    const Case cases[] = {
        {"-1.5", -1.5f},
        {"0.25", 0.25f},
        {"12", 12.0f},
        {"12:", 12.0f},
        {"0.12345678", 0.1234567f},  // seven fractional digits at most
        {"2.5e-003", 2.5f},
        {"1.5e+005", 1.5f},
        {"-.5", -0.5f},
        {"7.", 7.0f},
        {".", 0.0f},
        {"-1.000000", -1.0f},
        {"123456.789", 123456.789f},
        {"16777217", 16777216.0f},  // rounded once, to the float grid
        {"0.1", 0.1f},
        {"-0.3333333", -0.3333333f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number(c.input), c.value) << c.input;
    }
    // -0.0 equals 0.0 under ==, so the sign has to be checked separately.
    EXPECT_TRUE(std::signbit(number("-0.0")));
}

// The conversion as the export format defines it, spelled out digit by digit:
// integer part value * 10 + digit, then digit / 10^k for at most seven
// fraction digits, all in extended precision, sign last.
float reference_number(std::string_view s) {
    size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) ++i;
    long double value = 0.0L;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    if (i < s.size() && s[i] == '.') {
        long double place = 1.0L;
        // The increment in the condition first steps over the point and then from digit to digit.
        // Digits beyond the seventh are passed but not added: 0.12345678 gives 0.1234567.
        for (int k = 1; ++i < s.size() && s[i] >= '0' && s[i] <= '9'; ++k) {
            place *= 10;
            if (k <= 7) value += static_cast<long double>(s[i] - '0') / place;
        }
    }
    // The conversion to float is the single rounding to float precision, so the parser under test
    // must also round just once at the end.
    return static_cast<float>(negative ? -value : value);
}

bool same_bits(float a, float b) {
    // Unlike ==, this tells -0 from 0, so a lost sign on a zero is noticed.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(AsciiMesh, ParseNumberMatchesTheDigitByDigitSum) {
    // A fixed seed gives the same inputs in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // Values at or near rounding borders. From 131072 (2^17) floats are 1/64 apart, so
    // 131072.0078125 lies exactly halfway between two of them; 4194304.25 is such a tie at a
    // spacing of 0.5.
    std::vector<std::string> inputs = {
        "131071.9999999", "131072.0078125", "131071.0078125",
        "4194304.25",     "16777217.5",     "99999.99999995",
        "-0.0000001",     "0.00000005",     "123456789012345678901.5"};
    for (int i = 0; i < 200000; ++i) {
        std::string s = random() % 2 ? "-" : "";
        // Up to 21 integer digits, more than a 64-bit integer can hold, so a parser that gathers
        // digits in one has to handle the overflow.
        const int magnitude = int(random() % 22);  // integer digits, 0 = none
        for (int d = 0; d < magnitude; ++d) s += char('0' + random() % 10);
        if (random() % 8) {
            s += '.';
            // Up to nine places, so inputs also run past the seven that count.
            const int places = int(random() % 10);
            for (int d = 0; d < places; ++d) s += char('0' + random() % 10);
        }
        s += "     Y";
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        const float got = number(s);
        const float want = reference_number(s);
        ASSERT_TRUE(same_bits(got, want)) << s << ": " << got << " instead of " << want;
    }
}

TEST(AsciiMesh, ParseNumberStopsAtTheEnd) {
    const Bytes b = text("1234.5678");
    // The end pointer is exclusive: two bytes leave "12", six leave "1234.5", and an empty range
    // gives 0 without reading anything.
    EXPECT_EQ(parse_number(b.data(), b.data() + 2), 12.0f);
    EXPECT_EQ(parse_number(b.data(), b.data() + 6), 1234.5f);
    EXPECT_EQ(parse_number(b.data(), b.data()), 0.0f);
}

TEST(AsciiMesh, ParseDecimal) {
    // `parse_decimal` takes a pointer to the number's last digit, not one past it, and gathers
    // digits leftwards until nine are taken, a non-digit turns up or `begin` is reached.
    const Bytes b = text("x 1234567890");
    const uint8_t* last = b.data() + b.size() - 1;
    EXPECT_EQ(parse_decimal(b.data(), last), 234567890u);  // nine digits at most
    EXPECT_EQ(parse_decimal(b.data(), last - 1), 123456789u);
    EXPECT_EQ(parse_decimal(b.data() + 2, b.data() + 2), 1u);
    EXPECT_EQ(parse_decimal(b.data() + 9, last), 890u);  // never before `begin`
}

// A typical export: scene lines, the first mesh with `vertices` lines and
// `faces` lines (smoothing lines between the faces), then a second mesh.
std::string ascii_file(const std::vector<std::string>& vertex_lines,
                       const std::vector<std::string>& face_lines) {
    std::string s = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n";
    s += "Named object: \"Box01\"\r\n";
    // The counts are taken from the lists, so they match the lines that follow whatever a test
    // passes in.
    s += "Tri-mesh, Vertices: " + std::to_string(vertex_lines.size()) +
         "     Faces: " + std::to_string(face_lines.size()) + "\r\n";
    s += "Vertex list:\r\n";
    for (const std::string& line : vertex_lines) s += line + "\r\n";
    s += "Face list:\r\n";
    for (const std::string& line : face_lines) s += line + "\r\nSmoothing:  2 \r\n";
    // The second mesh announces one vertex and one face; if it were taken up, the counts and
    // values expected from the first would no longer hold.
    s += "\r\nNamed object: \"Other\"\r\nTri-mesh, Vertices: 1     Faces: 1\r\n"
         "Vertex list:\r\nVertex 0:  X:9.0     Y:9.0     Z:9.0\r\n"
         "Face list:\r\nFace 0:    A:0 B:0 C:0 AB:1 BC:1 CA:1\r\n";
    return s;
}

std::vector<std::string> sample_vertex_lines() {
    return {
        "Vertex 0:  X:-1.000000     Y:-1.000000     Z:0.000000",
        "Vertex 1:  X:1.000000     Y:-1.000000     Z:0.000000",
        "Vertex 2:  X:1.000000     Y:1.000000     Z:2.5e-003",
        "Vertex 3: X:-1.5 Y:0.25 Z:12",
        "Vertex 4:  X:0.12345678     Y:-0.5     Z:-7",
        "Vertex 5:  X:3     Y:4     Z:5",
        "Vertex 6:  X:6     Y:7     Z:8",
        "Vertex 7:  X:9     Y:10     Z:11",
        "Vertex 8:  X:12     Y:13     Z:14",
        "Vertex 9:  X:15     Y:16     Z:17",
    };
}

std::vector<std::string> sample_face_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 7; ++i) {
        lines.push_back("Face " + std::to_string(i) + ":    A:" + std::to_string(i) + " B:" +
                        std::to_string(i + 1) + " C:" + std::to_string(i + 2) + " AB:1 BC:1 CA:0");
    }
    // The one face that uses vertex 9, the last of the ten, so the upper end of the valid range is
    // covered.
    lines.push_back("Face 7: A:3 B:9 C:4 AB:1 BC:1 CA:1");
    return lines;
}

struct AsciiLoad {
    bool counted = false;
    bool read = false;
    MeshCounts counts;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

AsciiLoad load_ascii(const Bytes& file) {
    AsciiLoad r;
    r.counted = count_ascii_mesh(file, r.counts);
    if (!r.counted) return r;
    r.vertices.resize(r.counts.vertices);
    r.faces.resize(r.counts.faces);
    // Here the counts are an input to the read, unlike the chunk reader, which reports its own.
    r.read = read_ascii_mesh(file, r.counts, r.vertices.data(), r.faces.data());
    return r;
}

TEST(AsciiMesh, ReadsTheFirstMesh) {
    const AsciiLoad r = load_ascii(text(ascii_file(sample_vertex_lines(), sample_face_lines())));
    ASSERT_TRUE(r.counted);
    EXPECT_EQ(r.counts.vertices, 10u);
    EXPECT_EQ(r.counts.faces, 8u);
    ASSERT_TRUE(r.read);

    struct Expected {
        size_t index;
        float x, y, z;
    };
    // Vertex 2 has z 2.5 although its line says 2.5e-003, since the exponent is not applied, and
    // vertex 4 loses the eighth decimal of its x.
    const Expected vertices[] = {
        {0, -1.0f, -1.0f, 0.0f},       {2, 1.0f, 1.0f, 2.5f},    {3, -1.5f, 0.25f, 12.0f},
        {4, 0.1234567f, -0.5f, -7.0f}, {9, 15.0f, 16.0f, 17.0f},
    };
    for (const Expected& e : vertices) {
        EXPECT_EQ(r.vertices[e.index].x, e.x) << e.index;
        EXPECT_EQ(r.vertices[e.index].y, e.y) << e.index;
        EXPECT_EQ(r.vertices[e.index].z, e.z) << e.index;
    }
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(r.faces[i].a, i);
        EXPECT_EQ(r.faces[i].b, i + 1);
        EXPECT_EQ(r.faces[i].c, i + 2);
    }
    EXPECT_EQ(r.faces[7].a, 3u);
    EXPECT_EQ(r.faces[7].b, 9u);
    EXPECT_EQ(r.faces[7].c, 4u);
}

// Each line read once with plenty of text behind it and once as the last
// line of the file, so that both the block scans and the byte-by-byte ends
// of the scans see it.
Bytes one_line_mesh(std::string_view vertex_line, std::string_view face_line, bool padded) {
    std::string s = "Tri-mesh, Vertices: 3     Faces: 1\r\nVertex list:\r\n";
    s += "Vertex 0: X:0 Y:0 Z:0\r\nVertex 1: X:0 Y:0 Z:0\r\n";
    s += vertex_line;
    s += "\r\nFace list:\r\n";
    s += face_line;
    // Without the padding the buffer ends on the last character of the face line, with no line
    // break behind it.
    if (padded) s += std::string(200, ' ') + "\r\n";
    return text(s);
}

TEST(AsciiMesh, LineLayouts) {
    const char* const plain_face = "Face 0: A:0 B:1 C:2";
    // The last three columns are the number texts given to `reference_number`, so the expected
    // values follow the same seven-digit rule. In the odd spellings the number ends where the
    // digits do: "1.#QNAN0" counts as 1, and "X1.5Y-2Z3.25" needs neither colon nor space.
    const struct {
        const char* line;
        const char* x;
        const char* y;
        const char* z;
    } vertices[] = {
        {"Vertex 2:  X:-1.000000     Y:-1.000000     Z:0.000000", "-1.0", "-1.0", "0.0"},
        {"Vertex 2: X:                                        1.5 Y:2 Z:3", "1.5", "2", "3"},
        {"Vertex 2: X:-.5 Y:7. Z:.", "-.5", "7.", "."},
        {"Vertex 2: X:123456789012.123 Y:131071.9999999 Z:131072.0078125", "123456789012.123",
         "131071.9999999", "131072.0078125"},
        {"Vertex 2: X:0.123456789 Y:-0 Z:1e5", "0.123456789", "-0", "1"},
        {"Vertex 2: X:2.5e-003 Y:1.#QNAN0 Z:-1.#IND00", "2.5", "1.", "-1."},
        {"Vertex 2:X:12345678901234567890123.5 Y:1 Z:1", "12345678901234567890123.5", "1", "1"},
        {"Vertex 2: X:1234567890123456789012345678901.5 Y:1 Z:1",
         "1234567890123456789012345678901.5", "1", "1"},
        {"Vertex 2: X1.5Y-2Z3.25", "1.5", "-2", "3.25"},
    };
    for (const auto& v : vertices) {
        for (bool padded : {true, false}) {
            SCOPED_TRACE(std::string(v.line) + (padded ? " (padded)" : ""));
            const AsciiLoad r = load_ascii(one_line_mesh(v.line, plain_face, padded));
            ASSERT_TRUE(r.read);
            EXPECT_TRUE(same_bits(r.vertices[2].x, reference_number(v.x))) << r.vertices[2].x;
            EXPECT_TRUE(same_bits(r.vertices[2].y, reference_number(v.y))) << r.vertices[2].y;
            EXPECT_TRUE(same_bits(r.vertices[2].z, reference_number(v.z))) << r.vertices[2].z;
        }
    }

    const char* const plain_vertex = "Vertex 2: X:0 Y:0 Z:0";
    // "Face 0:" takes 7 characters, so A stands at offset 77 here. In the next line it stands at
    // 62 and its digits at 64 to 71, so a 64-byte block starting with the line would split the
    // field.
    const std::string far_fields = "Face 0:" + std::string(70, ' ') + "A:1 B:2 C:0";
    const std::string straddling = "Face 0:" + std::string(55, ' ') + "A:00000001 B:2 C:0";
    // The number of the face itself may have eleven digits and must not be taken for an index.
    // Leading zeros are harmless even in ten digits, since the nine that count still hold the 2.
    const struct {
        std::string line;
        Face face;
    } faces[] = {
        {"Face 0:    A:0 B:2 C:1 AB:1 BC:1 CA:0", {0, 2, 1}},
        {"Face 12345678901:  A:000000001 B:0000000002 C:2", {1, 2, 2}},
        {far_fields, {1, 2, 0}},
        {straddling, {1, 2, 0}},
        {"Face 0: A:1B:2C:0", {1, 2, 0}},
        {"Face0:A:2 B:1 C:0", {2, 1, 0}},
    };
    for (const auto& f : faces) {
        for (bool padded : {true, false}) {
            SCOPED_TRACE(f.line + (padded ? " (padded)" : ""));
            const AsciiLoad r = load_ascii(one_line_mesh(plain_vertex, f.line, padded));
            ASSERT_TRUE(r.read);
            EXPECT_EQ(r.faces[0].a, f.face.a);
            EXPECT_EQ(r.faces[0].b, f.face.b);
            EXPECT_EQ(r.faces[0].c, f.face.c);
        }
    }
}

TEST(AsciiMesh, RefusedFiles) {
    std::vector<std::string> faces = sample_face_lines();
    std::vector<std::string> vertices = sample_vertex_lines();
    std::vector<std::string> out_of_range = faces;
    // Ten vertices have the indices 0 to 9, so 10 is the first that must be refused.
    out_of_range[5] = "Face 5:    A:0 B:10 C:1 AB:1 BC:1 CA:0";  // 10 vertices
    struct Case {
        const char* name;
        std::string file;
        // Tells which step refuses: false for the count, true when the count passes and the read
        // has to fail.
        bool counted;
    };
    // The keywords are case-sensitive. Counts with no text behind them that could hold the lists
    // are refused by the count, while a list that stops one entry short, such as 2 of 3 vertices,
    // is found by the read.
    const Case cases[] = {
        {"no Vertices keyword", "Tri-mesh, vertices: 8     Faces: 12\r\n", false},
        {"no vertex count", "Tri-mesh, Vertices: none", false},
        {"no Face keyword", "Tri-mesh, Vertices: 8     faces: 12\r\n", false},
        {"no face count", "Tri-mesh, Vertices: 8     Faces:", false},
        {"counts the file cannot hold", "Tri-mesh, Vertices: 8     Faces: 12\r\n", false},
        {"vertex list ends early",
         "Tri-mesh, Vertices: 3     Faces: 0\r\nVertex list:\r\n"
         "Vertex 0: X:1 Y:2 Z:3\r\nVertex 1: X:1 Y:2 Z:3\r\n",
         true},
        {"letter missing from the last vertex",
         "Tri-mesh, Vertices: 1     Faces: 1\r\nVertex list:\r\n"
         "Vertex 0: X:1 Y:2\r\nFace list:\r\nFace 0: A:0 B:0 C:0\r\n",
         true},
        {"index out of range", ascii_file(vertices, out_of_range), true},
        {"face list ends early",
         "Tri-mesh, Vertices: 1     Faces: 2\r\nVertex list:\r\n"
         "Vertex 0: X:1 Y:2 Z:3\r\nFace list:\r\nFace 0: A:0 B:0 C:0\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AsciiLoad r = load_ascii(text(c.file));
        EXPECT_EQ(r.counted, c.counted);
        EXPECT_FALSE(r.read);
    }
}

TEST(AsciiMesh, TruncatedFilesAreRefused) {
    // Only the first mesh, so that every cut removes something it needs.
    std::string full = ascii_file(sample_vertex_lines(), sample_face_lines());
    full.resize(full.find("Face 7:"));
    // The last face is rebuilt to end on the single digit of C, without edge flags or line break,
    // so even the shortest cut takes away a needed value and can't leave a shorter valid number.
    full += "Face 7: A:3 B:9 C:4";
    const Bytes good = text(full);
    // The uncut text must load first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(load_ascii(good).read);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes prefix(good.begin(), good.begin() + cut);
        // `read` stays false when the count already refuses, so a cut may be caught in either
        // step.
        EXPECT_FALSE(load_ascii(prefix).read);
    }
}

}  // namespace
}  // namespace quelmar
