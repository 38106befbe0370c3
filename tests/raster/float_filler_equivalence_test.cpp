// The two Phong fillers and the depth-only pass against their
// one-pixel-at-a-time form (legacy_float_fillers.h): random triangles with
// spans of one to a few pixels and long ones, clipped on every side, random
// light sets, zero, tiny and huge normals and depths, image coordinates
// inside, at the edge of and far outside the image, stored depths of any
// kind and nearest depths within and outside the front tolerance must give
// the same colour and depth words.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../support/guarded_surface.h"
#include "legacy_float_fillers.h"
#include "raster/depth_only.h"
#include "raster/phong.h"
#include "raster/screen_vertex.h"

namespace quelmar {
namespace {

struct Tri {
    ScreenVertex v[3];
};

// What the random values look like.
enum class Values : uint8_t {
    Plain,    // normals of unit size, depths in a narrow band
    Extreme,  // components from 1e-30 to 1e30 and zeros mixed in
};

struct Case {
    const char* name;
    int size;    // corners within `size` pixels of a random point
    int margin;  // how far past the target that point may lie
    Values values;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case CASES[] = {
    {"TinySpans", 3, 2, Values::Plain},     {"SmallSpans", 8, 4, Values::Plain},
    {"LongSpans", 70, 10, Values::Plain},   {"FarPastTheBorders", 400, 300, Values::Plain},
    {"ExtremeTiny", 4, 2, Values::Extreme}, {"ExtremeLong", 60, 10, Values::Extreme},
};

float extreme(std::mt19937& rng) {
    static const float scales[] = {0.0f, 1e-30f, 1e-20f, 1e-3f, 1.0f, 1e3f, 1e18f, 1e30f};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    return unit(rng) * scales[rng() % 8];
}

std::vector<Tri> random_triangles(std::mt19937& rng, const Case& c, int w, int h, int count) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), band(-40.0f, 40.0f);
    const auto in = [&rng](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    std::vector<Tri> tris(static_cast<size_t>(count));
    for (Tri& t : tris) {
        const int cx = in(-c.margin, w + c.margin), cy = in(-c.margin, h + c.margin);
        const bool zero_normal = rng() % 8 == 0;
        for (ScreenVertex& v : t.v) {
            v.x = int16_t(cx + in(-c.size, c.size));
            v.y = int16_t(cy + in(-c.size, c.size));
            if (c.values == Values::Plain) {
                v.z = band(rng);
                v.normal = {unit(rng), unit(rng), -std::fabs(unit(rng))};
            } else {
                v.z = rng() % 4 == 0 ? extreme(rng) : band(rng);
                v.normal = {extreme(rng), extreme(rng), extreme(rng)};
            }
            if (zero_normal) v.normal = {0.0f, 0.0f, 0.0f};
            // Mostly inside the image, now and then at its last texels or
            // anywhere in the 16-bit range.
            const uint32_t pick = rng() % 8;
            const auto coord = [&] {
                return int16_t(pick == 0 ? int(rng() % 65536) - 32768
                                         : pick == 1 ? in(500, 520) : in(0, 511));
            };
            v.tex = {coord(), coord()};
        }
    }
    return tris;
}

// Directions of any length (zero now and then) and weights of either sign,
// zero now and then; the fourth lanes as the program keeps them.
void random_lights(std::mt19937& rng, PhongLight lights[3]) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), weight(-60.0f, 300.0f);
    for (int k = 0; k < 3; ++k) {
        PhongLight& l = lights[k];
        const bool zero = rng() % 6 == 0;
        for (int j = 0; j < 3; ++j) {
            l.direction[j] = zero ? 0.0f : unit(rng) * 1.5f;
            l.diffuse[j] = rng() % 5 == 0 ? 0.0f : weight(rng);
            l.ambient[j] = rng() % 5 == 0 ? 0.0f : weight(rng) * 0.2f;
            l.specular[j] = rng() % 5 == 0 ? 0.0f : weight(rng);
        }
        l.direction[3] = l.diffuse[3] = l.ambient[3] = l.specular[3] = 0.0f;
    }
}

// A region inside or across the target, or the whole of it.
DrawRegion random_region(std::mt19937& rng, int w, int h) {
    if (rng() % 4 == 0) return {0, h, 0, w};
    const auto in = [&rng](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    const int y0 = in(-3, h - 1), x0 = in(-3, w - 1);
    return {y0, in(y0, h + 3), x0, in(x0, w + 3)};
}

// Stored depths: mostly far, some near and a few NaN, random colours; the
// nearest depths are the triangles' own after a depth-only pass, moved by up
// to 2 now and then so that front and not-front pixels mix.
struct Scene {
    GuardedSurface surface;
    std::vector<uint32_t> nearest;

    Scene(std::mt19937& rng, int w, int h)
        : surface(w, h, std::bit_cast<uint32_t>(1e30f)),
          nearest(size_t(surface.stride) * size_t(h), std::bit_cast<uint32_t>(1e30f)) {
        std::uniform_real_distribution<float> band(-40.0f, 40.0f);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                surface.colour(x, y) = rng();
                const uint32_t pick = rng() % 16;
                if (pick == 0) surface.depth(x, y) = 0x7FC00000u;
                if (pick == 1) surface.depth(x, y) = std::bit_cast<uint32_t>(band(rng));
            }
        }
    }
};

void shift_nearest(std::mt19937& rng, Scene& s) {
    std::uniform_real_distribution<float> shift(-2.0f, 2.0f);
    for (uint32_t& word : s.nearest) {
        if (rng() % 3 == 0) word = std::bit_cast<uint32_t>(std::bit_cast<float>(word) + shift(rng));
    }
}

