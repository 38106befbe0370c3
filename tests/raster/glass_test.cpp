#include "raster/glass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "attribute_reference.h"
#include "filler_scenes.h"
#include "raster/depth.h"

namespace quelmar {
namespace {

using namespace filler_test;
namespace ref = reference;

// Selects the filler under test and, in the reference, the matching walk and light formula.
enum class Kind { Glass, Textured };

const char* kind_name(Kind k) {
    return k == Kind::Glass ? "Glass" : "Textured";
}

// Colour, and the nearest depths as the extra words.
Surface glass_surface(int w = W, int h = H) {
    // The extra words start at the far depth, so faces entered by the depth pass can replace it;
    // colour starts at 0, the base for the additions.
    return Surface(w, h, FAR_FLOAT_DEPTH_WORD, 1, FAR_FLOAT_DEPTH_WORD);
}

void fill(Kind k, const Tri& t, const DrawRegion& tile, Surface& s, const PhongLight* l) {
    if (k == Kind::Glass) {
        fill_glass_triangle(t.a, t.b, t.c, tile, l, s.target(), s.extra());
    } else {
        fill_glass_textured_triangle(t.a, t.b, t.c, tile, texture(), l, s.target(), s.extra());
    }
}

// The contribution of one fragment, from the step tables.
uint32_t reference_contribution(Kind k, const ref::Values& v, bool front, const PhongLight* l) {
    const auto n = ref::unit(v);
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int light = 0; light < 3; ++light) {
        const PhongLight& p = l[light];
        const float d = ref::light_dot(p, n);
        for (int j = 0; j < 3; ++j) {
            // A front fragment shows the highlight, a back one diffuse and ambient light. The
            // textured kind also adds ambient to the highlight.
            float ck;
            if (k == Kind::Glass) {
                ck = front ? ref::pow2k(d, 3) * p.specular[j] : d * p.diffuse[j] + p.ambient[j];
                // Glass caps each light here, while the textured kind caps after the maximum is
                // taken. A negative value needs no care, because c[j] starts at 0.
                ck = std::min(ck, 255.0f);
            } else {
                ck = front ? ref::pow2k(d, 4) * p.specular[j] + p.ambient[j]
                           : std::max(0.0f, d) * p.diffuse[j] + p.ambient[j];
            }
            c[j] = std::max(c[j], ck);
        }
    }
    uint32_t out = 0;
    for (int j = 0; j < 3; ++j) {
        uint32_t channel;
        if (k == Kind::Glass) {
            channel = uint32_t(ref::round_even(c[j]));
        } else {
            const float lit = std::min(c[j], 255.0f);
            // The product is rounded before the shift, which then drops the fraction: light 255 on
            // a sample of 255 gives 65025 >> 8 = 254, not 255.
            channel = uint32_t(ref::round_even(lit * ref::bilinear(texture(), v[4], v[5], j)) >> 8);
        }
        out |= channel << (8 * j);
    }
    return out;
}

void reference_fill(Kind k, const Tri& t, const DrawRegion& tile, Surface& s, const PhongLight* l) {
    // The kinds step their values by different arithmetic, so each needs its own walk settings to
    // match its filler bit for bit.
    const ref::Walk w =
        k == Kind::Glass ? ref::Walk{ref::EdgeX::Truncated, ref::Steps::Divide, ref::UV::None}
                         : ref::Walk{ref::EdgeX::Truncated, ref::Steps::Reciprocal, ref::UV::Tex};
    ref::walk(w, t.a, t.b, t.c, tile, s.width, s.height, [&](int x, int y, const ref::Values& v) {
        const float nearest = std::bit_cast<float>(s.extra(x, y));
        // The window is open below and closed above. With nearest = 10, a fragment at 11 is front
        // since 9.9 < 10, but one at 30 is back since 28.9 is not below 10.
        const bool front = v[0] - 1.1f < nearest && nearest <= v[0] + 1.1f;
        // The nearest depth is only read here, so one face's fragments cannot change how another's
        // are classed.
        s.colour(x, y) = ref::add_saturated(s.colour(x, y), reference_contribution(k, v, front, l));
    });
}

// The frame of a glass mode: the depth-only pass over all faces, then the
// colour pass tile by tile.
void draw(Kind k, const std::vector<Tri>& tris, Surface& s, bool reference_pass,
          const PhongLight* l = lights()) {
    // This pass takes no tile: it covers the surface once, ahead of all tiles.
    for (const Tri& t : tris) enter_nearest(t, s);
    for (const DrawRegion& tile : TILES) {
        for (const Tri& t : tris) {
            if (reference_pass)
                reference_fill(k, t, tile, s, l);
            else
                fill(k, t, tile, s, l);
        }
    }
}

class GlassScenes : public testing::TestWithParam<std::tuple<Kind, Scene>> {};

TEST_P(GlassScenes, MatchReference) {
    const auto& [k, scene] = GetParam();
    Surface got = glass_surface(), want = glass_surface();
    draw(k, scene.tris, got, false);
    draw(k, scene.tris, want, true);
    EXPECT_TRUE(same_surface(got, want));
}

INSTANTIATE_TEST_SUITE_P(Glass, GlassScenes,
                         testing::Combine(testing::Values(Kind::Glass, Kind::Textured),
                                          testing::ValuesIn(scenes())),
                         [](const testing::TestParamInfo<std::tuple<Kind, Scene>>& p) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, so the kind and the scene name are joined by an
                             // underscore.
                             return std::string(kind_name(std::get<0>(p.param))) + "_" +
                                    std::get<1>(p.param).name;
                         });

