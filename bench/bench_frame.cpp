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
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "render/frame.h"
#include "platform/workers.h"

namespace quelmar {
namespace {

// A latitude-longitude sphere of 2 * rings * segments faces; with
// `pole_fans` without the faces at the poles whose corners coincide
// (2 * (rings - 1) * segments faces).
void make_sphere(Workbench& wb, uint32_t rings, uint32_t segments, bool pole_fans = false) {
    Mesh& m = wb.mesh;
    m.vertex_count = (rings + 1) * segments;
    m.face_count = 2 * rings * segments - (pole_fans ? 2 * segments : 0);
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
            if (!pole_fans || r > 0) m.faces[f++] = {a, c, b};
            if (!pole_fans || r + 1 < rings) m.faces[f++] = {b, c, d};
        }
    }
    detect_chunks(m, wb.report, true);
    refresh_derived_data(m, 3, wb.controls.option(CTL_TEX_MAPPING), wb.report);
}

struct Scene {
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

Scene& scene(uint32_t rings, uint32_t segments, bool pole_fans = false) {
    static Scene small, large, fans;
    Scene& s = pole_fans ? fans : rings == 90 ? small : large;
    if (!s.wb) {
        s.platform = std::make_unique<HeadlessPlatform>(1024, 768);
        s.wb = std::make_unique<Workbench>(*s.platform);
        StartOptions o;
        o.headless = true;
        o.screen_width = 1024;
        o.screen_height = 768;
        o.built_in_model = "tetra";
        start_up(*s.wb, o);
        make_sphere(*s.wb, rings, segments, pole_fans);
    }
    return s;
}

void frame(benchmark::State& state, uint32_t rings, uint32_t segments) {
    Workbench& wb = *scene(rings, segments).wb;
    const uint32_t mode = uint32_t(state.range(0));
    wb.controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
    for (auto _ : state) {
        render_frame(wb, mode);
        wb.frame.rotation_angles[0] = uint8_t(wb.frame.rotation_angles[0] + 1);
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

// The ray-cast shadow image of the sphere, here without the 360 pole faces
// whose corners coincide: each of those that is not refused outright by the
// test (two corners after the first alike) has to be tried by every ray.
// The whole frame with its depth pass and hierarchies, against its render
// phase alone by the plain scan over every face (the same strips over the
// same threads).
void BM_RayShadows_32040(benchmark::State& state) {
    Workbench& wb = *scene(90, 180, true).wb;
    for (auto _ : state) {
        render_frame(wb, SHADOW_CALCULATION_MODE);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = double(wb.machine.processor_count);
    state.counters["faces"] = double(wb.mesh.face_count);
}

void BM_RayShadowsPlainScan_32040(benchmark::State& state) {
    Workbench& wb = *scene(90, 180, true).wb;
    render_frame(wb, SHADOW_CALCULATION_MODE);  // the view and the depth pass of the image
    FrameInputs in = frame_inputs(wb, drawing_mode(SHADOW_CALCULATION_MODE));
    const ShadowCaster plain(in.faces, in.face_count, in.view_vertices,
                             wb.lights.light_positions);
    in.shadow_caster = &plain;
    const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    const RasterTarget target{wb.buffers.colour_buffer.data(), wb.buffers.z_buffer.data(), w, h, w};
    for (auto _ : state) {
        run_shared_jobs(
            strip_job_count(in), wb.machine.processor_count,
            [&in, &target](uint32_t j) { render_strip_job(in, j, target); }, nullptr);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_RayShadows_32040)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RayShadowsPlainScan_32040)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_32400)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_1M)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
