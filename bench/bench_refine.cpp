// Subdivision and crack repair on closed tori: the whole 1-to-4 split of a
// million faces, the crack pass over a million faces half of which came from
// a split, and both at 20 k faces next to the
// straightforward versions (every side looked up by a scan of the edge list;
// reference::remove_cracks), which give the same faces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/refine_reference.h"
#include "mesh/cleanup.h"
#include "mesh/cracks.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "mesh/subdivide.h"

namespace quelmar {
namespace {

constexpr float VIEW_SCALE = 100.0f;

// A rings x segments torus grid, two faces per quad, with every derived
// array the split and the crack pass read, and the view of an unturned
// frame (positions scaled by VIEW_SCALE).
void make_torus(Mesh& m, uint32_t rings, uint32_t segments) {
    m = Mesh{};
    m.vertex_count = rings * segments;
    m.face_count = 2 * rings * segments;
    const size_t v = m.vertex_count, f = m.face_count;
    m.vertices.allocate_count(m.vertex_count);
    m.faces.allocate_count(m.face_count);
    m.face_normals.allocate_count(f);
    m.view_face_normals.allocate_count(f);
    m.view_vertices.allocate_count(v);
    const float pi = 3.14159265f;
    for (uint32_t r = 0; r < rings; ++r) {
        const float u = 2 * pi * float(r) / float(rings);
        for (uint32_t s = 0; s < segments; ++s) {
            const float w = 2 * pi * float(s) / float(segments);
            const float d = 0.6f + 0.3f * std::cos(u);
            m.vertices[r * segments + s] = {d * std::cos(w), 0.3f * std::sin(u), d * std::sin(w)};
        }
    }
    uint32_t k = 0;
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * segments + s;
            const uint32_t b = r * segments + (s + 1) % segments;
            const uint32_t c = ((r + 1) % rings) * segments + s;
            const uint32_t d = ((r + 1) % rings) * segments + (s + 1) % segments;
            m.faces[k++] = {a, b, c};
            m.faces[k++] = {b, d, c};
        }
    }
    compute_face_normals(m);
    build_edge_list(m);
    for (uint32_t i = 0; i < m.vertex_count; ++i) {
        const Vec3& p = m.vertices[i];
        m.view_vertices[i] = {p.x * VIEW_SCALE, p.y * VIEW_SCALE, p.z * VIEW_SCALE};
    }
}

SubdivideSettings unturned_view() {
    SubdivideSettings s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s.model_from_view[i][j] = i == j ? 1.0f / VIEW_SCALE : 0.0f;
    return s;
}

void copy_mesh(const Mesh& from, Mesh& to) {
    to = Mesh{};
    to.vertex_count = from.vertex_count;
    to.face_count = from.face_count;
    to.edge_count = from.edge_count;
    auto copy = [](const auto& a, auto& b) {
        if (!a) return;
        b.allocate_count(a.capacity());
        std::memcpy(b.data(), a.data(), a.bytes());
    };
    copy(from.vertices, to.vertices);
    copy(from.faces, to.faces);
    copy(from.edges, to.edges);
    copy(from.face_normals, to.face_normals);
    copy(from.view_face_normals, to.view_face_normals);
    copy(from.view_vertices, to.view_vertices);
}

// The whole split with each side's edge found by scanning the edge list
// from its start: the same faces as subdivide_faces, in time E per side.
void subdivide_whole_plain(Mesh& m) {
    const uint32_t v = m.vertex_count, f = m.face_count, e = m.edge_count;
    std::vector<Vec3> p(v + e);
    std::vector<Face> out(m.faces.data(), m.faces.data() + f);
    out.reserve(4 * size_t(f));
    for (uint32_t i = 0; i < v; ++i) p[i] = m.view_vertices[i];
    for (uint32_t k = 0; k < e; ++k) {
        const Vec3 &a = m.view_vertices[m.edges[k].lo], &b = m.view_vertices[m.edges[k].hi];
        p[v + k] = {0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z)};
    }
    const float r = 1.0f / VIEW_SCALE;
    for (Vec3& q : p) {
        const float x = q.x - 0.0f, y = q.y - 0.0f;
        q = {(x * r + y * 0.0f) + q.z * 0.0f, (x * 0.0f + y * r) + q.z * 0.0f,
             (x * 0.0f + y * 0.0f) + q.z * r};
    }
    auto edge = [&](uint32_t a, uint32_t b) {
        const Edge want{std::min(a, b), std::max(a, b)};
        for (uint32_t k = 0; k < e; ++k)
            if (m.edges[k] == want) return k;
        return ~0u;
    };
    for (uint32_t i = 0; i < f; ++i) {
        const Face q = out[i];
        const uint32_t mab = v + edge(q.a, q.b), mbc = v + edge(q.b, q.c), mca = v + edge(q.c, q.a);
        out[i] = {q.a, mab, mca};
        out.push_back({mab, mbc, mca});
        out.push_back({mab, q.b, mbc});
        out.push_back({mbc, q.c, mca});
    }
    m.vertices.allocate_count(p.size());
    m.faces.allocate_count(out.size());
    std::copy(p.begin(), p.end(), m.vertices.data());
    std::copy(out.begin(), out.end(), m.faces.data());
    m.vertex_count = uint32_t(p.size());
    m.face_count = uint32_t(out.size());
}

