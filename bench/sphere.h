// The generated latitude-longitude sphere the frame benchmarks draw, in a
// workbench started headless at a given screen size, and the cases of the
// comparison with Mesa's llvmpipe. bench_frame and bench_llvmpipe both build
// their scenes here, so the two programs draw the same mesh (positions,
// vertex normals and texel coordinates from the same chain) in viewports of
// the same size, turned the same way frame after frame.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "app/workbench.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "platform/headless.h"

namespace quelmar::bench {

struct Screen {
    int width, height;
};
inline constexpr Screen SCREEN_1024{1024, 768};  // viewport 592 x 668
inline constexpr Screen SCREEN_1920{1920, 1080};  // viewport 1488 x 980

inline std::string screen_name(Screen s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// A latitude-longitude sphere of 2 * rings * segments faces; with
// `pole_fans` without the faces at the poles whose corners coincide
// (2 * (rings - 1) * segments faces). The ring at each pole repeats the
// pole point once per segment.
inline void make_sphere(Workbench& wb, uint32_t rings, uint32_t segments, bool pole_fans = false) {
    Mesh& m = wb.mesh;
    m.vertex_count = (rings + 1) * segments;
    m.face_count = 2 * rings * segments - (pole_fans ? 2 * segments : 0);
    allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, wb.report);
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r <= rings; ++r) {
        const double theta = pi * r / rings;
        for (uint32_t s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            m.vertices[r * segments + s] = {float(std::sin(theta) * std::cos(phi)),
                                            float(std::cos(theta)),
                                            float(std::sin(theta) * std::sin(phi))};
        }
    }
    uint32_t f = 0;
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
            const uint32_t c = a + segments, d = b + segments;
            if (!pole_fans || r > 0) m.faces[f++] = {a, c, b};
            if (!pole_fans || r + 1 < rings) m.faces[f++] = {b, c, d};
        }
    }
    detect_chunks(m, wb.report, ChunkDetection::NumberKeepIncidence);
    refresh_derived_data(m, RefreshMode::TakeIncidence, wb.controls.option(CTL_TEX_MAPPING), wb.report);
}

// A workbench started on the tetrahedron at the screen size, then given
// the sphere; the projection scale, lights and images are those of start-up.
struct Scene {
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

inline void start_scene(Scene& s, Screen screen, uint32_t rings, uint32_t segments,
                        bool pole_fans) {
    s.platform = std::make_unique<HeadlessPlatform>(screen.width, screen.height);
    s.wb = std::make_unique<Workbench>(*s.platform);
    StartOptions o;
    o.headless = true;
    o.screen_width = screen.width;
    o.screen_height = screen.height;
    o.built_in_model = "tetra";
    start_up(*s.wb, o);
    make_sphere(*s.wb, rings, segments, pole_fans);
}

// The scene of one size, built on first use and kept for the process.
inline Workbench& sphere_scene(Screen screen, uint32_t rings, uint32_t segments,
                               bool pole_fans = false) {
    static std::map<std::tuple<int, int, uint32_t, uint32_t, bool>, Scene> scenes;
    Scene& s = scenes[{screen.width, screen.height, rings, segments, pole_fans}];
    if (!s.wb) start_scene(s, screen, rings, segments, pole_fans);
    return *s.wb;
}

// The comparison. Each case draws a number of frames (`--compare_frames=N`,
// 300 unless given) after two untimed ones, turning the sphere one step of
// the angle table about y per frame from angle 0, so both programs draw the
// same sequence of pictures; each frame is timed by itself and the case
// reports the 10th, 50th and 90th percentiles of those times ("p10", "p50",
// "p90", milliseconds). Ours draws every drawing mode, once by
// `render_frame` alone and once by the whole pass of the main loop; Mesa's
// llvmpipe draws four kinds of shading.
struct SphereSize {
    const char* name;
    uint32_t rings, segments;
};
inline constexpr SphereSize COMPARE_SIZES[] = {{"32400", 90, 180}, {"1M", 500, 1000}};
inline constexpr Screen COMPARE_SCREENS[] = {SCREEN_1024, SCREEN_1920};
inline constexpr int COMPARE_WARM_UP_FRAMES = 2;
inline constexpr int COMPARE_FRAMES = 300;

enum class Shading { Flat, Gouraud, Textured, Phong };
struct ShadingCase {
    const char* name;
    Shading shading;
    uint8_t drawing_mode;  // ours: "Flat Shading", "Gouraud Shading",
                           // "Gouraud Shading and Texture Mapping",
                           // "Real Phongs Shading"
};
inline constexpr ShadingCase COMPARE_SHADINGS[] = {{"flat", Shading::Flat, 1},
                                                   {"gouraud", Shading::Gouraud, 2},
                                                   {"textured", Shading::Textured, 6},
                                                   {"phong", Shading::Phong, 15}};

// "Compare/peer/gouraud/32400/1024x768" for llvmpipe's cases,
// "Compare/frame/2/32400/1024x768" and "Compare/pass/2/32400/1024x768" for
// ours (render_frame alone, the main loop's pass) in drawing mode 2.
inline std::string compare_name(const char* what, const std::string& kind, const SphereSize& size,
                                Screen screen) {
    return std::string("Compare/") + what + "/" + kind + "/" + size.name + "/" + screen_name(screen);
}

// The frame count of `--compare_frames=N` (taken out of the arguments), or
// COMPARE_FRAMES; 0 for a count that is not a positive number.
inline int take_compare_frames(int& argc, char** argv) {
    const std::string flag = "--compare_frames=";
    int frames = COMPARE_FRAMES;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(flag, 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string n = a.substr(flag.size());
        const bool digits = !n.empty() && n.size() < 8 &&
                            n.find_first_not_of("0123456789") == std::string::npos;
        frames = digits ? std::atoi(n.c_str()) : 0;
    }
    argc = kept;
    argv[argc] = nullptr;
    return frames;
}

// The main of both comparison programs: the frame count taken out of the
// arguments, the cases registered for it, then Google Benchmark's run.
inline int run_compare_program(int argc, char** argv, const char* program,
                               void (*register_cases)(int frames)) {
    const int frames = take_compare_frames(argc, argv);
    if (frames <= 0) {
        std::fprintf(stderr, "%s: --compare_frames takes a positive count\n", program);
        return 2;
    }
    register_cases(frames);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The processors the process may run on (its affinity mask).
inline int affinity_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Times of single frames; the percentiles as the case's counters.
class FrameTimes {
public:
    explicit FrameTimes(size_t frames) { ms_.reserve(frames); }

    // Times fn() as one frame.
    template <class Fn>
    void time(Fn&& fn) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        ms_.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }

    void report(benchmark::State& state) {
        if (ms_.empty()) return;
        std::sort(ms_.begin(), ms_.end());
        auto at = [this](double q) { return ms_[size_t(q * double(ms_.size() - 1) + 0.5)]; };
        state.counters["p10"] = at(0.1);
        state.counters["p50"] = at(0.5);
        state.counters["p90"] = at(0.9);
        state.counters["cores"] = double(affinity_cores());
    }

private:
    std::vector<double> ms_;
};

}  // namespace quelmar::bench
