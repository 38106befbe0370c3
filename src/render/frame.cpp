#include "render/frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "mesh/mesh.h"
#include "mesh/report.h"
#include "platform/workers.h"
#include "raster/ray_shadow.h"
#include "render/face_loop.h"
#include "render/fragment_store.h"
#include "render/frame_state.h"
#include "render/lights.h"
#include "render/overlays.h"
#include "render/strip_job_faces.h"
#include "render/transform.h"

namespace quelmar {

FrameInputs frame_inputs(const FrameRequest& rq, const FrameOutputs& out,
                         const DrawingMode& mode) {
    const Mesh& m = *rq.mesh;
    return {
        .mode = &mode,
        .width = rq.width,
        .height = rq.height,
        .centre_x = rq.centre_x,
        .centre_y = rq.centre_y,
        .culling = rq.culling,
        .bezier_net = rq.bezier_net,
        .rotation_matrix = out.state->rotation_matrix,
        .projection_scale = rq.projection_scale,
        .sine_table = rq.sine_table,
        .pose = rq.pose,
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
        .bezier_control_points = rq.bezier_control_points,
        .bezier_control_point_count = rq.bezier_control_point_count,
        .view_vertices = out.view_vertices.data(),
        .view_vertex_normals = out.view_vertex_normals.data(),
        .view_face_normals = out.view_face_normals.data(),
        .texture_image = rq.texture_image,
        .light_map = rq.light_map,
        .environment_map = rq.environment_map,
        .bump_map = rq.bump_map,
        .fur_layers = rq.fur_layers,
        .lights = rq.lights,
        .nearest_depth = mode.pre_pass == PrePass::NearestDepthForPhong
                             ? out.fragment_offsets.data()
                             : out.depth.data(),
        .depth_layers = out.depth.data(),
        .fragment_layers = {},
        .shadow_caster = nullptr,
    };
}

namespace {

// Vertices (or normals) are carried in ranges of at least this many, at
// most RANGES_PER_THREAD ranges for each thread, so that a thread that
// starts late or is held up leaves its share to the others.
constexpr uint32_t MIN_VERTICES_PER_RANGE = 2048;
constexpr uint32_t RANGES_PER_THREAD = 4;

// The words of the clears are cut into at most this many jobs of at least
// MIN_FILL_WORDS words.
constexpr uint32_t MAX_FILL_JOBS = 128;
constexpr size_t MIN_FILL_WORDS = 32768;

// A word fill of the frame's clears.
struct Fill {
    uint32_t* words = nullptr;
    size_t count = 0;
    uint32_t value = 0;
};

// The frame's clears: up to three word fills, done in word ranges. In the
// band and tile modes without a pre-pass the strips clear their own
// rectangles instead, each just before it draws there, so the fills hold
// only the rows no strip covers.
struct FrameClears {
    Fill fills[3];
    uint32_t fill_count = 0;
    size_t words = 0;  // of all fills
    bool by_strips = false;
    bool colour_by_strips = false;  // false while "mot. blur " fades the colours
    uint32_t colour_value = 0, depth_value = 0;

