// The integer fillers against their one-pixel-at-a-time, hardware-division
// form (legacy_fillers.h): random triangles of every size, also reaching far
// past the target, drawn over random clip rectangles, bands and tiles, must
// give the same colour and depth words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/guarded_surface.h"
#include "legacy_fillers.h"
#include "raster/depth.h"
#include "raster/screen_vertex.h"
#include "raster/texture_fillers.h"
#include "raster/triangle.h"

namespace quelmar {
namespace {

enum class Kind {
    Flat,
    Gouraud,
    Environment,
    Texture,
    Bump,
    LitTexture,
    DoubleTexture,
    BumpTexture
};

constexpr Kind ALL_KINDS[] = {Kind::Flat, Kind::Gouraud,    Kind::Environment,   Kind::Texture,
                              Kind::Bump, Kind::LitTexture, Kind::DoubleTexture, Kind::BumpTexture};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Flat:
            return "flat";
        case Kind::Gouraud:
            return "Gouraud";
        case Kind::Environment:
            return "environment";
        case Kind::Texture:
            return "texture";
        case Kind::Bump:
            return "bump";
        case Kind::LitTexture:
            return "lit texture";
        case Kind::DoubleTexture:
            return "double texture";
        case Kind::BumpTexture:
            return "bump and texture";
    }
    return "?";
}

struct Images {
    std::vector<uint32_t> texture, environment;
    std::vector<uint8_t> bump;
    explicit Images(uint32_t seed) : texture(512 * 512), environment(512 * 512), bump(512 * 512) {
        std::mt19937 rng(seed);
        for (uint32_t& t : texture) t = rng();
        for (uint32_t& e : environment) e = rng();
        // Smooth heights with some steep steps, so look-ups leave the map.
        for (size_t i = 0; i < bump.size(); ++i)
            bump[i] = uint8_t(((i % 512) * 3 + (i / 512) * 5) / 7 + (rng() % 16 == 0 ? 200 : 0));
    }
};

struct Tri {
    ScreenVertex v[3];
    uint32_t colour;
};

template <typename Fillers>
void draw(Kind k, const Tri& t, const Images& im, const DrawRegion& region,
          const RasterTarget& target) {
    const ScreenVertex &a = t.v[0], &b = t.v[1], &c = t.v[2];
    switch (k) {
        case Kind::Flat:
            Fillers::flat(a, b, c, t.colour, region, target);
            break;
        case Kind::Gouraud:
            Fillers::gouraud(a, b, c, region, target);
            break;
        case Kind::Environment:
            Fillers::textured(a, b, c, ImageCoords::Sphere, im.environment.data(), region, target);
            break;
        case Kind::Texture:
            Fillers::textured(a, b, c, ImageCoords::Tex, im.texture.data(), region, target);
            break;
        case Kind::Bump:
            Fillers::bump(a, b, c, im.environment.data(), im.bump.data(), region, target);
            break;
        case Kind::LitTexture:
            Fillers::lit(a, b, c, im.texture.data(), region, target);
            break;
        case Kind::DoubleTexture:
            Fillers::double_textured(a, b, c, im.texture.data(), im.environment.data(), region,
                                     target);
            break;
        case Kind::BumpTexture:
            Fillers::bump_textured(a, b, c, im.environment.data(), im.bump.data(),
                                   im.texture.data(), region, target);
            break;
    }
}

struct Current {
    static constexpr auto flat = fill_flat_triangle;
    static constexpr auto gouraud = fill_gouraud_triangle;
    static constexpr auto textured = fill_textured_triangle;
    static constexpr auto bump = fill_bump_triangle;
    static constexpr auto lit = fill_lit_textured_triangle;
    static constexpr auto double_textured = fill_double_textured_triangle;
    static constexpr auto bump_textured = fill_bump_textured_triangle;
};

struct Legacy {
    static constexpr auto flat = legacy::fill_flat_triangle;
    static constexpr auto gouraud = legacy::fill_gouraud_triangle;
    static constexpr auto textured = legacy::fill_textured_triangle;
    static constexpr auto bump = legacy::fill_bump_triangle;
    static constexpr auto lit = legacy::fill_lit_textured_triangle;
    static constexpr auto double_textured = legacy::fill_double_textured_triangle;
    static constexpr auto bump_textured = legacy::fill_bump_textured_triangle;
};

