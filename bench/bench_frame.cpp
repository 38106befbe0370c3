// One whole frame (transform and fill, no presentation) per drawing mode, at
// a 1024 x 768 screen (viewport 592 x 668), on generated spheres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/workbench.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "platform/headless.h"
#include "render/frame.h"

namespace quelmar {
namespace {

// A latitude-longitude sphere of 2 * rings * segments faces.
void make_sphere(Workbench& wb, uint32_t rings, uint32_t segments) {
    Mesh& m = wb.mesh;
    m.vertex_count = (rings + 1) * segments;
    m.face_count = 2 * rings * segments;
    allocate_mesh_buffers(m, 1, wb.report);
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
            m.faces[f++] = {a, c, b};
            m.faces[f++] = {b, c, d};
        }
    }
    detect_chunks(m, wb.report, true);
    refresh_derived_data(m, 3, wb.controls.option(CTL_TEX_MAPPING), wb.report);
}

struct Scene {
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

Scene& scene(uint32_t rings, uint32_t segments) {
    static Scene small, large;
    Scene& s = rings == 90 ? small : large;
    if (!s.wb) {
        s.platform = std::make_unique<HeadlessPlatform>(1024, 768);
        s.wb = std::make_unique<Workbench>(*s.platform);
        StartOptions o;
        o.headless = true;
        o.screen_width = 1024;
        o.screen_height = 768;
        o.built_in_model = "tetra";
        start_up(*s.wb, o);
        make_sphere(*s.wb, rings, segments);
    }
    return s;
}

void frame(benchmark::State& state, uint32_t rings, uint32_t segments) {
    Workbench& wb = *scene(rings, segments).wb;
    const uint32_t mode = uint32_t(state.range(0));
    wb.controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
    for (auto _ : state) {
        render_frame(wb, mode);
        wb.rotation_angles[0] = uint8_t(wb.rotation_angles[0] + 1);
        benchmark::ClobberMemory();
    }
    state.counters["faces"] = double(wb.mesh.face_count);
}

void BM_Frame_32400(benchmark::State& state) {
    frame(state, 90, 180);
}
void BM_Frame_1M(benchmark::State& state) {
    frame(state, 500, 1000);
}

BENCHMARK(BM_Frame_32400)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_1M)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