class FloatFillerEquivalence : public testing::TestWithParam<Case> {};

// Forty trials of a filler and its one-pixel form over random scenes, lights
// and triangles of the case: `draw(rng, trial, tris, lights, got, want)`
// draws the triangles into both scenes.
template <typename Draw>
void compare_trials(const Case& c, uint32_t salt, const Draw& draw) {
    std::mt19937 rng(uint32_t(std::hash<std::string>{}(c.name)) + salt);
    for (int trial = 0; trial < 40; ++trial) {
        const int w = 5 + int(rng() % 70), h = 5 + int(rng() % 50);
        const std::vector<Tri> tris = random_triangles(rng, c, w, h, 25);
        PhongLight lights[3];
        random_lights(rng, lights);
        const uint32_t seed = rng();
        std::mt19937 got_rng(seed), want_rng(seed);
        Scene got(got_rng, w, h), want(want_rng, w, h);
        draw(rng, trial, tris, lights, got, want);
        ASSERT_TRUE(same_pixels(got.surface, want.surface)) << c.name << " trial " << trial;
    }
}

TEST_P(FloatFillerEquivalence, PhongMatchesOnePixelAtATime) {
    compare_trials(GetParam(), 0u,
                   [](std::mt19937& rng, int trial, const std::vector<Tri>& tris,
                      const PhongLight lights[3], Scene& got, Scene& want) {
                       const int w = got.surface.width, h = got.surface.height;
                       for (const Tri& t : tris) {
                           fill_depth_only(t.v[0], t.v[1], t.v[2], got.nearest.data(),
                                           got.surface.stride, h);
                       }
                       shift_nearest(rng, got);
                       want.nearest = got.nearest;
                       // Now and then the nearest depths are the target's own depths.
                       const bool own = trial % 10 == 9;
                       const RasterTarget gt = got.surface.target(), wt = want.surface.target();
                       for (const Tri& t : tris) {
                           const DrawRegion region = random_region(rng, w, h);
                           fill_phong_triangle(t.v[0], t.v[1], t.v[2], region, PHONG_MATERIAL,
                                               lights, gt, own ? gt.depth : got.nearest.data());
                           legacy::fill_phong_triangle(t.v[0], t.v[1], t.v[2], region,
                                                       PHONG_MATERIAL, lights, wt,
                                                       own ? wt.depth : want.nearest.data());
                       }
                   });
}

TEST_P(FloatFillerEquivalence, TexturedPhongMatchesOnePixelAtATime) {
    std::mt19937 texels(7u);
    std::vector<uint32_t> image(512 * 512);
    for (uint32_t& texel : image) texel = texels();
    compare_trials(GetParam(), 2u,
                   [&image](std::mt19937& rng, int, const std::vector<Tri>& tris,
                            const PhongLight lights[3], Scene& got, Scene& want) {
                       const int w = got.surface.width, h = got.surface.height;
                       const RasterTarget gt = got.surface.target(), wt = want.surface.target();
                       for (const Tri& t : tris) {
                           const DrawRegion region = random_region(rng, w, h);
                           fill_phong_textured_triangle(t.v[0], t.v[1], t.v[2], region,
                                                        image.data(), lights, gt);
                           legacy::fill_phong_textured_triangle(t.v[0], t.v[1], t.v[2], region,
                                                                image.data(), lights, wt);
                       }
                   });
}

TEST_P(FloatFillerEquivalence, DepthOnlyMatchesOnePixelAtATime) {
    const Case& c = GetParam();
    std::mt19937 rng(uint32_t(std::hash<std::string>{}(c.name)) + 1u);
    for (int trial = 0; trial < 40; ++trial) {
        const int w = 5 + int(rng() % 70), h = 5 + int(rng() % 50);
        const std::vector<Tri> tris = random_triangles(rng, c, w, h, 25);
        const uint32_t seed = rng();
        std::mt19937 got_rng(seed), want_rng(seed);
        Scene got(got_rng, w, h), want(want_rng, w, h);
        std::vector<float> got_floats(size_t(w) * size_t(h)), want_floats(got_floats.size());
        for (size_t i = 0; i < got_floats.size(); ++i) {
            got_floats[i] = want_floats[i] =
                std::bit_cast<float>(got.surface.depth(int(i % size_t(w)), int(i / size_t(w))));
        }
        const RasterTarget gt = got.surface.target(), wt = want.surface.target();
        for (const Tri& t : tris) {
            // The rows are the surface's, a stride apart; the columns stop at its width.
            DrawRegion region = random_region(rng, w, h);
            region.x_max = std::min(region.x_max, w);
            fill_depth_only(t.v[0], t.v[1], t.v[2], gt.depth, gt.stride, h, region);
            legacy::fill_depth_only(t.v[0], t.v[1], t.v[2], wt.depth, wt.stride, h, region);
            fill_depth_only(t.v[0], t.v[1], t.v[2], got_floats.data(), w, h);
            legacy::fill_depth_only(t.v[0], t.v[1], t.v[2], want_floats.data(), w, h, {0, h, 0, w});
        }
        ASSERT_TRUE(same_pixels(got.surface, want.surface)) << c.name << " trial " << trial;
        for (size_t i = 0; i < got_floats.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(got_floats[i]),
                      std::bit_cast<uint32_t>(want_floats[i]))
                << c.name << " trial " << trial << " float depth " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FloatFillers, FloatFillerEquivalence, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace quelmar
