#include "raster/fur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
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

// Seven pattern layers between guard bands of hairs (value 1), so a read
// outside the layers plants a hair the reference does not.
class FurLayers {
public:
    static constexpr size_t GUARD = 4096;
    // The whole buffer starts as 1 and the loop overwrites only the middle, which leaves both
    // guard bands as hairs.
    explicit FurLayers(uint32_t seed) : bytes_(7 * size_t(FUR_LAYER_BYTES) + 2 * GUARD, 1) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < 7 * size_t(FUR_LAYER_BYTES); ++i) {
            const uint32_t r = rng();
            // About a third of the entries become hairs of 1 to 255. The 1 + keeps a chosen hair
            // from coming out as 0, which means no hair.
            bytes_[GUARD + i] = r % 3 == 0 ? uint8_t(1 + (r >> 8) % 255) : 0;
        }
    }
    const uint8_t* data() const { return bytes_.data() + GUARD; }
    uint8_t* data() { return bytes_.data() + GUARD; }

private:
    std::vector<uint8_t> bytes_;
};

// Built once, on the first call, and then shared, so both passes and all tests that use it read
// the same bytes.
const FurLayers& layers() {
    static const FurLayers l(3);
    return l;
}

// Colour starts as all ones because skin and hair colours both leave the top byte 0; a pixel never
// drawn can thus be told from a drawn one.
Surface fur_surface(int w = W, int h = H) {
    Surface s(w, h, FAR_FLOAT_DEPTH_WORD);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.colour(x, y) = 0xFFFFFFFFu;
    return s;
}

// Pattern coordinate from a stepped value: the negated comparison sends NaN as well as negatives
// to 0, and the cap keeps the index below 512. So -0.5 gives 0, 37.9 gives 37 and 600 gives 511.
uint32_t pattern(float v) {
    if (!(v > 0.0f)) return 0;
    return uint32_t(std::min(v, 511.0f));
}

void reference_fill(const Tri& t, const DrawRegion& region, Surface& s, const uint8_t* fur,
                    const PhongLight* l = lights()) {
    const ref::Walk w{ref::EdgeX::Truncated, ref::Steps::Reciprocal, ref::UV::Fur};
    // Hairs land away from the pixel being walked, so their limits are needed here separately: the
    // region cut to the surface.
    const int left = std::max(region.x_min, 0), right = std::min(region.x_max, s.width);
    const int top = std::max(region.y_min, 0), bottom = std::min(region.y_max, s.height);
    ref::walk(w, t.a, t.b, t.c, region, s.width, s.height, [&](int x, int y, const ref::Values& v) {
        const float z = v[0];
        if (!(z < s.z(x, y))) return;
        // The skin depth must be stored before the hairs are planted, since a hair that falls on
        // its own pixel is tested against it.
        s.depth(x, y) = std::bit_cast<uint32_t>(z);
        const auto n = ref::unit(v);
        float c[3] = {0.0f, 0.0f, 0.0f};
        // Each channel takes the strongest of the three lights, not their sum. Starting from 0
        // also discards negative results from lights facing away.
        for (int k = 0; k < 3; ++k) {
            const float d = ref::light_dot(l[k], n);
            for (int j = 0; j < 3; ++j)
                c[j] = std::max(
                    c[j],
                    std::min(d * l[k].diffuse[j] + ref::pow2k(d, 3) * l[k].specular[j], 255.0f));
        }
        uint32_t px = 0;
        for (int j = 0; j < 3; ++j) px |= uint32_t(ref::round_even(c[j])) << (8 * j);
        s.colour(x, y) = px;
        // v[4] selects the row of 512 entries and v[5] the entry within it.
        const uint32_t i = pattern(v[5]) + 512 * pattern(v[4]);
        // Shell k reads layer k - 1 and stands 4k along the normal, from 4 to 28. Shells go
        // outwards, so where several hit one pixel the later one must be nearer than what the
        // earlier ones stored.
        for (int k = 1; k <= 7; ++k) {
            const uint8_t b = fur[size_t(k - 1) * FUR_LAYER_BYTES + i];
            if (b == 0) continue;
            const float sk = float(4 * k);
            const int hx = x + ref::round_even(sk * n[0]), hy = y + ref::round_even(sk * n[1]);
            // Both limits are inclusive: with left = 0 and right = 32, hairs survive in columns 3
            // to 30.
            if (hx < left + 3 || hx > right - 2 || hy < top + 3 || hy > bottom - 2) continue;
            const float h = z + sk * n[2];
            if (h < s.z(hx, hy)) {
                s.depth(hx, hy) = std::bit_cast<uint32_t>(h);
                s.colour(hx, hy) = uint32_t(b) * 32u;
            }
        }
    });
}

