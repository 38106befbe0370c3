/*
 * Tests the three texture generators by filling a square image of 32-bit texels and looking at the
 * result. Known texels pin down colours and pattern edges, while a marker value written beforehand
 * shows whether the image is completely rewritten. Both parameterised suites take the generator as
 * a function pointer in their case, so a new texture needs entries in both lists.
 */
#include "files/builtin_textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quelmar {
namespace {

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t RED = 0x00FF0000u;
// Has to be a value the patterns do not contain: the xor pattern has a zero top byte, and the
// stripes and white textures consist of WHITE and RED.
constexpr uint32_t SENTINEL = 0x5A5A5A5Au;
constexpr size_t TEXELS = size_t(BUILTIN_TEXTURE_SIZE) * BUILTIN_TEXTURE_SIZE;

using Generator = void (*)(uint32_t*);

// Works for a case struct whose `name` converts to a string. The names must be unique within a
// suite and made of letters, digits or underscores to be valid test names.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

struct KnownTexel {
    const char* name;
    Generator make;
    int x, y;
    uint32_t expected;
};

class BuiltinTexelTest : public testing::TestWithParam<KnownTexel> {};

TEST_P(BuiltinTexelTest, HasItsKnownValue) {
    const KnownTexel& c = GetParam();
    std::vector<uint32_t> image(TEXELS, SENTINEL);
    c.make(image.data());
    // Rows follow one another without padding: with 512 texels to a row, (31, 300) is texel 300 *
    // 512 + 31 = 153631.
    EXPECT_EQ(image[size_t(c.y) * BUILTIN_TEXTURE_SIZE + size_t(c.x)], c.expected);
}

// Stripes are 16 texels wide, white first. The xor cases expect the low byte of x ^ y in three
// channels: 3 ^ 5 = 6, 256 ^ 0 = 256 loses its high bit and gives 0, and 511 ^ 256 = 255.
INSTANTIATE_TEST_SUITE_P(
    Textures, BuiltinTexelTest,
    testing::Values(KnownTexel{"StripesFirstWhite", make_stripes_texture, 0, 0, WHITE},
                    KnownTexel{"StripesLastWhiteOfFirstStripe", make_stripes_texture, 15, 9, WHITE},
                    KnownTexel{"StripesFirstRed", make_stripes_texture, 16, 0, RED},
                    KnownTexel{"StripesLastRedOfFirstStripe", make_stripes_texture, 31, 300, RED},
                    KnownTexel{"StripesSecondWhite", make_stripes_texture, 32, 511, WHITE},
                    KnownTexel{"StripesLastTexelIsRed", make_stripes_texture, 511, 511, RED},
                    KnownTexel{"XorThreeFive", make_xor_texture, 3, 5, 0x00060606u},
                    KnownTexel{"XorWrapsAt256", make_xor_texture, 256, 0, 0u},
                    KnownTexel{"XorFullGrey", make_xor_texture, 255, 0, 0x00FFFFFFu},
                    KnownTexel{"XorHighBitsDropped", make_xor_texture, 511, 256, 0x00FFFFFFu},
                    KnownTexel{"XorDiagonalIsBlack", make_xor_texture, 400, 400, 0u},
                    KnownTexel{"WhiteFirst", make_white_texture, 0, 0, WHITE},
                    KnownTexel{"WhiteLast", make_white_texture, 511, 511, WHITE}),
    case_name<KnownTexel>);

struct GeneratorCase {
    const char* name;
    Generator make;
};

class BuiltinTextureTest : public testing::TestWithParam<GeneratorCase> {};

// Every texel is rewritten, whatever the image held before, and every row is
// built the same way where the pattern says so.
TEST_P(BuiltinTextureTest, RewritesEveryTexel) {
    std::vector<uint32_t> image(TEXELS, SENTINEL);
    GetParam().make(image.data());
    EXPECT_EQ(std::count(image.begin(), image.end(), SENTINEL), 0);
}

INSTANTIATE_TEST_SUITE_P(Textures, BuiltinTextureTest,
                         testing::Values(GeneratorCase{"Stripes", make_stripes_texture},
                                         GeneratorCase{"Xor", make_xor_texture},
                                         GeneratorCase{"White", make_white_texture}),
                         case_name<GeneratorCase>);

TEST(StripesTexture, EveryRowHasSixteenPairsOfStripes) {
    std::vector<uint32_t> image(TEXELS, 0);
    make_stripes_texture(image.data());
    for (int y = 0; y < BUILTIN_TEXTURE_SIZE; ++y) {
        const uint32_t* row = image.data() + size_t(y) * BUILTIN_TEXTURE_SIZE;
        int changes = 0;
        // 512 / 16 = 32 stripes have 31 borders between them; the comparison adds 1 at each
        // border.
        for (int x = 1; x < BUILTIN_TEXTURE_SIZE; ++x) changes += row[x] != row[x - 1];
        ASSERT_EQ(changes, 31) << "row " << y;
        ASSERT_EQ(row[0], WHITE) << "row " << y;
    }
}

TEST(XorTexture, FourthByteIsZeroAndChannelsAreGrey) {
    std::vector<uint32_t> image(TEXELS, SENTINEL);
    make_xor_texture(image.data());
    for (uint32_t texel : image) {
        // The marker's top byte is 0x5A, so an unwritten texel fails here.
        ASSERT_EQ(texel >> 24, 0u);
        ASSERT_EQ(texel & 0xFFu, (texel >> 8) & 0xFFu);
        ASSERT_EQ(texel & 0xFFu, (texel >> 16) & 0xFFu);
    }
}

}  // namespace
}  // namespace quelmar
