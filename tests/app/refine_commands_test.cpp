// The refining commands through the window procedure: "do triang." (T),
// "do displ. " (D), "make serie" and "Rm cracks ", with frames in between as
// the main loop draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../mesh/refine_fixtures.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/script.h"
#include "app/window.h"
#include "app/workbench.h"
#include "data/messages.h"
#include "mesh/cracks.h"
#include "mesh/report.h"
#include "mesh/subdivide.h"
#include "platform/headless.h"
#include "../support/test_data.h"

namespace quelmar {
namespace {

using refine_test::edge_uses;
using refine_test::expect_closed;
using refine_test::faces_of;

class RefineCommands : public ::testing::Test {
protected:
    void start(const char* model) {
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.built_in_model = model;
        ASSERT_EQ(start_up(*wb, o), -1);
        key(0x7A);  // F11: stop the rotation
        frame();
    }
    void start_file(const std::string& path) {
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.model_file = path;
        ASSERT_EQ(start_up(*wb, o), -1);
        key(0x7A);  // F11: stop the rotation
        frame();
    }
    void key(uint32_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }
    void frame() { main_loop_pass(*wb); }
    Mesh& mesh() { return wb->mesh; }

    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(RefineCommands, TetrahedronSubdividedWholeTwice) {
    start("tetrahedron");
    ASSERT_EQ(mesh().vertex_count, 4u);
    key('T');
    EXPECT_EQ(mesh().vertex_count, 10u);
    EXPECT_EQ(mesh().face_count, 16u);
    frame();
    key('T');
    EXPECT_EQ(mesh().vertex_count, 34u);
    EXPECT_EQ(mesh().face_count, 64u);
    EXPECT_EQ(mesh().edge_count, 96u);
    EXPECT_EQ(mesh().chunk_count, 1u);
    expect_closed(mesh());
    frame();
}

// No edge of the mesh has a vertex at its midpoint: a crack pass over a copy
// finds nothing to close.
void expect_no_cracks(const Mesh& m) {
    Mesh copy = refine_test::copy_of(m);
    SilentReport report;
    EXPECT_EQ(remove_cracks(copy, report).added, 0u);
}

// Splits of the faces in a target area and of the faces turned to the
// viewer on the closed, twice subdivided tetrahedron: the crack repair
// leaves it closed.
TEST_F(RefineCommands, PartialSplitsLeaveAClosedMeshClosed) {
    start("tetrahedron");
    key('T');
    frame();
    key('T');
    expect_closed(mesh());
    click_control(*wb, CTL_TESS_WHOLE_TARGET);
    ASSERT_TRUE(wb->controls.is(CTL_TESS_WHOLE_TARGET, "tesA"));
    const float cx = float(wb->layout.viewport_centre[0]);
    const float cy = float(wb->layout.viewport_centre[1]);
    const float area[4] = {cx - 150, cy - 200, cx + 40, cy + 30};
    std::copy(area, area + 4, wb->interaction.target_area);
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            click_control(*wb, CTL_TESS_WHOLE_TARGET);
            click_control(*wb, CTL_TESS_WHOLE_POS);
            ASSERT_TRUE(wb->controls.is(CTL_TESS_WHOLE_POS, "posi"));
        }
        const uint32_t before = mesh().face_count;
        frame();
        key('T');
        EXPECT_GT(mesh().face_count, before + 3);
        EXPECT_LT(mesh().face_count, 4 * before);
        expect_closed(mesh());
        expect_no_cracks(mesh());
        EXPECT_EQ(mesh().chunk_count, 1u);
    }
}

// A partial split of the heart, then frames in every drawing mode and an
// export: they read only arrays sized for the new mesh (checked under
// AddressSanitizer).
TEST_F(RefineCommands, PartialSplitThenFramesInEveryMode) {
    start("heart");
    const uint32_t faces = mesh().face_count;
    click_control(*wb, CTL_TESS_WHOLE_TARGET);
    const float cx = float(wb->layout.viewport_centre[0]);
    const float cy = float(wb->layout.viewport_centre[1]);
    const float area[4] = {cx - 60, cy - 200, cx + 40, cy + 30};
    std::copy(area, area + 4, wb->interaction.target_area);
    frame();
    key('T');
    EXPECT_GT(mesh().face_count, faces + 3);
    EXPECT_LT(mesh().face_count, 4 * faces);
    expect_no_cracks(mesh());
    // The derived data covers the faces the repair added: each has its
    // chunk number and its unit normal.
    ASSERT_GE(mesh().chunk_ids.capacity(), mesh().face_count);
    ASSERT_GE(mesh().face_normals.capacity(), mesh().face_count);
    for (uint32_t f = 0; f < mesh().face_count; ++f) {
        EXPECT_GE(mesh().chunk_ids[f], 1u) << f;
        EXPECT_LE(mesh().chunk_ids[f], mesh().chunk_count) << f;
        const Vec3 n = mesh().face_normals[f];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f) << f;
    }
    for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
        frame();
        key(' ');
    }
    // The export reads every vertex and face of the new mesh.
    const std::string obj = mesh_as_obj(*wb);
    EXPECT_NE(obj.find("\nf "), std::string::npos);
}

