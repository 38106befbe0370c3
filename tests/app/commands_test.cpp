// Commands and picking through the window procedure, on the heart.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../support/headless_options.h"
#include "../support/test_data.h"
#include "app/app.h"
#include "app/frame_request.h"
#include "app/layout.h"
#include "app/mesh_change.h"
#include "app/script.h"
#include "app/views.h"
#include "app/window.h"
#include "app/workbench.h"
#include "mesh/report.h"
#include "panel/panel.h"
#include "platform/headless.h"
#include "raster/text.h"
#include "render/overlays.h"

namespace quelmar {
namespace {

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.built_in_model = "heart";
        ASSERT_EQ(start_up(*wb, o), -1);
        key(0x7A);  // F11: stop the rotation
        ASSERT_TRUE(wb->controls.is(CTL_RUN_STOP, "stop"));
    }
    void key(uint32_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }
    void send(MsgKind kind, int x, int y) { window_procedure(*wb, {kind, 0, x, y}); }
    // The first viewport pixel whose id-buffer value is not all ones.
    bool find_id(int& x, int& y, uint32_t& id) {
        const int w = wb->layout.viewport_width, h = wb->layout.viewport_height;
        for (y = 0; y < h; ++y)
            for (x = 0; x < w; ++x)
                if ((id = wb->buffers.id_buffer[size_t(y) * size_t(w) + size_t(x)]) != 0xFFFFFFFFu)
                    return true;
        return false;
    }
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

TEST_F(Commands, ChunkClickDeletesThePickedChunk) {
    const uint32_t chunks = wb->mesh.chunk_count, faces = wb->mesh.face_count;
    ASSERT_GT(chunks, 1u);
    click_control(*wb, CTL_SHOW_CHUNK);
    main_loop_pass(*wb);
    int x = 0, y = 0;
    uint32_t id = 0;
    ASSERT_TRUE(find_id(x, y, id));
    uint32_t in_chunk = 0;
    for (uint32_t f = 0; f < faces; ++f) in_chunk += wb->mesh.chunk_ids[f] == id;
    click_control(*wb, CTL_DELETE_CHUNK);
    ASSERT_TRUE(wb->controls.is(CTL_DELETE_CHUNK, "del."));
    send(MsgKind::LButtonDown, x, y + 30);
    send(MsgKind::LButtonUp, x, y + 30);
    EXPECT_EQ(wb->mesh.face_count, faces - in_chunk);
    EXPECT_EQ(wb->mesh.chunk_count, chunks - 1);
    // The command, not the chain, redraws the statistics: they show the new
    // counts before any frame runs.
    std::vector<uint32_t> expected(size_t(STATISTICS_WIDTH) * STATISTICS_HEIGHT);
    draw_mesh_statistics(wb->mesh, wb->controls, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wb->buffers.statistics_bitmap.data()));
}

TEST_F(Commands, StatisticsAreRedrawnOnlyWhenWhatTheyShowChanged) {
    main_loop_pass(*wb);
    uint32_t* bitmap = wb->buffers.statistics_bitmap.data();
    const uint32_t mark = 0x00123456u;  // a colour the box never draws
    bitmap[0] = mark;
    const ClientSurface& surface = platform->surface();
    auto shown = [&] {
        return surface.pixels[size_t(wb->layout.statistics_row) * size_t(surface.width) +
                              size_t(wb->layout.viewport_width)];
    };
    // Same counts: the bitmap is kept, and shown again.
    main_loop_pass(*wb);
    EXPECT_EQ(bitmap[0], mark);
    EXPECT_EQ(shown(), mark);
    // A count that is not shown (no collided edges asked for) changes nothing.
    ASSERT_TRUE(wb->controls.is(CTL_COLLIDED_EDGES, "off "));
    wb->mesh.collided_edge_count += 7;
    show_mesh_statistics(*wb);
    EXPECT_EQ(bitmap[0], mark);
    wb->mesh.collided_edge_count -= 7;
    // A shown count that changed draws the box again.
    wb->mesh.boundary_edge_count += 1;
    show_mesh_statistics(*wb);
    std::vector<uint32_t> expected(size_t(STATISTICS_WIDTH) * STATISTICS_HEIGHT);
    draw_mesh_statistics(wb->mesh, wb->controls, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bitmap));
    EXPECT_EQ(shown(), expected[0]);
    wb->mesh.boundary_edge_count -= 1;
}

