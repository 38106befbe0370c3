/*
 * Checks two triangle fillers pixel by pixel, first against a scalar model of the same arithmetic
 * and then against small cases worked out by hand. fill() and reference_fill() take the same
 * arguments, so a test sends the same triangles in the same order to two surfaces and compares
 * them afterwards. The Phong filler also reads a nearest-depth buffer that decides between
 * highlight and plain shading, so scenes that use it must finish the depth-only pass before the
 * first fill. The remaining tests cover tile borders, depth ties, light limits and texture
 * sampling.
 */
#include "raster/phong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/guarded_surface.h"
#include "attribute_reference.h"
#include "filler_scenes.h"
#include "raster/depth.h"
#include "raster/depth_only.h"
#include "raster/screen_vertex.h"
#include "render/lights.h"

namespace quelmar {
namespace {

enum class Kind { Phong, Textured };

// The result becomes part of a test name, where gtest accepts letters, digits and underscores but
// no spaces or other punctuation.
const char* kind_name(Kind k) {
    return k == Kind::Phong ? "Phong" : "Textured";
}

// Colour and float depth inside a guard frame, plus the nearest-depth
// buffer of the same layout.
class Surface : public GuardedSurface {
public:
    // The size uses the base class's stride, which is ready here because a base is constructed
    // before the members. One index from at() therefore fits colour, depth and nearest alike, and
    // filling with the far word means "nothing drawn yet".
    Surface(int w, int h)
        : GuardedSurface(w, h, FAR_FLOAT_DEPTH_WORD),
          nearest_(size_t(stride) * size_t(h + 2 * GUARD), FAR_FLOAT_DEPTH_WORD) {}
    const uint32_t* nearest() const { return nearest_.data() + origin(); }
    uint32_t& nearest(int x, int y) { return nearest_[at(x, y)]; }

private:
    std::vector<uint32_t> nearest_;
};

using filler_test::lights;
using filler_test::Texture;
using filler_test::Tri;

// Built on the first call and shared as const, so no test can change what another samples. Tests
// that edit texels construct a Texture of their own.
const Texture& texture() {
    static const Texture t(21);
    return t;
}

// Texture coordinates are narrowed to 16 bits and wrap: 65535 is stored as -1 and 40000 as -25536.
// Scenes rely on this to pass coordinates above 32767, which the sampling test reads back as
// unsigned.
ScreenVertex corner(int x, int y, float z, float nx, float ny, float nz, int u = 0, int v = 0) {
    ScreenVertex p;
    p.x = int16_t(x);
    p.y = int16_t(y);
    p.z = z;
    p.normal = {nx, ny, nz};
    p.tex = {int16_t(u), int16_t(v)};
    return p;
}

// Only the Phong branch uses the material and the nearest depths, and only the textured branch
// uses the image.
void fill(Kind k, const Tri& t, const DrawRegion& tile, Surface& s, const uint32_t* image) {
    if (k == Kind::Phong) {
        fill_phong_triangle(t.a, t.b, t.c, tile, PHONG_MATERIAL, lights(), s.target(), s.nearest());
    } else {
        fill_phong_textured_triangle(t.a, t.b, t.c, tile, image, lights(), s.target());
    }
}

// ---------------------------------------------------------------------------
// Reference, one scalar float operation at a time, over the walk of
// attribute_reference.h. Slots: depth, nx, ny, nz, u, v.

using reference::light_dot;
using reference::round_even;
using reference::unit;
using reference::Values;

// For each channel the brightest of the three lights wins; they are not added up. Example with d =
// 1, diffuse 1, ambient 0, specular 100 and material 51: a front pixel gives 101 x 51 = 5151, and
// 5151 >> 8 = 20.
uint32_t reference_phong(const Values& v, bool front) {
    const float material[3] = {51.0f, 51.0f, 170.0f};
    const std::array<float, 3> n = unit(v);
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const PhongLight& light = lights()[k];
        const float d = light_dot(light, n);
        const float d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
        for (int j = 0; j < 3; ++j) {
            // The eighth power is even, so a light behind the surface (negative d) still adds a
            // highlight on a front pixel. Away from the front, d itself is added without any
            // weight, so even a light with all weights zero contributes when d is positive.
            const float s = front ? d8 * light.specular[j] : d;
            // The grouping of the sums is part of the reference: float addition is not
            // associative, and another order could change the last bit and so a channel. The limit
            // 65535 makes the later shift by 8 end at 255 at most.
            const float ck =
                std::min(((d * light.diffuse[j] + light.ambient[j]) + s) * material[j], 65535.0f);
            // Starting from 0, the maximum drops negative results, so the conversion to unsigned
            // below never sees one.
            c[j] = std::max(c[j], ck);
        }
    }
    uint32_t out = 0;
    for (int j = 0; j < 3; ++j) out |= uint32_t(round_even(c[j]) >> 8) << (8 * j);
    return out;
}

// Unlike the Phong reference, this one clamps d at 0 before taking powers, uses the sixteenth
// power and has no ambient term. The light then scales a blended texel instead of a material.
uint32_t reference_textured(const Values& v, const uint32_t* image) {
    const std::array<float, 3> n = unit(v);
    float l[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const PhongLight& light = lights()[k];
        const float d = std::max(0.0f, light_dot(light, n));
        const float d2 = d * d, d4 = d2 * d2, d8 = d4 * d4, d16 = d8 * d8;
        for (int j = 0; j < 3; ++j) {
            l[j] = std::max(l[j], d * light.diffuse[j] + d16 * light.specular[j]);
        }
    }
    // The limit 510 keeps iu + 1 and iv + 1 at 511 or less, inside the 512 x 512 texels that are
    // indexed. At exactly 510 the fraction is 0, so the neighbour at 511 is read but has no
    // weight.
    const float u = std::min(v[4], 510.0f), w = std::min(v[5], 510.0f);
    const int iu = int(u), iv = int(w);
    const float fu = u - float(iu), fv = w - float(iv);
    uint32_t out = 0;
    for (int j = 0; j < 3; ++j) {
        const auto t = [&](int c, int r) { return float((image[c + 512 * r] >> (8 * j)) & 0xFF); };
        // The four weights sum to 1. With fu = 0.25 and fv = 0.5 they are 0.375, 0.125, 0.375 and
        // 0.125, in the order the texels are listed.
        const float texel =
            ((t(iu, iv) * ((1.0f - fu) * (1.0f - fv)) + t(iu + 1, iv) * (fu * (1.0f - fv))) +
             t(iu, iv + 1) * ((1.0f - fu) * fv)) +
            t(iu + 1, iv + 1) * (fu * fv);
        // Light and texel both end at 255, and 255 x 255 = 65025 shifted by 8 is 254, so the
        // brightest textured channel is 254 and not 255.
        const int32_t channel = round_even(std::min(l[j], 255.0f) * texel) >> 8;
        out |= uint32_t(std::clamp(channel, 0, 255)) << (8 * j);
    }
    return out;
}

// "Real Phongs Shading" rounds its edge x steps, the textured filler
// truncates them; both step their floats by delta x (1 / n).
void reference_fill(Kind k, const Tri& t, const DrawRegion& tile, Surface& s,
                    const uint32_t* image) {
    const reference::Walk walk = {
        k == Kind::Phong ? reference::EdgeX::Rounded : reference::EdgeX::Truncated,
        reference::Steps::Reciprocal, k == Kind::Phong ? reference::UV::None : reference::UV::Tex};
    reference::walk(
        walk, t.a, t.b, t.c, tile, s.width, s.height, [&](int x, int y, const Values& value) {
            // A strict comparison, so at equal depth the earlier triangle keeps the pixel. Written
            // as a negated "less than", it also rejects a NaN depth, which "greater or equal"
            // would let through.
            if (!(value[0] < s.z(x, y))) return;
            s.depth(x, y) = std::bit_cast<uint32_t>(value[0]);
            if (k == Kind::Phong) {
                const float nearest = std::bit_cast<float>(s.nearest(x, y));
                // The window is open below and closed above: at depth 10 a nearest depth counts as
                // front when it is above 8.9 and at most 11.1. Both bounds are computed from the
                // pixel's depth, since comparing a difference with 1.1 could round differently.
                const bool front = value[0] - 1.1f < nearest && nearest <= value[0] + 1.1f;
                s.colour(x, y) = reference_phong(value, front);
            } else {
                s.colour(x, y) = reference_textured(value, image);
            }
        });
}

constexpr int W = 64;
constexpr int H = 48;

// Rows come first: y_min, y_max, x_min, x_max, with the maxima exclusive. Here the tiles meet at
// row 24 and column 32 without sharing a pixel.
const DrawRegion TILES[4] = {
    {0, H / 2, 0, W / 2}, {0, H / 2, W / 2, W}, {H / 2, H, 0, W / 2}, {H / 2, H, W / 2, W}};

// A normal pointing mostly at the viewer (negative z), tilted by (tx, ty).
ScreenVertex facing(int x, int y, float z, float tx, float ty, int u = 0, int v = 0) {
    return corner(x, y, z, tx, ty, -1.0f, u, v);
}

// Random triangles around the target with normals towards the viewer and
// texture coordinates anywhere in 0 .. 600.
Tri random_tri(std::mt19937& rng, int w, int h, int margin) {
    std::uniform_real_distribution<float> tilt(-0.9f, 0.9f), depth(-300.0f, 300.0f);
    // Gives -margin up to size + margin - 1; for size 64 and margin 20 that is -20 .. 83.
    auto coord = [&](int size) { return int(rng() % uint32_t(size + 2 * margin)) - margin; };
    auto v = [&]() {
        return facing(coord(w), coord(h), depth(rng), tilt(rng), tilt(rng), int(rng() % 600),
                      int(rng() % 600));
    };
    return {v(), v(), v()};
}

// Every scene is drawn as the four workers draw it, tile by tile, with the
// nearest depths of the depth-only pass in place for the Phong filler.
struct Scene {
    const char* name;
    std::vector<Tri> tris;
};

std::vector<Scene> scenes() {
    std::mt19937 rng(4);
    std::vector<Tri> crowd;
    for (int i = 0; i < 30; ++i) crowd.push_back(random_tri(rng, W, H, 20));
    std::vector<Tri> far_out;
    // The margin of 3000 gives coordinates from -3000 to 3063, far off the target but still within
    // the 16 bits that corner() stores.
    for (int i = 0; i < 10; ++i) far_out.push_back(random_tri(rng, W, H, 3000));
    return {
        {"AcrossAllTiles",
         {{facing(2, 1, 10.0f, -0.5f, -0.4f, 0, 0), facing(61, 20, 40.0f, 0.6f, 0.1f, 511, 40),
           facing(20, 46, -20.0f, 0.1f, 0.7f, 100, 511)}}},
        {"FlatTop",
         {{facing(3, 5, 0.0f, 0.2f, 0.2f, 10, 10), facing(60, 5, 0.0f, -0.3f, 0.1f, 300, 20),
           facing(30, 44, 5.0f, 0.0f, -0.6f, 150, 400)}}},
        {"FlatBottom",
         {{facing(31, 2, 0.0f, 0.2f, 0.2f, 10, 10), facing(3, 45, 0.0f, -0.3f, 0.1f, 300, 20),
           facing(62, 45, 5.0f, 0.0f, -0.6f, 150, 400)}}},
        {"PastEveryBorder",
         {{facing(-40, -30, 0.0f, 0.5f, 0.5f, 0, 0),
           facing(W + 50, H / 2, 9.0f, -0.5f, 0.0f, 500, 0),
           facing(-10, H + 40, 3.0f, 0.0f, -0.5f, 0, 500)}}},
        {"CoordinatesPast510",
         {{facing(1, 1, 0.0f, 0.0f, 0.0f, 505, 509), facing(60, 3, 0.0f, 0.1f, 0.0f, 65535, 511),
           facing(5, 46, 0.0f, 0.0f, 0.1f, 512, 40000)}}},
        {"Thin",
         {{facing(30, 0, 1.0f, 0.3f, 0.3f), facing(33, 47, 2.0f, -0.3f, 0.3f),
           facing(31, 47, 3.0f, 0.0f, 0.0f)}}},
        {"Crowd", crowd},
        {"FarOutside", far_out},
    };
}

void draw_in_tiles(Kind k, const std::vector<Tri>& tris, Surface& got, Surface& want,
                   const uint32_t* image) {
    // All triangles go into the nearest buffers before any shading, because the front test needs
    // the final nearest depth of a pixel and not the nearest so far. Both surfaces get the same
    // pass, so a difference between them comes from the fillers.
    for (const Tri& t : tris) {
        fill_depth_only(t.a, t.b, t.c, &got.nearest(0, 0), got.stride, got.height);
        fill_depth_only(t.a, t.b, t.c, &want.nearest(0, 0), want.stride, want.height);
    }
    // Within a tile the triangles keep their list order, which matters because the first of two
    // equal depths wins.
    for (const DrawRegion& tile : TILES) {
        for (const Tri& t : tris) {
            fill(k, t, tile, got, image);
            reference_fill(k, t, tile, want, image);
        }
    }
}

class PhongFillerScenes : public testing::TestWithParam<std::tuple<Kind, Scene>> {};

TEST_P(PhongFillerScenes, MatchReference) {
    const auto& [k, scene] = GetParam();
    Surface got(W, H), want(W, H);
    draw_in_tiles(k, scene.tris, got, want, texture().data());
    EXPECT_TRUE(same_pixels(got, want));
}

// Two kinds times eight scenes make 16 tests, with names such as Phong_Crowd or Textured_Thin.
INSTANTIATE_TEST_SUITE_P(PhongFillers, PhongFillerScenes,
                         testing::Combine(testing::Values(Kind::Phong, Kind::Textured),
                                          testing::ValuesIn(scenes())),
                         [](const testing::TestParamInfo<std::tuple<Kind, Scene>>& p) {
                             return std::string(kind_name(std::get<0>(p.param))) + "_" +
                                    std::get<1>(p.param).name;
                         });

class EveryPhongFiller : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(PhongFillers, EveryPhongFiller,
                         testing::Values(Kind::Phong, Kind::Textured),
                         [](const testing::TestParamInfo<Kind>& p) {
                             return std::string(kind_name(p.param));
                         });

TEST_P(EveryPhongFiller, RandomRegionsMatchReference) {
    std::mt19937 rng(17);
    for (int scene = 0; scene < 30; ++scene) {
        const int w = 8 + int(rng() % 57), h = 8 + int(rng() % 41);
        std::vector<Tri> tris;
        // Odd scenes stay within 6 pixels of the target, while even ones reach up to 150 beyond it
        // and so depend more on clipping.
        for (int i = 0; i < 20; ++i) tris.push_back(random_tri(rng, w, h, scene % 2 ? 6 : 150));
        // The region may begin up to two pixels before the surface, end past it, or be empty. With
        // w = 8, x_min is -2 .. 5 and x_max is 4 .. 11, so a minimum of 5 can meet a maximum of 4.
        const DrawRegion region = {int(rng() % h) - 2, int(rng() % h) + h / 2, int(rng() % w) - 2,
                                   int(rng() % w) + w / 2};
        Surface got(w, h), want(w, h);
        // Nearest depths from a shifted copy of the scene, so that front and
        // not front pixels both occur.
        for (const Tri& t : tris) {
            Tri shifted = t;
            // Only corner a moves, by 1, 2 or 3, so the offset fades to nothing towards the
            // opposite side. With 3, a triangle compared with its own shifted copy leaves the 1.1
            // tolerance where the weight of a exceeds about 0.37.
            shifted.a.z -= 1.0f + float(scene % 3);
            fill_depth_only(shifted.a, shifted.b, shifted.c, &got.nearest(0, 0), got.stride, h);
            fill_depth_only(shifted.a, shifted.b, shifted.c, &want.nearest(0, 0), want.stride, h);
        }
        for (const Tri& t : tris) {
            fill(GetParam(), t, region, got, texture().data());
            reference_fill(GetParam(), t, region, want, texture().data());
        }
        ASSERT_TRUE(same_pixels(got, want)) << "scene " << scene;
    }
}

// A jittered grid over and beyond the whole target, two triangles per cell,
// so that every pixel is covered exactly once.
std::vector<Tri> tiling(std::mt19937& rng) {
    const int cols = 7, rows = 6;
    std::vector<ScreenVertex> p;
    std::uniform_real_distribution<float> tilt(-0.8f, 0.8f), depth(0.0f, 100.0f);
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= cols; ++i) {
            // Outer points keep their place across the border, so the grid still reaches it
            // everywhere. Inner ones move by at most 3 each way; the spacing is at least 10, so
            // neighbours keep their order in x and in y.
            const int jx = i == 0 || i == cols ? 0 : int(rng() % 7) - 3;
            const int jy = j == 0 || j == rows ? 0 : int(rng() % 7) - 3;
            // Multiplying before dividing puts the last column exactly at 72 and the last row at
            // 56, which is 8 pixels beyond the target on each side.
            p.push_back(facing(-8 + i * (W + 16) / cols + jx, -8 + j * (H + 16) / rows + jy,
                               depth(rng), tilt(rng), tilt(rng), int(rng() % 512),
                               int(rng() % 512)));
        }
    }
    std::vector<Tri> tris;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            // These references stay valid because p no longer grows. Neighbouring cells use the
            // very same points, and both triangles of a cell share the diagonal a-d, so common
            // edges match exactly.
            const ScreenVertex& a = p[j * (cols + 1) + i];
            const ScreenVertex& b = p[j * (cols + 1) + i + 1];
            const ScreenVertex& c = p[(j + 1) * (cols + 1) + i];
            const ScreenVertex& d = p[(j + 1) * (cols + 1) + i + 1];
            tris.push_back({a, b, d});
            tris.push_back({d, c, a});
        }
    }
    return tris;
}

