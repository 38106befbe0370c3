// The analysis commands on real assembled models, through the panel: inside
// faces, collided edges, inside vertices and both repairs, with a frame (and
// its overlays) after every step. After each step the statistics box shows
// what the stats JSON reports, the open and non-manifold edges of its
// health report among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/layout.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "platform/headless.h"
#include "raster/text.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

// Takes the first place where the quoted name is followed by a colon and a space. The opening
// quote keeps "edge_count" from matching inside "collided_edge_count". std::stoul stops at the
// first character after the digits. A missing name fails the test but returns 0, so the caller
// carries on.
uint32_t json_count(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : uint32_t(std::stoul(json.substr(at + key.size())));
}

// The statistics box as the counts of the JSON and the analysis controls
// make it.
std::vector<uint32_t> expected_statistics(const Workbench& wb) {
    // The expected picture is drawn with draw_text into a zeroed bitmap, so the comparison covers
    // label texts, positions and numbers pixel by pixel. A change to the box's layout has to be
    // repeated in the coordinates here.
    const std::string json = stats_json(wb);
    std::vector<uint32_t> bitmap(size_t(STATISTICS_WIDTH) * STATISTICS_HEIGHT, 0u);
    auto line = [&](const char* label, int x, int y, int number_y, const char* count) {
        draw_text(label, x, y, bitmap.data(), STATISTICS_WIDTH);
        draw_text(std::to_string(json_count(json, count)).c_str(), x, number_y, bitmap.data(),
                  STATISTICS_WIDTH);
    };
    line("Unique edges:", 5, 2, 19, "edge_count");
    line("Faces:", 5, 36, 53, "face_count");
    line("Vertices:", 5, 70, 87, "vertex_count");
    if (wb.controls.is(CTL_COLLIDED_EDGES, "on  "))
        line("Collided edges:", 5, 104, 121, "collided_edge_count");
    // The chunk count stays visible with its control off as long as it isn't 0, unlike the
    // collided edges and inside vertices, which depend on their controls alone.
    if (wb.controls.is(CTL_SEARCH_CHUNKS, "on  ") || json_count(json, "chunk_count") != 0)
        line("Separate chunks number:", 200, 0, 18, "chunk_count");
    if (wb.controls.is(CTL_MARK_INSIDE, "on  "))
        line("Inside vertices number:", 200, 34, 51, "inside_vertex_count");
    // No control governs the two health lines; a count of 0 hides them.
    if (json_count(json, "boundary_edges") != 0)
        line("Open edges:", 200, 68, 85, "boundary_edges");
    if (json_count(json, "nonmanifold_edges") != 0)
        line("Non-manifold edges:", 200, 102, 119, "nonmanifold_edges");
    return bitmap;
}

// GoogleTest accepts just letters, digits and underscores in parameter names, so "test1.3ds"
// becomes "test1_3ds". The cast is needed because std::isalnum is undefined for negative char
// values.
std::string model_name(const ::testing::TestParamInfo<const char*>& model) {
    std::string name = model.param;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

class AnalysisCommands : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string path = test::test_data("models/3ds").string() + "/" + GetParam();
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.model_file = path;
        ASSERT_EQ(start_up(*wb, o), -1);
        window_procedure(*wb, {MsgKind::KeyDown, 0x7A});  // F11: stop the rotation
        main_loop_pass(*wb);
    }
    // Clicks the control, draws a frame and compares the statistics box.
    void step(uint16_t control) {
        click_control(*wb, control);
        main_loop_pass(*wb);
        const uint32_t* shown = wb->buffers.statistics_bitmap.data();
        // Built after the pass, from the state the shown box should reflect. No count is fixed
        // here, so the check holds for any model.
        const std::vector<uint32_t> want = expected_statistics(*wb);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), shown)) << "after control " << control;
    }
    std::unique_ptr<HeadlessPlatform> platform;
    // Declared after platform so that it is destroyed first, while the platform it was built on
    // still exists.
    std::unique_ptr<Workbench> wb;
};