TEST_F(Commands, ChunkClickInvertsTwiceBackToTheStart) {
    std::vector<Face> before(wb->mesh.faces.data(), wb->mesh.faces.data() + wb->mesh.face_count);
    click_control(*wb, CTL_SHOW_CHUNK);
    click_control(*wb, CTL_INVERT_CHUNK);
    for (int round = 0; round < 2; ++round) {
        main_loop_pass(*wb);
        int x = 0, y = 0;
        uint32_t id = 0;
        ASSERT_TRUE(find_id(x, y, id));
        send(MsgKind::LButtonDown, x, y + 30);
        send(MsgKind::LButtonUp, x, y + 30);
        if (round == 0) {
            EXPECT_NE(std::vector<Face>(wb->mesh.faces.data(),
                                        wb->mesh.faces.data() + wb->mesh.face_count),
                      before);
        }
    }
    EXPECT_EQ(std::vector<Face>(wb->mesh.faces.data(), wb->mesh.faces.data() + wb->mesh.face_count),
              before);
}

TEST_F(Commands, TargetAreaCornerFollowsTheDragWithinTheClip) {
    key('W');  // "set t.area" on
    main_loop_pass(*wb);
    const int w = wb->layout.viewport_width, h = wb->layout.viewport_height;
    // Corner A starts at (W - 7, H - 7); its handle covers (W - 10 .. W - 5).
    EXPECT_TRUE(handle_marked(wb->buffers.handle_mask.data(), uint32_t((h - 7) * w + (w - 7)), 1));
    EXPECT_TRUE(handle_marked(wb->buffers.handle_mask.data(), uint32_t(7 * w + 7), 2));
    EXPECT_FALSE(handle_marked(wb->buffers.handle_mask.data(), uint32_t(7 * w + 7), 1));
    send(MsgKind::LButtonDown, w - 7 + 1, h - 7 + 30);
    EXPECT_EQ(wb->interaction.grabbed_corner, 1);
    send(MsgKind::MouseMove, 101, 130);
    EXPECT_EQ(wb->interaction.target_area[2], 100.0f);
    EXPECT_EQ(wb->interaction.target_area[3], 100.0f);
    send(MsgKind::MouseMove, 5000, -50);  // clamped to [6, W - 6] x [6, H - 6]
    EXPECT_EQ(wb->interaction.target_area[2], float(w - 6));
    EXPECT_EQ(wb->interaction.target_area[3], 6.0f);
    send(MsgKind::LButtonUp, 5000, -50);
    EXPECT_EQ(wb->interaction.grabbed_corner, 0);
    // Corner B stays.
    EXPECT_EQ(wb->interaction.target_area[0], 7.0f);
}

