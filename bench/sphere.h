// The generated latitude-longitude sphere the frame benchmarks draw, in a
// workbench started headless at a given screen size, and the cases of the
// comparison with Mesa's llvmpipe. bench_frame and bench_llvmpipe both build
// their scenes here, so the two programs draw the same mesh (positions,
// vertex normals and texel coordinates from the same chain) in viewports of
// the same size, turned the same way frame after frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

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

// The comparison: four kinds of shading, two sphere sizes, two screens.
// Each case draws a fixed number of frames after two untimed ones, turning
// the sphere one step of the angle table about x per frame from angle 0,
// so both programs draw the same sequence of pictures.
struct SphereSize {
    const char* name;
    uint32_t rings, segments;
    int frames;
};
inline constexpr SphereSize COMPARE_SIZES[] = {{"32400", 90, 180, 60}, {"1M", 500, 1000, 8}};
inline constexpr Screen COMPARE_SCREENS[] = {SCREEN_1024, SCREEN_1920};
inline constexpr int COMPARE_WARM_UP_FRAMES = 2;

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

// "Compare/gouraud/32400/1024x768": the same name in both programs.
inline std::string compare_name(const ShadingCase& c, const SphereSize& size, Screen screen) {
    return std::string("Compare/") + c.name + "/" + size.name + "/" + screen_name(screen);
}

}  // namespace quelmar::bench
