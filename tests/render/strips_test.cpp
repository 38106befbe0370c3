// The render phase on any number of workers: the cut of the regions into
// strips, the face bins against the faces each strip draws, and whole
// frames of every mode on the heart and on a sphere reaching past the
// viewport, the same for every worker count and with or without the
// per-frame corners and bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/headless_options.h"
#include "app/app.h"
#include "app/frame_request.h"
#include "app/workbench.h"
#include "mesh/chains.h"
#include "mesh/chunks.h"
#include "mesh/report.h"
#include "platform/headless.h"
#include "raster/depth.h"
#include "raster/ray_shadow.h"
#include "render/face_bins.h"
#include "render/face_loop.h"
#include "render/fragment_store.h"
#include "render/transform.h"

namespace quelmar {
namespace {

const uint32_t ALL_MODES[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                              12, 13, 14, 15, 16, 17, 18, 19, 20, 21, SHADOW_CALCULATION_MODE};
const uint32_t WORKER_COUNTS[] = {1, 3, 4, 5, 7, 16};

// ---- The cut into strips.

TEST(StripPlanTest, StripsCutEveryRegionIntoItsRowsExactly) {
    for (const int32_t h : {668, 440, 1080, 16, 16382}) {
        for (const DrawingMode& mode : DRAWING_MODES) {
            if (mode.walk != ModeWalk::Faces) continue;
            for (uint32_t n = 1; n <= MAX_RENDER_WORKERS; ++n) {
                SCOPED_TRACE("height " + std::to_string(h) + ", mode " +
                             std::to_string(mode.number()) + ", " + std::to_string(n) + " workers");
                const StripPlan plan = plan_strips(mode, n, h);
                const bool halves =
                    mode.region == ModeRegion::Bands || mode.region == ModeRegion::PeelWorkers;
                ASSERT_EQ(plan.regions, halves ? 2u : 4u);
                ASSERT_LE(plan.count(), MAX_RENDER_STRIPS);
                ASSERT_GE(plan.threads, 1u);
                ASSERT_LE(plan.threads, std::max(n, plan.regions));
                if (n == 2) {
                    // The stated cut: a thread for each band or tile.
                    EXPECT_EQ(plan.per_region, 1u);
                    EXPECT_EQ(plan.threads, plan.regions);
                }
                if (!mode.row_strips || n <= 2) {
                    EXPECT_EQ(plan.per_region, 1u);
                }
                if (plan.per_region > 1) {
                    EXPECT_GE(plan.rows, MIN_STRIP_ROWS);
                }
                for (int32_t d = 0; d < h; ++d)
                    ASSERT_EQ(plan.strip_at(d), uint32_t(d / plan.rows)) << d;
                for (uint32_t k = 0; k < plan.regions; ++k) {
                    const DrawRegion region = region_of_worker(mode, k, 592, h);
                    int32_t next = region.y_min;
                    for (uint32_t j = 0; j < plan.per_region; ++j) {
                        const uint32_t s = k * plan.per_region + j;
                        ASSERT_EQ(plan.region_of(s), k);
                        const DrawRegion r = strip_region(plan, s, region);
                        EXPECT_EQ(r.x_min, region.x_min);
                        EXPECT_EQ(r.x_max, region.x_max);
                        if (r.y_min >= r.y_max) continue;  // past the region's last row
                        EXPECT_EQ(r.y_min, next);
                        next = r.y_max;
                        // Its rows are its row strip's, in every region of the half.
                        for (int32_t y = r.y_min; y < r.y_max; ++y)
                            ASSERT_EQ(plan.row_strip_of(y), plan.row_strip_of_strip(s)) << y;
                    }
                    EXPECT_EQ(next, region.y_max);
                }
            }
        }
    }
}

// ---- Scenes.

// A latitude-longitude sphere of 2 * rings * segments faces.
void make_sphere(Workbench& wb, uint32_t rings, uint32_t segments) {
    Mesh& m = wb.mesh;
    m.vertex_count = (rings + 1) * segments;
    m.face_count = 2 * rings * segments;
    ASSERT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, wb.report));
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r <= rings; ++r) {
        const double theta = pi * r / rings;
        for (uint32_t s = 0; s < segments; ++s) {
            const double phi = 2 * pi * s / segments;
            m.vertices[r * segments + s] = {float(std::sin(theta) * std::cos(phi)),
                                            float(std::cos(theta)),
                                            float(std::sin(theta) * std::sin(phi))};
        }
    }
    uint32_t f = 0;
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
            m.faces[f++] = {a, a + segments, b};
            m.faces[f++] = {b, a + segments, b + segments};
        }
    }
    detect_chunks(m, wb.report, ChunkDetection::NumberKeepIncidence);
    refresh_derived_data(m, RefreshMode::TakeIncidence, wb.controls.option(CTL_TEX_MAPPING), wb.report);
}

