/*
 * Checks the lights, the two 512 x 512 images made from them, the spot light colour and the planar
 * shadow against values worked out by hand or in double precision. Tests that need prepared lights
 * begin with start_lights, and the image references combine reference_lit over the three lights
 * with channel_max. Tests of random changes copy the seed first and replay the draws, so the
 * number and order of draws are part of what is fixed here. The start images are built once per
 * suite and shared read-only, while shadow fills run on a canvas with guard rows that reveal
 * writes outside the viewport.
 */
#include "render/lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quelmar {
namespace {

constexpr size_t TEXELS = LIGHT_IMAGE_TEXELS;

// Names each case after its own name member, so any case type used with it needs one. GoogleTest
// accepts letters, digits and underscores there, and the names must differ within one
// instantiation.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

struct D3 {
    double x, y, z;
};

// The vector must not be zero: 0 / 0 would make the components NaN, and comparisons with them
// would then fail.
D3 unit(double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

// Lights as start-up leaves them, before the images are built.
Lights start_lights() {
    // The default values of Lights are not yet of unit length; both calls are needed before
    // directions and plane can be compared with the references.
    Lights lights;
    normalise_shadow_plane(lights);
    normalise_light_directions(lights);
    return lights;
}

// The lit colour of one light for the factor t, in double precision:
// per channel round(S (A + D t + S t^16) / (D + A + S)), limited to 0..255.
uint32_t reference_lit(const LightRecord& l, double t) {
    // Needs D + A + S above 0 in each channel. With a sum of 0 the quotient is NaN, which clamp
    // passes on to the integer conversion; the code under test has to handle that case itself, as
    // the Dark case checks.
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const double d = l.diffuse[c], a = l.ambient[c], s = l.specular[c];
        // At t = 1 the bracket equals the divisor, so the result is exactly S. At t = 0 what is
        // left is S * A / (D + A + S), which is not black as long as there is ambient light.
        const double v = s * (a + d * t + s * std::pow(t, 16)) / (d + a + s);
        // Channel 0, blue, goes to the lowest byte and red to bits 16 to 23. The top byte stays 0,
        // and the image references set it to 0xFF afterwards.
        out |= uint32_t(std::clamp(std::nearbyint(v), 0.0, 255.0)) << (8 * c);
    }
    return out;
}

// Lights are combined by the larger value per byte, not by a sum: 0x00200510 and 0x00100820 give
// 0x00200820. The order of the lights therefore makes no difference.
uint32_t channel_max(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= std::max((a >> shift) & 0xFFu, (b >> shift) & 0xFFu) << shift;
    }
    return out;
}

// The texel position is read as a surface normal, with the row giving x and the column giving y.
// This is the other way round from the environment map, where the column goes with x.
uint32_t reference_light_map_texel(const Lights& lights, int row, int column) {
    const double x = (row - 256) / 256.0, y = (column - 256) / 256.0;
    // The absolute value gives texels outside the unit circle a real z as well: corner (0, 0) has
    // x = y = -1 and so z = -1. Normals out there are longer than 1, which lets d exceed 1.
    const double z = -std::sqrt(std::fabs(x * x + y * y - 1.0));
    uint32_t texel = 0;
    for (const LightRecord& l : lights.light_records) {
        const double d = l.direction.x * x + l.direction.y * y + l.direction.z * z;
        // The upper bound is exclusive, so a light that meets the normal head on, with d = 1, adds
        // nothing, and neither does one behind the surface. Without any light the texel is opaque
        // black.
        if (d >= 0.0 && d < 1.0) texel = channel_max(texel, reference_lit(l, d));
    }
    return texel | 0xFF000000u;
}

uint32_t reference_environment_texel(const Lights& lights, int row, int column) {
    uint32_t texel = 0;
    for (const LightRecord& l : lights.light_records) {
        // Each light has a round spot centred at column 256 + 256 x and row 256 + 256 y of its
        // direction; z plays no part.
        const double ex = (column - 256) - 256.0 * l.direction.x;
        const double ey = (row - 256) - 256.0 * l.direction.y;
        // The factor 1.05 with the clamp makes a flat top: t is 1 up to about 12 texels from the
        // centre, since 255 / 1.05 is 242.9, and reaches 0 at 255 texels. Beyond that a light
        // still adds its ambient term, unlike in the light map.
        const double t = std::clamp((255.0 - std::hypot(ex, ey)) * 1.05 / 255.0, 0.0, 1.0);
        texel = channel_max(texel, reference_lit(l, t));
    }
    return texel | 0xFF000000u;
}

// Owns a pair of images and reads them row by row, the texel at (row, column) being element column
// + 512 * row. Both start with a zero top byte, so a texel left unwritten by build fails the
// opacity test.
class LightImages {
public:
    std::vector<uint32_t> light_map = std::vector<uint32_t>(TEXELS, 0);
    std::vector<uint32_t> environment_map = std::vector<uint32_t>(TEXELS, 0);

    void build(const Lights& lights) {
        build_light_map(lights, light_map.data());
        build_environment_map(lights, environment_map.data());
    }
    uint32_t light(int row, int column) const { return light_map[column + 512 * row]; }
    uint32_t environment(int row, int column) const { return environment_map[column + 512 * row]; }
};

// ---------------------------------------------------------------- generator

