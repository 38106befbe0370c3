/*
 * Runs make_series on small hand-built meshes: once for a copy appended behind the original, once
 * for counts it must refuse.
 */
#include "mesh/series.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/messages.h"
#include "refine_fixtures.h"

namespace quelmar {
namespace {

using namespace refine_test;

TEST(Series, AppendsACopyShiftedByTheToleranceOption) {
    // Option index of "set ap tol" -> shift along x.
    struct Case {
        uint32_t option;
        float shift;
    };
    // The expected shift is 0.3 times the option: option 4 moves the copy by 1.2, option 11 by
    // 3.3.
    const Case cases[] = {{0, 0.0f}, {1, 0.3f}, {4, 1.2f}, {11, 3.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}}, {{0, 1, 2}, {1, 3, 2}});
        SilentReport report;
        ASSERT_EQ(make_series(m, c.option, report), SeriesResult::Done);
        ASSERT_EQ(m.vertex_count, 8u);
        // Copied faces keep their winding and refer to the copied vertices: the old vertex count,
        // 4, is added to each index, so {1, 3, 2} becomes {5, 7, 6}.
        EXPECT_EQ(faces_of(m), (std::vector<Face>{{0, 1, 2}, {1, 3, 2}, {4, 5, 6}, {5, 7, 6}}));
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(m.vertices[4 + i].x, m.vertices[i].x + c.shift);
            EXPECT_EQ(m.vertices[4 + i].y, m.vertices[i].y);
            EXPECT_EQ(m.vertices[4 + i].z, m.vertices[i].z);
        }
        if (c.option == 0) {
            EXPECT_EQ(m.vertices[7], m.vertices[3]);  // twins in place
        }
    }
}

TEST(Series, CountsThatWouldOverflowAreRefused) {
    Mesh m = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {{0, 1, 2}});
    // Doubling this count gives 2^32, which wraps to 0 in 32 bits. The array still holds three
    // vertices, so the refusal must come before a copy trusts the count.
    m.vertex_count = 0x80000000u;
    RecordingReport report;
    EXPECT_EQ(make_series(m, 1, report), SeriesResult::TooLarge);
    EXPECT_EQ(report.said,
              (std::vector<std::string>{std::string("failure:") + MESH_TOO_LARGE_MESSAGE}));
    EXPECT_EQ(m.face_count, 1u);
}

}  // namespace
}  // namespace quelmar
