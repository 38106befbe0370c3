// Fill rate of the integer triangle fillers (flat, Gouraud and the six image
// fillers) on a 592 x 668 viewport: batches of random tiny (about 13
// pixels), small, medium and large triangles, drawn over the whole viewport
// by one thread and over the two bands by two threads as a frame does.
// Each case runs beside the same case drawn by the one-pixel-at-a-time
// fillers with hardware divisions (impl:legacy), so one run gives the
// ratio. Reports covered pixels per second and time per triangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/raster/legacy_fillers.h"
#include "../tests/raster/legacy_float_fillers.h"
#include "platform/buffer.h"
#include "raster/depth.h"
#include "raster/depth_only.h"
#include "raster/phong.h"
#include "raster/screen_vertex.h"
#include "raster/texture_fillers.h"
#include "raster/triangle.h"
#include "render/lights.h"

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

// The reference fillers as out-of-line calls with unknown arguments, as the
// program's fillers are: inlined into the benchmark loop they would be
// specialised for its constant region and target.
#define LEGACY_CALL(name)                                            \
    template <typename... Args>                                      \
    __attribute__((noipa)) void legacy_##name(const Args&... args) { \
        quelmar::legacy::name(args...);                              \
    }
LEGACY_CALL(fill_flat_triangle)
LEGACY_CALL(fill_gouraud_triangle)
LEGACY_CALL(fill_textured_triangle)
LEGACY_CALL(fill_bump_triangle)
LEGACY_CALL(fill_lit_textured_triangle)
LEGACY_CALL(fill_double_textured_triangle)
LEGACY_CALL(fill_bump_textured_triangle)
LEGACY_CALL(fill_phong_triangle)
LEGACY_CALL(fill_phong_textured_triangle)
LEGACY_CALL(fill_depth_only)
#undef LEGACY_CALL

#define PICK(name, ...) (LEGACY ? legacy_##name(__VA_ARGS__) : quelmar::name(__VA_ARGS__))

template <bool LEGACY>
void fill(Filler f, const Tri& t, const DrawRegion& region, const RasterTarget& target) {
    namespace q = quelmar;
    const Images& im = images();
    const ScreenVertex &a = t.v[0], &b = t.v[1], &c = t.v[2];
    switch (f) {
        case Filler::Flat:
            PICK(fill_flat_triangle, a, b, c, t.colour, region, target);
            break;
        case Filler::Gouraud:
            PICK(fill_gouraud_triangle, a, b, c, region, target);
            break;
        case Filler::Environment:
        case Filler::Texture: {
            const bool env = f == Filler::Environment;
            PICK(fill_textured_triangle, a, b, c,
                 env ? q::ImageCoords::Sphere : q::ImageCoords::Tex,
                 env ? im.environment.data() : im.texture.data(), region, target);
            break;
        }
        case Filler::Bump:
            PICK(fill_bump_triangle, a, b, c, im.environment.data(), im.bump.data(), region,
                 target);
            break;
        case Filler::LitTexture:
            PICK(fill_lit_textured_triangle, a, b, c, im.texture.data(), region, target);
            break;
        case Filler::DoubleTexture:
            PICK(fill_double_textured_triangle, a, b, c, im.texture.data(), im.environment.data(),
                 region, target);
            break;
        case Filler::BumpTexture:
            PICK(fill_bump_textured_triangle, a, b, c, im.environment.data(), im.bump.data(),
                 im.texture.data(), region, target);
            break;
    }
}
#undef PICK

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