struct Scene {
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

// The heart turned a little, or a sphere zoomed so that it reaches past
// every side of the viewport.
Workbench& scene(bool sphere) {
    static Scene scenes[2];
    Scene& s = scenes[sphere ? 1 : 0];
    if (!s.wb) {
        s.platform = std::make_unique<HeadlessPlatform>(1024, 768);
        s.wb = std::make_unique<Workbench>(*s.platform);
        StartOptions o = headless_options();
        o.built_in_model = sphere ? "tetra" : "heart";
        EXPECT_EQ(start_up(*s.wb, o), -1);
        if (sphere) {
            make_sphere(*s.wb, 24, 40);
            s.wb->frame.projection_scale *= 2.2f;
        }
        s.wb->frame.rotation_angles[0] = 20;
        s.wb->frame.rotation_angles[1] = 7;
        s.wb->frame.rotation_angles[2] = 3;
    }
    return *s.wb;
}

// "culling   " on or off (its options are "on  " and "off ").
void set_culling(Workbench& wb, bool on) {
    for (uint8_t k = 0; k < 2; ++k) {
        wb.controls.set_option(CTL_CULLING, k);
        if (wb.controls.is(CTL_CULLING, "on  ") == on) return;
    }
    ADD_FAILURE() << "no option of culling is " << (on ? "on" : "off");
}

size_t pixels(const Workbench& wb) {
    return size_t(wb.layout.viewport_width) * size_t(wb.layout.viewport_height);
}

// The colour and depth words a frame of `mode` leaves.
struct Picture {
    std::vector<uint32_t> colour, depth;
    bool operator==(const Picture&) const = default;
};

Picture take(const Workbench& wb, uint32_t mode) {
    const size_t n = pixels(wb), cells = n * drawing_mode(mode).depth_cells;
    const uint32_t* c = wb.buffers.colour_buffer.data();
    const uint32_t* z = wb.buffers.z_buffer.data();
    return {std::vector<uint32_t>(c, c + n), std::vector<uint32_t>(z, z + cells)};
}

Picture frame(Workbench& wb, uint32_t mode, unsigned workers) {
    if (mode < DRAWING_MODE_COUNT) wb.controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
    wb.machine.render_workers = workers;
    SilentReport quiet;
    render_frame(wb, mode, quiet);
    wb.machine.render_workers = 0;
    return take(wb, mode);
}

// ---- Whole frames.

class WorkerCounts : public testing::TestWithParam<uint32_t> {};

// Every worker count draws what the two bands or four tiles draw, pixel
// for pixel and depth for depth, with culling off and on.
TEST_P(WorkerCounts, EveryCountDrawsTheStatedPicture) {
    const uint32_t mode = GetParam();
    for (const bool sphere : {false, true}) {
        Workbench& wb = scene(sphere);
        for (const bool culling : {false, true}) {
            if (culling && mode == SHADOW_CALCULATION_MODE) continue;
            SCOPED_TRACE(std::string(sphere ? "sphere" : "heart") +
                         (culling ? ", culling on" : ""));
            set_culling(wb, culling);
            const Picture stated = frame(wb, mode, 2);
            // Something is drawn: colours, or depths where the colour stays black.
            const DrawingMode& row = drawing_mode(mode);
            const uint32_t far =
                row.depth == DepthFormat::Float ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
            size_t drawn = 0;
            for (size_t i = 0; i < stated.colour.size(); ++i)
                drawn += stated.colour[i] != row.background || stated.depth[i] != far;
            EXPECT_GT(drawn, row.walk == ModeWalk::Faces ? 500u : 50u);
            for (const unsigned n : WORKER_COUNTS)
                EXPECT_TRUE(frame(wb, mode, n) == stated) << n << " workers";
            EXPECT_TRUE(frame(wb, mode, 0) == stated) << "one worker per processor";
            set_culling(wb, false);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Render, WorkerCounts, testing::ValuesIn(ALL_MODES),
                         [](const testing::TestParamInfo<uint32_t>& p) {
                             return "Mode" + std::to_string(p.param);
                         });

// ---- The first stages: clears, view space and placement in ranges.

// A workbench of its own, started on the built-in tetrahedron, for the
// tests that change the mesh or the viewport's contents.
class FrameTransformStagesTest : public testing::Test {
protected:
    void SetUp() override {
        StartOptions o = headless_options();
        o.built_in_model = "tetra";
        ASSERT_EQ(start_up(wb_, o), -1);
    }

    HeadlessPlatform platform_{1024, 768};
    Workbench wb_{platform_};
};

// What a frame leaves in the view arrays: the staged transform of every
// worker count against the two transform workers and the placement after
// them, bit for bit, on a sphere whose last quarter is a second object with
// its own turn, scales and offset, with an edit pick dragged, in a band
// mode, a tile mode, mode 0 (whose planar shadow comes between) and a line
// mode.
TEST_F(FrameTransformStagesTest, RangesGiveWhatTheTwoWorkersGive) {
    Workbench& wb = wb_;
    make_sphere(wb, 60, 100);  // 6100 vertices, 12 000 faces: several ranges
    Mesh& m = wb.mesh;
    m.tail_vertex_count = 1525;
    m.tail_face_count = 3000;
    Interaction& ui = wb.interaction;
    ui.pose.offset[0] = 230, ui.pose.offset[1] = 170, ui.pose.depth_offset = 215;
    ui.pose.scale = 260, ui.pose.turn[0] = 410, ui.pose.turn[1] = 37;
    ui.pose.axis_scale[0] = 190, ui.pose.axis_scale[1] = 245;
    wb.frame.rotation_angles[0] = 20;
    wb.frame.rotation_angles[1] = 7;
    wb.frame.rotation_angles[2] = 3;
    wb.frame.edit.picked_face = 4321;
    wb.frame.edit.drag_start[0] = 30, wb.frame.edit.drag_start[1] = 40;
    wb.frame.edit.drag_current[0] = 37, wb.frame.edit.drag_current[1] = 35;
    auto view = [&m] {
        std::vector<Vec3> all(m.view_vertices.data(), m.view_vertices.data() + m.vertex_count);
        all.insert(all.end(), m.view_vertex_normals.data(),
                   m.view_vertex_normals.data() + m.vertex_count);
        all.insert(all.end(), m.view_face_normals.data(),
                   m.view_face_normals.data() + m.face_count);
        return all;
    };
    transform_frame(wb);
    const std::vector<Vec3> stated = view();
    const Mat3 stated_matrix = wb.frame.view_matrix;
    for (const bool picked : {true, false}) {
        if (!picked) {
            wb.frame.edit.picked_face = NO_PICK;
            transform_frame(wb);
        }
        const std::vector<Vec3> want = picked ? stated : view();
        for (const uint32_t mode : {2u, 15u, 0u, 9u}) {
            for (const unsigned n : {1u, 2u, 3u, 16u}) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(n) +
                             " workers" + (picked ? ", picked" : ""));
                std::fill_n(m.view_vertices.data(), m.vertex_count, Vec3{});
                frame(wb, mode, n);
                const std::vector<Vec3> got = view();
                ASSERT_EQ(got.size(), want.size());
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(Vec3)), 0);
                EXPECT_EQ(std::memcmp(&wb.frame.view_matrix, &stated_matrix, sizeof(Mat3)), 0);
            }
        }
    }
}

