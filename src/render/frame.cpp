#include "render/frame.h"

#include <algorithm>
#include <optional>

#include "app/workbench.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "platform/workers.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "render/fragment_store.h"
#include "render/lights.h"
#include "render/overlays.h"
#include "render/transform.h"

namespace quelmar {

void render_frame(Workbench& wb) {
    render_frame(wb, wb.controls.option(CTL_DRAWING_MODE));
}

FrameInputs frame_inputs(const Workbench& wb, const DrawingMode& mode) {
    const Mesh& m = wb.mesh;
    const Interaction& ui = wb.interaction;
    return {
        .mode = &mode,
        .width = wb.layout.viewport_width,
        .height = wb.layout.viewport_height,
        .centre_x = wb.layout.viewport_centre[0],
        .centre_y = wb.layout.viewport_centre[1],
        .culling = wb.controls.is(CTL_CULLING, "on  "),
        .bezier_net = !wb.controls.is(CTL_BEZIER_SURFACE, "off "),
        .rotation_matrix = wb.frame.rotation_matrix,
        .projection_scale = wb.frame.projection_scale,
        .sine_table = wb.frame.sine_table,
        .pose =
            {{ui.m1[0], ui.m1[1]}, ui.m2_y, ui.m3_y, {ui.m4[0], ui.m4[1]}, {ui.m6[0], ui.m6[1]}},
        .vertex_count = m.vertex_count,
        .face_count = m.face_count,
        .edge_count = m.edge_count,
        .tail_vertex_count = tail_vertices(m),
        .tail_face_count = tail_faces(m),
        .vertices = read_only(m.vertices),
        .vertex_normals = read_only(m.vertex_normals),
        .face_normals = read_only(m.face_normals),
        .faces = m.faces.data(),
        .edges = m.edges.data(),
        .tex_coords = m.tex_coords.data(),
        .bezier_control_points = wb.frame.bezier_control_points,
        .bezier_control_point_count = wb.frame.bezier_control_point_count,
        .view_vertices = m.view_vertices.data(),
        .view_vertex_normals = m.view_vertex_normals.data(),
        .view_face_normals = m.view_face_normals.data(),
        .texture_image = wb.textures.texture_image.data(),
        .light_map = wb.textures.light_map.data(),
        .environment_map = wb.textures.environment_map.data(),
        .bump_map = wb.textures.bump_map.data(),
        .fur_layers = wb.buffers.fur_layers.data(),
        .lights = &wb.lights,
        .nearest_depth = mode.pre_pass == PrePass::NearestDepthForPhong
                             ? wb.buffers.fragment_offset_buffer.data()
                             : wb.buffers.z_buffer.data(),
        .depth_layers = wb.buffers.z_buffer.data(),
        .fragment_slices = {},
        .shadow_caster = nullptr,
    };
}

void render_frame(Workbench& wb, uint32_t mode_number) {
    render_frame(wb, mode_number, wb.report);
}

namespace {

// The render workers of a frame: "--workers N", or one per processor.
uint32_t render_worker_count(const Machine& machine) {
    const uint32_t n = machine.render_workers ? machine.render_workers : machine.processor_count;
    return std::clamp<uint32_t>(n, 1, MAX_RENDER_WORKERS);
}

// Fewer vertices than this per thread are made on fewer threads.
constexpr uint32_t MIN_VERTICES_PER_RANGE = 8192;

// The strips of the plan in the order the workers take them: the strips
// with the most faces binned (in the draw bins, or in their row bins) first.
void order_strips(const StripPlan& plan, const FaceBins& bins, bool draw_bins,
                  uint32_t order[MAX_RENDER_STRIPS]) {
    const uint32_t count = plan.count();
    for (uint32_t s = 0; s < count; ++s) order[s] = s;
    const bool sized = bins.faces && (draw_bins ? bins.draw_bins == count : bins.pass_bins > 0);
    if (!sized) return;
    auto size = [&](uint32_t s) {
        const uint32_t b = draw_bins ? s : bins.draw_bins + plan.row_strip_of_strip(s);
        return bins.start[b + 1] - bins.start[b];
    };
    std::stable_sort(order, order + count,
                     [&size](uint32_t a, uint32_t b) { return size(a) > size(b); });
}

// The face phases of a frame, stage after stage on one set of workers
// (the plan's threads, started once): the screen corners of every vertex,
// the counting and the listing of the face bins, the pre-pass on the strips
// and, in the band and tile modes, the faces on the strips. Between two
// stages, while every worker waits, the inputs take in what the stage
// made; during a stage nobody writes them. A refused block leaves out what
// needs it: without corners the strips make them per face, without bins
// they walk every face.
class FacePhases {
public:
    enum Stage : uint32_t { CORNERS, COUNT, LIST, PRE_PASS, DRAW, STAGES };

