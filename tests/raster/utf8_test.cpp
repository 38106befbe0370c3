#include "raster/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quelmar {
namespace {

constexpr char32_t BAD = REPLACEMENT_CHARACTER;

// The code points of the whole text, each ill-formed part as BAD.
std::u32string decode_all(std::string_view text) {
    std::u32string out;
    for (size_t at = 0; at < text.size();) {
        const Utf8Character ch = decode_utf8(text, at);
        EXPECT_GE(ch.length, 1u);
        EXPECT_EQ(ch.valid, ch.code_point != BAD || text.substr(at, 3) == "\xEF\xBF\xBD");
        out += ch.code_point;
        at += ch.length;
    }
    return out;
}

struct Case {
    const char* name;
    std::string_view bytes;
    std::u32string expected;
};

class Utf8Decode : public testing::TestWithParam<Case> {};

TEST_P(Utf8Decode, GivesTheCodePointsAndOneReplacementPerBadPart) {
    EXPECT_EQ(decode_all(GetParam().bytes), GetParam().expected);
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decode,
    testing::Values(
        // Well formed, one to four bytes, and the ends of each length.
        Case{"Ascii", "Fels.3ds"sv, U"Fels.3ds"},
        Case{"TwoBytes", "gr\xC3\xB6\xC3\x9F" "e"sv, U"gr\u00F6\u00DFe"},
        Case{"ThreeBytes", "\xE6\xA8\xA1\xE5\x9E\x8B"sv, U"\u6A21\u578B"},
        Case{"FourBytes", "\xF0\x9F\x98\x80"sv, U"\U0001F600"},
        Case{"Limits", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"sv,
             U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        Case{"ReplacementItself", "\xEF\xBF\xBD"sv, U"\uFFFD"},
        Case{"Nul", std::string_view("a\0b", 3), std::u32string(U"a\0b", 3)},
        // Overlong forms: the lead bytes C0 and C1 never start a character;
        // E0 and F0 refuse the second bytes that would make one.
        Case{"OverlongTwo", "\xC0\xAF" "a"sv, U"\uFFFD\uFFFDa"},
        Case{"OverlongThree", "\xE0\x80\xAF"sv, U"\uFFFD\uFFFD\uFFFD"},
        Case{"OverlongFour", "\xF0\x80\x80\xAF"sv, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Surrogates and values above U+10FFFF.
        Case{"HighSurrogate", "\xED\xA0\x80"sv, U"\uFFFD\uFFFD\uFFFD"},
        Case{"LowSurrogate", "x\xED\xBF\xBFy"sv, U"x\uFFFD\uFFFD\uFFFDy"},
        Case{"LastBeforeSurrogates", "\xED\x9F\xBF"sv, U"\uD7FF"},
        Case{"AboveTheLast", "\xF4\x90\x80\x80"sv, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Case{"LeadF5", "\xF5\x80"sv, U"\uFFFD\uFFFD"},
        // Cut short: the well-formed start is one replacement, and the byte
        // that broke it starts the next character.
        Case{"TruncatedAtEnd", "ab\xE6\xA8"sv, U"ab\uFFFD"},
        Case{"TruncatedFour", "\xF0\x9F\x98"sv, U"\uFFFD"},
        Case{"TruncatedBeforeAscii", "\xE6\xA8" "a"sv, U"\uFFFDa"},
        Case{"TruncatedBeforeLead", "\xC3\xC3\xB6"sv, U"\uFFFD\u00F6"},
        // Bytes that are never part of UTF-8, and stray continuations.
        Case{"InvalidBytes", "\xFF\xFE" "a"sv, U"\uFFFD\uFFFDa"},
        Case{"StrayContinuation", "\x80\xBF" "a\x80"sv, U"\uFFFD\uFFFDa\uFFFD"},
        Case{"Latin1Name", "gr\xF6\xDF" "e"sv, U"gr\uFFFD\uFFFDe"}),
    [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

TEST(Utf8Decode, IsUsableAtCompileTime) {
    static_assert(decode_utf8("\xE6\xA8\xA1", 0).code_point == 0x6A21);
    static_assert(decode_utf8("\xE6\xA8\xA1", 0).length == 3);
    static_assert(!decode_utf8("\xC0\x80", 0).valid);
    SUCCEED();
}

}  // namespace
}  // namespace quelmar