// The clears of the first stage, or of the strips, leave what the clears
// on the calling thread leave, in every mode: a mesh without faces draws no
// face, so the buffers hold the clears alone.
TEST_F(FrameTransformStagesTest, ClearsInRangesOrByStripsLeaveTheStatedWords) {
    Workbench& wb = wb_;
    wb.mesh.face_count = 0;
    const size_t n = pixels(wb);
    for (const DrawingMode& row : DRAWING_MODES) {
        SCOPED_TRACE("mode " + std::to_string(row.number()));
        const size_t cells = n * row.depth_cells;
        std::fill_n(wb.buffers.colour_buffer.data(), n, 0x12345678u);
        std::fill_n(wb.buffers.z_buffer.data(), cells, 0x9ABCDEF0u);
        std::fill_n(wb.buffers.fragment_offset_buffer.data(), n, 0x0F0F0F0Fu);
        clear_frame_background(frame_request(wb), frame_outputs(wb), row);
        clear_depth_buffer(frame_request(wb), frame_outputs(wb), row);
        const std::vector<uint32_t> offsets(wb.buffers.fragment_offset_buffer.data(),
                                            wb.buffers.fragment_offset_buffer.data() + n);
        const Picture want = take(wb, row.number());
        std::fill_n(wb.buffers.colour_buffer.data(), n, 0x12345678u);
        std::fill_n(wb.buffers.z_buffer.data(), cells, 0x9ABCDEF0u);
        std::fill_n(wb.buffers.fragment_offset_buffer.data(), n, 0x0F0F0F0Fu);
        wb.controls.set_option(CTL_DRAWING_MODE, uint8_t(row.number()));
        wb.machine.render_workers = 7;
        SilentReport quiet;
        render_frame(wb, row.number(), quiet);
        wb.machine.render_workers = 0;
        const Picture got = take(wb, row.number());
        // Mode 0 tiles its background, the vertex modes mark the vertices.
        if (row.walk == ModeWalk::Faces && !row.planar_shadow) {
            EXPECT_TRUE(got.colour == want.colour);
        }
        EXPECT_TRUE(got.depth == want.depth);
        if (row.pre_pass == PrePass::NearestDepthForPhong) {
            EXPECT_TRUE(std::equal(offsets.begin(), offsets.end(),
                                   wb.buffers.fragment_offset_buffer.data()));
        }
    }
}