// The four tiles split every triangle exactly at their borders: each pixel
// of a tiled plane is drawn once, by the worker that owns it, and the tiles
// together draw what one whole-viewport call draws, colour for colour and
// depth for depth: a span clipped at a tile's left border walks its values
// over the columns left of it as the whole call does.
TEST_P(EveryPhongFiller, TilesSplitTrianglesWithoutGapOrOverlap) {
    std::mt19937 rng(8);
    const std::vector<Tri> tris = tiling(rng);
    Surface whole(W, H), tiles(W, H);
    for (const Tri& t : tris) fill(GetParam(), t, {0, H, 0, W}, whole, texture().data());
    std::vector<int> count(W * H, 0);
    for (const DrawRegion& tile : TILES) {
        for (const Tri& t : tris) {
            // A fresh surface for each triangle and tile has only far depths, so drawn() reports
            // pure coverage. On a shared surface, a second draw of the same pixel would be hidden
            // by the depth test or by the first.
            Surface one(W, H);
            fill(GetParam(), t, tile, one, texture().data());
            fill(GetParam(), t, tile, tiles, texture().data());
            ASSERT_TRUE(one.guard_intact());
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    if (!one.drawn(x, y)) continue;
                    ++count[y * W + x];
                    ASSERT_TRUE(x >= tile.x_min && x < tile.x_max && y >= tile.y_min &&
                                y < tile.y_max)
                        << x << "," << y << " outside its tile";
                }
            }
        }
    }
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // A count of 0 is a gap and 2 or more an overlap, along a shared edge or a tile
            // border.
            ASSERT_EQ(count[y * W + x], 1) << x << "," << y;
            ASSERT_TRUE(whole.drawn(x, y)) << x << "," << y;
            ASSERT_EQ(tiles.colour(x, y), whole.colour(x, y)) << x << "," << y;
            ASSERT_EQ(tiles.depth(x, y), whole.depth(x, y)) << x << "," << y;
        }
    }
}

