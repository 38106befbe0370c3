// The built-in tea-set tables against the published files they came from.
#include "data/teaset_table.h"
#include "../support/test_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quelmar {
namespace {

// Points stay as text so that the test does the conversion to float itself, once, and can compare
// for exact equality.
struct Published {
    std::vector<std::vector<std::string>> points;  // decimal text, as written
    std::vector<std::vector<int>> patches;
};

// "points N", N lines of x y z, "patches M", M lines of 16 indices; '#'
// starts a comment.
bool read_published(const std::string& path, Published& out) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    // -1 means the heading has not been seen. want_patches also serves as the parser's state:
    // while it is negative, number lines are points, afterwards they are patches. A heading that
    // never comes leaves -1, which no size equals, so the final check fails.
    int want_points = -1, want_patches = -1;
    while (std::getline(f, line)) {
        // With no '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "points") {
            in >> want_points;
        } else if (word == "patches") {
            in >> want_patches;
        } else if (want_patches < 0) {
            std::vector<std::string> p{word};
            while (in >> word) p.push_back(word);
            out.points.push_back(p);
        } else {
            // The first index was already taken from the stream as word, so it is converted here
            // and the loop reads the rest.
            std::vector<int> p{std::stoi(word)};
            int i;
            while (in >> i) p.push_back(i);
            out.patches.push_back(p);
        }
    }
    return want_points == int(out.points.size()) && want_patches == int(out.patches.size());
}

struct TableCase {
    const char* name;
    const float (*points)[3];
    int point_count;
    // Where the piece starts in TEASET_PATCH_INDICES, which the pieces share. This is a zero-based
    // position, unlike the one-based point numbers stored there.
    int first_index;
    int patch_count;
};

class TeaSetTable : public testing::TestWithParam<TableCase> {};

TEST_P(TeaSetTable, MatchesThePublishedFile) {
    const TableCase& tc = GetParam();
    const std::string path = test::test_data("teaset").string() + "/" + tc.name + ".txt";
    Published pub;
    ASSERT_TRUE(read_published(path, pub));
    ASSERT_EQ(int(pub.points.size()), tc.point_count);
    ASSERT_EQ(int(pub.patches.size()), tc.patch_count);
    for (int i = 0; i < tc.point_count; ++i) {
        // Stops on a line with too few or too many fields before the loop indexes three of them.
        ASSERT_EQ(pub.points[size_t(i)].size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The same float the decimal text rounds to.
            EXPECT_EQ(tc.points[i][k],
                      std::strtof(pub.points[size_t(i)][size_t(k)].c_str(), nullptr))
                << "point " << i + 1 << " axis " << k;
        }
    }
    for (int p = 0; p < tc.patch_count; ++p) {
        ASSERT_EQ(pub.patches[size_t(p)].size(), 16u);
        // Patches lie flat, 16 entries each: entry 5 of patch 2, both counted from zero, is at
        // first_index + 37.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(TEASET_PATCH_INDICES[tc.first_index + 16 * p + k],
                      pub.patches[size_t(p)][size_t(k)])
                << "patch " << p + 1 << " entry " << k;
    }
}

// The last argument names each case after its piece, as in
// Pieces/TeaSetTable.MatchesThePublishedFile/teapot, so the names must be unique and fit for a
// test name.
INSTANTIATE_TEST_SUITE_P(
    Pieces, TeaSetTable,
    testing::Values(TableCase{"teapot", TEAPOT_POINTS, TEAPOT_POINT_COUNT, TEAPOT_FIRST_INDEX,
                              TEAPOT_PATCH_COUNT},
                    TableCase{"teacup", TEACUP_POINTS, TEACUP_POINT_COUNT, TEACUP_FIRST_INDEX,
                              TEACUP_PATCH_COUNT},
                    TableCase{"teaspoon", TEASPOON_POINTS, TEASPOON_POINT_COUNT,
                              TEASPOON_FIRST_INDEX, TEASPOON_PATCH_COUNT}),
    [](const testing::TestParamInfo<TableCase>& c) { return std::string(c.param.name); });

// Without the files: the tables are one-based and stay within their points.
TEST(TeaSetTableShape, IndicesAreOneBasedWithinEachPiece) {
    // Listed in storage order, since the running check below expects each piece to begin where the
    // previous one ended.
    const TableCase pieces[] = {
        {"teaspoon", TEASPOON_POINTS, TEASPOON_POINT_COUNT, TEASPOON_FIRST_INDEX,
         TEASPOON_PATCH_COUNT},
        {"teapot", TEAPOT_POINTS, TEAPOT_POINT_COUNT, TEAPOT_FIRST_INDEX, TEAPOT_PATCH_COUNT},
        {"teacup", TEACUP_POINTS, TEACUP_POINT_COUNT, TEACUP_FIRST_INDEX, TEACUP_PATCH_COUNT}};
    int next = 0;
    for (const TableCase& tc : pieces) {
        EXPECT_EQ(tc.first_index, next) << tc.name;  // stored one after another
        next += 16 * tc.patch_count;
        for (int k = tc.first_index; k < tc.first_index + 16 * tc.patch_count; ++k) {
            EXPECT_GE(TEASET_PATCH_INDICES[k], 1) << tc.name;
            EXPECT_LE(TEASET_PATCH_INDICES[k], tc.point_count) << tc.name;
        }
    }
    // No indices may be left over after the last piece.
    EXPECT_EQ(next, TEASET_PATCH_INDEX_COUNT);
}

}  // namespace
}  // namespace quelmar
