// Fill rate of the integer triangle fillers (flat, Gouraud and the six image
// fillers) on a 592 x 668 viewport: batches of random tiny (about 13
// pixels), small, medium and large triangles, drawn over the whole viewport
// by one thread and over the two bands by two threads as a frame does.
// Each case runs beside the same case drawn by the one-pixel-at-a-time
// fillers with hardware divisions (impl:legacy), so one run gives the
// ratio. Reports covered pixels per second and time per triangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/raster/legacy_fillers.h"
#include "platform/buffer.h"
#include "raster/depth.h"
#include "raster/screen_vertex.h"
#include "raster/texture_fillers.h"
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

enum class Filler {
    Flat,
    Gouraud,
    Environment,
    Texture,
    Bump,
    LitTexture,
    DoubleTexture,
    BumpTexture
};

const char* filler_name(Filler f) {
    switch (f) {
        case Filler::Flat:
            return "Flat";
        case Filler::Gouraud:
            return "Gouraud";
        case Filler::Environment:
            return "Environment";
        case Filler::Texture:
            return "Texture";
        case Filler::Bump:
            return "Bump";
        case Filler::LitTexture:
            return "LitTexture";
        case Filler::DoubleTexture:
            return "DoubleTexture";
        case Filler::BumpTexture:
            return "BumpTexture";
    }
    return "?";
}

// The images of the image fillers: random texels and smooth bumps.
struct Images {
    std::vector<uint32_t> texture, environment;
    std::vector<uint8_t> bump;
    Images() : texture(512 * 512), environment(512 * 512), bump(512 * 512) {
        std::mt19937 rng(42);
        for (uint32_t& t : texture) t = rng();
        for (uint32_t& e : environment) e = rng();
        for (size_t i = 0; i < bump.size(); ++i) bump[i] = uint8_t((i % 512 + i / 512) / 5);
    }
};

const Images& images() {
    static const Images im;
    return im;
}

template <bool LEGACY>
void fill(Filler f, const Tri& t, const DrawRegion& region, const RasterTarget& target) {
    namespace q = quelmar;
    namespace l = quelmar::legacy;
    const Images& im = images();
    const ScreenVertex &a = t.v[0], &b = t.v[1], &c = t.v[2];
    switch (f) {
        case Filler::Flat:
            (LEGACY ? l::fill_flat_triangle : q::fill_flat_triangle)(a, b, c, t.colour, region,
                                                                     target);
            break;
        case Filler::Gouraud:
            (LEGACY ? l::fill_gouraud_triangle : q::fill_gouraud_triangle)(a, b, c, region, target);
            break;
        case Filler::Environment:
        case Filler::Texture: {
            const bool env = f == Filler::Environment;
            (LEGACY ? l::fill_textured_triangle : q::fill_textured_triangle)(
                a, b, c, env ? q::ImageCoords::Sphere : q::ImageCoords::Tex,
                env ? im.environment.data() : im.texture.data(), region, target);
            break;
        }
        case Filler::Bump:
            (LEGACY ? l::fill_bump_triangle : q::fill_bump_triangle)(
                a, b, c, im.environment.data(), im.bump.data(), region, target);
            break;
        case Filler::LitTexture:
            (LEGACY ? l::fill_lit_textured_triangle : q::fill_lit_textured_triangle)(
                a, b, c, im.texture.data(), region, target);
            break;
        case Filler::DoubleTexture:
            (LEGACY ? l::fill_double_textured_triangle : q::fill_double_textured_triangle)(
                a, b, c, im.texture.data(), im.environment.data(), region, target);
            break;
        case Filler::BumpTexture:
            (LEGACY ? l::fill_bump_textured_triangle : q::fill_bump_textured_triangle)(
                a, b, c, im.environment.data(), im.bump.data(), im.texture.data(), region, target);
            break;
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
            v.tex = {int16_t(rng() % 512), int16_t(rng() % 512)};
            v.sphere_coords = {int16_t(rng() % 511), int16_t(rng() % 511)};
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
    // Every integer filler but the flat one writes depth16 x 256.
    const int32_t scale =
        f == Filler::Flat ? quelmar::FLAT_DEPTH_SCALE : quelmar::SHADED_DEPTH_SCALE;
    int64_t total = 0;
    int16_t depth = 32000;
    for (Tri t : tris) {
        for (ScreenVertex& v : t.v) v.depth16 = depth;
        fill<true>(f, t, {0, H, 0, W}, vp.target());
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

template <bool LEGACY>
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
            for (const Tri& t : tris) fill<LEGACY>(f, t, {0, H, 0, W}, target);
        } else {
            std::thread band1([&] {
                for (const Tri& t : tris) fill<LEGACY>(f, t, {H / 2, H, 0, W}, target);
            });
            for (const Tri& t : tris) fill<LEGACY>(f, t, {0, H / 2, 0, W}, target);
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
    const Filler all[] = {Filler::Flat,          Filler::Gouraud,    Filler::Environment,
                          Filler::Texture,       Filler::Bump,       Filler::LitTexture,
                          Filler::DoubleTexture, Filler::BumpTexture};
    for (Filler f : all) {
        const bool banded = f == Filler::Flat || f == Filler::Gouraud;
        for (int size : {3, 6, 24, 160}) {
            for (int workers : {1, 2}) {
                if (workers == 2 && !banded) continue;
                for (bool legacy : {true, false}) {
                    const std::string name = std::string(filler_name(f)) +
                                             "/size:" + std::to_string(size) +
                                             "/bands:" + std::to_string(workers) +
                                             (legacy ? "/impl:legacy" : "/impl:current");
                    benchmark::RegisterBenchmark(name.c_str(),
                                                 [=](benchmark::State& s) {
                                                     if (legacy) {
                                                         run<true>(s, f, size, workers);
                                                     } else {
                                                         run<false>(s, f, size, workers);
                                                     }
                                                 })
                        ->Unit(benchmark::kMicrosecond)
                        ->UseRealTime();
                }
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