TEST_P(EveryPhongFiller, EqualDepthDoesNotOverwrite) {
    const Kind k = GetParam();
    Surface s(40, 30);
    const DrawRegion all = {0, 30, 0, 40};
    // Position and texture coordinates stay the same between calls. Only depth and tilt vary, so a
    // wrongly overwritten pixel would show through its lighting.
    auto tri = [](float z, float tilt) {
        return Tri{facing(1, 1, z, tilt, 0.0f, 10, 10), facing(38, 9, z, tilt, 0.1f, 300, 10),
                   facing(7, 28, z, tilt, 0.2f, 10, 300)};
    };
    fill(k, tri(50.0f, 0.0f), all, s, texture().data());
    const Surface first = s;
    // The triangle's area is about 475 pixels. The check keeps the comparisons below from passing
    // on an empty image.
    ASSERT_GT(s.drawn_count(), 300);
    fill(k, tri(50.0f, 0.8f), all, s, texture().data());
    EXPECT_TRUE(same_pixels(s, first));
    fill(k, tri(49.99f, 0.8f), all, s, texture().data());
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (first.drawn(x, y)) {
                // All three corners share one depth, so its steps are zero and the stored value
                // must be exactly 49.99f.
                ASSERT_EQ(s.z(x, y), 49.99f) << x << "," << y;
            }
        }
    }
}