TEST(RandomInRange, StartSeedGivesTheKnownSequence) {
    // The generator's whole visible state is this 16-bit seed, passed by reference and advanced by
    // the call. That lets other tests replay draws from a copy; changing the sequence changes the
    // random lights and shadows with it.
    uint16_t seed = RANDOM_START_SEED;
    const int expected[] = {81, 67, 53, 51, 38, 24, 97, 56};
    for (int e : expected) EXPECT_EQ(random_in_range(seed, 0, 100), e);
}

struct RangeCase {
    const char* name;
    int32_t lo, hi;
};

class RandomRangeTest : public testing::TestWithParam<RangeCase> {};

// Checks the bounds on each draw and also that both ends turn up, so a generator that is merely
// too narrow fails as well.
TEST_P(RandomRangeTest, StaysInsideTheHalfOpenRange) {
    const RangeCase& c = GetParam();
    uint16_t seed = RANDOM_START_SEED;
    int seen_lo = INT32_MAX, seen_hi = INT32_MIN;
    // A 16-bit seed has 65536 values, so 70000 draws run past the longest cycle it can have.
    for (int i = 0; i < 70000; ++i) {
        const int v = random_in_range(seed, c.lo, c.hi);
        ASSERT_GE(v, c.lo);
        ASSERT_LT(v, c.hi);
        seen_lo = std::min(seen_lo, v);
        seen_hi = std::max(seen_hi, v);
    }
    EXPECT_EQ(seen_lo, c.lo);
    // The upper bound itself is excluded: the range 7 to 8 can give only 7, and 0 to 100 must
    // reach 99.
    EXPECT_EQ(seen_hi, c.hi - 1);
}

// WideSigned is 65535 values wide, which does not fit a signed 16-bit difference, and both of its
// ends must still be drawn. NegativeOnly makes sure that the offset works when both bounds are
// below 0.
INSTANTIATE_TEST_SUITE_P(Ranges, RandomRangeTest,
                         testing::Values(RangeCase{"Percent", 0, 100},
                                         RangeCase{"ShadowPosition", -1000, 1000},
                                         RangeCase{"Specular", 220, 255}, RangeCase{"Single", 7, 8},
                                         RangeCase{"NegativeOnly", -300, -200},
                                         RangeCase{"WideSigned", -32768, 32767}),
                         case_name<RangeCase>);

// ------------------------------------------------------------- start values

TEST(StartLights, DirectionsAndPlaneAreNormalised) {
    const Lights lights = start_lights();
    // The last two have length sqrt(1.5) before scaling, so they become about (-0.408, -0.408,
    // -0.816) and (0.408, 0.408, -0.816).
    const D3 expected[3] = {unit(0, 0, -1), unit(-0.5, -0.5, -1), unit(0.5, 0.5, -1)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Vec3& d = lights.light_records[i].direction;
        EXPECT_FLOAT_EQ(d.x, float(expected[i].x));
        EXPECT_FLOAT_EQ(d.y, float(expected[i].y));
        EXPECT_FLOAT_EQ(d.z, float(expected[i].z));
        const float* p = lights.phong_lights[i].direction;
        // Compared exactly, because the Phong lights must carry the same floats as the records and
        // not a second, slightly different normalisation.
        EXPECT_EQ(p[0], d.x);
        EXPECT_EQ(p[1], d.y);
        EXPECT_EQ(p[2], d.z);
        EXPECT_EQ(p[3], 0.0f);
    }
    // Light 0 stays exactly (0, 0, -1): the light map centre depends on it.
    EXPECT_EQ(lights.light_records[0].direction.z, -1.0f);
    // 0.5 * 0.5 + 0.5 * 0.5 + 1 * 1 = 1.5; the plane's fourth value is 0 and adds nothing.
    const double n = std::sqrt(1.5);
    EXPECT_FLOAT_EQ(lights.shadow_plane[0], float(0.5 / n));
    EXPECT_FLOAT_EQ(lights.shadow_plane[1], float(0.5 / n));
    EXPECT_FLOAT_EQ(lights.shadow_plane[2], float(1.0 / n));
    EXPECT_EQ(lights.shadow_plane[3], 0.0f);
}

TEST(StartLights, NormalisingKeepsColoursAndPositions) {
    // The unnormalised defaults serve as the reference, so the loop proves that nothing but
    // directions and plane was touched. The fixed numbers after it pin some of the defaults
    // themselves.
    const Lights raw;
    const Lights lights = start_lights();
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(lights.light_records[i].diffuse[c], raw.light_records[i].diffuse[c]);
            EXPECT_EQ(lights.light_records[i].ambient[c], raw.light_records[i].ambient[c]);
            EXPECT_EQ(lights.light_records[i].specular[c], raw.light_records[i].specular[c]);
            EXPECT_EQ(lights.phong_lights[i].diffuse[c], raw.phong_lights[i].diffuse[c]);
        }
        EXPECT_EQ(lights.light_positions[i].z, -215.0f);
    }
    EXPECT_EQ(lights.light_records[1].diffuse[1], 255);
    EXPECT_EQ(lights.phong_lights[2].specular[2], 253.0f);
    EXPECT_EQ(lights.light_positions[2].x, 1500.0f);
    EXPECT_EQ(lights.random_seed, RANDOM_START_SEED);
}

// --------------------------------------------------------------- lit colour

struct LitCase {
    // In the cases a light is written as direction, diffuse, ambient, specular, each colour with
    // blue first. The expected value has red in the third byte, so it reads in the opposite order.
    const char* name;
    LightRecord light;
    float t;
    uint32_t expected;
};