// Corners within `size` pixels of a random point of a w x h target (or far
// outside it), with depths that make triangles overlap and cross, light
// channels slightly past 0..255 now and then, and image coordinates mostly
// inside the image.
std::vector<Tri> random_triangles(std::mt19937& rng, int count, int size, int w, int h) {
    std::vector<Tri> tris(static_cast<size_t>(count));
    const auto in = [&rng](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    for (Tri& t : tris) {
        const int cx = in(-size / 2, w + size / 2), cy = in(-size / 2, h + size / 2);
        const int depth = in(-30000, 30000);
        for (ScreenVertex& v : t.v) {
            v.x = int16_t(cx + in(-size, size));
            v.y = int16_t(cy + in(-size, size));
            v.depth16 = int16_t(std::clamp(depth + in(-3000, 3000), -32768, 32767));
            if (rng() % 50 == 0) v.depth16 = int16_t(rng() % 2 ? 32767 : -32768);
            v.light = {uint16_t(in(0, 255)), uint16_t(in(0, 255)), uint16_t(in(0, 255)), 0};
            const int range = rng() % 20 == 0 ? 700 : 511;
            v.tex = {int16_t(in(range == 511 ? 0 : -100, range)), int16_t(in(0, 511))};
            v.sphere_coords = {int16_t(in(0, 510)), int16_t(in(0, 510))};
        }
        t.colour = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return tris;
}

DrawRegion random_region(std::mt19937& rng, int w, int h) {
    switch (rng() % 4) {
        case 0:
            return {0, h, 0, w};
        case 1: {  // a band
            const int split = int(rng() % uint32_t(h));
            return rng() % 2 ? DrawRegion{0, split, 0, w} : DrawRegion{split, h, 0, w};
        }
        default: {  // any rectangle, possibly reaching past the target
            int x0 = int(rng() % uint32_t(w + 8)) - 4, x1 = int(rng() % uint32_t(w + 8)) - 4;
            int y0 = int(rng() % uint32_t(h + 8)) - 4, y1 = int(rng() % uint32_t(h + 8)) - 4;
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            return {y0, y1, x0, x1};
        }
    }
}

testing::AssertionResult same_as_legacy(Kind k, const std::vector<Tri>& tris, const Images& im,
                                        int w, int h, const std::vector<DrawRegion>& regions) {
    GuardedSurface got(w, h, FAR_FIXED_DEPTH_WORD), want(w, h, FAR_FIXED_DEPTH_WORD);
    for (const DrawRegion& region : regions) {
        for (const Tri& t : tris) {
            draw<Current>(k, t, im, region, got.target());
            draw<Legacy>(k, t, im, region, want.target());
        }
    }
    return same_pixels(got, want);
}

// Small, medium, large and far-reaching triangles, each batch over several
// random regions on targets whose width is and is not a multiple of four.
TEST(FillerEquivalence, RandomTrianglesAndRegionsMatchTheOnePixelFillers) {
    const Images images(99);
    struct Case {
        const char* name;
        int count, size, w, h;
    };
    const Case cases[] = {
        {"tiny", 3000, 3, 61, 47},     {"small", 2000, 8, 64, 64}, {"medium", 600, 40, 97, 83},
        {"large", 150, 160, 130, 111}, {"huge", 40, 3000, 75, 70}, {"extreme", 40, 32000, 50, 45},
    };
    for (Kind k : ALL_KINDS) {
        for (const Case& c : cases) {
            std::mt19937 rng(uint32_t(c.size) * 131u + uint32_t(k));
            const std::vector<Tri> tris = random_triangles(rng, c.count, c.size, c.w, c.h);
            std::vector<DrawRegion> regions;
            for (int i = 0; i < 3; ++i) regions.push_back(random_region(rng, c.w, c.h));
            EXPECT_TRUE(same_as_legacy(k, tris, images, c.w, c.h, regions))
                << kind_name(k) << ", " << c.name;
        }
    }
}

// Corners at the edges of what the formats hold, drawn over the whole
// target and over clips cutting every triangle on all four sides:
// coordinates up to the 16-bit limits, triangles of no height and of one
// or two rows, corners repeated or in a line, depth16 values more than
// 32767 apart, and light channels at 0 and 255 (and, for the Gouraud
// steps, past 255 to the 16-bit limit).
TEST(FillerEquivalence, CornersAtTheLimitsMatchTheOnePixelFillers) {
    const Images images(23);
    const int w = 57, h = 43;
    using Rng = std::mt19937;
    const auto in = [](Rng& rng, int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    const auto pick = [](Rng& rng, std::initializer_list<int> values) {
        return *(values.begin() + rng() % values.size());
    };
    // Light channels mostly at the ends of 0..255.
    const auto end_channel = [&](Rng& rng) {
        return uint16_t(rng() % 3 == 0 ? in(rng, 0, 255) : pick(rng, {0, 255}));
    };
    const auto extreme_depth = [&](Rng& rng) {
        return int16_t(rng() % 3 == 0 ? in(rng, -32768, 32767) : pick(rng, {-32768, 32767}));
    };
    struct Case {
        const char* name;
        // Fills the three corners of a triangle (light, depth, x and y).
        std::function<void(Rng&, ScreenVertex (&)[3])> corners;
    };
    const auto near_target = [&](Rng& rng, ScreenVertex (&v)[3], int size) {
        const int cx = in(rng, -size, w + size), cy = in(rng, -size, h + size);
        for (ScreenVertex& c : v) {
            c.x = int16_t(std::clamp(cx + in(rng, -size, size), -32768, 32767));
            c.y = int16_t(std::clamp(cy + in(rng, -size, size), -32768, 32767));
            c.depth16 = extreme_depth(rng);
            c.light = {end_channel(rng), end_channel(rng), end_channel(rng), 0};
        }
    };
    const Case cases[] = {
        {"16-bit coordinates",
         [&](Rng& rng, ScreenVertex (&v)[3]) {
             near_target(rng, v, 20);
             for (ScreenVertex& c : v) {
                 if (rng() % 2) c.x = int16_t(pick(rng, {-32768, 32767, -20000, 25000}));
                 if (rng() % 2) c.y = int16_t(pick(rng, {-32768, 32767, -20000, 25000}));
             }
         }},
        {"no height",
         [&](Rng& rng, ScreenVertex (&v)[3]) {
             near_target(rng, v, 30);
             v[1].y = v[2].y = v[0].y;
         }},
        {"one and two rows",
         [&](Rng& rng, ScreenVertex (&v)[3]) {
             near_target(rng, v, 30);
             for (ScreenVertex& c : v) c.y = int16_t(v[0].y + in(rng, 0, 2));
         }},
        {"few pixels",
         [&](Rng& rng, ScreenVertex (&v)[3]) { near_target(rng, v, 2); }},
        {"repeated corners and lines",
         [&](Rng& rng, ScreenVertex (&v)[3]) {
             near_target(rng, v, 40);
             if (rng() % 2) {
                 v[rng() % 3] = v[rng() % 3];
             } else {  // on a line through v[0]
                 const int dx = in(rng, -9, 9), dy = in(rng, -9, 9), k1 = in(rng, -5, 5),
                           k2 = in(rng, -5, 5);
                 v[1].x = int16_t(v[0].x + k1 * dx), v[1].y = int16_t(v[0].y + k1 * dy);
                 v[2].x = int16_t(v[0].x + k2 * dx), v[2].y = int16_t(v[0].y + k2 * dy);
             }
         }},
        {"larger than the clips",
         [&](Rng& rng, ScreenVertex (&v)[3]) { near_target(rng, v, 150); }},
        {"channels to the 16-bit limit",
         [&](Rng& rng, ScreenVertex (&v)[3]) {
             near_target(rng, v, rng() % 2 ? 12 : 3000);
             for (ScreenVertex& c : v) {
                 c.light = {uint16_t(pick(rng, {0, 65535, in(rng, 0, 65535)})),
                            uint16_t(pick(rng, {0, 65535, in(rng, 0, 65535)})),
                            uint16_t(pick(rng, {0, 255, 65535})), 0};
             }
         }},
    };
    // The whole target, rectangles inside it and a clip of one pixel.
    const DrawRegion regions[] = {{0, h, 0, w}, {5, 38, 7, 50}, {11, 12, 3, 40},
                                  {2, 40, 19, 20}, {20, 21, 30, 31}, {-9, 17, 29, w + 9}};
    for (Kind k : ALL_KINDS) {
        for (const Case& c : cases) {
            // Past 255 only the Gouraud channels are defined.
            if (std::string(c.name) == "channels to the 16-bit limit" && k != Kind::Gouraud)
                continue;
            Rng rng(uint32_t(k) * 7919u + uint32_t(c.name[0]) + uint32_t(c.name[1]) * 131u);
            std::vector<Tri> tris(700);
            for (Tri& t : tris) {
                t = random_triangles(rng, 1, 10, w, h)[0];  // image coordinates and colour
                c.corners(rng, t.v);
            }
            EXPECT_TRUE(same_as_legacy(k, tris, images, w, h, {std::begin(regions),
                                                                 std::end(regions)}))
                << kind_name(k) << ", " << c.name;
        }
    }
}

// Two workers drawing the left and right parts of the target at the same
// time give the one-worker picture; groups of four reaching past a span stay
// inside their worker's columns (a data race under ThreadSanitizer
// otherwise).
TEST(FillerEquivalence, SideBySideWorkersDrawTheWholePicture) {
    const Images images(11);
    const int w = 93, h = 40;
    for (Kind k : ALL_KINDS) {
        std::mt19937 rng(uint32_t(k) + 500u);
        const std::vector<Tri> tris = random_triangles(rng, 400, 30, w, h);
        for (int split : {1, 37, 46, 92}) {
            GuardedSurface got(w, h, FAR_FIXED_DEPTH_WORD), want(w, h, FAR_FIXED_DEPTH_WORD);
            const RasterTarget target = got.target();
            std::thread right([&] {
                for (const Tri& t : tris) draw<Current>(k, t, images, {0, h, split, w}, target);
            });
            for (const Tri& t : tris) draw<Current>(k, t, images, {0, h, 0, split}, target);
            right.join();
            for (const Tri& t : tris) draw<Legacy>(k, t, images, {0, h, 0, w}, want.target());
            EXPECT_TRUE(same_pixels(got, want)) << kind_name(k) << ", split at " << split;
        }
    }
}

// Spans of every length from 1 to 40 starting at every column offset
// modulo 4, over a buffer whose depths alternate between passing and
// failing, so each group of four mixes written and kept pixels; drawn over
// the whole target and over clips that end exactly at the span or one to
// three columns after it, so the last group of four either reaches past
// the span inside the clip or ends at the span's last pixel.
TEST(FillerEquivalence, EverySpanLengthOffsetAndClipMatches) {
    const Images images(5);
    for (Kind k : ALL_KINDS) {
        for (int len = 1; len <= 40; ++len) {
            for (int offset = 0; offset < 4; ++offset) {
                for (int room = -1; room <= 3; ++room) {
                    const int w = 48, h = 6;
                    GuardedSurface got(w, h, FAR_FIXED_DEPTH_WORD),
                        want(w, h, FAR_FIXED_DEPTH_WORD);
                    for (GuardedSurface* s : {&got, &want})
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                s->depth(x, y) = (x * 7 + y) % 3 == 0 ? uint32_t(-5000 * 1024)
                                                                      : FAR_FIXED_DEPTH_WORD;
                    Tri t;
                    // Rows 0..4 of a right triangle, the top row `len` pixels long.
                    const int x0 = offset, x1 = offset + len;
                    t.v[0].x = int16_t(x0), t.v[0].y = 0;
                    t.v[1].x = int16_t(x1), t.v[1].y = 0;
                    t.v[2].x = int16_t(x1), t.v[2].y = 5;
                    for (int i = 0; i < 3; ++i) {
                        t.v[i].depth16 = int16_t(-9000 + 4000 * i);
                        t.v[i].light = {uint16_t(10 + 100 * i), uint16_t(250 - 90 * i), 128, 0};
                        t.v[i].tex = {int16_t(20 + 150 * i), int16_t(400 - 100 * i)};
                        t.v[i].sphere_coords = {int16_t(300 - 90 * i), int16_t(40 + 120 * i)};
                    }
                    t.colour = 0xFF123456u;
                    const DrawRegion region =
                        room < 0 ? DrawRegion{0, h, 0, w} : DrawRegion{0, h, x0, x1 + room};
                    draw<Current>(k, t, images, region, got.target());
                    draw<Legacy>(k, t, images, region, want.target());
                    ASSERT_TRUE(same_pixels(got, want))
                        << kind_name(k) << ", length " << len << ", offset " << offset << ", room "
                        << room;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