// A single light along the view axis with chosen weights, the other two
// dark and facing away.
struct OneLight {
    PhongLight l[3] = {};
    OneLight(float diffuse, float ambient, float specular) {
        l[0] = {{0.0f, 0.0f, -1.0f, 0.0f},
                {diffuse, diffuse, diffuse, 0.0f},
                {ambient, ambient, ambient, 0.0f},
                {specular, specular, specular, 0.0f}};
        // Facing away matters even with zero weights: off the front, the Phong shading adds d
        // unweighted, so a dark light with d = 1 would still give 1 x material. With d = -1 the
        // result is not positive and loses to the starting 0.
        for (int k = 1; k < 3; ++k) l[k] = {{0.0f, 0.0f, 1.0f, 0.0f}, {}, {}, {}};
    }
};

// A triangle facing the viewer flat on (d = 1 for the light above) at depth
// 10 over a nearest-depth buffer holding `nearest`.
uint32_t phong_pixel(const OneLight& light, float nearest) {
    Surface s(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) s.nearest(x, y) = std::bit_cast<uint32_t>(nearest);
    // The normals have length 2, so d is 1 only if the filler normalises them.
    fill_phong_triangle(corner(0, 0, 10.0f, 0, 0, -2.0f), corner(10, 0, 10.0f, 0, 0, -2.0f),
                        corner(0, 10, 10.0f, 0, 0, -2.0f), {0, 12, 0, 12}, PHONG_MATERIAL, light.l,
                        s.target(), s.nearest());
    // Row y covers 10 - y pixels, as the right end and the bottom row are left out: 10 + 9 + ... +
    // 1 = 55.
    EXPECT_EQ(s.drawn_count(), 55);
    return s.colour(2, 2);
}

