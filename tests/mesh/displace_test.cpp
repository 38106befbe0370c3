#include "mesh/displace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refine_fixtures.h"

namespace quelmar {
namespace {

using namespace refine_test;

// A flat 3 x 3 grid in z = 0 with normals along +z, each vertex over its own
// texel: vertex i has texture coordinates (i, 2 i).
struct Grid {
    Mesh mesh;
    std::vector<uint32_t> texture = std::vector<uint32_t>(512 * 512 + 512, 0);

    Grid() {
        std::vector<Vec3> v;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) v.push_back({float(x), float(y), 0});
        mesh = make_mesh(v, {{0, 1, 4}, {0, 4, 3}});
        for (uint32_t i = 0; i < 9; ++i) {
            mesh.vertex_normals[i] = {0, 0, 1};
            mesh.view_vertex_normals[i] = {0, 0, -1};
            mesh.tex_coords[i] = {int16_t(i), int16_t(2 * i)};
        }
    }
    uint32_t& texel_of(uint32_t i) { return texture[i + 512 * (2 * i)]; }
    uint32_t run(DisplaceSettings s) {
        s.texture = texture.data();
        RecordingReport report;
        const uint32_t moved = displace_by_texture(mesh, s, report);
        EXPECT_EQ(report.said,
                  (std::vector<std::string>{"status:Making displacement ..", "clear"}));
        return moved;
    }
};

TEST(Displace, PushesAlongTheNormalByTheTexelBrightness) {
    Grid g;
    g.texel_of(0) = 0x00FFFFFF;  // the target colour: stays
    g.texel_of(1) = 0x00010203;  // 6 / factor
    g.texel_of(2) = 0xFF000000;  // only the colour bytes count: 0
    g.texel_of(3) = 0x00FF0000;  // 255 / factor
    DisplaceSettings s;
    s.factor = 6000;
    EXPECT_EQ(g.run(s), 8u);
    EXPECT_EQ(g.mesh.vertices[0].z, 0.0f);
    EXPECT_EQ(g.mesh.vertices[1].z, 6.0f * (1.0f / 6000.0f));
    EXPECT_EQ(g.mesh.vertices[2].z, 0.0f);
    EXPECT_EQ(g.mesh.vertices[3].z, 255.0f * (1.0f / 6000.0f));
    EXPECT_EQ(g.mesh.vertices[3].x, 0.0f);  // only along the normal
}

TEST(Displace, WhiteUnderBlackTargetMovesBy765OverTheFactor) {
    Grid g;
    for (uint32_t i = 0; i < 9; ++i) g.texel_of(i) = 0x00FFFFFF;
    DisplaceSettings s;
    s.factor = 6800;
    s.target_colour = 0;  // "blck"
    EXPECT_EQ(g.run(s), 9u);
    EXPECT_NEAR(g.mesh.vertices[4].z, 0.1125f, 1e-7f);
    // The default factor before "dsp factor" is used.
    Grid h;
    for (uint32_t i = 0; i < 9; ++i) h.texel_of(i) = 0x00FFFFFF;
    s = DisplaceSettings{};
    s.target_colour = 0;
    h.run(s);
    EXPECT_NEAR(h.mesh.vertices[4].z, 765.0f / 5800.0f, 1e-7f);
}

TEST(Displace, FrontOnlyMovesVerticesTurnedToTheViewer) {
    Grid g;
    g.mesh.view_vertex_normals[5] = {0, 0, 1};
    g.mesh.view_vertex_normals[6] = {0, 0, 0.0f};
    g.mesh.view_vertex_normals[7] = {0, 0, -0.0f};  // the sign bit decides
    DisplaceSettings s;
    s.front_only = true;
    s.target_colour = 0x00FFFFFF;
    EXPECT_EQ(g.run(s), 7u);  // texels are 0 (not the target): all but 5, 6 move by 0
    s.target_colour = 0x00123456;
    for (uint32_t i = 0; i < 9; ++i) g.texel_of(i) = 0x00000030;
    EXPECT_EQ(g.run(s), 7u);
    EXPECT_EQ(g.mesh.vertices[5].z, 0.0f);
    EXPECT_EQ(g.mesh.vertices[6].z, 0.0f);
    EXPECT_GT(g.mesh.vertices[7].z, 0.0f);
}

// Coordinates outside 0 to 511 wrap into the image instead of reading past
// it (checked under AddressSanitizer).
TEST(Displace, TexelReadsStayInsideTheTexture) {
    Grid g;
    std::vector<uint32_t> exact(512 * 512, 0x00000001);
    g.texture.assign(exact.begin(), exact.end());  // no slack at all
    g.mesh.tex_coords[0] = {-1, -1};
    g.mesh.tex_coords[1] = {int16_t(0x7FFF), int16_t(0x7FFF)};
    g.mesh.tex_coords[2] = {512, 1023};
    g.texture[(0xFFFFu + (0xFFFFu << 9)) & 0x3FFFFu] = 0x00000009;
    DisplaceSettings s;
    s.factor = 1000;
    s.target_colour = 0;
    EXPECT_EQ(g.run(s), 9u);
    EXPECT_EQ(g.mesh.vertices[0].z, 9.0f * (1.0f / 1000.0f));
}

}  // namespace
}  // namespace quelmar
