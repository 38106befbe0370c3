// Mesh loading throughput: count + read of a generated chunk file and ASCII
// export of about one million faces, against a memcpy of the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/mesh_loader.h"

namespace {

using quelmar::Face;
using quelmar::MeshCounts;
using quelmar::Vec3;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t OBJECTS = 16;
// The chunk file stores both counts and every vertex index in 16 bits, so the two per-object sizes
// must stay at or below 65535. The total of a million faces therefore comes from OBJECTS.
constexpr uint32_t VERTICES_PER_OBJECT = 31250;  // 500 000 in all
constexpr uint32_t FACES_PER_OBJECT = 62500;     // 1 000 000 in all

void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Fills in the 32-bit length that open_chunk left as zero. It counts from the chunk's id to the
// current end of `out`, so it must run once the contents are complete and before any sibling is
// appended. The version chunk gets 2 + 4 + 4 = 10.
void patch_length(Bytes& out, size_t header) {
    const uint32_t length = uint32_t(out.size() - header);
    for (int i = 0; i < 4; ++i) out[header + 2 + i] = uint8_t(length >> (8 * i));
}

// Returns an offset rather than a pointer, because later appends may reallocate the vector.
size_t open_chunk(Bytes& out, uint16_t id) {
    const size_t at = out.size();
    put_u16(out, id);
    put_u32(out, 0);
    return at;
}

// Both generators take their coordinates from here, so the two files describe the same points, up
// to the rounding of the text. Object 0, vertex 100 is about (0.1, 0.05, 0.75), as 100 % 97 = 3.
Vec3 vertex_at(uint32_t object, uint32_t i) {
    const float t = float(i) * 0.001f;
    return {t - float(object), 0.5f * t, float(object) + 0.25f * float(i % 97)};
}

// Indices are local to one object. Faces come in equal pairs because of i / 2, and the last
// corners wrap round: i = 62499 gives a = 31249, b = 0, c = 6.
Face face_at(uint32_t i) {
    const uint32_t a = (i / 2) % VERTICES_PER_OBJECT;
    return {a, (a + 1) % VERTICES_PER_OBJECT, (a + 7) % VERTICES_PER_OBJECT};
}

Bytes make_chunk_file() {
    Bytes out;
    const size_t main = open_chunk(out, 0x4D4D);
    const size_t version = open_chunk(out, 0x0002);
    put_u32(out, 3);
    patch_length(out, version);
    const size_t editor = open_chunk(out, 0x3D3D);
    for (uint32_t o = 0; o < OBJECTS; ++o) {
        const size_t object = open_chunk(out, 0x4000);
        const std::string name = "Object" + std::to_string(o);
        out.insert(out.end(), name.begin(), name.end());
        // The zero ends the name inside the object chunk; the mesh chunk follows directly.
        out.push_back(0);
        const size_t mesh = open_chunk(out, 0x4100);
        const size_t vertex_list = open_chunk(out, 0x4110);
        put_u16(out, uint16_t(VERTICES_PER_OBJECT));
        for (uint32_t i = 0; i < VERTICES_PER_OBJECT; ++i) {
            const Vec3 v = vertex_at(o, i);
            // Each vertex takes 12 bytes, copied as the machine's own floats, so a vertex list is
            // 6 + 2 + 31250 x 12 = 375008 bytes long.
            const size_t at = out.size();
            out.resize(at + 12);
            std::memcpy(out.data() + at, &v, 12);
        }
        patch_length(out, vertex_list);
        const size_t face_list = open_chunk(out, 0x4120);
        put_u16(out, uint16_t(FACES_PER_OBJECT));
        for (uint32_t i = 0; i < FACES_PER_OBJECT; ++i) {
            const Face f = face_at(i);
            put_u16(out, uint16_t(f.a));
            put_u16(out, uint16_t(f.b));
            put_u16(out, uint16_t(f.c));
            put_u16(out, 7);
        }
        // The three chunks end at the same byte, so nothing may be appended between these calls.
        patch_length(out, face_list);
        patch_length(out, mesh);
        patch_length(out, object);
    }
    patch_length(out, editor);
    patch_length(out, main);
    return out;
}

// Writes all the geometry as a single object, which text allows since its indices have no 16-bit
// limit.
Bytes make_ascii_file() {
    const uint32_t vertices = OBJECTS * VERTICES_PER_OBJECT;
    const uint32_t faces = OBJECTS * FACES_PER_OBJECT;
    std::string s = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n";
    s += "Named object: \"Object0\"\r\n";
    s += "Tri-mesh, Vertices: " + std::to_string(vertices) +
         "     Faces: " + std::to_string(faces) + "\r\nVertex list:\r\n";
    char line[160];
    for (uint32_t i = 0; i < vertices; ++i) {
        const Vec3 v = vertex_at(i / VERTICES_PER_OBJECT, i % VERTICES_PER_OBJECT);
        std::snprintf(line, sizeof line, "Vertex %u:  X:%f     Y:%f     Z:%f\r\n", i, double(v.x),
                      double(v.y), double(v.z));
        s += line;
    }
    s += "Face list:\r\n";
    for (uint32_t i = 0; i < faces; ++i) {
        const Face f = face_at(i % FACES_PER_OBJECT);
        // Moves the local indices to the object's own range of vertices: face 62500 has base 31250
        // and becomes 31250, 31251, 31257.
        const uint32_t base = (i / FACES_PER_OBJECT) * VERTICES_PER_OBJECT;
        std::snprintf(line, sizeof line, "Face %u:    A:%u B:%u C:%u AB:1 BC:1 CA:0\r\n", i,
                      f.a + base, f.b + base, f.c + base);
        s += line;
        s += "Smoothing:  1 \r\n";
    }
    return Bytes(s.begin(), s.end());
}

// Built on the first call and then kept. The benchmarks fetch it before their loops, so generating
// it is not timed.
const Bytes& chunk_file() {
    static const Bytes file = make_chunk_file();
    return file;
}

const Bytes& ascii_file() {
    static const Bytes file = make_ascii_file();
    return file;
}

void BM_LoadChunkFile(benchmark::State& state) {
    const Bytes& file = chunk_file();
    // Allocated once at the known totals, so the loop times the two parsing passes and not these
    // allocations.
    std::vector<Vec3> vertices(OBJECTS * VERTICES_PER_OBJECT);
    std::vector<Face> faces(OBJECTS * FACES_PER_OBJECT);
    for (auto _ : state) {
        MeshCounts totals, read;
        if (!quelmar::count_chunk_mesh(file, totals) ||
            !quelmar::read_chunk_mesh(file, vertices.data(), faces.data(), read)) {
            state.SkipWithError("chunk file refused");
            break;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadChunkFile)->Unit(benchmark::kMillisecond);

void BM_LoadAsciiFile(benchmark::State& state) {
    const Bytes& file = ascii_file();
    std::vector<Vec3> vertices(OBJECTS * VERTICES_PER_OBJECT);
    std::vector<Face> faces(OBJECTS * FACES_PER_OBJECT);
    for (auto _ : state) {
        MeshCounts counts;
        // The count must come first, as the reader is handed its result.
        if (!quelmar::count_ascii_mesh(file, counts) ||
            !quelmar::read_ascii_mesh(file, counts, vertices.data(), faces.data())) {
            state.SkipWithError("ASCII file refused");
            break;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadAsciiFile)->Unit(benchmark::kMillisecond);

void memcpy_baseline(benchmark::State& state, const Bytes& file) {
    // The constructor zero-fills the copy, so its pages are already touched before timing starts.
    Bytes copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_MemcpyChunkFileSize(benchmark::State& state) {
    memcpy_baseline(state, chunk_file());
}
BENCHMARK(BM_MemcpyChunkFileSize)->Unit(benchmark::kMillisecond);

void BM_MemcpyAsciiFileSize(benchmark::State& state) {
    memcpy_baseline(state, ascii_file());
}
BENCHMARK(BM_MemcpyAsciiFileSize)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