class LitColourTest : public testing::TestWithParam<LitCase> {};

TEST_P(LitColourTest, MatchesTheFormula) {
    EXPECT_EQ(lit_colour(GetParam().light, GetParam().t), GetParam().expected);
}

// The direction has no part in this formula, hence the same one in each case; the factor t stands
// for the angle. The small numbers in HalfWay are picked so that the t^16 term decides whether
// green goes past 1.5 and rounds up.
INSTANTIATE_TEST_SUITE_P(
    Formula, LitColourTest,
    testing::Values(
        // S * A / (D + A + S): 25*70/108 = 16.2, 255*30/286 = 26.7, 255*70/326 = 54.8
        LitCase{"NoLight",
                {{0, 0, -1}, {13, 1, 1, 0}, {70, 30, 70, 0}, {25, 255, 255, 0}},
                0.0f,
                0x00371B10u},
        // t = 1 gives the specular colour itself.
        LitCase{"FullLight",
                {{0, 0, -1}, {51, 71, 11, 0}, {15, 99, 17, 0}, {255, 255, 5, 0}},
                1.0f,
                0x0005FFFFu},
        // Channel sums of 0 give 0 rather than a NaN.
        LitCase{"Dark", {{0, 0, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0.5f, 0u},
        // Blue 2 * (1 + 0.5 + 2 * 2^-16) / 4 = 0.75 -> 1; green 6 * (2 + 6 * 2^-16) / 8
        // = 1.50007 -> 2; red 10 * (1.5 + 10 * 2^-16) / 12 = 1.2501 -> 1.
        LitCase{
            "HalfWay", {{0, 0, -1}, {1, 0, 1, 0}, {1, 2, 1, 0}, {2, 6, 10, 0}}, 0.5f, 0x00010201u},
        // Beyond t = 1 the colour saturates at 255.
        LitCase{"Saturates",
                {{0, 0, -1}, {255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}},
                2.0f,
                0x00FFFFFFu}),
    case_name<LitCase>);

// ---------------------------------------------------------------- the images

class StartImages : public testing::Test {
protected:
    // Runs once before the suite's tests, so they share one pair of images. The accessors return
    // const references because a change made by one test would be seen by those after it.
    static void SetUpTestSuite() {
        lights_ = new Lights(start_lights());
        images_ = new LightImages;
        images_->build(*lights_);
    }
    static void TearDownTestSuite() {
        delete images_;
        delete lights_;
        // StartImageTexelTest inherits these functions and forms a suite of its own, so set-up and
        // tear-down run again on the same two pointers. Clearing them leaves no dangling pointer
        // between the suites.
        images_ = nullptr;
        lights_ = nullptr;
    }
    static const Lights& lights() { return *lights_; }
    static const LightImages& images() { return *images_; }

private:
    static Lights* lights_;
    static LightImages* images_;
};
Lights* StartImages::lights_ = nullptr;
LightImages* StartImages::images_ = nullptr;

TEST_F(StartImages, LightMapIsSymmetricAboutItsDiagonal) {
    // Holds because each start light has equal x and y, so swapping row and column leaves the dot
    // products as they were. Only the half above the diagonal has to be visited.
    for (int r = 0; r < 512; ++r) {
        for (int c = r + 1; c < 512; ++c) {
            ASSERT_EQ(images().light(r, c), images().light(c, r)) << r << ", " << c;
        }
    }
}

TEST_F(StartImages, EveryTexelIsOpaque) {
    for (size_t i = 0; i < TEXELS; ++i) {
        ASSERT_EQ(images().light_map[i] >> 24, 0xFFu) << i;
        ASSERT_EQ(images().environment_map[i] >> 24, 0xFFu) << i;
    }
}

// Light 0 points straight along the centre normal (d = 1), so only lights 1
// and 2 colour the centre; with light 0 the blue and green would be 255.
TEST_F(StartImages, LightMapCentreGetsNothingFromLightZero) {
    const Lights& l = lights();
    // The centre normal is (0, 0, -1), so d is the negated z of the light: 1 / sqrt(1.5), about
    // 0.816, for lights 1 and 2 alike.
    const double d = 1.0 / std::sqrt(1.5);
    const uint32_t expected =
        channel_max(reference_lit(l.light_records[1], d), reference_lit(l.light_records[2], d)) |
        0xFF000000u;
    EXPECT_EQ(images().light(256, 256), expected);
    EXPECT_LT(images().light(256, 256) & 0xFFu, 255u);
}

struct TexelCase {
    const char* name;
    int row, column;
};

// Uses WithParamInterface rather than TestWithParam, since StartImages already derives from
// testing::Test and a second copy of that base would be ambiguous. Each texel case runs against
// both images.
class StartImageTexelTest : public StartImages, public testing::WithParamInterface<TexelCase> {};

TEST_P(StartImageTexelTest, LightMapFollowsTheFormula) {
    const TexelCase& c = GetParam();
    EXPECT_EQ(images().light(c.row, c.column),
              reference_light_map_texel(lights(), c.row, c.column));
}

TEST_P(StartImageTexelTest, EnvironmentMapFollowsTheFormula) {
    const TexelCase& c = GetParam();
    EXPECT_EQ(images().environment(c.row, c.column),
              reference_environment_texel(lights(), c.row, c.column));
}

// The corners lie outside the unit circle of the light map. The two spot cases lie close to the
// environment map centres of lights 1 and 2: 256 - 256 * 0.408 is about 151.5 and 256 + 256 *
// 0.408 about 360.5.
INSTANTIATE_TEST_SUITE_P(
    Texels, StartImageTexelTest,
    testing::Values(TexelCase{"TopLeft", 0, 0}, TexelCase{"TopRight", 0, 511},
                    TexelCase{"BottomLeft", 511, 0}, TexelCase{"BottomRight", 511, 511},
                    TexelCase{"Centre", 256, 256}, TexelCase{"Inside", 100, 300},
                    TexelCase{"Other", 400, 150}, TexelCase{"NearSpotOne", 150, 150},
                    TexelCase{"NearSpotTwo", 360, 362}),
    case_name<TexelCase>);

// Corner (0, 0) of the light map: normal (-1, -1, -1); only light 2 meets it,
// at d = 0 exactly, giving its S * A / (D + A + S).
TEST_F(StartImages, LightMapCornerIsLightTwoUnlit) {
    // Light 0 gives d = 1 here and light 1 about 1.63, so both fall outside the accepted range and
    // drop out.
    EXPECT_EQ(images().light(0, 0), 0xFF371B10u);
}

// Light 0 is centred on the environment map centre: full specular blue and
// green there; red is light 2's ambient term, 255 * (70 + 0.44) / 326.
TEST_F(StartImages, EnvironmentCentreIsLightZerosSpot) {
    // Light 2's spot centre is 147.8 texels away, so t = (255 - 147.8) * 1.05 / 255, about 0.44.
    // With a red diffuse value of 1 that gives 55.1, stored as 0x37.
    EXPECT_EQ(images().environment(256, 256), 0xFF37FFFFu);
}

// ------------------------------------------------------------ random lights

class RandomisedLights : public testing::Test {
protected:
    // Keeps the state from before the call, whose seed the tests replay, next to the result. The
    // call also fills the images, so they need no separate build.
    void SetUp() override {
        before = start_lights();
        after = before;
        randomise_lights(after, images.light_map.data(), images.environment_map.data());
    }
    Lights before, after;
    LightImages images;
};

TEST_F(RandomisedLights, DrawsFourteenNumbersPerLight) {
    uint16_t seed = before.random_seed;
    // Four draws make a direction, four the specular colour and six the first three diffuse and
    // ambient channels, so three lights take 3 * 14 = 42. The range given here is arbitrary
    // because each call moves the seed on by the same step whatever its bounds.
    for (int i = 0; i < 42; ++i) (void)random_in_range(seed, 0, 2);
    EXPECT_EQ(after.random_seed, seed);
}

// Draw order of the first light: x, y, a discarded z, the z in [0, 1000),
// then the four specular channels.
TEST_F(RandomisedLights, FirstLightTakesTheFirstDraws) {
    uint16_t seed = before.random_seed;
    const int x = random_in_range(seed, 0, 800);
    // The result is thrown away but the draw must stay: without it the seed would be one step
    // behind and the numbers after it would differ.
    const int y = random_in_range(seed, 0, 800);
    (void)random_in_range(seed, 0, 800);
    const int z = random_in_range(seed, 0, 1000);
    // x and y are centred on 0, so 0 to 799 becomes -1 to just under 1. z runs from 0 down to
    // about -1.25 before scaling and is never positive.
    const D3 dir = unit((x - 400) / 400.0, (y - 400) / 400.0, -z / 800.0);
    const Vec3& got = after.light_records[0].direction;
    EXPECT_NEAR(got.x, dir.x, 1e-6);
    EXPECT_NEAR(got.y, dir.y, 1e-6);
    EXPECT_NEAR(got.z, dir.z, 1e-6);
    for (int c = 0; c < 4; ++c) {
        // The seed carries on from the direction draws, so this also fails if anything else is
        // drawn in between. All four channels are drawn, the unused-looking fourth included.
        EXPECT_EQ(after.light_records[0].specular[c], random_in_range(seed, 220, 255)) << c;
    }
}

// Strict order in each channel, ambient below diffuse below specular, together with a specular
// value of at least 220, keeps the divisor of the lit colour well above 0.
TEST_F(RandomisedLights, ColoursAreOrderedPerChannel) {
    for (const LightRecord& l : after.light_records) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(l.ambient[c], l.diffuse[c]);
            EXPECT_LT(l.diffuse[c], l.specular[c]);
            EXPECT_GE(l.ambient[c], 1);
            EXPECT_GE(l.diffuse[c], 100);
        }
        for (int c = 0; c < 4; ++c) {
            EXPECT_GE(l.specular[c], 220);
            EXPECT_LE(l.specular[c], 254);
        }
        // The fourth diffuse and ambient channels are not drawn.
        EXPECT_EQ(l.diffuse[3], 0);
        EXPECT_EQ(l.ambient[3], 0);
    }
}

