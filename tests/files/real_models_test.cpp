// Every real 3ds file of the shared test suite, through the whole program:
// the counts after loading are what the file's mesh objects declare, less
// the faces that repeat a vertex and the vertices no face uses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/workbench.h"
#include "platform/headless.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

// Expected counts worked out from the raw bytes without the program's loader, so an error in the
// loader cannot hide on both sides of the comparison.
struct Declared {
    uint32_t vertices = 0;
    uint32_t faces = 0;  // after dropping faces with a repeated index
    uint32_t used_vertices = 0;
    uint32_t edges = 0;   // unique undirected edges of those faces
    uint32_t chunks = 0;  // groups of faces connected through shared vertices
    // Faces in whole-file numbering, with the offset of their object already added; edges and
    // chunks are computed from these.
    std::vector<std::array<uint32_t, 3>> kept;
};

uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// An independent walk: nested chunks, mesh objects only.
void walk(const std::vector<uint8_t>& b, size_t begin, size_t end, Declared& d, uint32_t& base,
          std::set<uint32_t>& used, uint32_t& object_vertices) {
    // Goes through sibling chunks from begin to end and calls itself for those that contain
    // others. The totals, base and object_vertices are references, so nested calls add to the same
    // values.
    size_t at = begin;
    while (at + 6 <= end) {
        const uint16_t id = uint16_t(u16(b, at));
        const size_t len = u32(b, at + 2);
        // The length includes the 6-byte header. With a length of 0 the loop would stay on the
        // same chunk forever, and one reaching past its parent cannot be trusted, so both end this
        // level.
        if (len < 6 || at + len > end) break;
        const size_t body = at + 6;
        switch (id) {
            case 0x3D3D:
            case 0x4100:
                walk(b, body, at + len, d, base, used, object_vertices);
                break;
            case 0x4000: {
                size_t p = body;
                while (p < at + len && b[p] != 0) ++p;
                // An object without a vertex list, such as a light or camera, then adds nothing to
                // base.
                object_vertices = 0;
                walk(b, p + 1, at + len, d, base, used, object_vertices);
                // Moved on only after the whole object, because its faces count from its own first
                // vertex: after an object of 4 vertices, index 0 of the next becomes 4.
                base += object_vertices;
                break;
            }
            case 0x4110:
                object_vertices = u16(b, body);
                d.vertices += object_vertices;
                break;
            case 0x4120: {
                const uint32_t n = u16(b, body);
                for (uint32_t i = 0; i < n; ++i) {
                    // Face records follow the 2-byte count and take 8 bytes: three indices and a
                    // flags word that is not read. Face 1 has its indices at body + 10, 12 and 14.
                    const uint32_t a = u16(b, body + 2 + 8 * i), c1 = u16(b, body + 4 + 8 * i),
                                   c2 = u16(b, body + 6 + 8 * i);
                    if (a == c1 || a == c2 || c1 == c2) continue;
                    ++d.faces;
                    used.insert({base + a, base + c1, base + c2});
                    d.kept.push_back({base + a, base + c1, base + c2});
                }
                break;
            }
            default:
                break;
        }
        at += len;
    }
}

Declared declared_counts(const std::vector<uint8_t>& bytes) {
    Declared d;
    uint32_t base = 0, object_vertices = 0;
    std::set<uint32_t> used;
    // Starts after the 6-byte header of the main chunk, so its contents are the top level of the
    // walk.
    walk(bytes, 6, bytes.size(), d, base, used, object_vertices);
    d.used_vertices = uint32_t(used.size());
    std::set<std::pair<uint32_t, uint32_t>> edges;
    std::vector<uint32_t> parent(base);
    for (uint32_t i = 0; i < base; ++i) parent[i] = i;
    // Follows parents to the root and shortens the path on the way: in a chain 3, 2, 1, 0 the call
    // find(3) links 3 to 1 and reaches 0 in two steps.
    auto find = [&](uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    };
    for (const auto& f : d.kept) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t p = f[size_t(k)], q = f[size_t((k + 1) % 3)];
            // Smaller index first, so a side shared by two faces is stored once: (0, 2, 1) and (1,
            // 2, 3) have six sides but five edges.
            edges.insert({std::min(p, q), std::max(p, q)});
            parent[find(p)] = find(q);
        }
    }
    d.edges = uint32_t(edges.size());
    std::set<uint32_t> roots;
    // Only used vertices are asked for their root; an unused one is its own root and would count
    // as an extra chunk.
    for (uint32_t v : used) roots.insert(find(v));
    d.chunks = uint32_t(roots.size());
    return d;
}

TEST(RealModels, LoadWithTheDeclaredCounts) {
    const fs::path folder = test::test_data("models/3ds");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream f(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                         std::istreambuf_iterator<char>());
        const Declared d = declared_counts(bytes);

        HeadlessPlatform platform(1024, 768);
        auto wb = std::make_unique<Workbench>(platform);
        StartOptions o = headless_options();
        o.model_file = entry.path().string();
        ASSERT_EQ(start_up(*wb, o), -1);
        EXPECT_EQ(wb->mesh.face_count, d.faces);
        EXPECT_EQ(wb->mesh.vertex_count, d.used_vertices);
        EXPECT_EQ(wb->mesh.edge_count, d.edges);
        EXPECT_EQ(wb->mesh.chunk_count, d.chunks);
        EXPECT_TRUE(platform.messages().empty());
        // Fitted: centred, longest side 2.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint32_t i = 0; i < wb->mesh.vertex_count; ++i) {
            const float p[3] = {wb->mesh.vertices[i].x, wb->mesh.vertices[i].y,
                                wb->mesh.vertices[i].z};
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
        }
        float longest = 0;
        for (int k = 0; k < 3; ++k) {
            // lo + hi is twice the centre, so the centre may lie 0.001 off zero on an axis.
            EXPECT_NEAR(lo[k] + hi[k], 0.0f, 2e-3f);
            longest = std::max(longest, hi[k] - lo[k]);
        }
        EXPECT_NEAR(longest, 2.0f, 2e-3f);
        ++files;
    }
    // An empty folder would otherwise pass without a single model checked.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace quelmar