TEST(PhongTriangle, FrontTestUsesTheNearestDepthWithTolerance) {
    // d = 1: front gives (1 + 0 + 1 x 100) x material, otherwise (1 + 0 + 1) x material.
    const OneLight light(1.0f, 0.0f, 100.0f);
    // In numbers, front is 5151 >> 8 = 20 in the low two channels and 17170 >> 8 = 67 in the
    // third. Away from the front, 102 >> 8 = 0 and 340 >> 8 = 1, so the two cases cannot be
    // confused.
    const uint32_t front = (101u * 51 >> 8) | (101u * 51 >> 8) << 8 | (101u * 170 >> 8) << 16;
    const uint32_t back = (2u * 51 >> 8) | (2u * 51 >> 8) << 8 | (2u * 170 >> 8) << 16;
    EXPECT_EQ(phong_pixel(light, 10.0f), front);
    EXPECT_EQ(phong_pixel(light, 8.95f), front);   // 10 - 1.1 < D
    EXPECT_EQ(phong_pixel(light, 11.05f), front);  // D <= 10 + 1.1
    EXPECT_EQ(phong_pixel(light, 8.85f), back);    // a nearer surface elsewhere
    EXPECT_EQ(phong_pixel(light, 11.2f), back);
    EXPECT_EQ(phong_pixel(light, FAR_FLOAT_DEPTH), back);
}