TEST_F(RandomisedLights, PhongLightsAndPositionsFollowTheRecords) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LightRecord& r = after.light_records[i];
        const PhongLight& p = after.phong_lights[i];
        const double length = std::hypot(r.direction.x, r.direction.y, r.direction.z);
        EXPECT_NEAR(length, 1.0, 1e-6);
        EXPECT_LE(r.direction.z, 0.0f);
        EXPECT_FLOAT_EQ(p.direction[0], r.direction.x);
        EXPECT_FLOAT_EQ(p.direction[1], r.direction.y);
        EXPECT_FLOAT_EQ(p.direction[2], r.direction.z);
        EXPECT_EQ(p.direction[3], 0.0f);
        for (int c = 0; c < 3; ++c) {
            // The halving is done on integers before the conversion, so 101 becomes 50.0 and not
            // 50.5. Specular values are carried over at full strength.
            EXPECT_EQ(p.diffuse[c], float(r.diffuse[c] / 2));
            EXPECT_EQ(p.ambient[c], float(r.ambient[c] / 2));
            EXPECT_EQ(p.specular[c], float(r.specular[c]));
        }
        EXPECT_EQ(p.diffuse[3], 0.0f);
        EXPECT_EQ(p.ambient[3], 0.0f);
        EXPECT_EQ(p.specular[3], 0.0f);
        const Vec3& pos = after.light_positions[i];
        // The position follows from the direction: a component of 0 gives -1500, -1 gives -500 and
        // 1 gives -2500.
        EXPECT_NEAR(pos.x, -1000.0 * (p.direction[0] + 0.5) - 1000.0, 1e-3);
        EXPECT_NEAR(pos.y, -1000.0 * (p.direction[1] + 0.5) - 1000.0, 1e-3);
        EXPECT_NEAR(pos.z, -1000.0 * (p.direction[2] + 0.5) - 1000.0, 1e-3);
    }
}