bool same_faces(const Mesh& a, const Mesh& b) {
    return a.face_count == b.face_count &&
           std::equal(a.faces.data(), a.faces.data() + a.face_count, b.faces.data());
}

// A torus split in the band x < 0 of the view and renewed as the follow-up
// renews it (unused midpoints gone, normals and edges of the split mesh), so
// that the crack pass has the split's border to close.
void make_cracked(Mesh& m, uint32_t rings, uint32_t segments) {
    make_torus(m, rings, segments);
    SubdivideSettings s = unturned_view();
    s.target_area_only = true;
    const float area[4] = {-1000, -1000, 0, 1000};
    std::copy(area, area + 4, s.target_area);
    SilentReport report;
    subdivide_faces(m, s, report);
    remove_unused_vertices(m);
    m.face_normals.allocate_count(m.face_count);
    m.edges.allocate_count(3 * size_t(m.face_count));
    compute_face_normals(m);
    build_edge_list(m);
}

// Checks once that the plain and the fast versions agree on the 20 k-face
// meshes the comparison runs on; a benchmark of different results is
// meaningless, so a mismatch ends the program.
void check_same_results() {
    static bool checked = false;
    if (checked) return;
    checked = true;
    Mesh a, b;
    make_torus(a, 100, 100);
    copy_mesh(a, b);
    SilentReport report;
    subdivide_faces(a, unturned_view(), report);
    subdivide_whole_plain(b);
    Mesh c, d;
    make_cracked(c, 80, 50);
    copy_mesh(c, d);
    remove_cracks(c, report);
    reference::remove_cracks(d, report);
    if (!same_faces(a, b) || !same_faces(c, d)) {
        std::fprintf(stderr, "the plain and the fast versions differ\n");
        std::exit(1);
    }
}

void BM_SubdivideWhole(benchmark::State& state) {
    check_same_results();
    const uint32_t rings = uint32_t(state.range(0)), segments = uint32_t(state.range(1));
    Mesh base, m;
    make_torus(base, rings, segments);
    SilentReport report;
    for (auto _ : state) {
        state.PauseTiming();
        copy_mesh(base, m);
        state.ResumeTiming();
        subdivide_faces(m, unturned_view(), report);
        benchmark::DoNotOptimize(m.faces.data());
    }
    state.counters["faces"] = double(base.face_count);
}
BENCHMARK(BM_SubdivideWhole)->Args({100, 100})->Args({500, 1000})->Unit(benchmark::kMillisecond);

void BM_SubdivideWholePlain(benchmark::State& state) {
    check_same_results();
    Mesh base, m;
    make_torus(base, uint32_t(state.range(0)), uint32_t(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        copy_mesh(base, m);
        state.ResumeTiming();
        subdivide_whole_plain(m);
        benchmark::DoNotOptimize(m.faces.data());
    }
    state.counters["faces"] = double(base.face_count);
}
BENCHMARK(BM_SubdivideWholePlain)->Args({100, 100})->Unit(benchmark::kMillisecond);

template <CrackResult (*Pass)(Mesh&, Report&)>
void BM_RemoveCracks(benchmark::State& state) {
    check_same_results();
    Mesh base, m;
    make_cracked(base, uint32_t(state.range(0)), uint32_t(state.range(1)));
    SilentReport report;
    uint32_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copy_mesh(base, m);
        state.ResumeTiming();
        added = Pass(m, report).added;
        benchmark::DoNotOptimize(m.faces.data());
    }
    state.counters["faces"] = double(base.face_count);
    state.counters["added"] = double(added);
}
// Half of the faces split: 80 x 50 gives 20000 faces, 400 x 500 one
// million.
BENCHMARK(BM_RemoveCracks<remove_cracks>)
    ->Args({80, 50})
    ->Args({400, 500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveCracks<reference::remove_cracks>)->Args({80, 50})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
