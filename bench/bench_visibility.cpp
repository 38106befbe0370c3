// The visibility sampling of "Rm ins fac" (972 views) and "Crop front" (27
// views) on three meshes: a spiky ball of 3 480 faces (a latitude-longitude
// sphere whose vertices lie at random radii between one and four times the
// smallest, so its spikes hide one another many layers deep), 16 separate
// closed spheres of 992 000 faces in all (every face is seen, so the run
// ends once all have been), and eight interpenetrating spheres of 996 000
// faces (a third of them buried: every view runs). The fast sampling runs
// on 1 and 4 workers and on one per processor; the plain loop (every view
// drawn in face order, cleared and scanned in full) beside it on the spiky
// ball. Two single latitude-longitude spheres of 249 000 and 998 000
// faces show that a convex mesh keeps every face ("removed" stays 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../tests/support/analysis_reference.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/visibility.h"
#include "platform/cpu.h"

namespace quelmar {
namespace {

struct Soup {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
};

// A sphere of rings x segments with shared poles, outward winding, each
// vertex at `radius(k)` for its number k.
template <typename Radius>
void add_sphere(Soup& s, Vec3 c, uint32_t rings, uint32_t segments, Radius&& radius) {
    const uint32_t base = uint32_t(s.vertices.size());
    const double pi = 3.14159265358979;
    auto place = [&](double th, double ph) {
        const double r = radius(uint32_t(s.vertices.size() - base));
        s.vertices.push_back({c.x + float(r * std::sin(th) * std::cos(ph)),
                              c.y + float(r * std::cos(th)),
                              c.z + float(r * std::sin(th) * std::sin(ph))});
    };
    place(0, 0);
    for (uint32_t i = 1; i < rings; ++i)
        for (uint32_t j = 0; j < segments; ++j) place(pi * i / rings, 2 * pi * j / segments);
    place(pi, 0);
    const uint32_t south = uint32_t(s.vertices.size() - 1);
    auto at = [&](uint32_t ring, uint32_t j) {
        return base + 1 + (ring - 1) * segments + j % segments;
    };
    for (uint32_t j = 0; j < segments; ++j) s.faces.push_back({base, at(1, j + 1), at(1, j)});
    for (uint32_t i = 1; i + 1 < rings; ++i) {
        for (uint32_t j = 0; j < segments; ++j) {
            s.faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            s.faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    }
    for (uint32_t j = 0; j < segments; ++j)
        s.faces.push_back({south, at(rings - 1, j), at(rings - 1, j + 1)});
}

enum Scene { SPIKY = 0, SEPARATE = 1, INTERPENETRATING = 2, SPHERE_249K = 3, SPHERE_998K = 4 };

Soup scene(Scene which) {
    Soup s;
    if (which == SPIKY) {
        std::mt19937 rng(4);
        std::uniform_real_distribution<double> reach(0.25, 1.0);
        add_sphere(s, {0, 0, 0}, 30, 60, [&](uint32_t) { return reach(rng); });
    } else if (which == SEPARATE) {
        for (int i = 0; i < 16; ++i) {
            const Vec3 c{-0.75f + 0.5f * float(i % 4), -0.75f + 0.5f * float(i / 4), 0.0f};
            add_sphere(s, c, 125, 250, [](uint32_t) { return 0.12; });
        }
    } else if (which == SPHERE_249K || which == SPHERE_998K) {
        const uint32_t n = which == SPHERE_249K ? 250 : 500;
        add_sphere(s, {0, 0, 0}, n, 2 * n, [](uint32_t) { return 1.0; });
    } else {
        for (int i = 0; i < 8; ++i) {
            const Vec3 c{(i & 1) ? 0.22f : -0.22f, (i & 2) ? 0.22f : -0.22f,
                         (i & 4) ? 0.22f : -0.22f};
            add_sphere(s, c, 250, 250, [](uint32_t) { return 0.3; });
        }
    }
    return s;
}

// The scenes fitted into the unit cube, cached.
const Soup& fitted(Scene which) {
    static std::map<int, std::unique_ptr<Soup>> cache;
    auto& slot = cache[which];
    if (!slot) {
        slot = std::make_unique<Soup>(scene(which));
        fit_to_unit_cube(slot->vertices.data(), uint32_t(slot->vertices.size()));
    }
    return *slot;
}

uint32_t all_processors() {
    return std::clamp(processor_count(), 1u, 16u);
}

std::vector<Orientation> views_of(bool crop) {
    return crop ? crop_front_orientations() : inside_face_orientations();
}

void report_counts(benchmark::State& state, const Soup& s, const FaceVisibility& v,
                   uint32_t workers) {
    uint32_t hidden = 0;
    for (size_t f = 0; f < s.faces.size(); ++f) hidden += hidden_face(v.kept[f], v.sides[f]);
    state.counters["faces"] = double(s.faces.size());
    state.counters["removed"] = double(hidden);
    state.counters["workers"] = double(workers);
    state.counters["processors"] = double(processor_count());
}

// Args: scene, 1 for the 27 views of "Crop front", workers (0: one per
// processor).
void BM_SampleVisibleFaces(benchmark::State& state) {
    const Soup& s = fitted(Scene(state.range(0)));
    const std::vector<Orientation> views = views_of(state.range(1) != 0);
    const uint32_t workers = state.range(2) ? uint32_t(state.range(2)) : all_processors();
    float sine[512];
    build_sine_table(sine);
    FaceVisibility v;
    for (auto _ : state) {
        v = {};
        benchmark::DoNotOptimize(sample_visible_faces(s.vertices.data(),
                                                      uint32_t(s.vertices.size()), s.faces.data(),
                                                      uint32_t(s.faces.size()), sine, views,
                                                      workers, v));
    }
    report_counts(state, s, v, workers);
}
BENCHMARK(BM_SampleVisibleFaces)
    ->ArgsProduct({{SPIKY}, {0, 1}, {1, 4, 0}})
    ->ArgsProduct({{SEPARATE, INTERPENETRATING, SPHERE_249K, SPHERE_998K}, {0}, {1, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SampleVisibleFacesPlain(benchmark::State& state) {
    const Soup& s = fitted(Scene(state.range(0)));
    const std::vector<Orientation> views = views_of(state.range(1) != 0);
    float sine[512];
    build_sine_table(sine);
    FaceVisibility v;
    for (auto _ : state) {
        v = {};
        benchmark::DoNotOptimize(reference::sample_visible_faces(
            s.vertices.data(), uint32_t(s.vertices.size()), s.faces.data(),
            uint32_t(s.faces.size()), sine, views, v));
    }
    report_counts(state, s, v, 1);
}
BENCHMARK(BM_SampleVisibleFacesPlain)
    ->ArgsProduct({{SPIKY}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