// Each region is finished for all faces before the next begins. Both passes must use this same
// order, because at equal depth the first pixel drawn stays.
void draw(const std::vector<Tri>& tris, Surface& s, bool reference_pass,
          const std::vector<DrawRegion>& regions, const uint8_t* fur = layers().data()) {
    for (const DrawRegion& r : regions) {
        for (const Tri& t : tris) {
            if (reference_pass)
                reference_fill(t, r, s, fur);
            else
                fill_fur_triangle(t.a, t.b, t.c, r, fur, lights(), s.target());
        }
    }
}

const std::vector<DrawRegion> TILE_LIST(std::begin(TILES), std::end(TILES));

class FurScenes : public testing::TestWithParam<Scene> {};

TEST_P(FurScenes, MatchReference) {
    Surface got = fur_surface(), want = fur_surface();
    draw(GetParam().tris, got, false, TILE_LIST);
    draw(GetParam().tris, want, true, TILE_LIST);
    EXPECT_TRUE(same_pixels(got, want));
}

INSTANTIATE_TEST_SUITE_P(Fur, FurScenes, testing::ValuesIn(scenes()), scene_name);

TEST(FurTriangle, RandomRegionsMatchReference) {
    std::mt19937 rng(17);
    for (int scene = 0; scene < 30; ++scene) {
        const int w = 8 + int(rng() % 57), h = 8 + int(rng() % 41);
        std::vector<Tri> tris;
        for (int i = 0; i < 20; ++i) tris.push_back(random_tri(rng, w, h, scene % 2 ? 6 : 150));
        // The order is y_min, y_max, x_min, x_max. Regions may start 2 outside the target, run
        // past its far side or be empty: with h = 20, y_min is -2 to 17 and y_max 10 to 29.
        const DrawRegion region = {int(rng() % h) - 2, int(rng() % h) + h / 2, int(rng() % w) - 2,
                                   int(rng() % w) + w / 2};
        Surface got = fur_surface(w, h), want = fur_surface(w, h);
        draw(tris, got, false, {region});
        draw(tris, want, true, {region});
        ASSERT_TRUE(same_pixels(got, want)) << "scene " << scene;
    }
}

// Pixels far inside a large region plant their hairs without a test per
// hair; near its borders each hair is tested. Both give the reference's
// pixels. A normal that is not a number plants no hair (the reference
// lights such a pixel otherwise, so only the depths are compared there).
TEST(FurTriangle, LargeRegionsMatchReference) {
    std::mt19937 rng(29);
    const int w = 160, h = 120;
    const std::vector<DrawRegion> regions = {{0, h, 0, w}, {10, 110, 20, 150}, {0, 70, 0, 90}};
    for (int scene = 0; scene < 6; ++scene) {
        std::vector<Tri> tris;
        for (int i = 0; i < 30; ++i) tris.push_back(random_tri(rng, w, h, scene % 2 ? 10 : 60));
        Tri not_a_number = tris[0];
        not_a_number.a.normal.x = std::numeric_limits<float>::quiet_NaN();
        not_a_number.a.z -= 50.0f;
        for (const DrawRegion& region : regions) {
            Surface got = fur_surface(w, h), want = fur_surface(w, h);
            draw(tris, got, false, {region});
            draw(tris, want, true, {region});
            ASSERT_TRUE(same_pixels(got, want)) << "scene " << scene;
            draw({not_a_number}, got, false, {region});
            draw({not_a_number}, want, true, {region});
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(got.depth(x, y), want.depth(x, y)) << x << ", " << y;
        }
    }
}

// Texture coordinates far outside 0..511 at the corners are limited there;
// the stepped values may overshoot them but the pattern reads stay inside.
TEST(FurTriangle, PatternReadsStayInsideTheLayers) {
    const std::vector<Tri> tris = {
        {facing(0, 0, 5.0f, 0.3f, 0.2f, 65535, 0), facing(63, 1, 5.0f, -0.2f, 0.1f, 0, 65535),
         facing(2, 47, 6.0f, 0.1f, -0.3f, 511, 511)},
        {facing(-300, 10, 5.0f, 0.3f, 0.2f, -1, 600), facing(63, -200, 2.0f, 0.0f, 0.0f, 511, 0),
         facing(40, 47, 3.0f, 0.1f, -0.3f, 0, 511)},
        // Twenty thousand rows above the target, the values summed row by row.
        {facing(-7000, -20000, 5.0f, 0.3f, 0.2f, 511, 511), facing(70, 47, 2.0f, 0.0f, 0.0f, 0, 0),
         facing(-5, 40, 3.0f, 0.1f, -0.3f, 511, 0)},
        {facing(7000, -20011, 5.0f, 0.3f, 0.2f, 0, 0), facing(3, 47, 2.0f, 0.0f, 0.0f, 511, 511),
         facing(65, 30, 3.0f, 0.1f, -0.3f, 0, 511)}};
    Surface got = fur_surface(), want = fur_surface();
    draw(tris, got, false, TILE_LIST);
    draw(tris, want, true, TILE_LIST);
    EXPECT_TRUE(same_pixels(got, want));
}

