// Chunk numbering on the meshes whose vertex valences made the plain flood
// quadratic: one triangle repeated 65 535 times (a 524 KB chunk file, opened
// from its image) and fans around one hub vertex. The linear numbering runs
// beside the reference flood on the same incidence, so the ratio comes from
// one run; the reference runs on fans up to 65 536 faces only (the 1 M-face
// fan would take hours). The numbering by vertex sets, which detection now
// uses, runs on the same faces.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "files/mesh_loader.h"
#include "mesh/chunk_numbering.h"
#include "mesh/chunks.h"
#include "mesh/mesh.h"

namespace {

using namespace quelmar;
using Bytes = std::vector<uint8_t>;

// Multi-byte values go out low byte first, whatever the byte order of the machine: 0x4D4D aside,
// 0x4110 becomes 10 41.
void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Writes a 6-byte header, a 16-bit id and a 32-bit length that stays 0 until close_chunk fills it
// in. The result is an offset, not a pointer, because later appends may move the vector's storage.
size_t open_chunk(Bytes& out, uint16_t id) {
    const size_t at = out.size();
    put_u16(out, id);
    put_u32(out, 0);
    return at;
}
// The length runs from the id to the current end, so it takes in the header and the nested chunks.
// Call it after the last byte of the chunk and close inner chunks before outer ones. The vertex
// chunk comes to 6 + 2 + 36 = 44.
void close_chunk(Bytes& out, size_t at) {
    const uint32_t length = uint32_t(out.size() - at);
    for (int i = 0; i < 4; ++i) out[at + 2 + i] = uint8_t(length >> (8 * i));
}

// One object: three vertices and the face (0, 1, 2) 65 535 times.
const Bytes& repeated_triangle_file() {
    static const Bytes file = [] {
        Bytes out;
        const size_t main = open_chunk(out, 0x4D4D);
        const size_t editor = open_chunk(out, 0x3D3D);
        const size_t object = open_chunk(out, 0x4000);
        // The object's zero-terminated name stands between its header and the nested mesh chunk.
        out.push_back('t');
        out.push_back(0);
        const size_t mesh = open_chunk(out, 0x4100);
        const size_t vertices = open_chunk(out, 0x4110);
        put_u16(out, 3);
        const float xyz[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        for (float f : xyz) {
            uint32_t bits;
            // Copies the bit pattern of the float, so that put_u32 can write it without converting
            // the value.
            std::memcpy(&bits, &f, 4);
            put_u32(out, bits);
        }
        close_chunk(out, vertices);
        const size_t faces = open_chunk(out, 0x4120);
        // The largest count the 16-bit field can hold. At four 16-bit words per face the chunk
        // takes 6 + 2 + 65535 x 8 = 524288 bytes.
        put_u16(out, 65535);
        for (int i = 0; i < 65535; ++i) {
            put_u16(out, 0);
            put_u16(out, 1);
            put_u16(out, 2);
            put_u16(out, 7);
        }
        close_chunk(out, faces);
        close_chunk(out, mesh);
        close_chunk(out, object);
        close_chunk(out, editor);
        close_chunk(out, main);
        return out;
    }();
    return file;
}

// Count, read and detect the chunks, as a load does before the rest of the
// recomputation chain.
void BM_OpenRepeatedTriangle(benchmark::State& state) {
    const Bytes& file = repeated_triangle_file();
    for (auto _ : state) {
        MeshCounts counts, read;
        if (!count_chunk_mesh(file, counts)) state.SkipWithError("refused");
        // The mesh lives for one iteration, so allocating and freeing its arrays is part of the
        // measured time. The counting pass has to come first, as it gives the array sizes the
        // reading pass fills.
        Mesh m;
        m.vertex_count = counts.vertices;
        m.face_count = counts.faces;
        m.vertices.allocate_count(m.vertex_count);
        m.faces.allocate_count(m.face_count);
        read_chunk_mesh(file, m.vertices.data(), m.faces.data(), read);
        detect_chunks(m, ChunkDetection::Number);
        benchmark::DoNotOptimize(m.chunk_count);
    }
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_OpenRepeatedTriangle)->Unit(benchmark::kMillisecond)->UseRealTime();

// A mesh and its kept incidence, numbered again by either routine.
struct Incidence {
    Mesh mesh;
    std::vector<uint16_t> ids;
    // Bitmaps with one bit per face (visited) and one per vertex (walked), each with 20 spare
    // bytes; flood() sizes them.
    std::vector<uint8_t> visited, walked;
    std::vector<VertexFacePair> queue;

    // Every index in faces must be below vertex_count. Only the faces are copied in; no vertex
    // position is written here.
    Incidence(uint32_t vertex_count, const std::vector<Face>& faces) {
        mesh.vertex_count = vertex_count;
        mesh.face_count = uint32_t(faces.size());
        mesh.vertices.allocate_count(vertex_count);
        mesh.faces.allocate_count(mesh.face_count);
        std::memcpy(mesh.faces.data(), faces.data(), faces.size() * sizeof(Face));
        // The incidence has to be kept, since flood() hands out pointers into the pair arrays that
        // this call leaves in the mesh.
        detect_chunks(mesh, ChunkDetection::NumberKeepIncidence);
        ids.resize(mesh.face_count + 1);
        queue.resize(mesh.face_count + 1);
    }
    std::vector<uint32_t> sets;
    ChunkSets chunk_sets() {
        // One block holds three arrays: two of vertex_count entries, then one of face_count + 1.
        // With 3 vertices and 65535 faces they start at 0, 3 and 6 of 65542 entries. Later calls
        // leave size and contents alone.
        sets.resize(size_t(mesh.vertex_count) * 2 + mesh.face_count + 1);
        return {mesh.faces.data(),
                mesh.face_count,
                mesh.vertex_count,
                ids.data(),
                sets.data(),
                sets.data() + mesh.vertex_count,
                sets.data() + 2 * size_t(mesh.vertex_count)};
    }
    // Clears both bitmaps, so that a repeated run does not find the marks of the one before. The
    // result only points into this object and the mesh; walked is not part of it and is passed
    // separately.
    ChunkFlood flood() {
        visited.assign(mesh.face_count / 8 + 20, 0);
        walked.assign(mesh.vertex_count / 8 + 20, 0);
        return {mesh.faces.data(),
                mesh.face_count,
                mesh.vertex_face_pairs.data(),
                mesh.vertex_face_pair_count,
                mesh.first_pair_of_vertex.data(),
                mesh.first_pair_count,
                ids.data(),
                visited.data(),
                queue.data()};
    }
};

Incidence& repeated_triangle() {
    // Built on the first call and never deleted, so the detection in the constructor runs once for
    // all the benchmarks that share it.
    static Incidence* i = new Incidence(3, std::vector<Face>(65535, Face{0, 1, 2}));
    return *i;
}

std::vector<Face> fan(uint32_t blades) {
    std::vector<Face> faces;
    faces.reserve(blades);
    // Blade b joins the hub 0 to b and b + 1, so the last index is blades + 1 and the mesh needs
    // blades + 2 vertices: 16386 for 16384 blades.
    for (uint32_t b = 1; b <= blades; ++b) faces.push_back({0, b, b + 1});
    return faces;
}

Incidence& fan_incidence(uint32_t blades) {
    // One entry per blade count, kept for the whole process. The list holds pointers, so
    // references returned earlier stay valid when it grows.
    static std::vector<std::pair<uint32_t, Incidence*>> made;
    for (auto& [n, inc] : made)
        if (n == blades) return *inc;
    made.emplace_back(blades, new Incidence(blades + 2, fan(blades)));
    return *made.back().second;
}

// LINEAR picks the routine at compile time; both get the same freshly cleared flood, and the
// linear one also takes the walked bitmap.
template <bool LINEAR>
void number(benchmark::State& state, Incidence& inc) {
    for (auto _ : state) {
        // Clearing the bitmaps is kept out of the time.
        state.PauseTiming();
        const ChunkFlood flood = inc.flood();
        state.ResumeTiming();
        const uint32_t chunks =
            LINEAR ? number_chunks(flood, inc.walked.data()) : number_chunks_by_flood(flood);
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["faces"] = double(inc.mesh.face_count);
}

void number_by_sets(benchmark::State& state, Incidence& inc) {
    for (auto _ : state) {
        state.PauseTiming();
        const ChunkSets arrays = inc.chunk_sets();
        state.ResumeTiming();
        benchmark::DoNotOptimize(number_chunks_by_sets(arrays));
    }
    state.counters["faces"] = double(inc.mesh.face_count);
}

void BM_NumberRepeatedTriangle_Sets(benchmark::State& state) {
    number_by_sets(state, repeated_triangle());
}
void BM_NumberFan_Sets(benchmark::State& state) {
    number_by_sets(state, fan_incidence(uint32_t(state.range(0))));
}
void BM_NumberRepeatedTriangle_Linear(benchmark::State& state) {
    number<true>(state, repeated_triangle());
}
void BM_NumberRepeatedTriangle_Flood(benchmark::State& state) {
    number<false>(state, repeated_triangle());
}
void BM_NumberFan_Linear(benchmark::State& state) {
    number<true>(state, fan_incidence(uint32_t(state.range(0))));
}
void BM_NumberFan_Flood(benchmark::State& state) {
    number<false>(state, fan_incidence(uint32_t(state.range(0))));
}
// Detection as a whole (sort, gaps, incidence, numbering) on the 1 M fan.
void BM_DetectFan(benchmark::State& state) {
    const std::vector<Face> faces = fan(uint32_t(state.range(0)));
    for (auto _ : state) {
        // Each iteration detects on a new mesh. Its allocation and the copying of the faces are
        // not timed, but its destruction at the end of the body is.
        state.PauseTiming();
        Mesh m;
        m.vertex_count = uint32_t(faces.size()) + 2;
        m.face_count = uint32_t(faces.size());
        m.vertices.allocate_count(m.vertex_count);
        m.faces.allocate_count(m.face_count);
        std::memcpy(m.faces.data(), faces.data(), faces.size() * sizeof(Face));
        state.ResumeTiming();
        detect_chunks(m, ChunkDetection::Number);
        benchmark::DoNotOptimize(m.chunk_count);
    }
}

BENCHMARK(BM_NumberRepeatedTriangle_Sets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumberRepeatedTriangle_Linear)->Unit(benchmark::kMillisecond)->UseRealTime();
// A single iteration, because the flood's work grows with the square of the hub's valence.
BENCHMARK(BM_NumberRepeatedTriangle_Flood)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// The sizes grow by 4 and then by 16, so a linear routine's times should grow by about the same
// factors.
BENCHMARK(BM_NumberFan_Sets)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NumberFan_Linear)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// From 16384 to 65536 blades the quadratic work grows about sixteenfold.
BENCHMARK(BM_NumberFan_Flood)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_DetectFan)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
