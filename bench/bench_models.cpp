// The generated models: the teapot rebuilt as at every mouse move of a
// control-point drag (tessellation, the post-build weld, chunks, normals and
// the refresh), its steps one by one, the grid weld next to the pairwise one
// it must equal, and the long pipe's tube at 16 segments and the highest
// quality. The drag rebuild runs with the process held to 1 and to 2
// processors (the argument), so the workers of the normals share them.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "mesh/weld.h"
#include "models/bezier.h"
#include "models/pipe.h"

namespace quelmar {
namespace {

struct Teapot {
    Teapot() {
        tea_set.load();
        BezierModel& pot = tea_set[TeaSetPiece::Teapot];
        fit_to_unit_cube(pot.control_points.data(), pot.point_count);
    }
    const BezierModel& model() const { return tea_set[TeaSetPiece::Teapot]; }
    TeaSet tea_set;
    SilentReport report;
};

Teapot& teapot() {
    static Teapot* t = new Teapot();
    return *t;
}

// Holds the calling thread (and so the workers it starts) to the first n
// processors it may use, and gives the old set back at the end.
class ProcessorLimit {
public:
    explicit ProcessorLimit(int n) {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof set, &set);
    }
    ~ProcessorLimit() { sched_setaffinity(0, sizeof old_, &old_); }
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

private:
    cpu_set_t old_;
};

// A shared control point of the lid moved a little further at every step,
// as a drag moves it.
MovedPoint moved_point(const BezierModel& model, int step) {
    const uint16_t number = 100;
    Vec3 p = model.control_points[number];
    p.x += 0.001f * float(step % 50);
    p.y -= 0.0005f * float(step % 50);
    return {number, p};
}

void BM_TeapotDragRebuild(benchmark::State& state) {
    const ProcessorLimit limit(int(state.range(0)));
    Teapot& t = teapot();
    Mesh current;
    int step = 0;
    for (auto _ : state) {
        Mesh fresh;
        if (!make_bezier_mesh(t.model(), moved_point(t.model(), step++), fresh, t.report)) {
            state.SkipWithError("memory");
            break;
        }
        install_mesh(current, fresh);
        run_chain(current, bezier_post_build(current, t.report).chain, TEX_MAP_XY, t.report);
    }
    state.counters["vertices"] = double(current.vertex_count);
    state.counters["faces"] = double(current.face_count);
}
BENCHMARK(BM_TeapotDragRebuild)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Only the tessellation into fresh arrays.
void BM_TeapotTessellation(benchmark::State& state) {
    Teapot& t = teapot();
    int step = 0;
    for (auto _ : state) {
        Mesh fresh;
        make_bezier_mesh(t.model(), moved_point(t.model(), step++), fresh, t.report);
        benchmark::DoNotOptimize(fresh.vertices.data());
    }
}
BENCHMARK(BM_TeapotTessellation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The weld of the tessellation in model space, by the grid and by the
// pairwise search it must equal; the geometry is restored before each.
void BM_TeapotWeld(benchmark::State& state) {
    Teapot& t = teapot();
    const WeldSearch search = state.range(0) == 0 ? WeldSearch::Grid : WeldSearch::Quadratic;
    Mesh raw;
    make_bezier_mesh(t.model(), std::nullopt, raw, t.report);
    const std::vector<Vec3> vertices(raw.vertices.data(), raw.vertices.data() + raw.vertex_count);
    const std::vector<Face> faces(raw.faces.data(), raw.faces.data() + raw.face_count);
    const float whole[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        raw.vertex_count = uint32_t(vertices.size());
        raw.face_count = uint32_t(faces.size());
        std::copy(vertices.begin(), vertices.end(), raw.vertices.data());
        std::copy(vertices.begin(), vertices.end(), raw.view_vertices.data());
        std::copy(faces.begin(), faces.end(), raw.faces.data());
        state.ResumeTiming();
        weld_vertices(raw, BEZIER_WELD_TOLERANCE, WELD_AXES_XYZ, 1, whole, t.report, search);
    }
    state.SetLabel(search == WeldSearch::Grid ? "grid" : "pairwise");
}
BENCHMARK(BM_TeapotWeld)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Face and vertex normals of the welded teapot.
void BM_TeapotNormals(benchmark::State& state) {
    const ProcessorLimit limit(int(state.range(0)));
    Teapot& t = teapot();
    Mesh m;
    make_bezier_mesh(t.model(), std::nullopt, m, t.report);
    run_chain(m, bezier_post_build(m, t.report).chain, TEX_MAP_XY, t.report);
    for (auto _ : state) {
        compute_face_normals(m);
        compute_vertex_normals(m, false);
    }
}
BENCHMARK(BM_TeapotNormals)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// "calc" at 16 segments and 16 samples a segment: the sampling of the
// default circle (in screen pixels), the tube and its refresh chain.
void BM_PipeTube(benchmark::State& state) {
    const PipeCurve curve = state.range(0) == 0 ? PipeCurve::Bezier : PipeCurve::BSpline;
    constexpr uint32_t SEGMENTS = 16, PER_SEGMENT = 16;
    std::vector<Vec3> points(pipe_used_points(SEGMENTS) + 1);
    reset_pipe_control_points(points.data(), SEGMENTS);
    for (Vec3& p : points) p = {512.0f + 300.0f * p.x, 384.0f + 300.0f * p.y, 40.0f * p.x};
    std::vector<Vec3> samples(PIPE_SAMPLE_CAPACITY);
    SilentReport report;
    Mesh current;
    for (auto _ : state) {
        const uint32_t count = sample_pipe_curve(points.data(), SEGMENTS, PER_SEGMENT, curve,
                                                 samples.data(), PIPE_SAMPLE_CAPACITY);
        const PipeSampling sampling{count, SEGMENTS, PER_SEGMENT, curve};
        Mesh fresh;
        if (!make_pipe_mesh(samples.data(), sampling, fresh, report)) {
            state.SkipWithError("no tube");
            break;
        }
        install_mesh(current, fresh);
        refresh_derived_data(current, RefreshMode::Everything, TEX_MAP_XY, report);
    }
    state.SetLabel(curve == PipeCurve::Bezier ? "Bezr" : "Bspl");
    state.counters["faces"] = double(current.face_count);
}
BENCHMARK(BM_PipeTube)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