// Culling on draws what culling off draws once every face it drops (those
// whose view normal's z has no sign bit) is made a point, on every worker
// count: the kept faces are read from the frame's front-face bytes.
TEST_F(FrameTransformStagesTest, CullingDrawsExactlyTheFacesTurnedToTheViewer) {
    Workbench& wb = wb_;
    make_sphere(wb, 30, 50);
    wb.frame.projection_scale *= 2.2f;
    wb.frame.rotation_angles[0] = 20;
    wb.frame.rotation_angles[1] = 7;
    for (const uint32_t mode : {2u, 6u, 21u}) {
        Mesh& m = wb.mesh;
        const std::vector<Face> kept(m.faces.data(), m.faces.data() + m.face_count);
        set_culling(wb, true);
        const Picture culled = frame(wb, mode, 2);
        size_t dropped = 0;
        for (uint32_t f = 0; f < m.face_count; ++f) {
            if (std::signbit(m.view_face_normals[f].z)) continue;
            m.faces[f] = {kept[f].a, kept[f].a, kept[f].a};
            ++dropped;
        }
        EXPECT_GT(dropped, m.face_count / 4);
        set_culling(wb, false);
        const Picture points = frame(wb, mode, 2);
        std::copy(kept.begin(), kept.end(), m.faces.data());
        EXPECT_TRUE(culled == points) << "mode " << mode;
        set_culling(wb, true);
        for (const unsigned n : {1u, 7u, 16u})
            EXPECT_TRUE(frame(wb, mode, n) == culled) << "mode " << mode << ", " << n;
        set_culling(wb, false);
    }
}

// ---- The bins and the walks without them.

// The face phases' inputs of a frame of `mode` just drawn on `workers`, with
// the screen corners and the bins made as the frame makes them.
struct Placed {
    FrameInputs in;
    FaceWalkStore store;
    std::vector<ScreenPoint> points;
    std::vector<SpotLightColour> spot;
    bool binned = false;
};

std::unique_ptr<Placed> placed(Workbench& wb, uint32_t mode, unsigned workers) {
    frame(wb, mode, workers);
    auto p = std::make_unique<Placed>(Placed{frame_inputs(wb, drawing_mode(mode)), {}, {}, {}});
    FrameInputs& in = p->in;
    in.strips = plan_strips(*in.mode, workers, in.height);
    p->points.resize(in.vertex_count);
    p->spot.resize(in.vertex_count);
    make_screen_points(in, 0, in.vertex_count, p->points.data(), p->spot.data());
    in.screen_points = p->points.data();
    if (in.mode->spot_light_corners) in.spot_colours = p->spot.data();
    FaceBins bins;
    p->binned = bin_faces(in, in.strips, in.mode->fill_face != nullptr, true, p->store.bins, bins,
                          max_bin_entries(in.face_count));
    in.face_bins = bins;
    return p;
}