// A quad seen head-on (n = (0, 0, -1)): every hair lands on its own pixel,
// 4k nearer, so the pixel shows the hair of the outermost shell that has
// one, except within 3 pixels of the tile's top and left and 2 of its
// bottom and right, where the hairs are dropped.
TEST(FurTriangle, HeadOnQuadPlantsItsHairsOnItself) {
    std::vector<uint8_t> fur(7 * size_t(FUR_LAYER_BYTES), 0);
    // Pattern entry (v, u) = (column c, row r) for pixel (c, r) of the quad.
    for (int r = 0; r < 512; ++r) {
        for (int c = 0; c < 512; ++c) {
            // Each entry has a hair in at most one layer. Pixel (4, 4) gives 40 % 9 = 4, so its
            // hair is in shell 5 with value 9: colour 288 at depth 50 - 20 = 30.
            const int k = (r * 7 + c * 3) % 9;  // 7 and 8: no hair at all
            if (k < 7)
                fur[size_t(k) * FUR_LAYER_BYTES + size_t(c) + 512u * size_t(r)] =
                    uint8_t(1 + (c + r) % 200);
        }
    }
    auto head_on = [](int x, int y) {
        ScreenVertex p = corner(x, y, 50.0f, 0.0f, 0.0f, -1.0f);
        p.tex = {int16_t(y), int16_t(x)};  // u follows the rows, v the columns
        return p;
    };
    const std::vector<Tri> quad = {{head_on(0, 0), head_on(W, 0), head_on(0, H)},
                                   {head_on(W, 0), head_on(W, H), head_on(0, H)}};
    Surface got = fur_surface();
    draw(quad, got, false, TILE_LIST, fur.data());
    Surface want = fur_surface();
    draw(quad, want, true, TILE_LIST, fur.data());
    ASSERT_TRUE(same_pixels(got, want));
    int hairs = 0;
    for (const DrawRegion& tile : TILES) {
        for (int y = tile.y_min; y < tile.y_max; ++y) {
            for (int x = tile.x_min; x < tile.x_max; ++x) {
                const int k = (y * 7 + x * 3) % 9;
                // The limits are those of reference_fill, applied per tile because each tile is
                // drawn as a region of its own.
                const bool inside = x >= tile.x_min + 3 && x <= tile.x_max - 2 &&
                                    y >= tile.y_min + 3 && y <= tile.y_max - 2;
                if (inside && k < 7) {
                    ++hairs;
                    EXPECT_EQ(got.colour(x, y), uint32_t(1 + (x + y) % 200) * 32u) << x << "," << y;
                    // k counts layers from 0 while shells count from 1, hence k + 1.
                    EXPECT_EQ(got.z(x, y), 50.0f - 4.0f * float(k + 1)) << x << "," << y;
                } else {
                    EXPECT_EQ(got.z(x, y), 50.0f) << x << "," << y;
                    // A clear top byte shows that the skin replaced the initial all-ones colour.
                    EXPECT_EQ(got.colour(x, y) >> 24, 0u) << x << "," << y;
                }
            }
        }
    }
    // Guards against the loop passing with few or no hairs checked.
    EXPECT_GT(hairs, 1500);
}

// A face seen edge-on plants hairs up to 28 pixels away in the screen
// plane; a face drawn later in front overwrites them.
TEST(FurTriangle, EdgeOnHairsReachFarAndAreDepthTested) {
    std::vector<uint8_t> fur(7 * size_t(FUR_LAYER_BYTES), 0);
    fur[size_t(6) * FUR_LAYER_BYTES] = 9;  // shell 7 at pattern index 0
    const Tri edge_on = {corner(2, 3, 50.0f, 1.0f, 0.0f, 0.0f),
                         corner(4, 3, 50.0f, 1.0f, 0.0f, 0.0f),
                         corner(2, 6, 50.0f, 1.0f, 0.0f, 0.0f)};
    Surface s = fur_surface();
    draw({edge_on}, s, false, {WHOLE}, fur.data());
    // The normal (1, 0, 0) moves the hair 4 x 7 = 28 columns sideways and leaves its row and depth
    // alone. Row 3 is the first row in which hairs are kept.
    EXPECT_EQ(s.colour(2 + 28, 3), 9u * 32u);
    EXPECT_EQ(s.z(2 + 28, 3), 50.0f);
    const Tri front = {facing(20, 0, 10.0f, 0, 0), facing(40, 0, 10.0f, 0, 0),
                       facing(20, 20, 10.0f, 0, 0)};
    // Empty layers keep the front face from planting hairs of its own over the checked pixel. The
    // temporary vector lives until draw returns, so the pointer stays valid.
    draw({front}, s, false, {WHOLE}, std::vector<uint8_t>(7 * size_t(FUR_LAYER_BYTES), 0).data());
    EXPECT_NE(s.colour(30, 3), 9u * 32u);
    EXPECT_EQ(s.z(30, 3), 10.0f);
}

}  // namespace
}  // namespace quelmar
