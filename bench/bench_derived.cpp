// The recomputation chain and one frame's transform phase on a generated
// closed mesh of one million faces and half a million vertices, next to
// plain scalar loops that only read the same arrays once (the memory
// bandwidth floor). The refresh chain and its sorting steps also run as they
// were first built (tests/support/reference_chain.h) on the same meshes of
// 32 k and 1 M faces, interleaved with the fast ones, so one run gives the
// before / after ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "../tests/support/reference_chain.h"
#include "app/buffers.h"
#include "app/frame_request.h"
#include "app/layout.h"
#include "app/workbench.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/normals.h"
#include "platform/headless.h"
#include "render/transform.h"

namespace quelmar {
namespace {

struct Geometry {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// A torus grid of RINGS x SEGMENTS vertices and twice as many faces.
template <uint32_t RINGS, uint32_t SEGMENTS>
const Geometry& torus() {
    static const Geometry g = [] {
        Geometry t;
        const float pi = 3.14159265f;
        for (uint32_t r = 0; r < RINGS; ++r) {
            const float u = 2 * pi * float(r) / RINGS;
            for (uint32_t s = 0; s < SEGMENTS; ++s) {
                const float v = 2 * pi * float(s) / SEGMENTS;
                const float w = 3.0f + std::cos(u);
                t.vertices.push_back({w * std::cos(v), std::sin(u), w * std::sin(v)});
            }
        }
        for (uint32_t r = 0; r < RINGS; ++r) {
            for (uint32_t s = 0; s < SEGMENTS; ++s) {
                const uint32_t a = r * SEGMENTS + s;
                const uint32_t b = r * SEGMENTS + (s + 1) % SEGMENTS;
                const uint32_t c = ((r + 1) % RINGS) * SEGMENTS + s;
                const uint32_t d = ((r + 1) % RINGS) * SEGMENTS + (s + 1) % SEGMENTS;
                t.faces.push_back({a, b, c});
                t.faces.push_back({b, d, c});
            }
        }
        return t;
    }();
    return g;
}

// 500 x 1000: 500000 vertices, 1000000 faces.
const Geometry& big_torus() {
    return torus<500, 1000>();
}
// 128 x 128: 16384 vertices, 32768 faces.
const Geometry& small_torus() {
    return torus<128, 128>();
}

struct Bench {
    explicit Bench(const Geometry& g) : geometry(g), platform(1024, 768), wb(platform) {
        wb.layout = layout_for_screen(1024, 768);
        allocate_buffers(wb.buffers, wb.layout.viewport_width, wb.layout.viewport_height);
        platform.create_window(wb.layout.client_width, wb.layout.client_height);
        build_sine_table(wb.frame.sine_table);
        wb.frame.projection_scale = float(wb.layout.viewport_height / 2);
        load();
    }
    // Fresh geometry with its derived arrays allocated.
    void load() {
        const Geometry& g = geometry;
        Mesh& m = wb.mesh;
        m.vertex_count = uint32_t(g.vertices.size());
        m.face_count = uint32_t(g.faces.size());
        allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, wb.report);
        std::memcpy(m.vertices.data(), g.vertices.data(), g.vertices.size() * sizeof(Vec3));
        std::memcpy(m.faces.data(), g.faces.data(), g.faces.size() * sizeof(Face));
    }
    void restore_geometry() {
        const Geometry& g = geometry;
        Mesh& m = wb.mesh;
        m.vertex_count = uint32_t(g.vertices.size());
        m.face_count = uint32_t(g.faces.size());
        std::memcpy(m.vertices.data(), g.vertices.data(), g.vertices.size() * sizeof(Vec3));
        std::memcpy(m.faces.data(), g.faces.data(), g.faces.size() * sizeof(Face));
    }
    const Geometry& geometry;
    HeadlessPlatform platform;
    Workbench wb;
};

Bench& bench() {
    static Bench* b = new Bench(big_torus());
    return *b;
}
Bench& small_bench() {
    static Bench* b = new Bench(small_torus());
    return *b;
}
Bench& bench_of(int64_t faces) {
    return faces == 32768 ? small_bench() : bench();
}

void set_counters(benchmark::State& state) {
    const double faces = double(bench().wb.mesh.face_count);
    state.counters["faces"] = faces;
    state.counters["faces_per_s"] =
        benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}

// Processor time of the whole process (every thread), in milliseconds.
double process_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Before and after on the same mesh, by face count (state.range(0)). Besides
// the time, "all_cpu_ms" gives the processor time of all threads per chain:
// the work done, which a busy machine does not inflate as it does the time
// of the workers waiting for a processor.
template <typename Chain>
void run_chain(benchmark::State& state, Chain chain) {
    Bench& b = bench_of(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        b.restore_geometry();
        state.ResumeTiming();
        const double before = process_cpu_ms();
        chain(b.wb.mesh, b.wb.report);
        cpu += process_cpu_ms() - before;
    }
    state.counters["faces"] = double(b.wb.mesh.face_count);
    state.counters["all_cpu_ms"] = cpu / double(state.iterations());
}
void BM_RefreshChain_Reference(benchmark::State& state) {
    run_chain(state, [](Mesh& m, Report&) { reference::reference_refresh_derived_data(m, 0); });
}
void BM_RefreshChain(benchmark::State& state) {
    run_chain(state, [](Mesh& m, Report& r) { refresh_derived_data(m, RefreshMode::Everything, 0, r); });
}
BENCHMARK(BM_RefreshChain_Reference)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshChain)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshChain_Reference)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefreshChain)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildChain(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.restore_geometry();
        state.ResumeTiming();
        rebuild_derived_data(b.wb.mesh, 0, b.wb.report);
    }
    set_counters(state);
}
BENCHMARK(BM_RebuildChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of the chain one by one, the sorting ones also as they were.
void BM_DetectChunks_Reference(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) reference::reference_detect_chunks(b.wb.mesh, true);
    release_incidence(b.wb.mesh);
    set_counters(state);
}
BENCHMARK(BM_DetectChunks_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DetectChunks(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) detect_chunks(b.wb.mesh, ChunkDetection::NumberKeepIncidence);
    release_incidence(b.wb.mesh);
    set_counters(state);
}
BENCHMARK(BM_DetectChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitToUnitCube(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) fit_to_unit_cube(b.wb.mesh.vertices.data(), b.wb.mesh.vertex_count);
    set_counters(state);
}
BENCHMARK(BM_FitToUnitCube)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FaceNormals(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) compute_face_normals(b.wb.mesh);
    set_counters(state);
}
BENCHMARK(BM_FaceNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VertexNormals(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        detect_chunks(b.wb.mesh, ChunkDetection::NumberKeepIncidence);
        state.ResumeTiming();
        compute_vertex_normals(b.wb.mesh, true);
    }
    set_counters(state);
}
BENCHMARK(BM_VertexNormals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexCoords(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) compute_tex_coords(b.wb.mesh, TEX_MAP_XY, 255.0f);
    set_counters(state);
}
BENCHMARK(BM_TexCoords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeList_Reference(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) reference::reference_build_edge_list(b.wb.mesh);
    set_counters(state);
}
BENCHMARK(BM_EdgeList_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeList(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) build_edge_list(b.wb.mesh);
    set_counters(state);
}
BENCHMARK(BM_EdgeList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sums every 32-bit word of a block: one plain read of the memory.
template <typename T>
uint32_t read_once(const T* data, size_t count) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    const size_t words = count * sizeof(T) / 4;
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i) {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        sum += w;
    }
    return sum;
}