std::vector<uint32_t> bin(const FaceBins& bins, uint32_t b) {
    std::vector<uint32_t> faces;
    bins.for_each_part(b, [&faces](const uint32_t* part, uint32_t count) {
        faces.insert(faces.end(), part, part + count);
    });
    EXPECT_EQ(faces.size(), bins.size(b));
    return faces;
}

// Each strip's bin lists, in face order, exactly the faces that pass
// culling and its region's test and have a row in the strip; each row bin
// the faces with a row in its rows.
TEST(FaceBinsTest, BinsListTheFacesEachStripDraws) {
    for (const bool sphere : {false, true}) {
        Workbench& wb = scene(sphere);
        for (const bool culling : {false, true}) {
            set_culling(wb, culling);
            for (const uint32_t mode : {2u, 15u, 20u}) {
                for (const unsigned n : {2u, 7u, 16u}) {
                    SCOPED_TRACE(std::string(sphere ? "sphere" : "heart") + ", mode " +
                                 std::to_string(mode) + ", " + std::to_string(n) + " workers" +
                                 (culling ? ", culling on" : ""));
                    const std::unique_ptr<Placed> p = placed(wb, mode, n);
                    ASSERT_TRUE(p->binned);
                    const FrameInputs& in = p->in;
                    const StripPlan& plan = in.strips;
                    const FaceBins& bins = in.face_bins;
                    ASSERT_EQ(bins.draw_bins, mode == 20 ? 0u : plan.count());
                    ASSERT_EQ(bins.pass_bins, 2 * plan.per_region);
                    auto rows_of = [&](uint32_t f, int32_t& top, int32_t& bottom, int16_t xs[3],
                                       int16_t ys[3]) {
                        const Face& face = in.faces[f];
                        const uint32_t v[3] = {face.a, face.b, face.c};
                        for (int i = 0; i < 3; ++i) {
                            xs[i] = round_to_int16(in.view_vertices[v[i]].x);
                            ys[i] = round_to_int16(in.view_vertices[v[i]].y);
                        }
                        top = std::min({ys[0], ys[1], ys[2]});
                        bottom = std::max({ys[0], ys[1], ys[2]});
                    };
                    size_t listed = 0;
                    for (uint32_t s = 0; s < bins.draw_bins; ++s) {
                        const DrawRegion region =
                            region_of_worker(*in.mode, plan.region_of(s), in.width, in.height);
                        const DrawRegion r = strip_region(plan, s, region);
                        std::vector<uint32_t> want;
                        for (uint32_t f = 0; f < in.face_count; ++f) {
                            if (culling && !std::signbit(in.view_face_normals[f].z)) continue;
                            int32_t top, bottom;
                            int16_t xs[3], ys[3];
                            rows_of(f, top, bottom, xs, ys);
                            if (!face_touches_region(xs, ys, region)) continue;
                            if (std::max(top, r.y_min) < std::min(bottom, r.y_max))
                                want.push_back(f);
                        }
                        EXPECT_EQ(bin(bins, s), want) << "strip " << s;
                        listed += want.size();
                    }
                    if (mode != 20) {
                        EXPECT_GT(listed, size_t(in.face_count) / 8);
                    }
                    for (uint32_t g = 0; g < bins.pass_bins; ++g) {
                        int32_t first = in.height, end = 0;
                        for (int32_t y = 0; y < in.height; ++y) {
                            if (plan.row_strip_of(y) != g) continue;
                            first = std::min(first, y);
                            end = y + 1;
                        }
                        std::vector<uint32_t> want;
                        for (uint32_t f = 0; f < in.face_count; ++f) {
                            int32_t top, bottom;
                            int16_t xs[3], ys[3];
                            rows_of(f, top, bottom, xs, ys);
                            if (std::max(top, first) < std::min(bottom, end)) want.push_back(f);
                        }
                        EXPECT_EQ(bin(bins, bins.draw_bins + g), want) << "row strip " << g;
                    }
                }
            }
        }
        set_culling(wb, false);
    }
}