// The front faces of a latitude-longitude sphere of 90 x 180 x 2 = 32400
// faces filling most of the viewport, turned a little about x and y and
// projected orthographically, in face order as a frame draws them: mostly
// triangles of a few to twenty pixels whose depth test passes. Corner
// colours and image coordinates follow the normal as the light map and
// the sphere coordinates do. Passed as size 0.
// The sphere of `rings` x `segments` quads (90 x 180 by default; 500 x
// 1000 makes the million triangles of a fine mesh, most without a pixel).
std::vector<Tri> sphere_triangles(int rings = 90, int segments = 180) {
    const double pi = 3.14159265358979323846;
    const double ax = 0.4, ay = 0.3, radius = 0.45 * std::min(W, H);
    struct P {
        double x, y, z;
    };
    std::vector<P> n;
    for (int r = 0; r <= rings; ++r) {
        for (int k = 0; k < segments; ++k) {
            const double theta = pi * r / rings, phi = 2 * pi * k / segments;
            P p{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            const double y1 = p.y * std::cos(ax) - p.z * std::sin(ax);
            const double z1 = p.y * std::sin(ax) + p.z * std::cos(ax);
            const double x2 = p.x * std::cos(ay) + z1 * std::sin(ay);
            const double z2 = -p.x * std::sin(ay) + z1 * std::cos(ay);
            n.push_back({x2, y1, z2});
        }
    }
    const auto corner = [&](int i) {
        const P& p = n[size_t(i)];
        ScreenVertex v;
        v.x = int16_t(std::lround(W / 2 + radius * p.x));
        v.y = int16_t(std::lround(H / 2 - radius * p.y));
        v.depth16 = int16_t(std::lround(radius * p.z));
        v.z = float(radius * p.z);
        v.normal = {float(p.x), float(p.y), float(p.z)};
        const auto channel = [](double c) { return uint16_t(std::clamp(c, 0.0, 255.0)); };
        v.light = {channel(128 - 120 * p.z), channel(128 + 100 * p.x), channel(128 + 100 * p.y), 0};
        v.sphere_coords = {int16_t(255 + 255 * p.x), int16_t(255 + 255 * p.y)};
        v.tex = {int16_t((i % segments) * 511 / segments), int16_t((i / segments) * 511 / rings)};
        return v;
    };
    std::vector<Tri> tris;
    for (int r = 0; r < rings; ++r) {
        for (int k = 0; k < segments; ++k) {
            const int a = r * segments + k, b = r * segments + (k + 1) % segments;
            const int c = a + segments, d = b + segments;
            const int faces[2][3] = {{a, c, b}, {b, c, d}};
            for (const auto& f : faces) {
                Tri t;
                for (int j = 0; j < 3; ++j) t.v[j] = corner(f[j]);
                // Front faces only, as culling leaves them (smaller depth is nearer).
                const int64_t cross = int64_t(t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) -
                                      int64_t(t.v[1].y - t.v[0].y) * (t.v[2].x - t.v[0].x);
                const P& p0 = n[size_t(f[0])];
                if (p0.z > 0.05 || cross == 0) continue;
                t.colour = 0xFF000000u | uint32_t(t.v[0].light.r) << 16 |
                           uint32_t(t.v[0].light.g) << 8 | t.v[0].light.b;
                tris.push_back(t);
            }
        }
    }
    return tris;
}

struct Viewport {
    Buffer<uint32_t> colour, depth;
    Viewport() {
        colour.allocate_count(size_t(W) * H);
        depth.allocate_count(size_t(W) * H);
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
    const std::vector<Tri> tris =
        size == 0 ? sphere_triangles() : random_triangles(size, 1234u + uint32_t(size));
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

// The float-depth passes over the sphere: the depth-only pass into cleared
// nearest depths, the "Real Phongs Shading" filler against the nearest
// depths of the whole sphere and the "Tex. with bilinear filtering + Phong"
// filler, each beside its one-pixel-at-a-time form.
enum class FloatPass { DepthOnly, Phong, PhongTextured };

template <bool LEGACY>
void run_float(benchmark::State& state, FloatPass pass, bool fine) {
    const std::vector<Tri> tris = fine ? sphere_triangles(500, 1000) : sphere_triangles();
    quelmar::Lights lights;
    quelmar::normalise_light_directions(lights);
    Viewport vp;
    Buffer<uint32_t> nearest;
    nearest.allocate_count(size_t(W) * H);
    const DrawRegion whole = {0, H, 0, W};
    const auto clear = [](uint32_t* depth) {
        std::fill(depth, depth + size_t(W) * H, quelmar::FAR_FLOAT_DEPTH_WORD);
    };
    const auto depth_pass = [&](uint32_t* depth, bool legacy) {
        for (const Tri& t : tris) {
            if (legacy) {
                legacy_fill_depth_only(t.v[0], t.v[1], t.v[2], depth, W, H, whole);
            } else {
                quelmar::fill_depth_only(t.v[0], t.v[1], t.v[2], depth, W, H, whole);
            }
        }
    };
    clear(nearest.data());
    depth_pass(nearest.data(), true);
    const RasterTarget target = vp.target();
    for (auto _ : state) {
        state.PauseTiming();
        clear(vp.depth.data());
        state.ResumeTiming();
        if (pass == FloatPass::DepthOnly) {
            depth_pass(vp.depth.data(), LEGACY);
        } else if (pass == FloatPass::PhongTextured) {
            const uint32_t* image = images().texture.data();
            for (const Tri& t : tris) {
                if (LEGACY) {
                    legacy_fill_phong_textured_triangle(t.v[0], t.v[1], t.v[2], whole, image,
                                                        lights.phong_lights, target);
                } else {
                    quelmar::fill_phong_textured_triangle(t.v[0], t.v[1], t.v[2], whole, image,
                                                          lights.phong_lights, target);
                }
            }
        } else {
            for (const Tri& t : tris) {
                if (LEGACY) {
                    legacy_fill_phong_triangle(t.v[0], t.v[1], t.v[2], whole,
                                               quelmar::PHONG_MATERIAL, lights.phong_lights, target,
                                               nearest.data());
                } else {
                    quelmar::fill_phong_triangle(t.v[0], t.v[1], t.v[2], whole,
                                                 quelmar::PHONG_MATERIAL, lights.phong_lights,
                                                 target, nearest.data());
                }
            }
        }
        benchmark::DoNotOptimize(vp.colour.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/tri"] =
        benchmark::Counter(double(tris.size()) * double(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_all() {
    benchmark::AddCustomContext("nproc", std::to_string(std::thread::hardware_concurrency()));
    const Filler all[] = {Filler::Flat,          Filler::Gouraud,    Filler::Environment,
                          Filler::Texture,       Filler::Bump,       Filler::LitTexture,
                          Filler::DoubleTexture, Filler::BumpTexture};
    for (FloatPass pass : {FloatPass::DepthOnly, FloatPass::Phong, FloatPass::PhongTextured}) {
        const char* pass_name = pass == FloatPass::Phong           ? "Phong"
                                : pass == FloatPass::PhongTextured ? "PhongTextured"
                                                                   : "DepthOnly";
        for (bool fine : {false, true}) {
            for (bool legacy : {true, false}) {
                const std::string name = std::string(pass_name) + (fine ? "/sphere1M" : "/sphere") +
                                         (legacy ? "/impl:legacy" : "/impl:current");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [=](benchmark::State& s) {
                                                 if (legacy) {
                                                     run_float<true>(s, pass, fine);
                                                 } else {
                                                     run_float<false>(s, pass, fine);
                                                 }
                                             })
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
    for (Filler f : all) {
        const bool banded = f == Filler::Flat || f == Filler::Gouraud;
        for (int size : {0, 3, 6, 24, 160}) {
            for (int workers : {1, 2}) {
                if (workers == 2 && !banded) continue;
                for (bool legacy : {true, false}) {
                    const std::string name =
                        std::string(filler_name(f)) +
                        (size == 0 ? std::string("/sphere") : "/size:" + std::to_string(size)) +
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