TEST_F(Commands, DraggedVertexMovesParallelToTheScreen) {
    key('V');  // "edit mesh." on "vert"
    main_loop_pass(*wb);
    int x = 0, y = 0;
    uint32_t id = 0;
    ASSERT_TRUE(find_id(x, y, id));
    const Vec3 before = wb->mesh.vertices[id];
    send(MsgKind::LButtonDown, x + 1, y + 30);  // the press takes the pixel left of the pointer
    ASSERT_EQ(wb->frame.edit.picked_vertex, id + 1);
    send(MsgKind::MouseMove, x + 10, y + 30);
    main_loop_pass(*wb);  // the frame previews the drag
    const uint32_t changes = wb->mesh_changes.count;
    send(MsgKind::LButtonUp, x + 10, y + 30);
    // The commit is a change of the positions alone: no chain runs.
    EXPECT_EQ(wb->mesh_changes.count, changes + 1);
    EXPECT_EQ(wb->mesh_changes.last,
              (MeshChange{Chain::None, Analyses::Kept, Redraw::None, PART_VERTICES}));
    const Vec3 after = wb->mesh.vertices[id];
    EXPECT_NEAR(after.x - before.x, 10.0f / wb->frame.projection_scale, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    EXPECT_EQ(wb->frame.edit.picked_vertex, NO_PICK);
}

TEST_F(Commands, ReleaseAwayFromMarkersChangesNothing) {
    key('V');
    main_loop_pass(*wb);
    int x = 0, y = 0;
    uint32_t id = 0;
    ASSERT_TRUE(find_id(x, y, id));
    const Vec3 before = wb->mesh.vertices[id];
    send(MsgKind::LButtonDown, x + 1, y + 30);
    const uint32_t changes = wb->mesh_changes.count;
    send(MsgKind::LButtonUp, 590, 695);  // a corner of the viewport with no marker
    EXPECT_EQ(wb->mesh.vertices[id], before);
    EXPECT_EQ(wb->mesh_changes.count, changes);
    EXPECT_EQ(wb->frame.edit.picked_vertex, NO_PICK);
}

TEST_F(Commands, TextureScaleAndMappingRecomputeCoordinates) {
    const Mesh& m = wb->mesh;
    auto coords = [&] {
        return std::vector<TexCoord>(m.tex_coords.data(), m.tex_coords.data() + m.vertex_count);
    };
    const std::vector<TexCoord> xy = coords();
    key(0x74);  // F5: "p.xz"
    EXPECT_TRUE(wb->controls.is(CTL_TEX_MAPPING, "p.xz"));
    EXPECT_NE(coords(), xy);
    key(0x74);
    key(0x74);
    key(0x74);  // back to "p.xy"
    EXPECT_EQ(coords(), xy);
    click_control(*wb, CTL_TEX_PLUS);
    EXPECT_FLOAT_EQ(m.texture_scale, 255.0f * 0.8f);
    EXPECT_NE(coords(), xy);
    click_control(*wb, CTL_TEX_MINUS);
    EXPECT_FLOAT_EQ(m.texture_scale, 255.0f * 0.8f * 1.2f);
}

}  // namespace
}  // namespace quelmar

namespace quelmar {
namespace {

TEST_F(Commands, StoredSettingsFollowTheirControls) {
    click_control(*wb, CTL_TARGET_COLOUR);
    EXPECT_EQ(wb->settings.target_colour, 0u);
    key('C');
    EXPECT_EQ(wb->settings.target_colour, 0x00FFFFFFu);
    EXPECT_EQ(wb->settings.displacement_factor, 5800);  // before the first change
    const int32_t factors[] = {13000, 30000, 60000, 6800};
    for (int32_t f : factors) {
        key('F');
        EXPECT_EQ(wb->settings.displacement_factor, f);
    }
    EXPECT_EQ(wb->models.pipe.samples_per_segment, 12u);  // before the first change
    const uint32_t samples[] = {8, 12, 16, 4};
    for (uint32_t n : samples) {
        click_control(*wb, CTL_PIPE_QUALITY);
        EXPECT_EQ(wb->models.pipe.samples_per_segment, n);
    }
    const uint32_t segments[] = {16, 2, 4, 8};
    for (uint32_t n : segments) {
        key('I');
        EXPECT_EQ(wb->models.pipe.segment_count, n);
    }
}

TEST_F(Commands, RandomLightAndShadowChangeTheLights) {
    const std::vector<uint32_t> map(wb->textures.light_map.data(),
                                    wb->textures.light_map.data() + 512 * 512);
    const Vec3 spot = wb->lights.light_positions[0];
    key(0x09);  // Tab: "ran. light"
    EXPECT_NE(std::vector<uint32_t>(wb->textures.light_map.data(),
                                    wb->textures.light_map.data() + 512 * 512),
              map);
    key('U');  // "rand. shd."
    EXPECT_NE(wb->lights.light_positions[0].x, spot.x);
}

TEST_F(Commands, ChunkSearchAndCleanUpCommands) {
    key(0x71);  // F2: "tetr"
    EXPECT_EQ(wb->mesh.vertex_count, 4u);
    click_control(*wb, CTL_SEARCH_CHUNKS);
    EXPECT_EQ(wb->mesh.chunk_count, 1u);
    key(0x13);  // Pause: "Rm unu ver" on a mesh without unused vertices
    EXPECT_EQ(wb->mesh.vertex_count, 4u);
    EXPECT_EQ(wb->mesh.face_count, 4u);
    EXPECT_EQ(wb->mesh.edge_count, 6u);
    click_control(*wb, CTL_REMOVE_DEAD);
    EXPECT_EQ(wb->mesh.face_count, 4u);
    EXPECT_FALSE(wb->controls.is(CTL_SEARCH_CHUNKS, "on  "));
}

TEST_F(Commands, DestroyAndEscapeQuit) {
    window_procedure(*wb, {MsgKind::Destroy});
    EXPECT_TRUE(platform->quit_posted());
    Message m;
    EXPECT_FALSE(platform->get_message(m));
    EXPECT_EQ(platform->quit_code(), 0);
}

}  // namespace
}  // namespace quelmar

