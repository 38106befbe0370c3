// The shadow segments of the ray-cast shadow image, answered by our
// hierarchy (ShadowCaster::blocked) and by Intel Embree 3's occlusion
// queries on the same triangles, on one thread and on one per processor.
// The segments are those of the image of the 998000-face sphere of
// bench_frame: from each light to every front pixel (column, row, nearest
// depth) of the depth pass, over the distance less 1.0. No face is left
// out as the pixel's own (the depth pass does not say which it is), and
// Embree's own test decides the hits, so the two counts of blocked
// segments agree only nearly; the times are of the same queries. The
// packet cases send the same segments four at a time, those of one light
// to the pixels of a quad of two rows and two columns, as the image does
// (ShadowCaster::blocked4 against rtcOccluded4).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <atomic>
#include <bit>
#include <cstddef>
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

// Up to four segments of one light.
struct Packet {
    Vec3 direction[4];
    float length[4];
    int light;
    int active;  // bit i: segment i in use
};

struct Scene {
    Workbench* wb = nullptr;
    FrameInputs in{};
    std::vector<Segment> segments;
    std::vector<Packet> packets;
};

// The segment from light k to pixel (x, y) at depth z.
bool segment_to(const Vec3& l, int32_t x, int32_t y, float z, Vec3& direction, float& length) {
    const float v[3] = {float(x) - l.x, float(y) - l.y, z - l.z};
    const float dist = std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
    if (!(dist > 0.0f)) return false;
    direction = {v[0] / dist, v[1] / dist, v[2] / dist};
    length = dist - 1.0f;
    return true;
}

Scene& scene() {
    static Scene s;
    if (s.wb != nullptr) return s;
    s.wb = &bench::sphere_scene(bench::SCREEN_1024, 500, 1000, true);
    Workbench& wb = *s.wb;
    render_frame(wb, SHADOW_CALCULATION_MODE);  // the view and the depth pass
    s.in = frame_inputs(wb, drawing_mode(SHADOW_CALCULATION_MODE));
    const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    auto depth = [&](int32_t x, int32_t y) {
        return std::bit_cast<float>(wb.buffers.z_buffer[size_t(y) * size_t(w) + size_t(x)]);
    };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float z = depth(x, y);
            if (!(z < 50000.0f)) continue;  // background
            for (int k = 0; k < 3; ++k) {
                Segment g{{}, 0.0f, k};
                if (segment_to(wb.lights.light_positions[k], x, y, z, g.direction, g.length))
                    s.segments.push_back(g);
            }
        }
    }
    for (int32_t y = 0; y < h; y += 2) {
        for (int32_t x = 0; x < w; x += 2) {
            for (int k = 0; k < 3; ++k) {
                Packet p{};
                p.light = k;
                for (int i = 0; i < 4; ++i) {
                    const int32_t px = x + (i & 1), py = y + (i >> 1);
                    if (px >= w || py >= h || !(depth(px, py) < 50000.0f)) continue;
                    if (segment_to(wb.lights.light_positions[k], px, py, depth(px, py),
                                   p.direction[i], p.length[i]))
                        p.active |= 1 << i;
                }
                if (p.active != 0) s.packets.push_back(p);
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

void BM_OurPackets(benchmark::State& state) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    ShadowCaster caster(s.in.faces, s.in.face_count, s.in.view_vertices,
                        s.wb->lights.light_positions);
    caster.build(threads);
    const uint32_t none[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint64_t blocked = 0;
    for (auto _ : state) {
        blocked = answer_all(s.packets.size(), threads, [&](size_t i) {
            const Packet& p = s.packets[i];
            return std::popcount(unsigned(
                caster.blocked4(p.light, p.direction, p.length, none, p.active)));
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

// Runs occluded(e, l, i) for items [0, count) on the Embree scene, item i
// of light position l; occluded returns how many of its segments are
// blocked.
template <typename Occluded>
void embree_case(benchmark::State& state, size_t count, const Occluded& occluded) {
    Scene& s = scene();
    const uint32_t threads = thread_count(state);
    const EmbreeScene e(s, threads);
    uint64_t blocked = 0;
    for (auto _ : state) {
        blocked = answer_all(count, threads, [&](size_t i) { return occluded(e, i); });
    }
    label(state, s, threads, blocked);
}

void BM_EmbreeSegments(benchmark::State& state) {
    const Scene& s = scene();
    embree_case(state, s.segments.size(), [&s](const EmbreeScene& e, size_t i) {
        const Segment& g = s.segments[i];
        const Vec3& l = s.wb->lights.light_positions[g.light];
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay ray{};
        ray.org_x = l.x, ray.org_y = l.y, ray.org_z = l.z;
        ray.tnear = 0.000001f;
        ray.dir_x = g.direction.x, ray.dir_y = g.direction.y, ray.dir_z = g.direction.z;
        ray.tfar = g.length;
        ray.mask = 0xFFFFFFFFu;
        rtcOccluded1(e.scene, &context, &ray);
        return int(ray.tfar < 0.0f);  // -infinity when blocked
    });
}

void BM_EmbreePackets(benchmark::State& state) {
    const Scene& s = scene();
    embree_case(state, s.packets.size(), [&s](const EmbreeScene& e, size_t i) {
        const Packet& p = s.packets[i];
        const Vec3& l = s.wb->lights.light_positions[p.light];
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        alignas(16) RTCRay4 rays{};
        alignas(16) int valid[4];
        for (int j = 0; j < 4; ++j) {
            const bool used = (p.active >> j & 1) != 0;
            valid[j] = used ? -1 : 0;
            rays.org_x[j] = l.x, rays.org_y[j] = l.y, rays.org_z[j] = l.z;
            rays.tnear[j] = 0.000001f;
            rays.dir_x[j] = p.direction[j].x, rays.dir_y[j] = p.direction[j].y,
            rays.dir_z[j] = p.direction[j].z;
            rays.tfar[j] = used ? p.length[j] : 0.0f;
            rays.mask[j] = 0xFFFFFFFFu;
        }
        rtcOccluded4(valid, e.scene, &context, &rays);
        int n = 0;
        for (int j = 0; j < 4; ++j) n += valid[j] != 0 && rays.tfar[j] < 0.0f;
        return n;
    });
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
BENCHMARK(BM_OurPackets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreePackets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurHierarchyBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmbreeBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