// Lists that would pass the bound are refused whole: the frame then walks
// every face.
TEST(FaceBinsTest, ListsPastTheBoundAreRefused) {
    Workbench& wb = scene(true);
    const std::unique_ptr<Placed> p = placed(wb, 2, 16);
    ASSERT_TRUE(p->binned);
    const FaceBins& made = p->in.face_bins;
    size_t entries = 0;
    for (uint32_t b = 0; b < made.draw_bins + made.pass_bins; ++b) entries += made.size(b);
    FaceBinStore store;
    FaceBins bins;
    EXPECT_TRUE(bin_faces(p->in, p->in.strips, true, true, store, bins, entries));
    EXPECT_FALSE(bin_faces(p->in, p->in.strips, true, true, store, bins, entries - 1));
    EXPECT_EQ(bins.faces, nullptr);
    EXPECT_EQ(bins.draw_bins + bins.pass_bins, 0u);
    FrameInputs unplaced = p->in;
    unplaced.screen_points = nullptr;
    EXPECT_FALSE(bin_faces(unplaced, unplaced.strips, true, true, store, bins, entries));
}

// The strips draw the same with the frame's corners and bins, with the
// corners alone and with neither (what a frame does when their blocks are
// refused), one after another on this thread.
TEST(FaceBinsTest, StripsDrawTheSameWithoutCornersOrBins) {
    for (const bool sphere : {false, true}) {
        Workbench& wb = scene(sphere);
        // (Mode 0 draws its planar shadow before the faces; its strips are
        // compared in whole frames.)
        for (const uint32_t mode : {1u, 2u, 3u, 6u, 10u, 15u, 16u, 17u, 19u, 20u, 21u}) {
            SCOPED_TRACE(std::string(sphere ? "sphere" : "heart") + ", mode " +
                         std::to_string(mode));
            const DrawingMode& row = drawing_mode(mode);
            const Picture stated = frame(wb, mode, 2);
            const std::unique_ptr<Placed> p = placed(wb, mode, 7);
            ASSERT_TRUE(p->binned);
            const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
            const RasterTarget target{wb.buffers.colour_buffer.data(),
                                      wb.buffers.z_buffer.data(), w, h, w};
            FrameInputs without_bins = p->in;
            without_bins.face_bins = {};
            FrameInputs without_corners = without_bins;
            without_corners.screen_points = nullptr;
            without_corners.spot_colours = nullptr;
            for (const FrameInputs* in : {&p->in, &without_bins, &without_corners}) {
                // The frame's background and depth clear, its pre-pass, then the strips.
                frame(wb, mode, 2);
                std::fill_n(wb.buffers.colour_buffer.data(), pixels(wb), row.background);
                const uint32_t far =
                    row.depth == DepthFormat::Float ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
                const size_t cells = pixels(wb) * row.depth_cells;
                std::fill_n(wb.buffers.z_buffer.data(), cells, far);
                FrameInputs drawn = *in;
                FragmentStore store;
                SilentReport quiet;
                if (row.pre_pass != PrePass::None) {
                    uint32_t* depth = row.pre_pass == PrePass::NearestDepthForPhong
                                          ? wb.buffers.fragment_offset_buffer.data()
                                          : wb.buffers.z_buffer.data();
                    uint8_t* counts = wb.buffers.fragment_count_buffer.data();
                    std::fill_n(depth, row.pre_pass == PrePass::NearestDepthForPhong ? pixels(wb) : cells,
                                FAR_FLOAT_DEPTH_WORD);
                    std::fill_n(counts, pixels(wb), uint8_t(0));
                    if (row.pre_pass == PrePass::FragmentStore) {
                        ASSERT_TRUE(reserve_fragment_layers(store, pixels(wb), quiet));
                        drawn.fragment_layers = fragment_layers(store, counts, pixels(wb), w);
                    }
                    for (uint32_t s = 0; s < drawn.strips.count(); ++s)
                        run_pre_pass_strip(drawn, s, depth);
                    if (row.pre_pass == PrePass::FragmentStore) {
                        ASSERT_TRUE(accept_fragment_layers(store, counts, pixels(wb), quiet));
                    }
                }
                for (uint32_t s = 0; s < drawn.strips.count(); ++s) {
                    if (row.region == ModeRegion::PeelWorkers) {
                        peel_strip(drawn, s, target);
                    } else {
                        SpotColourCache spot(drawn.spot_colours, drawn.vertex_count);
                        render_strip(drawn, s, target, spot);
                    }
                }
                const char* which = in == &p->in           ? "corners and bins"
                                    : in == &without_bins ? "corners, no bins"
                                                          : "neither";
                EXPECT_TRUE(take(wb, mode) == stated) << which;
            }
        }
    }
}

}  // namespace
}  // namespace quelmar
