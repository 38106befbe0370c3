// "save obj. " on half a million vertices and a million faces: building the
// text of "object.asc" and the bytes of the other files, and the whole save
// through the safe write, next to the safe write of a block of the same size
// (what the disk takes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/mesh_save.h"
#include "files/mesh_writer.h"
#include "mesh/report.h"
#include "platform/files.h"

namespace quelmar {
namespace {

struct Scene {
    std::vector<Vec3> positions;
    std::vector<Face> faces;
    std::vector<uint16_t> chunk_ids;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene t;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-600.0f, 600.0f);
        for (uint32_t i = 0; i < 500000; ++i) t.positions.push_back({u(rng), u(rng), u(rng)});
        for (uint32_t j = 0; j < 1000000; ++j)
            t.faces.push_back({j % 500000, (j * 7 + 1) % 500000, (j * 13 + 2) % 500000});
        t.chunk_ids.assign(t.faces.size(), 1);
        return t;
    }();
    return s;
}

std::string scratch_directory() {
    const auto dir = std::filesystem::temp_directory_path() / "quelmar-bench-save";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void BM_AscText(benchmark::State& state) {
    const Scene& s = scene();
    size_t bytes = 0;
    for (auto _ : state) {
        const FileBytes b = object_asc_bytes(s.positions, s.faces);
        bytes = b.size;
        benchmark::DoNotOptimize(b.data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_AscText)->Unit(benchmark::kMillisecond);

void BM_SaveObjectFiles(benchmark::State& state) {
    const Scene& s = scene();
    const std::string dir = scratch_directory();
    SilentReport report;
    for (auto _ : state) {
        // The 3ds file is skipped: the mesh is past its 16-bit counts.
        save_object_files(dir, s.positions, s.faces, s.chunk_ids, report);
    }
    const FileBytes asc = object_asc_bytes(s.positions, s.faces);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(asc.size + 2 * s.faces.size()));
}
BENCHMARK(BM_SaveObjectFiles)->Unit(benchmark::kMillisecond);

// The disk alone: the same number of bytes through the same safe write.
void BM_SafeWriteOfTheSameSize(benchmark::State& state) {
    const Scene& s = scene();
    const FileBytes asc = object_asc_bytes(s.positions, s.faces);
    const std::string dir = scratch_directory();
    std::string error;
    for (auto _ : state) {
        write_file_safely(dir + "/object.asc", asc.data.data(), asc.size, error);
        write_file_safely(dir + "/chunks.bin", s.chunk_ids.data(), 2 * s.chunk_ids.size(), error);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(asc.size + 2 * s.faces.size()));
}
BENCHMARK(BM_SafeWriteOfTheSameSize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelmar

BENCHMARK_MAIN();
