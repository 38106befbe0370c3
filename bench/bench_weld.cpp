// "Rm red ver" on a model made of many touching pieces: square patches of
// 10 x 10 vertices laid side by side, each patch with its own copy of the
// border it shares with its neighbours (the copies a few hundredths of a
// pixel apart), so that welding joins them into one sheet. The grid weld at
// one million vertices, and the grid and the pairwise weld side by side at
// twenty thousand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/weld.h"

namespace quelmar {
namespace {

constexpr uint32_t PATCH = 10;     // vertices along a patch side
constexpr float SPACING = 8.0f;    // pixels between neighbouring vertices
constexpr float TOLERANCE = 3.5f;  // "set ap tol" on "2   "
constexpr float WHOLE_SCREEN[4] = {-1e9f, -1e9f, 1e9f, 1e9f};

struct Pieces {
    std::vector<Vec3> positions;
    std::vector<Face> faces;
};

// patches_x x patches_y patches of PATCH x PATCH vertices.
Pieces make_pieces(uint32_t patches_x, uint32_t patches_y) {
    Pieces p;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    const float step = SPACING * float(PATCH - 1);
    for (uint32_t py = 0; py < patches_y; ++py) {
        for (uint32_t px = 0; px < patches_x; ++px) {
            const uint32_t base = uint32_t(p.positions.size());
            for (uint32_t r = 0; r < PATCH; ++r)
                for (uint32_t c = 0; c < PATCH; ++c)
                    p.positions.push_back({float(px) * step + float(c) * SPACING + jitter(rng),
                                           float(py) * step + float(r) * SPACING + jitter(rng),
                                           jitter(rng)});
            for (uint32_t r = 0; r + 1 < PATCH; ++r)
                for (uint32_t c = 0; c + 1 < PATCH; ++c) {
                    const uint32_t a = base + r * PATCH + c;
                    p.faces.push_back({a, a + 1, a + PATCH});
                    p.faces.push_back({a + 1, a + PATCH + 1, a + PATCH});
                }
        }
    }
    return p;
}

void load(Mesh& m, const Pieces& p) {
    m = Mesh{};
    m.vertex_count = uint32_t(p.positions.size());
    m.face_count = uint32_t(p.faces.size());
    m.vertices.allocate_count(m.vertex_count);
    m.view_vertices.allocate_count(m.vertex_count);
    m.faces.allocate_count(m.face_count);
    for (uint32_t i = 0; i < m.vertex_count; ++i) m.vertices[i] = m.view_vertices[i] = p.positions[i];
    for (uint32_t j = 0; j < m.face_count; ++j) m.faces[j] = p.faces[j];
}

void run_weld(benchmark::State& state, const Pieces& pieces, WeldSearch search) {
    SilentReport report;
    Mesh m;
    uint32_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        load(m, pieces);
        state.ResumeTiming();
        weld_vertices(m, TOLERANCE, WELD_AXES_XYZ, 0, WHOLE_SCREEN, report, search);
        after = m.vertex_count;
    }
    state.counters["vertices"] = double(pieces.positions.size());
    state.counters["welded_to"] = double(after);
}

void BM_WeldGridMillion(benchmark::State& state) {
    static const Pieces pieces = make_pieces(100, 100);  // 1 000 000 vertices
    run_weld(state, pieces, WeldSearch::Grid);
}
BENCHMARK(BM_WeldGridMillion)->Unit(benchmark::kMillisecond);

void BM_WeldGrid20k(benchmark::State& state) {
    static const Pieces pieces = make_pieces(20, 10);  // 20 000 vertices
    run_weld(state, pieces, WeldSearch::Grid);
}
BENCHMARK(BM_WeldGrid20k)->Unit(benchmark::kMillisecond);

void BM_WeldPairwise20k(benchmark::State& state) {
    static const Pieces pieces = make_pieces(20, 10);
    run_weld(state, pieces, WeldSearch::Quadratic);
}
BENCHMARK(BM_WeldPairwise20k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
