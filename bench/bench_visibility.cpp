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
// BM_RemoveInsideFacesCommand times the whole "Rm ins fac" button as the
// user waits for it on the 16 separate spheres, written to an ASCII file and
// loaded into a headless workbench: sampling, the kept faces, the unused
// vertices and the chain rebuilt after it, and the redraw it asks for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/mesh/analysis_fixtures.h"
#include "../tests/support/analysis_reference.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/workbench.h"
#include "files/mesh_writer.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/visibility.h"
#include "platform/cpu.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

using fixtures::Soup;

enum Scene { SPIKY = 0, SEPARATE = 1, INTERPENETRATING = 2, SPHERE_249K = 3, SPHERE_998K = 4 };

Soup scene(Scene which) {
    Soup s;
    if (which == SPIKY) {
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> reach(0.25f, 1.0f);
        s = fixtures::sphere({0, 0, 0}, 1.0f, 30, 60);
        for (Vec3& p : s.vertices) {
            const float k = reach(rng);
            p = {p.x * k, p.y * k, p.z * k};
        }
    } else if (which == SEPARATE) {
        for (int i = 0; i < 16; ++i) {
            const Vec3 c{-0.75f + 0.5f * float(i % 4), -0.75f + 0.5f * float(i / 4), 0.0f};
            s.add(fixtures::sphere(c, 0.12f, 125, 250));
        }
    } else if (which == SPHERE_249K || which == SPHERE_998K) {
        const uint32_t n = which == SPHERE_249K ? 250 : 500;
        s = fixtures::sphere({0, 0, 0}, 1.0f, n, 2 * n);
    } else {
        for (int i = 0; i < 8; ++i) {
            const Vec3 c{(i & 1) ? 0.22f : -0.22f, (i & 2) ? 0.22f : -0.22f,
                         (i & 4) ? 0.22f : -0.22f};
            s.add(fixtures::sphere(c, 0.3f, 250, 250));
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

// The 16 separate spheres as an ASCII export in a folder of its own,
// removed at the end.
class SeparateSpheresFile {
public:
    SeparateSpheresFile() {
        char name[] = "/tmp/quelmar-bench-visibility-XXXXXX";
        if (!::mkdtemp(name)) return;
        dir_ = name;
        const Soup& s = fitted(SEPARATE);
        const FileBytes bytes = object_asc_bytes(s.vertices, s.faces);
        std::FILE* out = bytes.ok ? std::fopen(path().c_str(), "wb") : nullptr;
        if (!out) return;
        written_ = std::fwrite(bytes.data.data(), 1, bytes.size, out) == bytes.size;
        written_ = std::fclose(out) == 0 && written_;
    }
    ~SeparateSpheresFile() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    SeparateSpheresFile(const SeparateSpheresFile&) = delete;
    SeparateSpheresFile& operator=(const SeparateSpheresFile&) = delete;
    bool written() const { return written_; }
    std::string path() const { return dir_ + "/spheres.asc"; }

private:
    std::string dir_;
    bool written_ = false;
};

// The button in a headless workbench holding the spheres, with the
// analyses on one worker per processor; the undo history is cleared out of
// the timing.
void BM_RemoveInsideFacesCommand(benchmark::State& state) {
    const SeparateSpheresFile file;
    HeadlessPlatform platform(640, 480);
    auto wb = std::make_unique<Workbench>(platform);
    StartOptions o;
    o.headless = true;
    o.screen_width = 640;
    o.screen_height = 480;
    o.built_in_model = "tetra";
    if (!file.written() || start_up(*wb, o) != -1) {
        state.SkipWithError("start-up failed");
        return;
    }
    const uint32_t faces = uint32_t(fitted(SEPARATE).faces.size());
    wb->dialog_answers.emplace_back(file.path());
    load_model_command(*wb, false);
    if (wb->mesh.face_count != faces) {
        state.SkipWithError("the spheres were not loaded");
        return;
    }
    for (auto _ : state) {
        wb->controls.pending_command = CTL_REMOVE_INSIDE;
        run_pending_command(*wb);
        state.PauseTiming();
        wb->undo.clear();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(faces);
    state.counters["removed"] = double(faces - wb->mesh.face_count);
    state.counters["processors"] = double(processor_count());
}
BENCHMARK(BM_RemoveInsideFacesCommand)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