// The shared 3ds models, assembled from pieces, split in the left half of
// the view: the follow-up leaves no midpoint crack, and every face has its
// derived data.
TEST_F(RefineCommands, PartialSplitOfTheSharedModels) {
    const std::filesystem::path folder = test::test_data("models/3ds");
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int grown = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        start_file(entry.path().string());
        const uint32_t faces = mesh().face_count;
        click_control(*wb, CTL_TESS_WHOLE_TARGET);
        const float area[4] = {0, 0, float(wb->layout.viewport_centre[0]),
                               float(wb->layout.viewport_height)};
        std::copy(area, area + 4, wb->interaction.target_area);
        frame();
        key('T');
        EXPECT_GE(mesh().face_count, faces);
        grown += mesh().face_count > faces;
        expect_no_cracks(mesh());
        ASSERT_GE(mesh().chunk_ids.capacity(), mesh().face_count);
        ASSERT_GE(mesh().face_normals.capacity(), mesh().face_count);
        for (uint32_t f = 0; f < mesh().face_count; ++f) {
            ASSERT_GE(mesh().chunk_ids[f], 1u) << f;
            ASSERT_LE(mesh().chunk_ids[f], mesh().chunk_count) << f;
        }
        frame();
    }
    EXPECT_GT(grown, 0);
}

TEST_F(RefineCommands, RemoveCracksLeavesTheHeartAsItIs) {
    start("heart");
    const std::vector<Face> before = faces_of(mesh());
    click_control(*wb, CTL_REMOVE_CRACKS);
    EXPECT_EQ(faces_of(mesh()), before);
}

TEST_F(RefineCommands, MakeSeriesDoublesTheMeshIntoTwoChunks) {
    start("heart");
    const uint32_t v = mesh().vertex_count, f = mesh().face_count, chunks = mesh().chunk_count;
    click_control(*wb, CTL_MAKE_SERIES);
    EXPECT_EQ(mesh().vertex_count, 2 * v);
    EXPECT_EQ(mesh().face_count, 2 * f);
    EXPECT_EQ(mesh().chunk_count, 2 * chunks);
    // Fitted back into the unit cube: the copy lies beside the original.
    EXPECT_FLOAT_EQ(mesh().vertices[v].y, mesh().vertices[0].y);
    EXPECT_GT(mesh().vertices[v].x, mesh().vertices[0].x);
    frame();
}

TEST_F(RefineCommands, DisplacementMovesVerticesAndKeepsTheTopology) {
    start("heart");
    const std::vector<Face> faces = faces_of(mesh());
    const std::vector<Vec3> before = refine_test::vertices_of(mesh());
    const uint32_t edges = mesh().edge_count;
    key('D');
    EXPECT_EQ(faces_of(mesh()), faces);
    EXPECT_EQ(mesh().edge_count, edges);
    EXPECT_NE(refine_test::vertices_of(mesh()), before);
    frame();
}

