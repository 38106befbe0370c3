// The committed fuzz regression corpus (tests/fuzz/corpus), run through the
// bodies of the fuzz targets in the sanitizer build of the suite, and the
// large cases that are generated here instead of committed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/foreign_harness.h"
#include "../fuzz/model_harness.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path corpus_dir() {
    return fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus";
}

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzCorpus, EveryCommittedInputPasses) {
    const struct {
        const char* target;
        int (*body)(const uint8_t*, size_t);
    } targets[] = {
        {"chunk_walk", fuzz::chunk_walk},
        {"ascii_scan", fuzz::ascii_scan},
        {"model_pipeline", fuzz::model_pipeline},
        {"hot_key_load", fuzz::hot_key_load},
        {"foreign_reader", fuzz::foreign_reader},
    };
    for (const auto& t : targets) {
        const fs::path dir = corpus_dir() / t.target;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        size_t inputs = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            const Bytes input = read_bytes(entry.path());
            t.body(input.data(), input.size());
            ++inputs;
        }
        EXPECT_GT(inputs, 0u) << t.target;
    }
}

void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
size_t open_chunk(Bytes& out, uint16_t id) {
    const size_t at = out.size();
    put_u16(out, id);
    put_u32(out, 0);
    return at;
}
void close_chunk(Bytes& out, size_t at) {
    const uint32_t length = uint32_t(out.size() - at);
    for (int i = 0; i < 4; ++i) out[at + 2 + i] = uint8_t(length >> (8 * i));
}

// A chunk file of `objects` objects, each with `vertices` vertices and the
// faces `face(i)` for i below `faces`; the first byte picks the modes of the
// pipeline target.
template <typename FaceAt>
Bytes pipeline_input(int objects, uint16_t vertices, uint16_t faces, FaceAt face) {
    Bytes out = {0};
    const size_t main = open_chunk(out, 0x4D4D);
    const size_t editor = open_chunk(out, 0x3D3D);
    for (int o = 0; o < objects; ++o) {
        const size_t object = open_chunk(out, 0x4000);
        out.push_back('o');
        out.push_back(0);
        const size_t mesh = open_chunk(out, 0x4100);
        const size_t vlist = open_chunk(out, 0x4110);
        put_u16(out, vertices);
        for (uint32_t i = 0; i < vertices; ++i) {
            // Objects far apart, each a small cluster: small triangles keep
            // the frames quick under the sanitizers.
            const float xyz[3] = {float(o) * 10.0f + float(i % 251) * 1e-4f,
                                  float(i / 251) * 1e-4f, float(i % 7) * 1e-5f};
            for (float f : xyz) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put_u32(out, bits);
            }
        }
        close_chunk(out, vlist);
        const size_t flist = open_chunk(out, 0x4120);
        put_u16(out, faces);
        for (uint32_t i = 0; i < faces; ++i) {
            const Face f = face(i);
            put_u16(out, uint16_t(f.a));
            put_u16(out, uint16_t(f.b));
            put_u16(out, uint16_t(f.c));
            put_u16(out, 0);
        }
        close_chunk(out, flist);
        close_chunk(out, mesh);
        close_chunk(out, object);
    }
    close_chunk(out, editor);
    // The chunk lengths count from the main chunk's header, after the
    // mode byte.
    for (int i = 0; i < 4; ++i) out[main + 2 + i] = uint8_t((out.size() - 1) >> (8 * i));
    return out;
}

// The files that froze the window: one triangle repeated 65 535 times, and
// fans of 65 535 faces around one vertex (four of them here), now open
// through the whole chain and draw.
TEST(FuzzCorpus, RepeatedTrianglesAndFansOpen) {
    const Bytes repeated = pipeline_input(1, 3, 65535, [](uint32_t) { return Face{0, 1, 2}; });
    EXPECT_EQ(repeated.size(), 524359u);
    const Bytes fans =
        pipeline_input(4, 65535, 65535, [](uint32_t i) { return Face{0, 1 + i % 65533, 2 + i % 65533}; });
    for (const Bytes* input : {&repeated, &fans}) {
        fuzz::model_pipeline(input->data(), input->size());
        const Mesh& m = fuzz::session().wb->mesh;
        EXPECT_EQ(m.face_count, input == &repeated ? 65535u : 4u * 65535u);
        EXPECT_EQ(m.chunk_count, input == &repeated ? 1u : 4u);
    }
}

}  // namespace
}  // namespace quelmar