#include <fstream>

#include "../platform/scratch_dir.h"
#include "files/bump_map.h"
#include "files/texture_files.h"

namespace quelmar {
namespace {

TEST_F(Commands, TextureKeyDropAndRightDrag) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::string raw(RAW_TEXTURE_BYTES, '\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char(i * 7 % 251);
    std::ofstream(dir.file("t.raw"), std::ios::binary) << raw;
    std::vector<uint32_t> expected(512 * 512 + 512);
    ASSERT_TRUE(decode_texture(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
        expected.data()));
    auto texture = [&] {
        return std::vector<uint32_t>(wb->textures.texture_image.data(),
                                     wb->textures.texture_image.data() + 512 * 512);
    };
    expected.resize(512 * 512);

    wb->dialog_answers.emplace_back(dir.file("t.raw"));
    key('X');
    EXPECT_EQ(texture(), expected);

    // A file that cannot be read shows the texture message.
    wb->dialog_answers.emplace_back(dir.file("missing.raw"));
    key('X');
    ASSERT_EQ(platform->messages().size(), 1u);
    EXPECT_EQ(platform->messages()[0], "Not an RAW 512X512 file or read error.");
    EXPECT_EQ(texture(), expected);

    // The right-button drag scrolls the texture by the pointer movement.
    send(MsgKind::RButtonDown, 300, 300);
    send(MsgKind::MouseMove, 310, 300);
    send(MsgKind::RButtonUp, 310, 300);
    scroll_texture(expected.data(), -10, 0);
    EXPECT_EQ(texture(), expected);

    // "texture   " back to the stripes, then a dropped texture file.
    key(0x76);  // F7: "xor "
    key(0x76);  // "none"
    key(0x76);  // "str."
    EXPECT_NE(texture(), expected);
    window_procedure(*wb, {MsgKind::DropFile, 0, 0, 0, dir.file("t.raw")});
    scroll_texture(expected.data(), 10, 0);
    std::vector<uint32_t> fresh(512 * 512 + 512);
    decode_texture(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()),
        fresh.data());
    fresh.resize(512 * 512);
    EXPECT_EQ(texture(), fresh);
}

TEST_F(Commands, BumpsControlRebuildsTheBumpMap) {
    auto bumps = [&] {
        return std::vector<uint8_t>(wb->textures.bump_map.data(),
                                    wb->textures.bump_map.data() + 512 * 512);
    };
    const std::vector<uint8_t> noise = bumps();
    key(0x75);  // F6: "tex "
    ASSERT_TRUE(wb->controls.is(CTL_BUMPS, "tex "));
    std::vector<uint8_t> from_texture(512 * 512 + 512);
    uint16_t seed = wb->lights.random_seed;
    build_bump_map(BumpSource::Texture, wb->textures.texture_image.data(), seed,
                   from_texture.data());
    from_texture.resize(512 * 512);
    EXPECT_EQ(bumps(), from_texture);
    EXPECT_NE(bumps(), noise);
}

// "Ray shdows" on: the shadow image is made once in the shadow calculation
// mode and then stays while the loop goes on, under the "Ray casted
// shadows" banner; the drawing mode is left as it was. Off again, the loop
// renders again.
TEST_F(Commands, RayShadowsMakeTheImageOnceAndKeepIt) {
    key(0x7A);  // F11 again: let the view turn, so a rendered frame would differ
    ASSERT_TRUE(wb->controls.is(CTL_RUN_STOP, "run "));
    main_loop_pass(*wb);
    const uint8_t mode = wb->controls.option(CTL_DRAWING_MODE);
    const size_t pixels = size_t(wb->layout.viewport_width) * size_t(wb->layout.viewport_height);
    auto viewport = [&] {
        const uint32_t* c = wb->buffers.colour_buffer.data();
        return std::vector<uint32_t>(c, c + pixels);
    };
    const std::vector<uint32_t> before = viewport();
    click_control(*wb, CTL_RAY_SHADOWS);
    ASSERT_TRUE(wb->controls.is(CTL_RAY_SHADOWS, "on  "));
    EXPECT_EQ(wb->controls.option(CTL_DRAWING_MODE), mode);
    const std::vector<uint32_t> image = viewport();
    EXPECT_NE(image, before);
    size_t lit = 0;
    for (uint32_t p : image) lit += p != 0;
    EXPECT_GT(lit, 2000u);
    for (int i = 0; i < 3; ++i) main_loop_pass(*wb);
    EXPECT_EQ(viewport(), image);
    // The banner is on the status line of the window.
    std::vector<uint32_t> banner(STATUS_STRIP_WIDTH * STATUS_STRIP_HEIGHT, 0u);
    draw_text("Ray casted shadows", 5, 5, banner.data(), STATUS_STRIP_WIDTH);
    EXPECT_TRUE(std::equal(banner.begin(), banner.end(), wb->buffers.status_strip.data()));
    click_control(*wb, CTL_RAY_SHADOWS);
    ASSERT_TRUE(wb->controls.is(CTL_RAY_SHADOWS, "off "));
    main_loop_pass(*wb);
    EXPECT_NE(viewport(), image);
}

// Keeps the percentages a frame reports.
class ProgressRecord final : public Report {
public:
    void show_status(std::string_view) override {}
    void clear_status() override {}
    void memory_fail() override {}
    void failure(std::string_view) override {}
    void progress(int percent) override { said.push_back(percent); }
    std::vector<int> said;
};

// The shadow image reports how far it has got, rising, up to 100 at the
// end, on this thread; the image equals the one the command makes.
TEST_F(Commands, RayShadowImageReportsItsProgressToTheEnd) {
    ProgressRecord report;
    render_frame(*wb, SHADOW_CALCULATION_MODE, report);
    ASSERT_FALSE(report.said.empty());
    EXPECT_TRUE(std::is_sorted(report.said.begin(), report.said.end()));
    EXPECT_EQ(report.said.back(), 100);
    EXPECT_GE(report.said.front(), 0);
    const size_t pixels = size_t(wb->layout.viewport_width) * size_t(wb->layout.viewport_height);
    const std::vector<uint32_t> image(wb->buffers.colour_buffer.data(),
                                      wb->buffers.colour_buffer.data() + pixels);
    click_control(*wb, CTL_RAY_SHADOWS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), wb->buffers.colour_buffer.data()));
}

