// The analyses that take long on big meshes say how far they have got:
// percentages that never go back, below 100 while they run, and one 100 at
// the end, inside their status text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis_fixtures.h"
#include "mesh/collided_edges.h"
#include "mesh/inside_vertices.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/visibility.h"

namespace quelmar {
namespace {

// Each analysis gets a newly loaded mesh, so what one of them removes or marks cannot change the
// next one's input. The sine table is built once, and the lambdas that need it capture it by
// reference.
TEST(AnalysisProgress, RisesAndEndsAtOneHundredInsideTheStatusText) {
    float sine[512];
    build_sine_table(sine);
    fixtures::Soup soup = fixtures::sphere({0, 0, 0}, 0.8f, 24, 48);
    // This sphere spans x from -0.3 to 0.9 and the outer one ends at 0.8, so part of it lies
    // inside and part pokes through.
    const fixtures::Soup inner = fixtures::sphere({0.3f, 0, 0}, 0.6f, 16, 32);
    // Taken before the insert below: the outer sphere has 23 * 48 + 2 = 1106 vertices, so the
    // inner sphere's vertex 0 becomes 1106.
    const uint32_t base = uint32_t(soup.vertices.size());
    soup.vertices.insert(soup.vertices.end(), inner.vertices.begin(), inner.vertices.end());
    for (Face f : inner.faces) soup.faces.push_back({f.a + base, f.b + base, f.c + base});

    const struct {
        const char* name;
        std::function<bool(Mesh&, Report&)> run;
    } analyses[] = {
        {"inside faces", [&](Mesh& m, Report& r) { return remove_inside_faces(m, sine, 3, r); }},
        {"collided edges", [](Mesh& m, Report& r) { return detect_collided_edges(m, 3, r); }},
        {"smooth edges", [](Mesh& m, Report& r) { return smooth_inside_edges(m, 3, r); }},
        {"inside vertices",
         [&](Mesh& m, Report& r) { return mark_inside_vertices(m, sine, 3, r); }},
    };
    for (const auto& a : analyses) {
        SCOPED_TRACE(a.name);
        Mesh m;
        fixtures::load(m, soup);
        RecordingReport report;
        ASSERT_TRUE(a.run(m, report));
        const std::vector<int>& p = report.progress_said;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back(), 100);
        // The bound leaves out the last entry, which has to be 100, but still compares its
        // predecessor with it. Equal neighbours are allowed here.
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            EXPECT_GE(p[i], 0);
            EXPECT_LT(p[i], 100);
            EXPECT_LE(p[i], p[i + 1]);
        }
        ASSERT_FALSE(report.said.empty());  // the status text came first
    }
}

// Asked to stop, an analysis returns as it does when it fails, without
// saying so, and leaves the mesh as it was; the chains stop between steps.
TEST(AnalysisProgress, StopsWhenAskedAndLeavesTheMesh) {
    const fixtures::Soup soup = fixtures::sphere({0, 0, 0}, 0.8f, 24, 48);
    const struct {
        const char* name;
        std::function<bool(Mesh&, Report&)> run;
    } analyses[] = {
        {"collided edges", [](Mesh& m, Report& r) { return detect_collided_edges(m, 3, r); }},
        {"smooth edges", [](Mesh& m, Report& r) { return smooth_inside_edges(m, 3, r); }},
    };
    for (const int stop_after : {0, 1}) {
        for (const auto& a : analyses) {
            SCOPED_TRACE(std::string(a.name) + " after " + std::to_string(stop_after));
            Mesh m;
            fixtures::load(m, soup);
            // Copied before the run, as the analysis works on the mesh in place.
            const std::vector<Vec3> vertices = fixtures::vertices_of(m);
            RecordingReport report;
            report.stop_after = stop_after;
            EXPECT_FALSE(a.run(m, report));
            EXPECT_EQ(fixtures::vertices_of(m), vertices);
            EXPECT_FALSE(m.collided_edge_bits);
            EXPECT_EQ(m.collided_edge_count, 0u);
            // A stop and a failure both return false, so the texts are what tells them apart.
            for (const std::string& s : report.said) EXPECT_EQ(s.find("failure"), std::string::npos);
            for (const std::string& s : report.said) EXPECT_NE(s, "memory fail");
        }
    }
}

// The expected values follow 99 * done / total rounded down: 5 of 10 gives 49.5, so 49. A done
// beyond the total is held at 99, a total of zero also gives 99, and the last case needs a product
// wider than 32 bits.
TEST(AnalysisProgress, ShareDoneStaysShortOfTheEnd) {
    const struct {
        uint64_t done, total;
        int percent;
    } cases[] = {{0, 10, 0}, {5, 10, 49}, {9, 10, 89}, {10, 10, 99}, {11, 10, 99}, {0, 0, 99},
                 {4000000000u, 4000000001u, 98}};
    for (const auto& c : cases) EXPECT_EQ(share_done(c.done, c.total), c.percent) << c.done;
}

}  // namespace
}  // namespace quelmar