TEST_F(RandomisedLights, ImagesAreRebuiltFromTheNewLights) {
    LightImages fresh;
    fresh.build(after);
    EXPECT_TRUE(fresh.light_map == images.light_map);
    EXPECT_TRUE(fresh.environment_map == images.environment_map);
    // Images of the old lights must differ from the new ones; otherwise equality with the fresh
    // pair could also come from lights that never changed.
    LightImages old;
    old.build(before);
    EXPECT_FALSE(old.light_map == images.light_map);
}

// The new directions have unrelated x and y, so this also shows that row and column take different
// roles in the light map.
TEST_F(RandomisedLights, LightMapIsNoLongerSymmetric) {
    int asymmetric = 0;
    for (int r = 0; r < 512; ++r) {
        for (int c = r + 1; c < 512; ++c) asymmetric += images.light(r, c) != images.light(c, r);
    }
    EXPECT_GT(asymmetric, 0);
}

// ------------------------------------------------------------ random shadow

TEST(RandomShadow, MovesTheSpotLightInXAndYAndTurnsThePlane) {
    const Lights before = start_lights();
    Lights after = before;
    randomise_shadow(after);

    // Replays the four draws in order: x and y of the light, then the first two plane values. The
    // closing seed comparison fails if there is one draw more or less.
    uint16_t seed = before.random_seed;
    const int x = random_in_range(seed, -1000, 1000);
    const int y = random_in_range(seed, -1000, 1000);
    // 255 itself is not drawn, so both values stay below 1.
    const double a = random_in_range(seed, 0, 255) / 255.0;
    const double b = random_in_range(seed, 0, 255) / 255.0;
    EXPECT_EQ(after.random_seed, seed);

    EXPECT_EQ(after.light_positions[0].x, float(x));
    EXPECT_EQ(after.light_positions[0].y, float(y));
    EXPECT_EQ(after.light_positions[0].z, -215.0f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(after.light_positions[i].x, before.light_positions[i].x);
        EXPECT_EQ(after.light_positions[i].y, before.light_positions[i].y);
        EXPECT_EQ(after.light_positions[i].z, before.light_positions[i].z);
    }
    // The third and fourth values are taken from the plane as already normalised, and the length
    // runs over all four. With a = b = 0, for example, c = 0.816 would be scaled back up to 1.
    const double c = before.shadow_plane[2], d = before.shadow_plane[3];
    const double n = std::sqrt(a * a + b * b + c * c + d * d);
    EXPECT_NEAR(after.shadow_plane[0], a / n, 1e-6);
    EXPECT_NEAR(after.shadow_plane[1], b / n, 1e-6);
    EXPECT_NEAR(after.shadow_plane[2], c / n, 1e-6);
    EXPECT_NEAR(after.shadow_plane[3], d / n, 1e-6);
    // Only the position of light 0 moves; its direction, which the light images depend on, stays
    // the same.
    EXPECT_EQ(after.light_records[0].direction.z, before.light_records[0].direction.z);
}

// --------------------------------------------------------------- spot light

struct SpotCase {
    // Expected values are blue, green, red in that order. In the cases, position and normal
    // describe the corner and light is the place of the light, not a direction.
    const char* name;
    Vec3 position, normal, light;
    uint16_t blue, green, red;
};

class SpotLightTest : public testing::TestWithParam<SpotCase> {};

// Start light 0: blue = 11 + 17d + 5d^32, green = 51 + 15d + 255d^32,
// red = 71 + 99d + 255d^32, each limited to 255.
TEST_P(SpotLightTest, GivesTheStartLightColour) {
    // d is the cosine between the normal and the direction to the light, with negative values
    // counted as 0. That limit has to come before the power: FacingAway has d = -1, and (-1)^32
    // would be a full highlight. A corner at the light itself has no direction and gets the d = 0
    // colour.
    const SpotCase& c = GetParam();
    const SpotLightColour got =
        spot_light_colour(c.position, c.normal, c.light, start_lights().light_records[0]);
    EXPECT_EQ(got.blue, c.blue);
    EXPECT_EQ(got.green, c.green);
    EXPECT_EQ(got.red, c.red);
}