class EveryGlassFiller : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Glass, EveryGlassFiller, testing::Values(Kind::Glass, Kind::Textured),
                         [](const testing::TestParamInfo<Kind>& p) {
                             return std::string(kind_name(p.param));
                         });

TEST_P(EveryGlassFiller, RandomRegionsMatchReference) {
    std::mt19937 rng(17);
    for (int scene = 0; scene < 30; ++scene) {
        const int w = 8 + int(rng() % 57), h = 8 + int(rng() % 41);
        std::vector<Tri> tris;
        for (int i = 0; i < 20; ++i) tris.push_back(random_tri(rng, w, h, scene % 2 ? 6 : 150));
        const DrawRegion region = {int(rng() % h) - 2, int(rng() % h) + h / 2, int(rng() % w) - 2,
                                   int(rng() % w) + w / 2};
        Surface got = glass_surface(w, h), want = glass_surface(w, h);
        // Each surface needs its own depth pass, since filler and reference read the extra words
        // of the surface they draw to. It is not limited to the region.
        for (const Tri& t : tris) {
            enter_nearest(t, got);
            enter_nearest(t, want);
        }
        for (const Tri& t : tris) {
            fill(GetParam(), t, region, got, lights());
            reference_fill(GetParam(), t, region, want, lights());
        }
        ASSERT_TRUE(same_surface(got, want)) << "scene " << scene;
    }
}

// A fragment is lit with the same bits whether it is shaded among four at
// once (a triangle of many pixels) or alone (a region of one pixel), with
// lights of every weight, the fourth channel among them, zero normals and a
// normal that is not a number.
TEST_P(EveryGlassFiller, FragmentsLitFourAtOnceEqualFragmentsLitAlone) {
    std::mt19937 rng(33);
    for (int scene = 0; scene < 6; ++scene) {
        const RandomLights light(rng);
        const std::vector<Tri> tris = lighting_scene(rng, scene % 2 ? 4 : 40);
        Surface quads = glass_surface(), alone = glass_surface();
        for (const Tri& t : tris) {
            enter_nearest(t, quads);
            enter_nearest(t, alone);
        }
        for (const Tri& t : tris) {
            fill(GetParam(), t, WHOLE, quads, light.l);
            for_each_pixel_region(W, H, [&](const DrawRegion& r) {
                fill(GetParam(), t, r, alone, light.l);
            });
        }
        ASSERT_TRUE(same_surface(quads, alone)) << "scene " << scene;
    }
}

// The four tiles together give exactly the whole-viewport frame, and the
// face order does not matter: the additions saturate and never go down.
TEST_P(EveryGlassFiller, TilesAndFaceOrderDoNotChangeTheFrame) {
    std::mt19937 rng(8);
    std::vector<Tri> tris;
    for (int i = 0; i < 40; ++i) tris.push_back(random_tri(rng, W, H, 10));
    Surface tiled = glass_surface(), whole = glass_surface(), reversed = glass_surface();
    draw(GetParam(), tris, tiled, false);
    for (const Tri& t : tris) enter_nearest(t, whole);
    // Bypasses draw to fill everything as one region; the depth pass is the same as for the tiled
    // frame.
    for (const Tri& t : tris) fill(GetParam(), t, WHOLE, whole, lights());
    // The reversed list goes through both passes, so the recorded depths are tested for order as
    // well as the additions. Adding 200, 100 and 50 ends at 255 in any order.
    std::vector<Tri> backwards(tris.rbegin(), tris.rend());
    draw(GetParam(), backwards, reversed, false);
    EXPECT_TRUE(same_surface(tiled, whole));
    EXPECT_TRUE(same_surface(reversed, whole));
}