    void add(uint32_t* w, size_t count, uint32_t value) {
        if (count == 0) return;
        fills[fill_count++] = {w, count, value};
        words += count;
    }
    // Words [begin, end) of the fills taken one after the other.
    void fill(size_t begin, size_t end) const {
        size_t base = 0;
        for (uint32_t i = 0; i < fill_count && begin < end; ++i) {
            const Fill& f = fills[i];
            if (begin < base + f.count) {
                const size_t stop = std::min(end, base + f.count);
                std::fill(f.words + (begin - base), f.words + (stop - base), f.value);
                begin = stop;
            }
            base += f.count;
        }
    }
};

// The background fill and the depth clears of the mode, as
// clear_frame_background and clear_depth_buffer make them; the fade of
// "mot. blur " goes row after row and is done here instead.
FrameClears frame_clears(const FrameRequest& rq, const FrameOutputs& out, const DrawingMode& mode,
                         bool faces) {
    FrameClears c;
    const int32_t w = rq.width, h = rq.height;
    const size_t pixels = size_t(w) * size_t(h);
    const bool fade = rq.motion_blur;
    const uint32_t value = far_depth_word(mode);
    const size_t cells = mode.depth_cells * pixels;
    if (fade) clear_frame_background(rq, out, mode);
    if (faces && (mode.region == ModeRegion::Bands || mode.region == ModeRegion::Tiles) &&
        mode.pre_pass == PrePass::None && !mode.planar_shadow && mode.depth_cells == 1 &&
        holds(out.colour, pixels) && holds(out.depth, cells)) {
        // The regions cover every column and their rows from row 0 on.
        int32_t covered = 0;
        for (uint32_t k = 0; k < (mode.region == ModeRegion::Bands ? 2u : 4u); ++k)
            covered = std::max(covered, region_of_worker(mode, k, w, h).y_max);
        covered = std::clamp(covered, 0, h);
        c.by_strips = true;
        c.colour_by_strips = !fade;
        c.colour_value = mode.background;
        c.depth_value = value;
        const size_t rest = size_t(h - covered) * size_t(w), first = size_t(covered) * size_t(w);
        if (!fade) c.add(out.colour.data() + first, rest, mode.background);
        c.add(out.depth.data() + first, rest, value);
        return c;
    }
    if (!fade && holds(out.colour, pixels)) c.add(out.colour.data(), pixels, mode.background);
    if (holds(out.depth, cells)) c.add(out.depth.data(), cells, value);
    if (mode.pre_pass == PrePass::NearestDepthForPhong && holds(out.fragment_offsets, pixels))
        c.add(out.fragment_offsets.data(), pixels, value);
    return c;
}

// What the frame's first stage writes besides the clears, and the
// placement that follows it.
struct TransformTargets {
    TransformPlan plan;
    Vec3* view_vertices;
    Vec3* view_vertex_normals;
    Vec3* view_face_normals;
    Vec3* bezier_screen_points;
    ScreenPlacement placement;
};

// A job of the first stage: words or items [begin, end) of one kind.
struct FirstStageJob {
    enum Kind : uint8_t {
        FILL,
        BEZIER,
        VERTICES,
        VERTEX_NORMALS,
        FACE_NORMALS,
        PLACED_VERTICES,  // vertices and their normals, placed, with their corners
    } kind;
    size_t begin, end;
};
constexpr uint32_t MAX_FIRST_STAGE_JOBS =
    MAX_FILL_JOBS + 1 + 3 * RANGES_PER_THREAD * MAX_RENDER_WORKERS;

// The strips of the plan in the order the workers take them: the strips
// with the most faces binned (in the draw bins, or in their row bins) first.
void order_strips(const StripPlan& plan, const FaceBins& bins, bool draw_bins,
                  uint32_t order[MAX_RENDER_STRIPS]) {
    const uint32_t count = plan.count();
    for (uint32_t s = 0; s < count; ++s) order[s] = s;
    const bool sized = bins.faces && (draw_bins ? bins.draw_bins == count : bins.pass_bins > 0);
    if (!sized) return;
    uint32_t sizes[MAX_RENDER_STRIPS];
    for (uint32_t s = 0; s < count; ++s)
        sizes[s] = bins.size(draw_bins ? s : bins.draw_bins + plan.row_strip_of_strip(s));
    std::stable_sort(order, order + count,
                     [&sizes](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
}

// The phases of a frame, stage after stage on the frame's kept workers:
// the clears and the carrying of the mesh into view space, then the screen
// placement together with the screen corners of every vertex, the face
// bins (each range of faces counted and listed at once), the pre-pass on
// the strips and, in the
// band and tile modes, the faces on the strips. Between two
// stages, while every worker waits, the inputs take in what the stage
// made; during a stage nobody writes them. A refused block leaves out what
// needs it: without corners the strips make them per face, without bins
// they walk every face.
class FacePhases {
public:
    enum Stage : uint32_t { TRANSFORM, CORNERS, BIN, PRE_PASS, DRAW, STAGES };

    // `faces` is false for the modes whose faces are not drawn on the
    // strips: only the first stage and the placement run for them. Unless
    // the caller works `between` the first stage and the placement, each
    // range of vertices is carried, placed and given its corners in one go
    // in the first stage.
    FacePhases(FrameInputs& in, bool faces, bool between, uint32_t threads,
               const FrameClears& clears, const TransformTargets& transform, FaceWalkStore& store,
               const RasterTarget& target, WorkerScratch* scratch, uint32_t* depth)
        : in_(in),
          threads_(threads),
          clears_(clears),
          transform_(transform),
          faces_(faces),
          placed_first_(!between),
          store_(store),
          target_(target),
          scratch_(scratch),
          depth_(depth) {
        const DrawingMode& mode = *in.mode;
        draw_ = faces && (mode.region == ModeRegion::Bands || mode.region == ModeRegion::Tiles);
        const uint32_t vertices = in.vertex_count;
        vertex_ranges_ =
            std::clamp<uint32_t>(vertices / MIN_VERTICES_PER_RANGE, 1, RANGES_PER_THREAD * threads);
        // With culling on, which faces are kept, read in one byte per face
        // by every face walk.
        if (faces && in.culling && transform.plan.face_normals_ok && in.face_count > 0 &&
            store.front_faces.reserve(in.face_count))
            front_ = store.front_faces.data();
        if (faces && vertices > 0 && store.screen_points.reserve(vertices)) {
            points_ = store.screen_points.data();
            if (mode.spot_light_corners && store.spot_colours.reserve(vertices))
                spot_ = store.spot_colours.data();
        }
        plan_first_stage();
        for (uint32_t s = 0; s < MAX_RENDER_STRIPS; ++s) pass_order_[s] = draw_order_[s] = s;
    }

    // Stages first .. end - 1 on the pool's workers.
    void run(WorkerPool& pool, Stage first, Stage end) {
        pool.run_stages(
            threads_, end - first, [this, first](uint32_t s) { return jobs(first + s); },
            [this, first](uint32_t s, uint32_t j) { job(first + s, j); },
            [this, first](uint32_t s) { after(first + s); });
    }

private:
    // The clears cut into word ranges, the Bezier net, and the vertices,
    // vertex normals and face normals cut into ranges.
    void plan_first_stage() {
        const TransformPlan& p = transform_.plan;
        const size_t chunk =
            std::max(MIN_FILL_WORDS, (clears_.words + MAX_FILL_JOBS - 1) / MAX_FILL_JOBS);
        for (size_t w = 0; w < clears_.words; w += chunk)
            first_[first_count_++] = {FirstStageJob::FILL, w, std::min(w + chunk, clears_.words)};
        if (in_.bezier_net && in_.bezier_control_points)
            first_[first_count_++] = {FirstStageJob::BEZIER, 0, 0};
        auto ranges = [this](FirstStageJob::Kind kind, bool ok, uint32_t count) {
            if (!ok || count == 0) return;
            const uint64_t n = std::clamp<uint32_t>(count / MIN_VERTICES_PER_RANGE, 1,
                                                    RANGES_PER_THREAD * threads_);
            for (uint64_t k = 0; k < n; ++k)
                first_[first_count_++] = {kind, size_t(count * k / n), size_t(count * (k + 1) / n)};
        };
        if (placed_first_) {
            // The corners' ranges (vertex_ranges_ of them), so that each is
            // made where it was placed.
            ranges(FirstStageJob::PLACED_VERTICES, true, in_.vertex_count);
        } else {
            ranges(FirstStageJob::VERTICES, p.vertices_ok, p.vertex_count);
            ranges(FirstStageJob::VERTEX_NORMALS, p.vertex_normals_ok, p.vertex_count);
        }
        ranges(FirstStageJob::FACE_NORMALS, p.face_normals_ok, p.face_count);
    }

    void first_stage_job(const FirstStageJob& j) {
        const TransformPlan& p = transform_.plan;
        const uint32_t b = uint32_t(j.begin), e = uint32_t(j.end);
        switch (j.kind) {
            case FirstStageJob::FILL:
                clears_.fill(j.begin, j.end);
                break;
            case FirstStageJob::BEZIER:
                transform_bezier_points(in_, p, transform_.bezier_screen_points);
                break;
            case FirstStageJob::VERTICES:
                transform_vertex_range(in_, p, transform_.view_vertices, b, e);
                break;
            case FirstStageJob::VERTEX_NORMALS:
                transform_vertex_normal_range(in_, p, transform_.view_vertex_normals, b, e);
                break;
            case FirstStageJob::FACE_NORMALS:
                transform_face_normal_range(in_, p, transform_.view_face_normals, b, e);
                if (front_) {
                    for (uint32_t f = b; f < e; ++f)
                        front_[f] = uint8_t(std::signbit(transform_.view_face_normals[f].z));
                }
                break;
            case FirstStageJob::PLACED_VERTICES:
                transform_vertex_range(in_, p, transform_.view_vertices, b, e);
                transform_vertex_normal_range(in_, p, transform_.view_vertex_normals, b, e);
                place_and_make_corners(b, e);
                break;
        }
    }

    // Vertices begin .. end - 1 placed on the screen, then their corners.
    void place_and_make_corners(uint32_t begin, uint32_t end) {
        place_range(transform_.placement, transform_.view_vertices, begin, end);
        if (points_) make_screen_points(in_, begin, end, points_, spot_);
    }

    uint32_t jobs(uint32_t stage) const {
        switch (stage) {
            case TRANSFORM:
                return first_count_;
            case CORNERS:
                return placed_first_ ? 0 : vertex_ranges_;
            case BIN:
                return binner_.ranges();
            case PRE_PASS:
                return faces_ && in_.mode->pre_pass != PrePass::None && !nearest_in_draw()
                           ? in_.strips.count()
                           : 0;
            case DRAW:
                return draw_ ? in_.strips.count() : 0;
        }
        return 0;
    }

    void job(uint32_t stage, uint32_t j) {
        switch (stage) {
            case TRANSFORM:
                first_stage_job(first_[j]);
                break;
            case CORNERS: {
                // Placed on the screen, then the corners of the same range.
                const uint64_t v = in_.vertex_count;
                place_and_make_corners(uint32_t(v * j / vertex_ranges_),
                                       uint32_t(v * (j + 1) / vertex_ranges_));
                break;
            }
            case BIN:
                binner_.list(j);
                break;
            case PRE_PASS:
                run_pre_pass_strip(in_, pass_order_[j], depth_);
                break;
            case DRAW:
                draw_strip(draw_order_[j]);
                break;
        }
    }

    void after(uint32_t stage) {
        const DrawingMode& mode = *in_.mode;
        switch (stage) {
            case TRANSFORM:
                in_.front_faces = front_;
                break;
            case CORNERS: {
                if (!points_) break;
                in_.screen_points = points_;
                in_.spot_colours = spot_;
                // With a thread for every strip (the stated bands or tiles)
                // each walks every face once anyway; bins pay when strips
                // outnumber threads, and in depth peeling, whose two halves
                // each walk the faces twice.
                if (in_.strips.count() <= in_.strips.threads &&
                    mode.region != ModeRegion::PeelWorkers)
                    break;
                const uint32_t ranges =
                    std::clamp<uint32_t>(in_.face_count / MIN_FACES_PER_RANGE, 1,
                                         RANGES_PER_THREAD * in_.strips.threads);
                const bool draw_bins =
                    mode.fill_face != nullptr && mode.region != ModeRegion::TileStrips;
                binner_.start(in_, in_.strips, draw_bins, mode.pre_pass != PrePass::None, ranges,
                              max_bin_entries(in_.face_count), store_.bins);
                break;
            }
            case BIN:
                if (!binner_.finish()) break;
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
        SpotColourCache spot = kept ? SpotColourCache(scratch_[s].spot_colours, in_.vertex_count)
                                    : SpotColourCache(in_.spot_colours, in_.vertex_count);
        if (clears_.by_strips) clear_strip(s);
        if (nearest_in_draw()) {
            render_strip_after_nearest(in_, s, target_, depth_, spot, scratch_[s].faces);
            return;
        }
        render_strip(in_, s, target_, spot);
    }

    // Whether each strip of "Real Phongs Shading" makes its nearest depths
    // itself, in its drawing job: without face bins (every strip walks
    // every face anyway) and with a face list for every strip.
    bool nearest_in_draw() const {
        return draw_ && scratch_ && in_.mode->pre_pass == PrePass::NearestDepthForPhong &&
               !in_.face_bins.faces && in_.strips.count() <= RENDER_WORKER_SLOTS;
    }

    // The colour and depth words of strip s's rectangle, cleared.
    void clear_strip(uint32_t s) {
        const StripPlan& plan = in_.strips;
        const DrawRegion r = strip_region(
            plan, s, region_of_worker(*in_.mode, plan.region_of(s), in_.width, in_.height));
        const int32_t left = std::max(r.x_min, 0), right = std::min(r.x_max, in_.width);
        if (left >= right) return;
        for (int32_t y = std::max(r.y_min, 0); y < std::min(r.y_max, in_.height); ++y) {
            const size_t at = size_t(y) * size_t(target_.stride) + size_t(left);
            if (clears_.colour_by_strips)
                std::fill_n(target_.colour + at, right - left, clears_.colour_value);
            std::fill_n(target_.depth + at, right - left, clears_.depth_value);
        }
    }

    FrameInputs& in_;
    const uint32_t threads_;
    const FrameClears& clears_;
    const TransformTargets& transform_;
    FirstStageJob first_[MAX_FIRST_STAGE_JOBS];
    uint32_t first_count_ = 0;
    const bool faces_;
    const bool placed_first_;
    FaceWalkStore& store_;
    const RasterTarget& target_;
    WorkerScratch* scratch_;
    uint32_t* depth_;
    bool draw_ = false;
    ScreenPoint* points_ = nullptr;
    uint8_t* front_ = nullptr;
    SpotLightColour* spot_ = nullptr;
    uint32_t vertex_ranges_ = 0;
    FaceBinner binner_;
    uint32_t pass_order_[MAX_RENDER_STRIPS];
    uint32_t draw_order_[MAX_RENDER_STRIPS];
};

}  // namespace

namespace {

// The overlays of the request over the finished picture, and what the id
// buffer holds afterwards.
void draw_frame_overlays(const FrameRequest& rq, const FrameOutputs& out) {
    const OverlayTarget target{out.colour, out.ids, out.handle_mask, rq.width, rq.height};
    const OverlayIds ids =
        draw_overlays(rq.overlays, *rq.mesh, out.state->bezier_screen_points, target);
    if (out.overlay_ids) *out.overlay_ids = ids;
}

}  // namespace

void render_frame(const FrameRequest& rq, const FrameOutputs& out, Report& report) {
    const Mesh& mesh = *rq.mesh;
    FrameState& state = *out.state;
    check_mesh_invariants(mesh);
    const DrawingMode& mode = drawing_mode(rq.mode);
    const int w = rq.width, h = rq.height;
    const bool faces = mode.walk == ModeWalk::Faces && mode.region != ModeRegion::CallingThread;
    const FrameClears clears = frame_clears(rq, out, mode, faces);
    build_frame_rotation_matrix(rq, state);

    // From here to the end of the frame every worker reads only this record
    // and writes only its own outputs.
    const FrameInputs in = frame_inputs(rq, out, mode);
    const RasterTarget target{out.colour.data(), out.depth.data(), w, h, w};
    const size_t pixels = size_t(w) * size_t(h);

    // The phases' inputs: the same record with the strips of the frame's
    // workers, then the screen corners and the face bins. The first stage
    // clears the buffers and carries the mesh into view space; the planar
    // shadow and the edit preview follow it, then the screen placement and
    // the face phases.
    FrameInputs placed = in;
    const uint32_t workers = std::clamp<uint32_t>(rq.render_workers, 1, MAX_RENDER_WORKERS);
    if (faces) placed.strips = plan_strips(mode, workers, h);
    const VertexTransformOutputs vertex_out = vertex_transform_outputs(out);
    const NormalTransformOutputs normal_out = normal_transform_outputs(out);
    const TransformTargets transform{plan_transform(in, vertex_out, normal_out),
                                     vertex_out.view_vertices.data(),
                                     normal_out.view_vertex_normals.data(),
                                     normal_out.view_face_normals.data(),
                                     vertex_out.bezier_screen_points,
                                     screen_placement(rq, out)};
    state.view_matrix = transform.plan.view_matrix;
    uint32_t* depth = mode.pre_pass == PrePass::NearestDepthForPhong ? out.fragment_offsets.data()
                                                                      : out.depth.data();
    uint8_t* counts = out.fragment_counts.data();
    if (faces && mode.pre_pass == PrePass::FragmentStore) {
        // Counted and entered in one walk; without room for the layers the
        // walk is left out and the frame refused below.
        std::fill_n(counts, pixels, uint8_t(0));
        if (reserve_fragment_layers(state.fragment_store, pixels, report))
            placed.fragment_layers = fragment_layers(state.fragment_store, counts, pixels, w);
    }
    const bool between = mode.planar_shadow || rq.edit.picked();
    FacePhases phases(placed, faces, between, std::max(workers, placed.strips.threads), clears,
                      transform, state.face_walk, target, state.worker_scratch, depth);
    if (between) {
        // The planar shadow and the edit preview work on the whole view,
        // here, between the first stage and the placement.
        phases.run(state.render_pool, FacePhases::TRANSFORM, FacePhases::CORNERS);
        if (mode.planar_shadow) {
            draw_planar_shadow(
                *rq.lights, rq.texture_image, mesh.faces.data(), mesh.face_count,
                out.view_vertices.data(), mesh.vertex_count, out.colour.data(),
                out.shadow.data(), w, h,
                state.shadow_points.reserve(mesh.vertex_count) ? state.shadow_points.data()
                                                               : nullptr);
        }
        apply_edit_preview(rq, out);
        phases.run(state.render_pool, FacePhases::CORNERS, FacePhases::STAGES);
    } else {
        phases.run(state.render_pool, FacePhases::TRANSFORM, FacePhases::STAGES);
    }
    const StripPlan& plan = placed.strips;

    // The render phase reads the same record, with what the pre-pass made.
    FrameInputs drawn = placed;
    if (mode.pre_pass == PrePass::FragmentStore &&
        (!placed.fragment_layers.layers ||
         !accept_fragment_layers(state.fragment_store, counts, pixels, report))) {
        // Refused: nothing is shaded this frame, the picture stays black.
        draw_frame_overlays(rq, out);
        return;
    }
    std::optional<ShadowCaster> caster;
    if (mode.pre_pass == PrePass::ShadowRays) {
        caster.emplace(in.faces, in.face_count, in.view_vertices, rq.lights->light_positions);
        // Without its blocks: the plain scan.
        caster->build(std::max(plan.threads, 1u), &state.render_pool);
        drawn.shadow_caster = &*caster;
    }
    const FrameInputs& render_in = drawn;

    switch (mode.region) {
        case ModeRegion::CallingThread:
            render_region(render_in, 0, target, state.worker_scratch[0]);
            break;
        case ModeRegion::Bands:
        case ModeRegion::Tiles:
            break;  // drawn by the face phases
        case ModeRegion::PeelWorkers: {
            // On the frame's kept workers, as the phases before it.
            uint32_t order[MAX_RENDER_STRIPS];
            order_strips(plan, render_in.face_bins, false, order);
            const uint32_t strips = plan.count();
            state.render_pool.run_stages(
                std::max(plan.threads, 1u), 1, [strips](uint32_t) { return strips; },
                [&render_in, &target, &order](uint32_t, uint32_t j) {
                    peel_strip(render_in, order[j], target);
                },
                nullptr);
            break;
        }
        case ModeRegion::TileStrips: {
            // The long image, on the frame's kept workers: asked to stop, the
            // strips not yet started are left undrawn. The calling thread
            // asks and reports after each strip it draws.
            const uint32_t jobs = strip_job_count(render_in);
            std::atomic<bool> stop{report.cancel_requested()};
            std::atomic<uint32_t> finished{0};
            const std::thread::id caller = std::this_thread::get_id();
            StripJobFaces lists;
            const bool listed = lists.make(render_in, state.render_pool, plan.threads);
            state.render_pool.run_stages(
                std::max(plan.threads, 1u), 1, [jobs](uint32_t) { return jobs; },
                [&](uint32_t, uint32_t j) {
                    if (listed && !stop.load(std::memory_order_relaxed))
                        render_strip_job(render_in, j, target, lists.faces(j), lists.count(j));
                    else if (!stop.load(std::memory_order_relaxed))
                        render_strip_job(render_in, j, target);
                    const uint32_t done = finished.fetch_add(1, std::memory_order_acq_rel) + 1;
                    if (std::this_thread::get_id() != caller) return;
                    if (report.cancel_requested()) stop.store(true, std::memory_order_relaxed);
                    report.progress(int(uint64_t(done) * 100 / jobs));
                },
                nullptr);
            report.progress(100);
            break;
        }
    }
    draw_frame_overlays(rq, out);
}

}  // namespace quelmar
