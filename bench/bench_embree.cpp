// The shadow segments of the ray-cast shadow image, answered by our
// hierarchy (ShadowCaster::blocked) and by Intel Embree 3's occlusion
// queries on the same triangles, on one thread and on one per processor.
// The segments are those of the image of the 998000-face sphere of
// bench_frame: from each light to every front pixel (column, row, nearest
// depth) of the depth pass, over the distance less 1.0. No face is left
// out as the pixel's own (the depth pass does not say which it is), and
// Embree's own test decides the hits, so the two counts of blocked
// segments agree only nearly; the times are of the same queries.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_request.h"
#include "app/workbench.h"
#include "platform/cpu.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "sphere.h"

namespace quelmar {
namespace {

struct Segment {
    Vec3 direction;
    float length;
    int light;
};

struct Scene {
    Workbench* wb = nullptr;
    FrameInputs in{};
    std::vector<Segment> segments;
};

Scene& scene() {
    static Scene s;
    if (s.wb != nullptr) return s;
    s.wb = &bench::sphere_scene(bench::SCREEN_1024, 500, 1000, true);
    Workbench& wb = *s.wb;
    render_frame(wb, SHADOW_CALCULATION_MODE);  // the view and the depth pass
    s.in = frame_inputs(wb, drawing_mode(SHADOW_CALCULATION_MODE));
    const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float z = std::bit_cast<float>(wb.buffers.z_buffer[size_t(y) * size_t(w) + x]);
            if (!(z < 50000.0f)) continue;  // background
            for (int k = 0; k < 3; ++k) {
                const Vec3& l = wb.lights.light_positions[k];
                const float v[3] = {float(x) - l.x, float(y) - l.y, z - l.z};
                const float dist = std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
                if (!(dist > 0.0f)) continue;
                s.segments.push_back({{v[0] / dist, v[1] / dist, v[2] / dist}, dist - 1.0f, k});
            }
        }
    }
    return s;
}

uint32_t thread_count(const benchmark::State& state) {
    return state.range(0) == 0 ? std::max(1u, processor_count()) : uint32_t(state.range(0));
}

// Runs answer(i) for every segment on `threads` threads, in blocks of 1024
// taken in turn; returns how many were blocked.
template <typename Answer>
uint64_t answer_all(size_t count, uint32_t threads, const Answer& answer) {
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> blocked{0};
    auto run = [&] {
        uint64_t own = 0;
        for (;;) {
            const size_t begin = next.fetch_add(1024);
            if (begin >= count) break;
            const size_t end = std::min(count, begin + 1024);
            for (size_t i = begin; i < end; ++i) own += answer(i);
        }
        blocked += own;
    };
    std::vector<std::thread> pool;
    for (uint32_t t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
    return blocked;
}

void label(benchmark::State& state, const Scene& s, uint32_t threads, uint64_t blocked) {
    state.counters["threads"] = double(threads);
    state.counters["segments"] = double(s.segments.size());
    state.counters["blocked"] = double(blocked);
    state.counters["faces"] = double(s.in.face_count);
}

void BM_OurSegments(benchmark::State& state) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    ShadowCaster caster(s.in.faces, s.in.face_count, s.in.view_vertices,
                        s.wb->lights.light_positions);
    caster.build(threads);
    uint64_t blocked = 0;
    for (auto _ : state) {
        blocked = answer_all(s.segments.size(), threads, [&](size_t i) {
            const Segment& g = s.segments[i];
            return caster.blocked(g.light, g.direction, g.length, 0xFFFFFFFFu);
        });
    }
    label(state, s, threads, blocked);
}

void BM_OurHierarchyBuild(benchmark::State& state) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    for (auto _ : state) {
        ShadowCaster caster(s.in.faces, s.in.face_count, s.in.view_vertices,
                            s.wb->lights.light_positions);
        benchmark::DoNotOptimize(caster.build(threads));
    }
}

// The triangles in an Embree scene built by a device of `threads` threads.
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    EmbreeScene(const Scene& s, uint32_t threads) {
        const std::string config = "threads=" + std::to_string(threads);
        device = rtcNewDevice(config.c_str());
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The view vertices keep the slack behind the last one that Embree's
        // four-lane loads need.
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                   s.in.view_vertices, 0, sizeof(Vec3), s.in.vertex_count);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.in.faces, 0,
                                   sizeof(Face), s.in.face_count);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;
};

void BM_EmbreeSegments(benchmark::State& state) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    const EmbreeScene e(s, threads);
    uint64_t blocked = 0;
    for (auto _ : state) {
        blocked = answer_all(s.segments.size(), threads, [&](size_t i) {
            const Segment& g = s.segments[i];
            const Vec3& l = s.wb->lights.light_positions[g.light];
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRay ray{};
            ray.org_x = l.x;
            ray.org_y = l.y;
            ray.org_z = l.z;
            ray.tnear = 0.000001f;
            ray.dir_x = g.direction.x;
            ray.dir_y = g.direction.y;
            ray.dir_z = g.direction.z;
            ray.tfar = g.length;
            ray.mask = 0xFFFFFFFFu;
            rtcOccluded1(e.scene, &context, &ray);
            return ray.tfar < 0.0f;  // -infinity when blocked
        });
    }
    label(state, s, threads, blocked);
}

void BM_EmbreeBuild(benchmark::State& state) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    for (auto _ : state) {
        const EmbreeScene e(s, threads);
        benchmark::DoNotOptimize(e.scene);
    }
}

// Argument: threads (0: one per processor).
BENCHMARK(BM_OurSegments)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreeSegments)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurHierarchyBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreeBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