    FacePhases(FrameInputs& in, FaceWalkStore& store, const RasterTarget& target,
               WorkerScratch* scratch, uint32_t* depth, uint8_t* counts)
        : in_(in), store_(store), target_(target), scratch_(scratch), depth_(depth),
          counts_(counts) {
        const DrawingMode& mode = *in.mode;
        draw_ = mode.region == ModeRegion::Bands || mode.region == ModeRegion::Tiles;
        const uint32_t vertices = in.vertex_count;
        if (vertices > 0 && store.screen_points.reserve(vertices)) {
            points_ = store.screen_points.data();
            if (mode.spot_light_corners && store.spot_colours.reserve(vertices))
                spot_ = store.spot_colours.data();
            vertex_ranges_ =
                std::clamp<uint32_t>(vertices / MIN_VERTICES_PER_RANGE, 1, in.strips.threads);
        }
        for (uint32_t s = 0; s < MAX_RENDER_STRIPS; ++s) pass_order_[s] = draw_order_[s] = s;
    }

    void run() {
        run_job_stages(
            in_.strips.threads, STAGES, [this](uint32_t stage) { return jobs(stage); },
            [this](uint32_t stage, uint32_t j) { job(stage, j); },
            [this](uint32_t stage) { after(stage); });
    }

private:
    uint32_t jobs(uint32_t stage) const {
        switch (stage) {
            case CORNERS:
                return vertex_ranges_;
            case COUNT:
            case LIST:
                return binner_.ranges();
            case PRE_PASS:
                return in_.mode->pre_pass != PrePass::None ? in_.strips.count() : 0;
            case DRAW:
                return draw_ ? in_.strips.count() : 0;
        }
        return 0;
    }

    void job(uint32_t stage, uint32_t j) {
        switch (stage) {
            case CORNERS: {
                const uint64_t v = in_.vertex_count;
                make_screen_points(in_, uint32_t(v * j / vertex_ranges_),
                                   uint32_t(v * (j + 1) / vertex_ranges_), points_, spot_);
                break;
            }
            case COUNT:
                binner_.count(j);
                break;
            case LIST:
                binner_.list(j);
                break;
            case PRE_PASS:
                run_pre_pass_strip(in_, pass_order_[j], depth_, counts_);
                break;
            case DRAW:
                draw_strip(draw_order_[j]);
                break;
        }
    }

    void after(uint32_t stage) {
        const DrawingMode& mode = *in_.mode;
        switch (stage) {
            case CORNERS: {
                if (!points_) break;
                in_.screen_points = points_;
                in_.spot_colours = spot_;
                // With a thread for every strip (the stated bands or tiles)
                // each walks every face once anyway; bins pay when strips
                // outnumber threads.
                if (in_.strips.count() <= in_.strips.threads) break;
                const uint32_t ranges = std::clamp<uint32_t>(
                    in_.face_count / MIN_FACES_PER_RANGE, 1, in_.strips.threads);
                const bool draw_bins =
                    mode.fill_face != nullptr && mode.region != ModeRegion::TileStrips;
                binner_.start(in_, in_.strips, draw_bins, mode.pre_pass != PrePass::None, ranges,
                              store_.bins);
                break;
            }
            case COUNT:
                binner_.place(max_bin_entries(in_.face_count));
                break;
            case LIST:
                in_.face_bins = binner_.bins();
                order_strips(in_.strips, in_.face_bins, false, pass_order_);
                order_strips(in_.strips, in_.face_bins, true, draw_order_);
                break;
            default:
                break;
        }
    }

    void draw_strip(uint32_t s) {
        // Spot-light colours as the frame made them, else kept per strip in
        // the first strips' scratch, else made per corner.
        const bool kept =
            !in_.spot_colours && s < RENDER_WORKER_SLOTS && in_.mode->spot_light_corners;
        SpotColourCache spot = kept
                                   ? SpotColourCache(scratch_[s].spot_colours, in_.vertex_count)
                                   : SpotColourCache(in_.spot_colours, in_.vertex_count);
        render_strip(in_, s, target_, spot);
    }

