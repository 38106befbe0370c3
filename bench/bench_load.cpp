// Mesh loading throughput: count + read of a generated chunk file and ASCII
// export of about one million faces, against a memcpy of the same size; and
// the whole load as the program does it (the file read, the parse, the
// chain and the analyses a load drops) of a generated sphere of a million
// faces in both formats, against reading the same file's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/workbench.h"
#include "files/mesh_loader.h"
#include "files/mesh_writer.h"
#include "platform/headless.h"

namespace {

using quelmar::Face;
using quelmar::MeshCounts;
using quelmar::Vec3;
using Bytes = std::vector<uint8_t>;

// Both counts per object have to fit the 16-bit count fields that put_object writes, which is why
// the million faces are split over 16 objects.
constexpr uint32_t OBJECTS = 16;
constexpr uint32_t VERTICES_PER_OBJECT = 31250;  // 500 000 in all
constexpr uint32_t FACES_PER_OBJECT = 62500;     // 1 000 000 in all

// Low byte first, whatever the host's byte order: 0x4110 goes out as 10 41.
void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Fills in the length that open_chunk left at zero. It runs from the chunk's id to the present end
// of `out`, so it includes the six header bytes and every nested chunk: the version chunk gets 2 +
// 4 + 4 = 10. Call it once the contents are complete and before anything that follows the chunk is
// appended.
void patch_length(Bytes& out, size_t header) {
    const uint32_t length = uint32_t(out.size() - header);
    for (int i = 0; i < 4; ++i) out[header + 2 + i] = uint8_t(length >> (8 * i));
}

// Returns an offset and not a pointer, because later appends may move the vector's storage.
size_t open_chunk(Bytes& out, uint16_t id) {
    const size_t at = out.size();
    put_u16(out, id);
    put_u32(out, 0);
    return at;
}

// For example, object 2 and i = 100 give t = 0.1 and the point (-1.9, 0.05, 2.75), 100 % 97 being
// 3.
Vec3 vertex_at(uint32_t object, uint32_t i) {
    const float t = float(i) * 0.001f;
    return {t - float(object), 0.5f * t, float(object) + 0.25f * float(i % 97)};
}

// Consecutive faces come in equal pairs: 0 and 1 are both (0, 1, 7). With twice as many faces as
// vertices, i / 2 passes over each vertex once, and the remainders wrap the last pair to (31249,
// 0, 6), so no index leaves its object.
Face face_at(uint32_t i) {
    const uint32_t a = (i / 2) % VERTICES_PER_OBJECT;
    return {a, (a + 1) % VERTICES_PER_OBJECT, (a + 7) % VERTICES_PER_OBJECT};
}

// One named object holding a triangle mesh: its vertex list, then its face
// list with `flags` on every face; both counts at most 65535.
void put_object(Bytes& out, const std::string& name, const std::vector<Vec3>& vertices,
                const std::vector<Face>& faces, uint16_t flags) {
    const size_t object = open_chunk(out, 0x4000);
    out.insert(out.end(), name.begin(), name.end());
    // The name has no length field; this zero byte marks where it stops and the mesh chunk begins.
    out.push_back(0);
    const size_t mesh = open_chunk(out, 0x4100);
    const size_t vertex_list = open_chunk(out, 0x4110);
    put_u16(out, uint16_t(vertices.size()));
    const size_t at = out.size();
    // The vertices are copied as raw memory, 12 bytes each, so this relies on Vec3 being three
    // packed floats in the byte order of the file. `at` is taken before the resize, and the
    // pointer from data() only after it, since resizing may reallocate.
    out.resize(at + 12 * vertices.size());
    std::memcpy(out.data() + at, vertices.data(), 12 * vertices.size());
    patch_length(out, vertex_list);
    const size_t face_list = open_chunk(out, 0x4120);
    put_u16(out, uint16_t(faces.size()));
    for (const Face& f : faces) {
        // Indices are narrowed to 16 bits, so they must count from the object's own first vertex.
        // Each face takes eight bytes with its flags.
        put_u16(out, uint16_t(f.a));
        put_u16(out, uint16_t(f.b));
        put_u16(out, uint16_t(f.c));
        put_u16(out, flags);
    }
    // The vertex list was closed before the face list opened, which makes them siblings. The mesh
    // and the object end where the face list ends, so all three lengths are patched here with
    // nothing written in between.
    patch_length(out, face_list);
    patch_length(out, mesh);
    patch_length(out, object);
}

// Each object takes about 875 000 bytes (375 000 of vertices, 500 000 of faces), so the file comes
// to about 14 MB.
Bytes make_chunk_file() {
    Bytes out;
    const size_t main = open_chunk(out, 0x4D4D);
    const size_t version = open_chunk(out, 0x0002);
    put_u32(out, 3);
    patch_length(out, version);
    const size_t editor = open_chunk(out, 0x3D3D);
    for (uint32_t o = 0; o < OBJECTS; ++o) {
        std::vector<Vec3> vertices;
        std::vector<Face> faces;
        for (uint32_t i = 0; i < VERTICES_PER_OBJECT; ++i) vertices.push_back(vertex_at(o, i));
        for (uint32_t i = 0; i < FACES_PER_OBJECT; ++i) faces.push_back(face_at(i));
        put_object(out, "Object" + std::to_string(o), vertices, faces, 7);
    }
    patch_length(out, editor);
    patch_length(out, main);
    return out;
}

// Holds the same geometry as the chunk file, but as a single object, since decimal text sets no
// 16-bit limit on counts and indices.
Bytes make_ascii_file() {
    const uint32_t vertices = OBJECTS * VERTICES_PER_OBJECT;
    const uint32_t faces = OBJECTS * FACES_PER_OBJECT;
    std::string s = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n\r\n";
    s += "Named object: \"Object0\"\r\n";
    s += "Tri-mesh, Vertices: " + std::to_string(vertices) +
         "     Faces: " + std::to_string(faces) + "\r\nVertex list:\r\n";
    char line[160];
    for (uint32_t i = 0; i < vertices; ++i) {
        // The running number is split back into object and local index: vertex 31250 is vertex 0
        // of object 1.
        const Vec3 v = vertex_at(i / VERTICES_PER_OBJECT, i % VERTICES_PER_OBJECT);
        std::snprintf(line, sizeof line, "Vertex %u:  X:%f     Y:%f     Z:%f\r\n", i, double(v.x),
                      double(v.y), double(v.z));
        s += line;
    }
    s += "Face list:\r\n";
    for (uint32_t i = 0; i < faces; ++i) {
        const Face f = face_at(i % FACES_PER_OBJECT);
        // Shifts the object's local indices to the shared vertex list. Face 62500 is the first of
        // object 1, with base 31250, and is written as A:31250 B:31251 C:31257.
        const uint32_t base = (i / FACES_PER_OBJECT) * VERTICES_PER_OBJECT;
        std::snprintf(line, sizeof line, "Face %u:    A:%u B:%u C:%u AB:1 BC:1 CA:0\r\n", i,
                      f.a + base, f.b + base, f.c + base);
        s += line;
        s += "Smoothing:  1 \r\n";
    }
    return Bytes(s.begin(), s.end());
}

// Built on the first call and then kept, so the load and memcpy benchmarks share one copy, and
// repeated runs of a benchmark do not generate it again.
const Bytes& chunk_file() {
    static const Bytes file = make_chunk_file();
    return file;
}

const Bytes& ascii_file() {
    static const Bytes file = make_ascii_file();
    return file;
}

void BM_LoadChunkFile(benchmark::State& state) {
    const Bytes& file = chunk_file();
    // Allocated once, outside the timed loop. The reader is given bare pointers and no capacity,
    // so these sizes must agree with what make_chunk_file writes.
    std::vector<Vec3> vertices(OBJECTS * VERTICES_PER_OBJECT);
    std::vector<Face> faces(OBJECTS * FACES_PER_OBJECT);
    for (auto _ : state) {
        MeshCounts totals, read;
        // The read is only tried when the count succeeds. Both passes over the file are timed.
        if (!quelmar::count_chunk_mesh(file, totals) ||
            !quelmar::read_chunk_mesh(file, vertices.data(), faces.data(), read)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("chunk file refused");
            break;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadChunkFile)->Unit(benchmark::kMillisecond);

void BM_LoadAsciiFile(benchmark::State& state) {
    const Bytes& file = ascii_file();
    std::vector<Vec3> vertices(OBJECTS * VERTICES_PER_OBJECT);
    std::vector<Face> faces(OBJECTS * FACES_PER_OBJECT);
    for (auto _ : state) {
        MeshCounts counts;
        // Unlike the chunk reader, the ASCII reader takes the counts of the first pass as input,
        // so the order of the two calls matters.
        if (!quelmar::count_ascii_mesh(file, counts) ||
            !quelmar::read_ascii_mesh(file, counts, vertices.data(), faces.data())) {
            state.SkipWithError("ASCII file refused");
            break;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadAsciiFile)->Unit(benchmark::kMillisecond);

void memcpy_baseline(benchmark::State& state, const Bytes& file) {
    // The constructor zero-fills the buffer, so its pages have been touched before timing starts
    // and the loop measures the copy alone.
    Bytes copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_MemcpyChunkFileSize(benchmark::State& state) {
    memcpy_baseline(state, chunk_file());
}
BENCHMARK(BM_MemcpyChunkFileSize)->Unit(benchmark::kMillisecond);

void BM_MemcpyAsciiFileSize(benchmark::State& state) {
    memcpy_baseline(state, ascii_file());
}
BENCHMARK(BM_MemcpyAsciiFileSize)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The whole load of a sphere file
// ---------------------------------------------------------------------------

// A latitude-longitude sphere of 2 * 500 * 1000 faces, cut into bands of
// rings for the chunk file, whose objects hold at most 65535 vertices and
// faces; each band repeats the ring it shares with the next.
constexpr uint32_t SPHERE_RINGS = 500;
constexpr uint32_t SPHERE_SEGMENTS = 1000;
// A full band has 33 * 1000 = 33000 vertices and 2 * 32 * 1000 = 64000 faces. The faces set the
// limit: 33 rings would make 66000, more than a 16-bit count holds.
constexpr uint32_t BAND_RINGS = 32;

// The poles lie on the y axis. At r = 0 the sine is zero, so all 1000 points of that ring coincide
// at (0, 1, 0). Bands that share a ring compute it from the same r and get identical coordinates.
Vec3 sphere_point(uint32_t r, uint32_t s) {
    const double pi = 3.14159265358979323846;
    const double theta = pi * r / SPHERE_RINGS, phi = 2 * pi * s / SPHERE_SEGMENTS;
    return {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
            float(std::sin(theta) * std::sin(phi))};
}

// The band of rings [r0, r0 + rings]: its vertices and faces numbered from 0.
void sphere_band(uint32_t r0, uint32_t rings, std::vector<Vec3>& vertices,
                 std::vector<Face>& faces) {
    // Appends to both vectors, but the numbering from 0 is right only if `vertices` comes in
    // empty.
    const uint32_t n = SPHERE_SEGMENTS;
    for (uint32_t r = r0; r <= r0 + rings; ++r)
        for (uint32_t s = 0; s < n; ++s) vertices.push_back(sphere_point(r, s));
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < n; ++s) {
            // The remainder closes the seam: for r = 0, s = 999, a is 999 and b is 0, giving the
            // faces (999, 1999, 0) and (0, 1999, 1000).
            const uint32_t a = r * n + s, b = r * n + (s + 1) % n;
            faces.push_back({a, a + n, b});
            faces.push_back({b, a + n, b + n});
        }
}

Bytes sphere_chunk_file() {
    Bytes out;
    const size_t main = open_chunk(out, 0x4D4D);
    const size_t editor = open_chunk(out, 0x3D3D);
    // Makes 16 bands. The last starts at ring 480 and is cut to 20 rings, so the faces add up to
    // 15 * 64000 + 40000 = 1 000 000.
    for (uint32_t r0 = 0, band = 0; r0 < SPHERE_RINGS; r0 += BAND_RINGS, ++band) {
        std::vector<Vec3> vertices;
        std::vector<Face> faces;
        sphere_band(r0, std::min(BAND_RINGS, SPHERE_RINGS - r0), vertices, faces);
        put_object(out, "Band" + std::to_string(band), vertices, faces, 0);
    }
    patch_length(out, editor);
    patch_length(out, main);
    return out;
}

// The whole sphere is one band here, with 501 * 1000 vertices. A failed export yields an empty
// vector.
Bytes sphere_ascii_file() {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    sphere_band(0, SPHERE_RINGS, vertices, faces);
    const quelmar::FileBytes bytes = quelmar::object_asc_bytes(vertices, faces);
    if (!bytes.ok) return {};
    return Bytes(bytes.data.data(), bytes.data.data() + bytes.size);
}

// The two sphere files in a folder of their own, removed at the end.
class SphereFiles {
public:
    SphereFiles() {
        // mkdtemp replaces the X's in place, so the name has to be a writable array. If it fails,
        // dir_ stays empty and the destructor removes nothing.
        char name[] = "/tmp/quelmar-bench-load-XXXXXX";
        if (!::mkdtemp(name)) return;
        dir_ = name;
        write(chunk_path(), sphere_chunk_file());
        write(ascii_path(), sphere_ascii_file());
    }
    ~SphereFiles() {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    // A copy would remove the folder while the other object still names it.
    SphereFiles(const SphereFiles&) = delete;
    SphereFiles& operator=(const SphereFiles&) = delete;
    std::string chunk_path() const { return dir_ + "/sphere.3ds"; }
    std::string ascii_path() const { return dir_ + "/sphere.asc"; }

private:
    static void write(const std::string& path, const Bytes& bytes) {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before a benchmark opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string dir_;
};

const SphereFiles& sphere_files() {
    // The files are written on first use, before the caller's timed loop, and removed when statics
    // are destroyed at normal exit.
    static const SphereFiles files;
    return files;
}

// Every byte of the file read into memory, as `cat` does it: the floor of
// any load.
void read_bytes(benchmark::State& state, const std::string& path) {
    std::vector<char> block(1 << 17);
    size_t total = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open the sphere file");
            break;
        }
        // Reset on each pass, so that after the loop it holds the size of one file, which is then
        // multiplied by the iterations.
        total = 0;
        // Short reads simply add up; zero at the end of the file stops the loop.
        for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

// The hot-key load ("Load model") of the file into a workbench started on
// the tetrahedron, with the undo history kept from one load to the next out
// of the timing.
void whole_load(benchmark::State& state, const std::string& path) {
    // Declared before the workbench built on it, so that it is destroyed after it.
    quelmar::HeadlessPlatform platform(640, 480);
    auto wb = std::make_unique<quelmar::Workbench>(platform);
    quelmar::StartOptions o;
    o.headless = true;
    o.screen_width = 640;
    o.screen_height = 480;
    o.built_in_model = "tetra";
    // Here -1 is the result that lets the run go on; any other value ends the benchmark.
    if (quelmar::start_up(*wb, o) != -1) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) {
        // The answer is queued before the command runs, one for each load.
        wb->dialog_answers.emplace_back(path);
        quelmar::load_model_command(*wb, false);
        // Both formats must give the same 1 000 000 faces, as the chunk file's bands repeat
        // vertices but not faces.
        if (wb->mesh.face_count != 2 * SPHERE_RINGS * SPHERE_SEGMENTS) {
            state.SkipWithError("the sphere was not loaded");
            break;
        }
        state.PauseTiming();
        // Clearing on each pass also keeps the history from growing with the number of iterations.
        wb->undo.clear();
        state.ResumeTiming();
    }
    state.counters["faces"] = double(wb->mesh.face_count);
}

void BM_ReadSphereChunkFile(benchmark::State& state) {
    read_bytes(state, sphere_files().chunk_path());
}
// Measured in wall time, because CPU time would leave out time spent waiting for the file.
BENCHMARK(BM_ReadSphereChunkFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeLoadSphereChunkFile(benchmark::State& state) {
    whole_load(state, sphere_files().chunk_path());
}
BENCHMARK(BM_WholeLoadSphereChunkFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSphereAsciiFile(benchmark::State& state) {
    read_bytes(state, sphere_files().ascii_path());
}
BENCHMARK(BM_ReadSphereAsciiFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeLoadSphereAsciiFile(benchmark::State& state) {
    whole_load(state, sphere_files().ascii_path());
}
BENCHMARK(BM_WholeLoadSphereAsciiFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