// FacingTheLight has d = 1, so blue is 11 + 17 + 5 = 33 while green reaches 321 and is cut to 255.
// In HalfTiesToEven the highlight 255 * 2^-32 is far smaller than a float's step near 58.5, so
// green stays on the tie and goes to 58.
INSTANTIATE_TEST_SUITE_P(
    Corners, SpotLightTest,
    testing::Values(
        SpotCase{"FacingTheLight", {300, 200, 40}, {0, 0, -1}, {300, 200, -215}, 33, 255, 255},
        SpotCase{"Edgewise", {300, 200, 40}, {1, 0, 0}, {300, 200, -215}, 11, 51, 71},
        SpotCase{"FacingAway", {300, 200, 40}, {0, 0, 1}, {300, 200, -215}, 11, 51, 71},
        // d = 0.5 exactly: 19.5, 58.5 and 120.5 round to even.
        SpotCase{"HalfTiesToEven", {0, 0, 0}, {0.5f, 0.8660254f, 0}, {10, 0, 0}, 20, 58, 120},
        // d = 0.8: 24.60, 63.20, 150.40.
        SpotCase{"Oblique", {0, 0, 0}, {0, 0.6f, -0.8f}, {0, 0, -5}, 25, 63, 150},
        SpotCase{"CornerAtTheLight", {50, 50, -215}, {0, 0, -1}, {50, 50, -215}, 11, 51, 71}),
    case_name<SpotCase>);

// ------------------------------------------------------------ planar shadow

constexpr int W = 64;
// A small viewport with even sides, so its centre (32, 24) is a whole pixel.
constexpr int H = 48;

struct ProjectionCase {
    const char* name;
    Vec3 p;
};

class ShadowCornerTest : public testing::TestWithParam<ProjectionCase> {};

// Q = dot * p + (plane . (p, 1)) * D with D the unit vector from the light to
// p and dot = plane . (D, 1), then moved to the viewport centre.
TEST_P(ShadowCornerTest, MatchesTheClosedForm) {
    const Lights lights = start_lights();
    const Vec3& p = GetParam().p;
    const Vec3& l = lights.light_positions[0];
    // No case may sit at the light, as the direction would be 0 / 0. That one is covered by the
    // next test.
    const D3 dir = unit(p.x - l.x, p.y - l.y, p.z - l.z);
    const float* pl = lights.shadow_plane;
    const double dot = pl[0] * dir.x + pl[1] * dir.y + pl[2] * dir.z + pl[3];
    const double side = pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3];
    const double qx = dot * p.x + side * dir.x;
    const double qy = dot * p.y + side * dir.y;
    // Keep the table away from rounding ties.
    ASSERT_GT(std::fabs(qx - std::floor(qx) - 0.5), 1e-3);
    // std::lround takes ties away from 0, and another rounding rule could differ by one pixel
    // there. Cases this close to a half are rejected instead of passing or failing by chance.
    ASSERT_GT(std::fabs(qy - std::floor(qy) - 0.5), 1e-3);
    const ShadowPoint got = shadow_corner(p, l, pl, W, H);
    // Rounding comes first and the centre is added as an integer. For Origin, p and the plane's
    // fourth value are 0, so Q is 0 and the corner lands on (32, 24).
    EXPECT_EQ(got.x, int(std::lround(qx)) + W / 2);
    EXPECT_EQ(got.y, int(std::lround(qy)) + H / 2);
}

INSTANTIATE_TEST_SUITE_P(Points, ShadowCornerTest,
                         testing::Values(ProjectionCase{"Origin", {0, 0, 0}},
                                         ProjectionCase{"Front", {10, -20, -30}},
                                         ProjectionCase{"Behind", {-15, 12, 25}},
                                         ProjectionCase{"Far", {120, 80, 60}},
                                         ProjectionCase{"BesideTheLight", {60, 40, -200}}),
                         case_name<ProjectionCase>);

TEST(ShadowCorner, SaturatesFarPointsAndSurvivesTheLightItself) {
    const Lights lights = start_lights();
    // Far along a direction u from the light, Q is about 2 |p| (plane . u) u.
    const Vec3& l = lights.light_positions[0];
    // Here plane . u is about 0.94, which puts Q near 1.9e7 on both axes, far above the 32767 a
    // shadow point can hold. The result must stop at the limit, not wrap round to a negative
    // column.
    const ShadowPoint high = shadow_corner({1.0e7f, 1.0e7f, 1.0e7f}, l, lights.shadow_plane, W, H);
    EXPECT_EQ(high.x, INT16_MAX);
    EXPECT_EQ(high.y, INT16_MAX);
    // Only x is checked at the lower limit: the point has y = 0, so Q does not run far out along
    // that axis.
    const ShadowPoint low = shadow_corner({-1.0e7f, 0, 1.0e7f}, l, lights.shadow_plane, W, H);
    EXPECT_EQ(low.x, INT16_MIN);
    // At the light D is 0: dot = plane d = 0, so Q = 0.
    const ShadowPoint at = shadow_corner(lights.light_positions[0], lights.light_positions[0],
                                         lights.shadow_plane, W, H);
    EXPECT_EQ(at.x, W / 2);
    EXPECT_EQ(at.y, H / 2);
}

constexpr int GUARD = 8;
// The bytes cover both outcomes of taking 175 from each one separately: 200 and 255 stay above 0,
// while 128 and 64 would go below. A borrow passed from one channel to the next would change the
// expected value.
constexpr uint32_t BACKDROP = 0x80C8FF40u;
constexpr uint32_t SHADOWED = 0x00195000u;  // 0xC8 - 175, 0xFF - 175, 0x40 and 0x80 to 0