TEST(PhongTriangle, ChannelsAreLimitedAndNeverNegative) {
    // 2000 x 51 > 65535: written as 255 in every channel.
    EXPECT_EQ(phong_pixel(OneLight(2000.0f, 0.0f, 0.0f), 10.0f), 0x00FFFFFFu);
    // A light facing away lowers through d x diffuse; the maximum with 0 holds.
    OneLight away(50.0f, 10.0f, 0.0f);
    away.l[0].direction[2] = 1.0f;  // d = -1
    // The sum is 50 x -1 + 10 = -40, negative for every channel, and the highlight weight is 0.
    EXPECT_EQ(phong_pixel(away, 10.0f), 0u);
    // Front with d = -1: d^8 x specular still raises the channels.
    OneLight highlight(5.0f, 0.0f, 100.0f);
    highlight.l[0].direction[2] = 1.0f;
    // 5 x -1 + 100 = 95, which gives 18, 18 and 63 after the shift.
    EXPECT_EQ(phong_pixel(highlight, 10.0f),
              (95u * 51 >> 8) | (95u * 51 >> 8) << 8 | (95u * 170 >> 8) << 16);
}

// Dividing by a zero length would spread NaN into the colour. With every dot at 0, only the
// ambient 30 remains, giving 5, 5 and 19, and the front test makes no difference because both of
// its terms vanish.
TEST(PhongTriangle, ZeroLengthNormalLightsAsIfEveryDotWereZero) {
    Surface s(12, 12);
    const OneLight light(50.0f, 30.0f, 100.0f);
    fill_phong_triangle(corner(0, 0, 1.0f, 0, 0, 0), corner(10, 0, 1.0f, 0, 0, 0),
                        corner(0, 10, 1.0f, 0, 0, 0), {0, 12, 0, 12}, PHONG_MATERIAL, light.l,
                        s.target(), s.nearest());
    EXPECT_EQ(s.colour(1, 1), (30u * 51 >> 8) | (30u * 51 >> 8) << 8 | (30u * 170 >> 8) << 16);
}