// A single light along the view axis with chosen weights, the other two
// dark and facing away.
struct OneLight {
    // Three entries are required because the lighting loop reads three lights.
    PhongLight l[3] = {};
    OneLight(float diffuse, float ambient, float specular) {
        l[0] = {{0.0f, 0.0f, -1.0f, 0.0f},
                {diffuse, diffuse, diffuse, 0.0f},
                {ambient, ambient, ambient, 0.0f},
                {specular, specular, specular, 0.0f}};
        // These give d = -1 for a head-on normal, but their weights are all 0, so they add nothing
        // to the maximum.
        for (int k = 1; k < 3; ++k) l[k] = {{0.0f, 0.0f, 1.0f, 0.0f}, {}, {}, {}};
    }
};

// Copies v into the three colour channels and leaves the top byte 0; v must not exceed 255 or it
// would spill into the next channel.
uint32_t grey(uint32_t v) {
    return v | v << 8 | v << 16;
}

// The overlapping pair, head-on normals (d = 1 for the light): where only
// the front or only the back triangle lies, each is front and adds its
// highlight; where both lie, the front one adds its highlight and the back
// one its diffuse and ambient light. Either order of the two faces.
TEST(GlassTriangle, FrontAndBackOfTwoOverlappingTriangles) {
    const OneLight light(40.0f, 7.0f, 100.0f);
    std::vector<Tri> pair = overlapping_pair();
    // Replaces the normals of the shared pair in place, so that d is exactly 1 and the expected
    // sums are whole numbers.
    for (Tri& t : pair)
        for (ScreenVertex* p : {&t.a, &t.b, &t.c}) p->normal = {0.0f, 0.0f, -1.0f};
    for (bool reversed : {false, true}) {
        std::vector<Tri> tris = pair;
        if (reversed) std::reverse(tris.begin(), tris.end());
        Surface s = glass_surface();
        draw(Kind::Glass, tris, s, false, light.l);
        EXPECT_EQ(s.colour(5, 5), grey(100)) << "front only";
        EXPECT_EQ(s.colour(55, 14), grey(100)) << "back only";
        // The highlight is 1^8 x 100 = 100 and the back face adds 40 + 7 = 47.
        EXPECT_EQ(s.colour(22, 15), grey(100 + 47)) << "both";
        EXPECT_EQ(s.colour(63, 47), 0u) << "neither";
    }
}

TEST(GlassTriangle, CoincidentSurfacesAreBothFrontAndManySaturate) {
    const OneLight light(40.0f, 7.0f, 100.0f);
    auto tri = [](float z) {
        return Tri{corner(0, 0, z, 0, 0, -1.0f), corner(30, 0, z, 0, 0, -1.0f),
                   corner(0, 30, z, 0, 0, -1.0f)};
    };
    Surface s = glass_surface();
    draw(Kind::Glass, {tri(10.0f), tri(11.0f)}, s, false, light.l);
    EXPECT_EQ(s.colour(3, 3), grey(200));  // within 1.1: both highlights
    Surface many = glass_surface();
    // The faces at 10, 10.2 and 10.5 all count as front, and their 300 already saturates; the one
    // at 30 is back and cannot change the result.
    draw(Kind::Glass, {tri(10.0f), tri(10.5f), tri(10.2f), tri(30.0f)}, many, false, light.l);
    EXPECT_EQ(many.colour(3, 3), grey(255));
}

// A light facing away takes d x diffuse + ambient below 0 for a back
// fragment; the maximum with 0 stops it.
TEST(GlassTriangle, NegativeDiffuseStopsAtZero) {
    OneLight light(40.0f, 7.0f, 100.0f);
    light.l[0].direction[2] = 1.0f;  // d = -1
    auto tri = [](float z) {
        return Tri{corner(0, 0, z, 0, 0, -1.0f), corner(30, 0, z, 0, 0, -1.0f),
                   corner(0, 30, z, 0, 0, -1.0f)};
    };
    Surface s = glass_surface();
    // The face at 30 lies more than 1.1 behind the one at 10, so it takes the back formula. The
    // front face keeps its full highlight although the light faces away, because the power is
    // even.
    draw(Kind::Glass, {tri(10.0f), tri(30.0f)}, s, false, light.l);
    EXPECT_EQ(s.colour(3, 3), grey(100));  // front: (-1)^8 x 100; back: max(0, -33)
}

}  // namespace
}  // namespace quelmar