// Reads the vertex and face arrays once: what the chain must at least touch.
void BM_ChainBandwidthFloor(benchmark::State& state) {
    Bench& b = bench();
    const Mesh& m = b.wb.mesh;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_once(m.vertices.data(), m.vertex_count));
        benchmark::DoNotOptimize(read_once(m.faces.data(), m.face_count));
    }
    set_counters(state);
}
BENCHMARK(BM_ChainBandwidthFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame: rotation matrix, both transform workers, edit preview and
// screen placement.
void BM_FrameTransform(benchmark::State& state) {
    Bench& b = bench();
    uint8_t angle = 0;
    for (auto _ : state) {
        b.wb.frame.rotation_angles[0] = angle++;
        transform_frame(b.wb);
    }
    set_counters(state);
}
BENCHMARK(BM_FrameTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the three arrays the transform reads (positions, vertex normals,
// face normals) once.
void BM_FrameBandwidthFloor(benchmark::State& state) {
    Bench& b = bench();
    const Mesh& m = b.wb.mesh;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_once(m.vertices.data(), m.vertex_count));
        benchmark::DoNotOptimize(read_once(m.vertex_normals.data(), m.vertex_count));
        benchmark::DoNotOptimize(read_once(m.face_normals.data(), m.face_count));
    }
    set_counters(state);
}
BENCHMARK(BM_FrameBandwidthFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