// One texel pattern sampled at constant coordinates (u, v): with light 255
// and d = 1 the channel is round(255 x t) >> 8.
TEST(PhongTexturedTriangle, CoordinatesFrom510OnSampleTheLastTwoColumnsAndRows) {
    Texture tex(5);
    const OneLight light(255.0f, 0.0f, 0.0f);
    for (const auto& [u, v] : {std::pair{510, 510}, std::pair{511, 40}, std::pair{-1, 511},
                               std::pair{-32768, -32768}, std::pair{600, 2}}) {
        Surface s(12, 12);
        fill_phong_textured_triangle(corner(0, 0, 1.0f, 0, 0, -1.0f, u, v),
                                     corner(10, 0, 1.0f, 0, 0, -1.0f, u, v),
                                     corner(0, 10, 1.0f, 0, 0, -1.0f, u, v), {0, 12, 0, 12},
                                     tex.data(), light.l, s.target());
        // Read as unsigned, -1 is 65535 and -32768 is 32768, so both end at 510. The coordinates
        // are whole numbers, so a single texel has the full weight and no blend is needed in the
        // expected value.
        const int cu = std::min(int(uint16_t(u)), 510), cv = std::min(int(uint16_t(v)), 510);
        const uint32_t t = tex.data()[cu + 512 * cv];
        uint32_t want = 0;
        for (int j = 0; j < 3; ++j) {
            want |= uint32_t(int(std::nearbyint(255.0f * float(t >> (8 * j) & 0xFF))) >> 8)
                    << (8 * j);
        }
        EXPECT_EQ(s.colour(3, 3), want) << u << "," << v;
        EXPECT_TRUE(s.guard_intact());
    }
}

TEST(PhongTexturedTriangle, BilinearWeightsBlendTheFourTexels) {
    Texture tex(6);
    // Texels (7, 9) .. (8, 10): blue 0, 100, 200, 40 and nothing else.
    tex.data()[7 + 512 * 9] = 0;
    // With fv = 0 only this texel and the black one to its left have weight. The 200 and 40 in the
    // row below would show up if the rows were mixed or swapped.
    tex.data()[8 + 512 * 9] = 100;
    tex.data()[7 + 512 * 10] = 200;
    tex.data()[8 + 512 * 10] = 40;
    const OneLight light(255.0f, 0.0f, 0.0f);
    // u runs from 7 at column 0 to 8 at column 4 along row 0 (v = 9 there),
    // so column x samples at fu = x / 4, fv = 0.
    Surface s(12, 12);
    fill_phong_textured_triangle(
        corner(0, 0, 1.0f, 0, 0, -1.0f, 7, 9), corner(4, 0, 1.0f, 0, 0, -1.0f, 8, 9),
        corner(0, 4, 1.0f, 0, 0, -1.0f, 7, 10), {0, 12, 0, 12}, tex.data(), light.l, s.target());
    // Column 4 is the excluded right end, so four pixels remain. The blends 0, 25, 50 and 75
    // become 0, 24, 49 and 74 after scaling by 255 and shifting, and the step 1 / 4 is exact in
    // float. The whole word is compared, so the other channels must be 0.
    for (int x = 0; x < 4; ++x) {
        const float want = 100.0f * (float(x) / 4.0f);
        EXPECT_EQ(s.colour(x, 0), uint32_t(std::nearbyint(255.0f * want)) >> 8) << x;
    }
}

}  // namespace
}  // namespace quelmar