// The analysis results were made for the old mesh: every command that
// changes the counts turns them off and releases their bitmaps, so no
// overlay or later operation reads a bitmap sized for another mesh.
TEST_F(RefineCommands, CountChangingCommandsDiscardTheAnalysisResults) {
    struct Case {
        const char* name;
        uint16_t control;
    };
    const Case cases[] = {
        {"do triang.", CTL_DO_TRIANGULATE},
        {"make serie", CTL_MAKE_SERIES},
        {"Rm cracks ", CTL_REMOVE_CRACKS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("heart");
        wb->controls.set_option(CTL_COLLIDED_EDGES, 1);
        wb->controls.set_option(CTL_MARK_INSIDE, 1);
        ASSERT_TRUE(mesh().collided_edge_bits.allocate_bits(mesh().edge_count));
        ASSERT_TRUE(mesh().inside_vertex_bits.allocate_bits(mesh().vertex_count));
        std::fill_n(mesh().collided_edge_bits.data(), mesh().collided_edge_bits.capacity(), 0xFF);
        click_control(*wb, c.control);
        EXPECT_TRUE(wb->controls.is(CTL_COLLIDED_EDGES, "off "));
        EXPECT_TRUE(wb->controls.is(CTL_MARK_INSIDE, "off "));
        EXPECT_FALSE(mesh().collided_edge_bits);
        EXPECT_FALSE(mesh().inside_vertex_bits);
        frame();
    }
}

// The same for commands that do not drop the analysis results themselves:
// once the counts have changed the marks go; a command that keeps the
// counts keeps them.
TEST_F(RefineCommands, MarksOfAnotherMeshAreDroppedAfterAnyCommand) {
    struct Case {
        const char* name;
        uint16_t control;
        bool dropped;
    };
    const Case cases[] = {
        {"Clip faces", CTL_CLIP_FACES, true},
        {"Rm unu ver", CTL_REMOVE_UNUSED, true},
        {"tex +     ", CTL_TEX_PLUS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("heart");
        if (c.control == CTL_CLIP_FACES) {
            // Keep the left half of the view.
            const float area[4] = {0, 0, float(wb->layout.viewport_centre[0]),
                                   float(wb->layout.viewport_height)};
            std::copy(area, area + 4, wb->interaction.target_area);
        } else if (c.control == CTL_REMOVE_UNUSED) {
            // A collapsed face, which the command drops.
            mesh().faces[0].c = mesh().faces[0].a;
        }
        wb->controls.set_option(CTL_COLLIDED_EDGES, 1);
        wb->controls.set_option(CTL_MARK_INSIDE, 1);
        ASSERT_TRUE(mesh().collided_edge_bits.allocate_bits(mesh().edge_count));
        ASSERT_TRUE(mesh().inside_vertex_bits.allocate_bits(mesh().vertex_count));
        const uint32_t v = mesh().vertex_count, f = mesh().face_count;
        click_control(*wb, c.control);
        ASSERT_EQ(mesh().vertex_count != v || mesh().face_count != f, c.dropped);
        EXPECT_EQ(bool(mesh().collided_edge_bits), !c.dropped);
        EXPECT_EQ(bool(mesh().inside_vertex_bits), !c.dropped);
        EXPECT_EQ(wb->controls.is(CTL_COLLIDED_EDGES, "on  "), !c.dropped);
        EXPECT_EQ(wb->controls.is(CTL_MARK_INSIDE, "on  "), !c.dropped);
        frame();
    }
}

// "make serie" shifts the copy by 0.3 per option index of "set ap tol"
// before the refit: on "1   " every vertex has a twin in place, otherwise
// the copy lies beside the original by 0.3 k times the refit's scale, which
// is 2 over the longest side of the doubled model.
TEST_F(RefineCommands, MakeSeriesShiftsTheCopyByTheToleranceOption) {
    for (uint16_t option : {0, 1, 5}) {
        SCOPED_TRACE(option);
        start("heart");
        wb->controls.set_option(CTL_WELD_TOLERANCE, option);
        const uint32_t v = mesh().vertex_count;
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (uint32_t i = 0; i < v; ++i) {
            const float p[3] = {mesh().vertices[i].x, mesh().vertices[i].y, mesh().vertices[i].z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        click_control(*wb, CTL_MAKE_SERIES);
        ASSERT_EQ(mesh().vertex_count, 2 * v);
        const float shift = 0.3f * float(option);
        const float side = std::max({hi[0] - lo[0] + shift, hi[1] - lo[1], hi[2] - lo[2]});
        const float expected = shift * 2.0f / side;
        for (uint32_t i = 0; i < v; ++i) {
            const Vec3 a = mesh().vertices[i], b = mesh().vertices[v + i];
            if (option == 0) {
                ASSERT_EQ(b, a) << i;
            } else {
                ASSERT_NEAR(b.x - a.x, expected, 2e-3f) << i;
                ASSERT_EQ(b.y, a.y) << i;
                ASSERT_EQ(b.z, a.z) << i;
            }
        }
    }
}

TEST_F(RefineCommands, ViewThatCannotBeInvertedRefusesTheSplit) {
    start("heart");
    const std::vector<Face> before = faces_of(mesh());
    wb->frame.view_matrix = Mat3{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    key('T');
    EXPECT_EQ(faces_of(mesh()), before);
    ASSERT_FALSE(platform->messages().empty());
    EXPECT_EQ(platform->messages().back(), VIEW_NOT_INVERTIBLE_MESSAGE);
}

}  // namespace
}  // namespace quelmar