// The one routine every mesh change goes through: what each command's
// record asks for, and what the routine does with the analysis results.
class MeshChangeTest : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        main_loop_pass(*wb);  // view positions for the commands that read them
    }
    // Collided-edge and inside-vertex marks made for the mesh as it is, with
    // their controls on.
    void give_marks() {
        Mesh& m = wb->mesh;
        ASSERT_TRUE(m.collided_edge_bits.allocate_bits(m.edge_count));
        ASSERT_TRUE(m.inside_vertex_bits.allocate_bits(m.vertex_count));
        m.collided_edges_made_for = m.inside_vertices_made_for = sizes_of(m);
        m.collided_edge_count = 1;
        m.inside_vertex_count = 1;
        wb->controls.set_option(CTL_COLLIDED_EDGES, 1);
        wb->controls.set_option(CTL_MARK_INSIDE, 1);
    }
    bool marks_kept() const {
        const bool kept = bool(wb->mesh.collided_edge_bits);
        EXPECT_EQ(bool(wb->mesh.inside_vertex_bits), kept);
        EXPECT_EQ(wb->controls.is(CTL_COLLIDED_EDGES, "on  "), kept);
        EXPECT_EQ(wb->controls.is(CTL_MARK_INSIDE, "on  "), kept);
        return kept;
    }
};

