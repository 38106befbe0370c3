// Fill rate of the flat and Gouraud triangle fillers on a 592 x 668 viewport:
// batches of random small and large triangles, drawn over the whole viewport
// by one thread and over the two bands by two threads as a frame does.
// Reports covered pixels per second and time per triangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/buffer.h"
#include "raster/depth.h"
#include "raster/screen_vertex.h"
#include "raster/triangle.h"

namespace {

using quelmar::Buffer;
using quelmar::DrawRegion;
using quelmar::RasterTarget;
using quelmar::ScreenVertex;

constexpr int W = 592;
constexpr int H = 668;
constexpr int TRIANGLES = 4096;

struct Tri {
    ScreenVertex v[3];
    uint32_t colour;
};

enum class Filler { Flat, Gouraud };

void fill(Filler f, const Tri& t, const DrawRegion& region, const RasterTarget& target) {
    if (f == Filler::Flat) {
        quelmar::fill_flat_triangle(t.v[0], t.v[1], t.v[2], t.colour, region, target);
    } else {
        quelmar::fill_gouraud_triangle(t.v[0], t.v[1], t.v[2], region, target);
    }
}

// Triangles with corners within `size` pixels of a random point of the
// viewport (so some reach past its borders), random depths and colours.
std::vector<Tri> random_triangles(int size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Tri> tris(TRIANGLES);
    for (Tri& t : tris) {
        const int cx = int(rng() % W), cy = int(rng() % H);
        for (ScreenVertex& v : t.v) {
            v.x = int16_t(cx + int(rng() % (2 * size + 1)) - size);
            v.y = int16_t(cy + int(rng() % (2 * size + 1)) - size);
            v.depth16 = int16_t(int(rng() % 20000) - 10000);
            v.light = {uint16_t(rng() % 256), uint16_t(rng() % 256), uint16_t(rng() % 256), 0};
        }
        t.colour = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return tris;
}

struct Viewport {
    Buffer<uint32_t> colour, depth;
    Viewport() {
        colour.allocate(size_t(W) * H * 4);
        depth.allocate(size_t(W) * H * 4);
    }
    RasterTarget target() { return {colour.data(), depth.data(), W, H, W}; }
    void clear() {
        std::fill(depth.data(), depth.data() + size_t(W) * H, quelmar::FAR_FIXED_DEPTH_WORD);
    }
};

// Pixels the triangles cover, each counted once per triangle: every
// triangle is drawn at one depth nearer than all before it, so it writes all
// it covers, and its pixels are those of its bounding box holding its depth.
int64_t covered_pixels(Filler f, const std::vector<Tri>& tris) {
    Viewport vp;
    vp.clear();
    const int32_t scale =
        f == Filler::Flat ? quelmar::FLAT_DEPTH_SCALE : quelmar::SHADED_DEPTH_SCALE;
    int64_t total = 0;
    int16_t depth = 32000;
    for (Tri t : tris) {
        for (ScreenVertex& v : t.v) v.depth16 = depth;
        fill(f, t, {0, H, 0, W}, vp.target());
        int x0 = W, x1 = 0, y0 = H, y1 = 0;
        for (const ScreenVertex& v : t.v) {
            x0 = std::min<int>(x0, v.x), x1 = std::max<int>(x1, v.x + 1);
            y0 = std::min<int>(y0, v.y), y1 = std::max<int>(y1, v.y + 1);
        }
        const uint32_t word = uint32_t(int32_t(depth) * scale);
        for (int y = std::max(y0, 0); y < std::min(y1, H); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, W); ++x) {
                total += vp.depth[size_t(y) * W + x] == word;
            }
        }
        --depth;
    }
    return total;
}

void run(benchmark::State& state, Filler f, int size, int workers) {
    const std::vector<Tri> tris = random_triangles(size, 1234u + uint32_t(size));
    const int64_t pixels = covered_pixels(f, tris);
    Viewport vp;
    const RasterTarget target = vp.target();
    for (auto _ : state) {
        state.PauseTiming();
        vp.clear();
        state.ResumeTiming();
        if (workers == 1) {
            for (const Tri& t : tris) fill(f, t, {0, H, 0, W}, target);
        } else {
            std::thread band1([&] {
                for (const Tri& t : tris) fill(f, t, {H / 2, H, 0, W}, target);
            });
            for (const Tri& t : tris) fill(f, t, {0, H / 2, 0, W}, target);
            band1.join();
        }
        benchmark::DoNotOptimize(vp.colour.data());
        benchmark::ClobberMemory();
    }
    const double iterations = double(state.iterations());
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixels) * iterations * 1e-6, benchmark::Counter::kIsRate);
    state.counters["ns/tri"] =
        benchmark::Counter(double(tris.size()) * iterations * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["px/tri"] = double(pixels) / double(tris.size());
}

void register_all() {
    benchmark::AddCustomContext("nproc", std::to_string(std::thread::hardware_concurrency()));
    for (Filler f : {Filler::Flat, Filler::Gouraud}) {
        for (int size : {6, 24, 160}) {
            for (int workers : {1, 2}) {
                const std::string name = std::string(f == Filler::Flat ? "Flat" : "Gouraud") +
                                         "/size:" + std::to_string(size) +
                                         "/bands:" + std::to_string(workers);
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) { run(s, f, size, workers); })
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