TEST_P(AnalysisCommands, CleanUpAnAssembledModel) {
    // A reference to the live mesh: its counts change with the steps, which is why earlier values
    // are copied before each comparison.
    const Mesh& m = wb->mesh;
    const uint32_t faces = m.face_count;
    step(CTL_REMOVE_INSIDE);
    EXPECT_LE(m.face_count, faces);
    EXPECT_GT(m.face_count, 0u);

    step(CTL_COLLIDED_EDGES);
    // An ASSERT, because the tessellation further down needs both analyses on and the later checks
    // would mean nothing without them.
    ASSERT_TRUE(wb->controls.is(CTL_COLLIDED_EDGES, "on  "));
    EXPECT_TRUE(collided_edges_current(m));
    EXPECT_GT(m.collided_edge_count, 0u);  // pieces that run into each other
    step(CTL_MARK_INSIDE);
    ASSERT_TRUE(wb->controls.is(CTL_MARK_INSIDE, "on  "));
    EXPECT_TRUE(inside_vertices_current(m));
    EXPECT_GT(m.inside_vertex_count, 0u);
    EXPECT_LT(m.inside_vertex_count, m.vertex_count);
    const uint32_t split_before = m.face_count;

    // The tessellation discards both results and turns their controls off.
    step(CTL_TESS_INNER);
    EXPECT_GE(m.face_count, split_before);
    EXPECT_TRUE(wb->controls.is(CTL_COLLIDED_EDGES, "off "));
    EXPECT_TRUE(wb->controls.is(CTL_MARK_INSIDE, "off "));
    EXPECT_FALSE(m.collided_edge_bits);
    EXPECT_FALSE(m.inside_vertex_bits);

    // Both have to be switched on again, since the tessellation turned them off and the next
    // repair needs them.
    step(CTL_COLLIDED_EDGES);
    step(CTL_MARK_INSIDE);
    const uint32_t before = m.face_count;
    step(CTL_REMOVE_TIV);
    EXPECT_LE(m.face_count, before);
    EXPECT_TRUE(wb->controls.is(CTL_MARK_INSIDE, "off "));

    // Without both analyses on, the repairs do nothing.
    const uint32_t v = m.vertex_count, f = m.face_count;
    // The previous repair left the inside-vertex marking off, so these two clicks meet the
    // condition for doing nothing.
    step(CTL_TESS_INNER);
    step(CTL_REMOVE_TIV);
    EXPECT_EQ(m.vertex_count, v);
    EXPECT_EQ(m.face_count, f);
}

INSTANTIATE_TEST_SUITE_P(Models, AnalysisCommands, ::testing::Values("test1.3ds"), model_name);

TEST(AnalysisWorkers, FollowTheWorkerOptionElseTheProcessors) {
    struct Case {
        unsigned processors, workers, want;
    };
    // With the option at 0 the processor count decides, held between 1 and 16: 32 gives 16 and 0
    // gives 1. Any other option wins over the processors, even 16 workers on 2, but is capped too:
    // 64 gives 16.
    const Case cases[] = {{4, 0, 4}, {32, 0, 16}, {0, 0, 1},  {8, 1, 1},
                          {8, 5, 5}, {2, 16, 16}, {4, 64, 16}};
    for (const Case& c : cases) {
        Machine m;
        m.processor_count = c.processors;
        m.render_workers = c.workers;
        EXPECT_EQ(analysis_worker_count(m), c.want) << c.processors << " " << c.workers;
    }
}

// "Rm ins fac" then "Mark in vr" on a model started with --workers n: the
// faces left and the inside-vertex bits.
struct AnalysedModel {
    std::vector<Face> faces;
    std::vector<uint8_t> inside_bits;
};

// Returns copies, because the workbench and its mesh are destroyed at the end of the function.
// workers must be 1 to 16, or the count check below fails.
AnalysedModel analysed_with_workers(unsigned workers) {
    HeadlessPlatform platform(1024, 768);
    auto wb = std::make_unique<Workbench>(platform);
    StartOptions o = headless_options();
    o.model_file = test::test_data("models/3ds/test1.3ds").string();
    o.workers = workers;
    EXPECT_EQ(start_up(*wb, o), -1);
    EXPECT_EQ(analysis_worker_count(wb->machine), workers);
    main_loop_pass(*wb);
    click_control(*wb, CTL_REMOVE_INSIDE);
    click_control(*wb, CTL_MARK_INSIDE);
    const Mesh& m = wb->mesh;
    EXPECT_TRUE(inside_vertices_current(m));
    AnalysedModel out;
    out.faces.assign(m.faces.data(), m.faces.data() + m.face_count);
    // One bit per vertex, rounded up to whole bytes: 10 vertices take (10 + 7) / 8 = 2.
    out.inside_bits.assign(m.inside_vertex_bits.data(),
                           m.inside_vertex_bits.data() + (m.vertex_count + 7) / 8);
    return out;
}

TEST(AnalysisWorkers, TheResultsDoNotDependOnTheWorkerOption) {
    const AnalysedModel one = analysed_with_workers(1);
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(one.faces.empty());
    for (unsigned workers : {2u, 5u, 16u}) {
        const AnalysedModel other = analysed_with_workers(workers);
        // Must stop here on a mismatch: the std::equal below takes no end for the second list and
        // would read past a shorter one.
        ASSERT_EQ(other.faces.size(), one.faces.size()) << workers;
        EXPECT_TRUE(std::equal(
            one.faces.begin(), one.faces.end(), other.faces.begin(),
            [](const Face& a, const Face& b) { return a.a == b.a && a.b == b.b && a.c == b.c; }))
            << workers;
        EXPECT_EQ(other.inside_bits, one.inside_bits) << workers;
    }
}

}  // namespace
}  // namespace quelmar