// What each command hands to the routine: the chain it ran, what became of
// the analyses and what it redrew.
struct CommandCase {
    const char* name;
    uint16_t control;  // clicked `clicks` times
    int clicks;
    MeshChange expected;  // touched and after_chain are not compared
};

class CommandRecords : public MeshChangeTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandRecords, AskForTheChainTheCommandRuns) {
    const CommandCase& c = GetParam();
    const uint32_t before = wb->mesh_changes.count;
    for (int i = 0; i < c.clicks; ++i) click_control(*wb, c.control);
    ASSERT_EQ(wb->mesh_changes.count, before + 1);
    const MeshChange& got = wb->mesh_changes.last;
    EXPECT_EQ(got.chain, c.expected.chain);
    EXPECT_EQ(got.analyses, c.expected.analyses);
    EXPECT_EQ(got.redraw, c.expected.redraw);
    EXPECT_NE(got.touched, 0);
    EXPECT_EQ(got.after_chain != nullptr, c.control == CTL_CLIP_FACES);
}

constexpr MeshChange record(Chain chain, Analyses analyses, Redraw redraw) {
    return {chain, analyses, redraw, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRecords,
    ::testing::Values(
        CommandCase{"Displace", CTL_DO_DISPLACEMENT, 1,
                    record(Chain::RefreshKeepEdges, Analyses::Kept, Redraw::None)},
        CommandCase{"Triangulate", CTL_DO_TRIANGULATE, 1,
                    record(Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel)},
        CommandCase{"Tetrahedron", CTL_CURRENT_OBJECT, 1,
                    record(Chain::Refresh, Analyses::Kept, Redraw::None)},
        CommandCase{"Teapot", CTL_BEZIER_SURFACE, 1,
                    record(Chain::RefreshTakeIncidence, Analyses::NewMesh, Redraw::None)},
        CommandCase{"RemoveUnused", CTL_REMOVE_UNUSED, 1,
                    record(Chain::Refresh, Analyses::Kept, Redraw::None)},
        CommandCase{"PipeCalc", CTL_LONG_PIPE, 2,
                    record(Chain::Refresh, Analyses::DropAfter, Redraw::StatisticsAndPanel)},
        CommandCase{"RemoveInside", CTL_REMOVE_INSIDE, 1,
                    record(Chain::Rebuild, Analyses::DropStale, Redraw::StatisticsAndPanel)},
        CommandCase{"SearchChunks", CTL_SEARCH_CHUNKS, 1,
                    record(Chain::None, Analyses::Kept, Redraw::None)},
        CommandCase{"SmoothInside", CTL_SMOOTH_INSIDE, 1,
                    record(Chain::Refresh, Analyses::Kept, Redraw::None)},
        CommandCase{"ClipFaces", CTL_CLIP_FACES, 1,
                    record(Chain::Rebuild, Analyses::Kept, Redraw::StatisticsAndPanel)},
        CommandCase{"CropFront", CTL_CROP_FRONT, 1,
                    record(Chain::Rebuild, Analyses::DropStale, Redraw::StatisticsAndPanel)},
        CommandCase{"RemoveDead", CTL_REMOVE_DEAD, 1,
                    record(Chain::Refresh, Analyses::DropAfter, Redraw::Statistics)},
        CommandCase{"RemoveCracks", CTL_REMOVE_CRACKS, 1,
                    record(Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel)},
        CommandCase{"FixNormals", CTL_FIX_NORMALS, 1,
                    record(Chain::RefreshKeepEdges, Analyses::Kept, Redraw::None)},
        CommandCase{"MakeSeries", CTL_MAKE_SERIES, 1,
                    record(Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel)}),
    [](const ::testing::TestParamInfo<CommandCase>& c) { return std::string(c.param.name); });

// A hot-key load runs its chain and drops the analyses even when the dialog
// is cancelled.
TEST_F(MeshChangeTest, LoadsAskForTheDetectionAndTheRefreshTakingItOver) {
    for (const uint32_t k : {uint32_t('N'), uint32_t('M')}) {
        give_marks();
        wb->dialog_answers.emplace_back(std::nullopt);
        const uint32_t before = wb->mesh_changes.count;
        key(k);
        EXPECT_EQ(wb->mesh_changes.count, before + 1);
        const MeshChange& got = wb->mesh_changes.last;
        EXPECT_EQ(got.chain, Chain::DetectThenTakeIncidence);
        EXPECT_EQ(got.analyses, Analyses::DropBefore);
        EXPECT_EQ(got.redraw, Redraw::StatisticsAndPanel);
        EXPECT_FALSE(marks_kept());
        EXPECT_NE(wb->mesh.chunk_count, 0u);  // numbered again by the chain
    }
}

// "cur object" names what is loaded: "file" once N has loaded one, so that
// F2 and "bezier sr." back on "off " start from it; a cancelled or failed
// load and an appended file leave the label as it was.
TEST_F(MeshChangeTest, CurObjectSaysFileAfterAReplacingLoad) {
    const std::string fels = test::test_data("models/3ds/fels.3ds").string();
    struct Step {
        uint32_t key;
        std::optional<std::string> answer;
        uint8_t option;  // 0 "file", 1 "hrt "
    };
    const Step steps[] = {
        {'N', std::nullopt, 1},
        {'N', test::test_data("models/3ds/no such file.3ds").string(), 1},
        {'M', fels, 1},
        {'N', fels, 0},
    };
    for (const Step& s : steps) {
        wb->dialog_answers.emplace_back(s.answer);
        key(s.key);
        EXPECT_EQ(wb->controls.option(CTL_CURRENT_OBJECT), s.option)
            << char(s.key) << " " << s.answer.value_or("cancelled");
    }
    const uint32_t fels_faces = wb->mesh.face_count;
    key('B');  // the teapot, then back to the model "cur object" names
    ASSERT_NE(wb->mesh.face_count, fels_faces);
    for (int i = 0; i < 3; ++i) key('B');
    ASSERT_TRUE(wb->controls.is(CTL_BEZIER_SURFACE, "off "));
    EXPECT_EQ(wb->mesh.face_count, fels_faces);
}

// The weld derives new data only when it merged vertices.
TEST_F(MeshChangeTest, TheWeldAsksForTheRefreshOnlyForANewVertexCount) {
    const uint32_t v = wb->mesh.vertex_count;
    click_control(*wb, CTL_WELD_VERTICES);
    const bool merged = wb->mesh.vertex_count != v;
    EXPECT_EQ(wb->mesh_changes.last.chain, merged ? Chain::Refresh : Chain::None);
    EXPECT_EQ(wb->mesh_changes.last.redraw,
              merged ? Redraw::StatisticsAndPanel : Redraw::None);
}

// What the routine does with marks and chunk numbers, by the record's
// analyses and whether the operation changed the counts.
struct MarksCase {
    const char* name;
    Chain chain;
    Analyses analyses;
    bool change_counts;  // the operation drops the last face
    bool marks_kept;
    bool chunks_numbered;
};

class MarksAfterAChange : public MeshChangeTest,
                          public ::testing::WithParamInterface<MarksCase> {};

TEST_P(MarksAfterAChange, GoExactlyWhenTheRecordOrTheCountsSaySo) {
    const MarksCase& c = GetParam();
    give_marks();
    ASSERT_NE(wb->mesh.chunk_count, 0u);
    change_mesh(*wb, [&] {
        if (c.change_counts) --wb->mesh.face_count;
        return MeshChange{c.chain, c.analyses, Redraw::None, PART_FACES};
    });
    EXPECT_EQ(marks_kept(), c.marks_kept);
    EXPECT_EQ(wb->mesh.chunk_count != 0, c.chunks_numbered);
    if (c.analyses == Analyses::DropBefore || c.analyses == Analyses::DropAfter) {
        EXPECT_FALSE(wb->controls.is(CTL_SEARCH_CHUNKS, "on  "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, MarksAfterAChange,
    ::testing::Values(
        MarksCase{"KeptSameCounts", Chain::RefreshKeepEdges, Analyses::Kept, false, true, true},
        MarksCase{"KeptNewCounts", Chain::Rebuild, Analyses::Kept, true, false, true},
        MarksCase{"KeptNewCountsNoChain", Chain::None, Analyses::Kept, true, false, true},
        MarksCase{"StaleSameCounts", Chain::Rebuild, Analyses::DropStale, false, true, true},
        MarksCase{"StaleNewCounts", Chain::Rebuild, Analyses::DropStale, true, false, true},
        MarksCase{"DropBefore", Chain::Rebuild, Analyses::DropBefore, false, false, true},
        MarksCase{"DropAfter", Chain::Refresh, Analyses::DropAfter, false, false, false},
        MarksCase{"DropAfterNoChain", Chain::None, Analyses::DropAfter, false, false, false}),
    [](const ::testing::TestParamInfo<MarksCase>& c) { return std::string(c.param.name); });

// A new tea-set mesh leaves the old marks behind with the old arrays and
// keeps the chunk numbers its own detection made.
TEST_F(MeshChangeTest, ANewTeaSetMeshTurnsTheAnalysesOffAndKeepsItsChunks) {
    give_marks();
    wb->controls.set_option(CTL_SEARCH_CHUNKS, 1);
    click_control(*wb, CTL_BEZIER_SURFACE);  // "pot "
    EXPECT_EQ(wb->mesh_changes.last.analyses, Analyses::NewMesh);
    EXPECT_FALSE(marks_kept());
    EXPECT_FALSE(wb->controls.is(CTL_SEARCH_CHUNKS, "on  "));
    EXPECT_NE(wb->mesh.chunk_count, 0u);
}

// A change that left the mesh as it was is no step of the record.
TEST_F(MeshChangeTest, NoChangeRunsNothingAndIsNotRecorded) {
    give_marks();
    const uint32_t before = wb->mesh_changes.count;
    const MeshChange last = wb->mesh_changes.last;
    const uint32_t edges = wb->mesh.edge_count;
    wb->mesh.edge_count = 1;  // a chain would build the list again
    change_mesh(*wb, [] { return NO_CHANGE; });
    EXPECT_EQ(wb->mesh.edge_count, 1u);
    wb->mesh.edge_count = edges;
    EXPECT_EQ(wb->mesh_changes.count, before);
    EXPECT_EQ(wb->mesh_changes.last, last);
    EXPECT_TRUE(marks_kept());
}

}  // namespace
}  // namespace quelmar