// A W x H colour and shadow buffer pair inside guard rows before and after.
class ShadowCanvas {
public:
    // The shadow buffer takes its size from colour_, so colour_ must stay declared before shadow_:
    // members are initialised in order of declaration.
    ShadowCanvas() : colour_(size_t(W) * (H + 2 * GUARD), BACKDROP), shadow_(colour_.size(), 0) {}
    // Points at the first viewport row, 8 * 64 = 512 elements in. The fill sees an ordinary W x H
    // buffer, and a stray row just above or below it still lands in owned memory.
    uint32_t* colour() { return colour_.data() + size_t(GUARD) * W; }
    uint8_t* shadow() { return shadow_.data() + size_t(GUARD) * W; }
    // May be called repeatedly; marks and darkening from earlier triangles stay in place.
    void fill(ShadowPoint a, ShadowPoint b, ShadowPoint c) {
        const ShadowPoint corners[3] = {a, b, c};
        fill_shadow_triangle(corners, colour(), shadow(), W, H);
    }
    uint32_t pixel(int x, int y) const { return colour_[size_t(y + GUARD) * W + size_t(x)]; }
    bool marked(int x, int y) const { return shadow_[size_t(y + GUARD) * W + size_t(x)] != 0; }
    // Marked columns of row y as [first, end), or {0, 0} when none; fails on
    // a gap.
    std::pair<int, int> span(int y) const {
        int first = -1, end = -1;
        for (int x = 0; x < W; ++x) {
            if (!marked(x, y)) continue;
            if (first < 0) first = x;
            // Has to be EXPECT, because the ASSERT macros return without a value and do not
            // compile in a function that returns one.
            EXPECT_TRUE(end < 0 || end == x) << "gap in row " << y;
            end = x + 1;
        }
        return first < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{first, end};
    }
    // Walks the leading guard rows forwards and the trailing ones backwards from the last element,
    // in both buffers.
    bool guards_untouched() const {
        for (size_t i = 0; i < size_t(GUARD) * W; ++i) {
            if (colour_[i] != BACKDROP || shadow_[i] != 0) return false;
            const size_t j = colour_.size() - 1 - i;
            if (colour_[j] != BACKDROP || shadow_[j] != 0) return false;
        }
        return true;
    }

private:
    std::vector<uint32_t> colour_;
    std::vector<uint8_t> shadow_;
};

// The columns run from first up to but not including end, the same form in which
// ShadowCanvas::span returns them.
struct SpanRow {
    int y, first, end;
};

struct FillCase {
    const char* name;
    ShadowPoint a, b, c;
    std::vector<SpanRow> rows;  // every other row stays unmarked
};

class ShadowFillTest : public testing::TestWithParam<FillCase> {};

TEST_P(ShadowFillTest, CoversExactlyTheExpectedSpans) {
    const FillCase& c = GetParam();
    ShadowCanvas canvas;
    canvas.fill(c.a, c.b, c.c);
    for (int y = 0; y < H; ++y) {
        // A row missing from the case must be empty, so the lists also fix which rows are not
        // drawn.
        std::pair<int, int> expected{0, 0};
        for (const SpanRow& r : c.rows) {
            if (r.y == y) expected = {r.first, r.end};
        }
        EXPECT_EQ(canvas.span(y), expected) << "row " << y;
    }
    EXPECT_TRUE(canvas.guards_untouched());
}

// In FlatTop row 3 the short edge is at 10 - 1 = 9, giving columns 2 to 8. In FlatBottom the edges
// are 5 -+ (y - 1) / 2, so row 2 runs from 4.5 to 5.5 and covers column 4 alone. Row 9 of that
// triangle would be the widest but is not listed: the lowest row is excluded.
INSTANTIATE_TEST_SUITE_P(
    Triangles, ShadowFillTest,
    testing::Values(
        // Flat top: long edge x = 2, second short edge x = 10 - (y - 2).
        FillCase{"FlatTop",
                 {2, 2},
                 {10, 2},
                 {2, 10},
                 {{2, 2, 10},
                  {3, 2, 9},
                  {4, 2, 8},
                  {5, 2, 7},
                  {6, 2, 6},
                  {7, 2, 5},
                  {8, 2, 4},
                  {9, 2, 3}}},
        // Half-pixel edges: columns are floored, the larger end excluded.
        FillCase{"FlatBottom",
                 {5, 1},
                 {1, 9},
                 {9, 9},
                 {{2, 4, 5}, {3, 4, 6}, {4, 3, 6}, {5, 3, 7}, {6, 2, 7}, {7, 2, 8}, {8, 1, 8}}},
        // Row 0 is never drawn.
        FillCase{"TouchesRowZero",
                 {0, 0},
                 {8, 0},
                 {0, 8},
                 {{1, 0, 7}, {2, 0, 6}, {3, 0, 5}, {4, 0, 4}, {5, 0, 3}, {6, 0, 2}, {7, 0, 1}}},
        // Corners in any order give the same triangle.
        FillCase{"ShuffledCorners",
                 {2, 10},
                 {10, 2},
                 {2, 2},
                 {{2, 2, 10},
                  {3, 2, 9},
                  {4, 2, 8},
                  {5, 2, 7},
                  {6, 2, 6},
                  {7, 2, 5},
                  {8, 2, 4},
                  {9, 2, 3}}},
        FillCase{"AllRowsEqual", {1, 5}, {20, 5}, {9, 5}, {}},
        FillCase{"WhollyAboveAndLeft", {-1, -1}, {-30, -2}, {-2, -40}, {}}),
    case_name<FillCase>);