    FrameInputs& in_;
    FaceWalkStore& store_;
    const RasterTarget& target_;
    WorkerScratch* scratch_;
    uint32_t* depth_;
    uint8_t* counts_;
    bool draw_ = false;
    ScreenPoint* points_ = nullptr;
    SpotLightColour* spot_ = nullptr;
    uint32_t vertex_ranges_ = 0;
    FaceBinner binner_;
    uint32_t pass_order_[MAX_RENDER_STRIPS];
    uint32_t draw_order_[MAX_RENDER_STRIPS];
};

}  // namespace

void render_frame(Workbench& wb, uint32_t mode_number, Report& report) {
    check_mesh_invariants(wb.mesh);
    const DrawingMode& mode = drawing_mode(mode_number);
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    clear_frame_background(wb, mode);
    clear_depth_buffer(wb, mode);
    build_frame_rotation_matrix(wb);

    // From here to the end of the frame every worker reads only this record
    // and writes only its own outputs.
    const FrameInputs in = frame_inputs(wb, mode);
    run_transform_phase(in, vertex_transform_outputs(wb), normal_transform_outputs(wb));

    if (mode.planar_shadow) {
        draw_planar_shadow(wb.lights, wb.textures.texture_image.data(), wb.mesh.faces.data(),
                           wb.mesh.face_count, wb.mesh.view_vertices.data(), wb.mesh.vertex_count,
                           wb.buffers.colour_buffer.data(), wb.buffers.shadow_buffer.data(), w, h,
                           wb.frame.shadow_points.reserve(wb.mesh.vertex_count)
                               ? wb.frame.shadow_points.data()
                               : nullptr);
    }
    finish_frame_transform(wb);  // edit preview and screen placement

    const RasterTarget target{wb.buffers.colour_buffer.data(), wb.buffers.z_buffer.data(), w, h, w};
    const size_t pixels = size_t(w) * size_t(h);

    // The face phases' inputs: the same record with the strips of the
    // frame's workers, then the screen corners and the face bins.
    FrameInputs placed = in;
    if (mode.walk == ModeWalk::Faces && mode.region != ModeRegion::CallingThread) {
        placed.strips = plan_strips(mode, render_worker_count(wb.machine), h);
        uint32_t* depth = mode.pre_pass == PrePass::NearestDepthForPhong
                              ? wb.buffers.fragment_offset_buffer.data()
                              : wb.buffers.z_buffer.data();
        uint8_t* counts = wb.buffers.fragment_count_buffer.data();
        if (mode.pre_pass == PrePass::FragmentStore) std::fill_n(counts, pixels, uint8_t(0));
        FacePhases(placed, wb.frame.face_walk, target, wb.frame.worker_scratch, depth, counts)
            .run();
    }
    const StripPlan& plan = placed.strips;

    // The render phase reads the same record, with what the pre-pass made.
    FrameInputs drawn = placed;
    if (mode.pre_pass == PrePass::FragmentStore) {
        uint8_t* counts = wb.buffers.fragment_count_buffer.data();
        uint32_t* offsets = wb.buffers.fragment_offset_buffer.data();
        if (!prepare_fragment_store(wb.frame.fragment_store, counts, offsets, pixels, report)) {
            // Refused: nothing is peeled this frame, the picture stays black.
            draw_overlays(wb);
            return;
        }
        drawn.fragment_slices = fragment_slices(wb.frame.fragment_store, counts, offsets, w);
    }
    std::optional<ShadowCaster> caster;
    if (mode.pre_pass == PrePass::ShadowRays) {
        caster.emplace(in.faces, in.face_count, in.view_vertices, wb.lights.light_positions);
        caster->build();  // without its blocks it answers by the plain scan
        drawn.shadow_caster = &*caster;
    }
    const FrameInputs& render_in = drawn;

    switch (mode.region) {
        case ModeRegion::CallingThread:
            render_region(render_in, 0, target, wb.frame.worker_scratch[0]);
            break;
        case ModeRegion::Bands:
        case ModeRegion::Tiles:
            break;  // drawn by the face phases
        case ModeRegion::PeelWorkers: {
            uint32_t order[MAX_RENDER_STRIPS];
            order_strips(plan, render_in.face_bins, false, order);
            run_shared_jobs(
                plan.count(), plan.threads,
                [&render_in, &target, &order](uint32_t j) {
                    peel_strip(render_in, order[j], target);
                },
                nullptr);
            break;
        }
        case ModeRegion::TileStrips: {
            const uint32_t jobs = strip_job_count(render_in);
            run_shared_jobs(
                jobs, std::max(plan.threads, 1u),
                [&render_in, &target](uint32_t j) { render_strip_job(render_in, j, target); },
                [&report, jobs](uint32_t done) {
                    report.progress(jobs == 0 ? 100 : int(uint64_t(done) * 100 / jobs));
                });
            break;
        }
    }
    draw_overlays(wb);
}

}  // namespace quelmar
