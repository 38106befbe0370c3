// The mesh analyses on interpenetrating spheres: eight spheres around the
// centre of the unit cube, each reaching into its neighbours, at one million
// and at twenty thousand faces ("Mark in vr" also on sixteen spheres apart). The fast versions run at both sizes, the
// straightforward ones (every edge against every face; every view cleared,
// drawn and scanned in full) only at the small one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "../tests/support/analysis_reference.h"
#include "mesh/collided_edges.h"
#include "mesh/inside_vertices.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "mesh/visibility.h"
#include "platform/cpu.h"

namespace quelmar {
namespace {

// 8 spheres of `rings` x `segments`: 8 x 2 x segments x (rings - 1) faces.
void add_sphere(std::vector<Vec3>& vertices, std::vector<Face>& faces, Vec3 c, float r,
                uint32_t rings, uint32_t segments) {
    // Face indices count from the start of the shared vertex array, so each sphere adds the number
    // of vertices already there. A sphere then holds its north pole at base, (rings - 1) x
    // segments ring vertices and the south pole last.
    const uint32_t base = uint32_t(vertices.size());
    vertices.push_back({c.x, c.y + r, c.z});
    // The poles are single vertices outside this loop; a ring at angle 0 or pi would collapse to
    // coincident points and give faces without area.
    for (uint32_t i = 1; i < rings; ++i) {
        const double th = 3.14159265358979 * i / rings;
        for (uint32_t j = 0; j < segments; ++j) {
            const double ph = 2 * 3.14159265358979 * j / segments;
            vertices.push_back({c.x + float(r * std::sin(th) * std::cos(ph)),
                                c.y + float(r * std::cos(th)),
                                c.z + float(r * std::sin(th) * std::sin(ph))});
        }
    }
    vertices.push_back({c.x, c.y - r, c.z});
    const uint32_t south = uint32_t(vertices.size() - 1);
    // Ring numbers start at 1, and j wraps so that the last segment joins the first without
    // doubled vertices. With 36 segments, at(2, 36) is base + 1 + 36 + 0, the first vertex of ring
    // 2.
    auto at = [&](uint32_t ring, uint32_t j) {
        return base + 1 + (ring - 1) * segments + j % segments;
    };
    // The caps and the bands share one winding: the cross product of the edges from corner 0 to
    // corners 1 and 2 points out of the sphere.
    for (uint32_t j = 0; j < segments; ++j) faces.push_back({base, at(1, j + 1), at(1, j)});
    // Each pass joins ring i to ring i + 1, so it stops at rings - 2; below the last ring there is
    // only the pole.
    for (uint32_t i = 1; i + 1 < rings; ++i) {
        for (uint32_t j = 0; j < segments; ++j) {
            faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    }
    for (uint32_t j = 0; j < segments; ++j)
        faces.push_back({south, at(rings - 1, j), at(rings - 1, j + 1)});
}

// A mesh of the given faces with face normals and edges.
std::unique_ptr<Mesh> derived_mesh(const std::vector<Vec3>& vertices,
                                   const std::vector<Face>& faces) {
    auto out = std::make_unique<Mesh>();
    Mesh& m = *out;
    m.vertex_count = uint32_t(vertices.size());
    m.face_count = uint32_t(faces.size());
    m.vertices.allocate_count(m.vertex_count);
    m.faces.allocate_count(m.face_count);
    std::copy(vertices.begin(), vertices.end(), m.vertices.data());
    std::copy(faces.begin(), faces.end(), m.faces.data());
    m.face_normals.allocate_count(m.face_count);
    m.edges.allocate_count(3 * size_t(m.face_count));
    compute_face_normals(m);
    build_edge_list(m);
    return out;
}

// `count` spheres of `segments` x `segments` and radius r, sphere i about
// centre(i), with face normals and edges, cached per kind and size.
template <typename Centre>
const Mesh& cached_spheres(int kind, uint32_t segments, int count, float r, Centre&& centre) {
    static std::map<std::pair<int, uint32_t>, std::unique_ptr<Mesh>> cache;
    auto& slot = cache[{kind, segments}];
    if (!slot) {
        std::vector<Vec3> vertices;
        std::vector<Face> faces;
        for (int i = 0; i < count; ++i) add_sphere(vertices, faces, centre(i), r, segments, segments);
        slot = derived_mesh(vertices, faces);
    }
    return *slot;
}

// Eight spheres about the corners of a cube, each reaching into its
// neighbours.
const Mesh& spheres(uint32_t segments) {
    return cached_spheres(0, segments, 8, 0.3f, [](int i) {
        return Vec3{(i & 1) ? 0.22f : -0.22f, (i & 2) ? 0.22f : -0.22f, (i & 4) ? 0.22f : -0.22f};
    });
}

// Sixteen closed spheres apart from one another (no vertex inside), on a
// 4 x 4 grid at staggered depths: 16 x 2 x segments x (segments - 1) faces
// (177 segments: 996864 faces).
const Mesh& separate_spheres(uint32_t segments) {
    return cached_spheres(1, segments, 16, 0.17f, [](int i) {
        return Vec3{-0.6f + 0.4f * float(i % 4), -0.6f + 0.4f * float(i / 4),
                    0.1f * float((i * 5) % 7) - 0.3f};
    });
}

// 250 segments: 996000 faces; 36 segments: 20160 faces.
constexpr uint32_t LARGE = 250, SMALL = 36;

// The clamp keeps at least one worker, even for a count of 0, and at most 16: a machine with 64
// processors runs 16.
uint32_t workers() {
    return std::clamp(processor_count(), 1u, 16u);
}

void label(benchmark::State& state, const Mesh& m) {
    state.counters["faces"] = double(m.face_count);
    state.counters["workers"] = double(workers());
}

// The hit buffer starts empty and only one iteration runs, so any storage made for the hits is
// part of the measured time.
void BM_CollidedEdges(benchmark::State& state) {
    const Mesh& m = spheres(uint32_t(state.range(0)));
    Buffer<EdgeHit> hits;
    for (auto _ : state) benchmark::DoNotOptimize(edge_hits(m, workers(), hits));
    label(state, m);
}
BENCHMARK(BM_CollidedEdges)->Arg(LARGE)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CollidedEdgesPlain(benchmark::State& state) {
    const Mesh& m = spheres(uint32_t(state.range(0)));
    Buffer<EdgeHit> hits;
    for (auto _ : state) benchmark::DoNotOptimize(reference::edge_hits(m, hits));
    label(state, m);
}
BENCHMARK(BM_CollidedEdgesPlain)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Iterations(1);

void mark_inside(benchmark::State& state, const Mesh& source) {
    float sine[512];
    build_sine_table(sine);
    Mesh m;
    m.vertex_count = source.vertex_count;
    m.face_count = source.face_count;
    m.vertices.allocate_count(source.vertices.capacity());
    m.faces.allocate_count(source.faces.capacity());
    std::memcpy(m.vertices.data(), source.vertices.data(), source.vertices.bytes());
    std::memcpy(m.faces.data(), source.faces.data(), source.faces.bytes());
    SilentReport report;
    for (auto _ : state) benchmark::DoNotOptimize(mark_inside_vertices(m, sine, workers(), report));
    label(state, m);
    state.counters["inside"] = double(m.inside_vertex_count);
}

void BM_MarkInsideVertices(benchmark::State& state) {
    mark_inside(state, spheres(uint32_t(state.range(0))));
}
BENCHMARK(BM_MarkInsideVertices)
    ->Arg(LARGE)
    ->Arg(SMALL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_MarkInsideVerticesSeparate(benchmark::State& state) {
    mark_inside(state, separate_spheres(uint32_t(state.range(0))));
}
BENCHMARK(BM_MarkInsideVerticesSeparate)
    ->Arg(177)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_MarkInsideVerticesPlain(benchmark::State& state) {
    const Mesh& m = spheres(uint32_t(state.range(0)));
    float sine[512];
    build_sine_table(sine);
    for (auto _ : state) benchmark::DoNotOptimize(reference::mark_inside_vertices(m, sine));
    label(state, m);
}
BENCHMARK(BM_MarkInsideVerticesPlain)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Iterations(1);

// No face is removed: the mesh is const and only the visibility sampling is timed. The views and
// the sine table are prepared beforehand, while each iteration starts from a new result object.
void BM_RemoveInsideFaces(benchmark::State& state) {
    const Mesh& m = spheres(uint32_t(state.range(0)));
    float sine[512];
    build_sine_table(sine);
    const std::vector<Orientation> views = inside_face_orientations();
    for (auto _ : state) {
        FaceVisibility v;
        benchmark::DoNotOptimize(sample_visible_faces(m.vertices.data(), m.vertex_count,
                                                      m.faces.data(), m.face_count, sine, views,
                                                      workers(), v));
    }
    label(state, m);
}
BENCHMARK(BM_RemoveInsideFaces)
    ->Arg(LARGE)
    ->Arg(SMALL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RemoveInsideFacesPlain(benchmark::State& state) {
    const Mesh& m = spheres(uint32_t(state.range(0)));
    float sine[512];
    build_sine_table(sine);
    const std::vector<Orientation> views = inside_face_orientations();
    for (auto _ : state) {
        FaceVisibility v;
        benchmark::DoNotOptimize(reference::sample_visible_faces(
            m.vertices.data(), m.vertex_count, m.faces.data(), m.face_count, sine, views, v));
    }
    label(state, m);
}
BENCHMARK(BM_RemoveInsideFacesPlain)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