// A triangle far larger than the viewport: spans clipped to [0, W), rows to
// [1, H).
TEST(ShadowFill, ClipsToTheViewport) {
    ShadowCanvas canvas;
    // The slanted edge is still at about column 230 in the last row, so each drawn row must be
    // full from 0 to W.
    canvas.fill({-100, -5}, {300, -5}, {-100, 295});
    EXPECT_EQ(canvas.span(0), (std::pair<int, int>{0, 0}));
    for (int y = 1; y < H; ++y) EXPECT_EQ(canvas.span(y), (std::pair<int, int>{0, W})) << y;
    EXPECT_TRUE(canvas.guards_untouched());
}

TEST(ShadowFill, ExtremeCornersStayInsideTheBuffers) {
    ShadowCanvas canvas;
    // Corner differences reach 65535 here, more than 16 bits with a sign can hold, so edge
    // arithmetic needs a wider type.
    canvas.fill({INT16_MIN, 1}, {INT16_MAX, INT16_MAX}, {0, INT16_MIN});
    canvas.fill({INT16_MAX, INT16_MIN}, {INT16_MIN, INT16_MAX}, {INT16_MAX, INT16_MAX});
    // Lies wholly to the right, starting at the first column outside. In the last row, column W
    // would be the first pixel of the lower guard.
    canvas.fill({W, 0}, {W + 1, H}, {W, H + 5});
    EXPECT_TRUE(canvas.guards_untouched());
}

// Pixel (3, 3) lies in both triangles. A second darkening would take 0x19 and 0x50 down to 0, so
// the expected colour shows that the shadow mark stops it. Pixel (15, 2) is reached by the second
// triangle only, and (30, 30) by neither.
TEST(ShadowFill, DarkensAPixelOnceWhateverCoversIt) {
    ShadowCanvas canvas;
    canvas.fill({2, 2}, {10, 2}, {2, 10});
    canvas.fill({0, 0}, {20, 0}, {0, 20});
    EXPECT_EQ(canvas.pixel(3, 3), SHADOWED);
    EXPECT_TRUE(canvas.marked(3, 3));
    EXPECT_EQ(canvas.pixel(15, 2), SHADOWED);
    EXPECT_EQ(canvas.pixel(30, 30), BACKDROP);
}

TEST(PlanarShadow, TilesTheTextureAndShadowsTheFaces) {
    // Both sides are larger than the texture's 512, so it has to repeat across and down; column
    // 512 shows texture column 0 again.
    constexpr int width = 600, height = 520;
    std::vector<uint32_t> texture(TEXELS);
    // Each texel holds its own index, which needs 18 bits and so stays clear of the top byte. A
    // wrong row or column is then visible in the value.
    for (size_t i = 0; i < TEXELS; ++i) texture[i] = uint32_t(i) | 0xFF000000u;
    std::vector<uint32_t> colour(size_t(width) * height, 0);
    // Starts with a nonzero value to show that drawing clears old marks; leftovers would differ
    // from the zeroed reference and could also keep pixels from being darkened.
    std::vector<uint8_t> shadow(colour.size(), 7);
    const Lights lights = start_lights();
    const Vec3 vertices[4] = {{-40, -30, 0}, {40, -30, 0}, {0, 50, 10}, {0, 0, 0}};
    // Index 99 is beyond the four vertices passed in. That face must be left out without reading
    // the array, and the one before it must still be drawn.
    const Face faces[2] = {{0, 1, 2}, {0, 1, 99}};  // the second one is skipped

    draw_planar_shadow(lights, texture.data(), faces, 2, vertices, 4, colour.data(), shadow.data(),
                       width, height);

    // The same triangle drawn on its own over the same background.
    std::vector<uint32_t> expected(colour.size());
    draw_tiled_background(texture.data(), expected.data(), width, height);
    // Rows and columns on both sides of the seam at 511 and 512 are tested, which confirms the
    // background before it serves as the reference.
    for (int y : {0, 1, 511, 512, 519}) {
        for (int x : {0, 5, 511, 512, 599}) {
            EXPECT_EQ(expected[size_t(y) * width + x],
                      (uint32_t((y % 512) * 512 + x % 512) | 0xFF000000u))
                << x << ", " << y;
        }
    }
    std::vector<uint8_t> expected_shadow(colour.size(), 0);
    // Builds the reference from the same steps that have their own tests above: project three
    // corners from light 0, then fill one triangle. What is checked here is how draw_planar_shadow
    // combines them.
    const ShadowPoint corners[3] = {
        shadow_corner(vertices[0], lights.light_positions[0], lights.shadow_plane, width, height),
        shadow_corner(vertices[1], lights.light_positions[0], lights.shadow_plane, width, height),
        shadow_corner(vertices[2], lights.light_positions[0], lights.shadow_plane, width, height)};
    fill_shadow_triangle(corners, expected.data(), expected_shadow.data(), width, height);

    EXPECT_TRUE(colour == expected);
    EXPECT_TRUE(shadow == expected_shadow);
    // Guards against two empty shadows comparing equal, and fixes the mark's value as 1.
    EXPECT_GT(std::count(shadow.begin(), shadow.end(), 1), 100);
}

}  // namespace
}  // namespace quelmar
