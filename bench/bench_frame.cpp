// One whole frame (transform and fill, no presentation) per drawing mode, at
// a 1024 x 768 screen (viewport 592 x 668) and at 1920 x 1080 (viewport
// 1488 x 980), on generated spheres; and the cases compared with Mesa's
// llvmpipe (bench_llvmpipe, bench/compare_llvmpipe.sh).
#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "app/frame_request.h"
#include "data/mode_names.h"
#include "app/workbench.h"
#include "platform/workers.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "sphere.h"

namespace quelmar {
namespace {

using bench::SCREEN_1024;
using bench::SCREEN_1920;
using bench::sphere_scene;

void frame(benchmark::State& state, bench::Screen screen, uint32_t rings, uint32_t segments) {
    Workbench& wb = sphere_scene(screen, rings, segments);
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
    frame(state, SCREEN_1024, 90, 180);
}
void BM_Frame_1M(benchmark::State& state) {
    frame(state, SCREEN_1024, 500, 1000);
}
void BM_Frame_32400_1080(benchmark::State& state) {
    frame(state, SCREEN_1920, 90, 180);
}
void BM_Frame_1M_1080(benchmark::State& state) {
    frame(state, SCREEN_1920, 500, 1000);
}

// The same frames on a given number of render workers (the second
// argument; 0 for one per processor, 2 for the two bands or four tiles).
void frame_on_workers(benchmark::State& state, uint32_t rings, uint32_t segments) {
    Workbench& wb = sphere_scene(SCREEN_1024, rings, segments);
    const unsigned kept = wb.machine.render_workers;
    wb.machine.render_workers = unsigned(state.range(1));
    frame(state, SCREEN_1024, rings, segments);
    wb.machine.render_workers = kept;
    state.counters["processors"] = double(wb.machine.processor_count);
}
void BM_FrameWorkers_32400(benchmark::State& state) {
    frame_on_workers(state, 90, 180);
}
void BM_FrameWorkers_1M(benchmark::State& state) {
    frame_on_workers(state, 500, 1000);
}

// The ray-cast shadow image of the sphere, here without the 360 pole faces
// whose corners coincide: each of those that is not refused outright by the
// test (two corners after the first alike) has to be tried by every ray.
// The whole frame with its depth pass and hierarchies, against its render
// phase alone by the plain scan over every face (the same strips over the
// same threads).
void ray_shadows(benchmark::State& state, uint32_t rings, uint32_t segments) {
    Workbench& wb = sphere_scene(SCREEN_1024, rings, segments, true);
    for (auto _ : state) {
        render_frame(wb, SHADOW_CALCULATION_MODE);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = double(wb.machine.processor_count);
    state.counters["faces"] = double(wb.mesh.face_count);
}
void BM_RayShadows_32040(benchmark::State& state) {
    ray_shadows(state, 90, 180);
}
// The same image of a sphere of 998000 faces.
void BM_RayShadows_1M(benchmark::State& state) {
    ray_shadows(state, 500, 1000);
}

void BM_RayShadowsPlainScan_32040(benchmark::State& state) {
    Workbench& wb = sphere_scene(SCREEN_1024, 90, 180, true);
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
BENCHMARK(BM_RayShadows_1M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RayShadowsPlainScan_32040)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_32400)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_1M)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_32400_1080)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_1M_1080)->DenseRange(0, 21)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cases of the comparison with Mesa's llvmpipe (bench_llvmpipe draws the
// sphere in four shadings; bench/compare_llvmpipe.sh runs both and prints
// the ratios): every drawing mode, timed frame by frame from angle 0 after
// untimed frames, by render_frame alone ("frame") or by the whole pass of
// the main loop as the window runs it, through the headless backend
// ("pass": the frame, the statistics, the copies of the viewport, panel and
// strips into the client surface, the title and the presentation).
enum class Timed { Frame, Pass };

void compare_case(benchmark::State& state, Timed timed, uint8_t mode, bench::SphereSize size,
                  bench::Screen screen) {
    Workbench& wb = sphere_scene(screen, size.rings, size.segments);
    wb.controls.set_option(CTL_DRAWING_MODE, mode);
    auto draw = [&wb, timed, mode](uint32_t step) {
        wb.frame.rotation_angles[0] = uint8_t(step);
        if (timed == Timed::Frame)
            render_frame(wb, mode);
        else
            main_loop_pass(wb);
    };
    for (int i = 0; i < bench::COMPARE_WARM_UP_FRAMES; ++i) draw(uint32_t(i));
    bench::FrameTimes times(size_t(state.max_iterations));
    uint32_t step = 0;
    for (auto _ : state) {
        times.time([&] { draw(step++); });
        benchmark::ClobberMemory();
    }
    times.report(state);
    state.counters["faces"] = double(wb.mesh.face_count);
    state.counters["processors"] = double(wb.machine.processor_count);
    const uint32_t* colour = wb.buffers.colour_buffer.data();
    size_t covered = 0;
    for (size_t i = 0, n = size_t(wb.layout.viewport_width) * wb.layout.viewport_height; i < n; ++i)
        covered += (colour[i] & 0x00FFFFFFu) != 0;
    state.counters["pixels"] = double(covered);
}

void register_compare_cases(int frames) {
    for (const bench::SphereSize& size : bench::COMPARE_SIZES)
        for (const bench::Screen& screen : bench::COMPARE_SCREENS)
            for (uint8_t mode = 0; mode < DRAWING_MODE_COUNT; ++mode)
                for (Timed timed : {Timed::Frame, Timed::Pass})
                    benchmark::RegisterBenchmark(
                        bench::compare_name(timed == Timed::Frame ? "frame" : "pass",
                                            std::to_string(mode), size, screen)
                            .c_str(),
                        compare_case, timed, mode, size, screen)
                        ->Iterations(frames)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
}

// Gouraud, flat, textured and Phong on 1, 2, 4, 8 workers and one per processor.
BENCHMARK(BM_FrameWorkers_32400)
    ->ArgsProduct({{1, 2, 5, 15}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameWorkers_1M)
    ->ArgsProduct({{1, 2, 5, 15}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quelmar

int main(int argc, char** argv) {
    return quelmar::bench::run_compare_program(argc, argv, "bench_frame",
                                               quelmar::register_compare_cases);
}
