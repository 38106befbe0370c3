#include "render/face_loop.h"

#include <algorithm>

#include "raster/depth_only.h"
#include "raster/ray_shadow.h"
#include "raster/transparency.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

inline uint32_t light_map_texel(const uint32_t* light_map, float nx, float ny) {
    return light_map[size_t(texel_coordinate(nx)) + 512u * size_t(texel_coordinate(ny))];
}

// False when the triangle's rows y_top .. y_bottom - 1 miss the clip rows:
// every face filler then returns before touching a pixel.
inline bool rows_reach_clip(const int16_t ys[3], const walk::Clip& clip) {
    const int32_t top = std::min(std::min(ys[0], ys[1]), ys[2]);
    const int32_t bottom = std::max(std::max(ys[0], ys[1]), ys[2]);
    return std::max(top, clip.first_row) < std::min(bottom, clip.end_row);
}

}  // namespace

uint32_t light_colour(const uint32_t* light_map, float nx, float ny) {
    return light_map_texel(light_map, nx, ny);
}

namespace {

// The corners of face f with the inputs the mode's flags ask for: from the
// frame's screen points when it made them, else from the view arrays; the
// same values either way. The view depth z is read for the float-depth
// modes only: the fixed-depth fillers draw from depth16.
inline void make_corners(const FrameInputs& in, uint8_t flags, bool float_depth, uint32_t f,
                         FaceCorners& c) {
    const Face& face = in.faces[f];
    c.vertex[0] = face.a, c.vertex[1] = face.b, c.vertex[2] = face.c;
    c.face = f;
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = c.vertex[i];
        const Vec3& p = in.view_vertices[v];
        const Vec3& n = in.view_vertex_normals[v];
        ScreenVertex& sv = c.sv[i];
        sv.z = float_depth ? p.z : 0.0f;
        if (in.screen_points) {
            const ScreenPoint& pt = in.screen_points[v];
            sv.x = pt.x;
            sv.y = pt.y;
            if (!(flags & FLAG_NO_DEPTH16)) sv.depth16 = pt.depth16;
            if (flags & FLAG_LIGHT) c.light[i] = pt.light;
            if (flags & FLAG_SPHERE) sv.sphere_coords = pt.sphere_coords;
        } else {
            sv.x = round_to_int16(p.x);
            sv.y = round_to_int16(p.y);
            if (!(flags & FLAG_NO_DEPTH16)) sv.depth16 = to_depth16(p.z);
            if (flags & FLAG_LIGHT) c.light[i] = light_map_texel(in.light_map, n.x, n.y);
            if (flags & FLAG_SPHERE)
                sv.sphere_coords = {sphere_coordinate(n.x), sphere_coordinate(n.y)};
        }
        if (flags & FLAG_NORMAL) sv.normal = n;
        if (flags & FLAG_LIGHT)
            sv.light = {uint16_t(c.light[i] & 0xFF), uint16_t(c.light[i] >> 8 & 0xFF),
                        uint16_t(c.light[i] >> 16 & 0xFF), uint16_t(sv.depth16)};
        if (flags & FLAG_TEX) sv.tex = in.tex_coords[v];
    }
}

// The rounded screen position of vertex v.
inline void screen_position(const FrameInputs& in, uint32_t v, int16_t& x, int16_t& y) {
    if (in.screen_points) {
        x = in.screen_points[v].x;
        y = in.screen_points[v].y;
    } else {
        x = round_to_int16(in.view_vertices[v].x);
        y = round_to_int16(in.view_vertices[v].y);
    }
}

// The frame's faces for a mode with a point filler, as one run: every face
// through culling and the test against `region`, or the `count` faces
// `listed` in a bin.
PointFaceRun point_run(const FrameInputs& in, const DrawRegion& region, const uint32_t* listed,
                       uint32_t count) {
    return {in.screen_points, in.faces, listed, count, in.culling, in.front_faces,
            in.view_face_normals, region};
}

// Every face through culling, the test against `region` and the rows of
// the job's clip, handed to the mode's filler in face order; with `subset`,
// faces subset[0 .. count - 1] (ascending) through the same tests instead.
void walk_all_faces(const FrameInputs& in, const DrawRegion& region, const walk::Clip& row_clip,
                    RegionJob& job, const uint32_t* subset = nullptr, uint32_t count = 0) {
    const DrawingMode& mode = *in.mode;
    if (const PointFiller fill = in.screen_points && !subset ? mode.fill_points : nullptr) {
        // The filler tests the rows itself, as rows_reach_clip does.
        fill(point_run(in, region, nullptr, in.face_count), job);
        return;
    }
    const uint8_t flags = mode.flags;
    const bool float_depth = mode.depth == DepthFormat::Float;
    // Made once: every face sets the same members (those the flags name),
    // so the others keep their zeros.
    FaceCorners c;
    const uint32_t faces = subset ? count : in.face_count;
    for (uint32_t i = 0; i < faces; ++i) {
        const uint32_t f = subset ? subset[i] : i;
        if (face_culled(in, f)) continue;
        const Face& face = in.faces[f];
        int16_t xs[3], ys[3];
        screen_position(in, face.a, xs[0], ys[0]);
        screen_position(in, face.b, xs[1], ys[1]);
        screen_position(in, face.c, xs[2], ys[2]);
        if (!face_touches_region(xs, ys, region)) continue;
        if (!rows_reach_clip(ys, row_clip)) continue;
        if ((flags & FLAG_CORNER_BOUNDS) && walk::corners_miss_clip(xs, ys, row_clip)) continue;
        make_corners(in, flags, float_depth, f, c);
        mode.fill_face(c, job);
    }
}

// Faces listed[0 .. count - 1], which passed culling, the region test and
// the rows, handed to the mode's filler.
void walk_listed_faces(const FrameInputs& in, const uint32_t* listed, uint32_t count,
                       RegionJob& job) {
    const DrawingMode& mode = *in.mode;
    if (const PointFiller fill = in.screen_points ? mode.fill_points : nullptr) {
        fill(point_run(in, job.region, listed, count), job);
        return;
    }
    const uint8_t flags = mode.flags;
    const bool float_depth = mode.depth == DepthFormat::Float;
    FaceCorners c;  // made once, as in walk_all_faces
    for (uint32_t i = 0; i < count; ++i) {
        make_corners(in, flags, float_depth, listed[i], c);
        mode.fill_face(c, job);
    }
}

// The rows [first_row, end_row) of `region`, or false when they hold no
// pixel a face filler could draw.
bool rows_of_region(const DrawRegion& region, int32_t first_row, int32_t end_row, int32_t w,
                    int32_t h, DrawRegion& rows, walk::Clip& clip) {
    rows = region;
    rows.y_min = std::max(first_row, region.y_min);
    rows.y_max = std::min(end_row, region.y_max);
    if (rows.y_min >= rows.y_max) return false;
    clip = walk::clip_of(rows, w, h);
    return clip.left < clip.right && clip.first_row < clip.end_row;
}

}  // namespace

void render_region(const FrameInputs& in, uint32_t k, const RasterTarget& target,
                   WorkerScratch& scratch) {
    const DrawRegion region = region_of_worker(*in.mode, k, in.width, in.height);
    render_region_rows(in, k, region.y_min, region.y_max, target, scratch);
}

void render_region_rows(const FrameInputs& in, uint32_t k, int32_t first_row, int32_t end_row,
                        const RasterTarget& target, WorkerScratch& scratch) {
    const DrawingMode& mode = *in.mode;
    const int32_t w = in.width, h = in.height;
    const DrawRegion region = region_of_worker(mode, k, w, h);
    if (std::max(first_row, region.y_min) >= std::min(end_row, region.y_max)) return;

    if (mode.walk != ModeWalk::Faces) {
        if (mode.walk_lines) mode.walk_lines(in, target);
        return;
    }
    if (!mode.fill_face) return;  // no filler yet: nothing to draw
    // No filler draws into an empty region.
    DrawRegion rows;
    walk::Clip row_clip;
    if (!rows_of_region(region, first_row, end_row, w, h, rows, row_clip)) return;
    SpotColourCache spot_cache =
        in.spot_colours ? SpotColourCache(in.spot_colours, in.vertex_count)
                        : SpotColourCache(scratch.spot_colours,
                                          mode.spot_light_corners ? in.vertex_count : 0);
    RegionJob job{in, k, rows, target, spot_cache, {}};
    walk_all_faces(in, region, row_clip, job);
}

namespace {

// What a face walk of strip s of the plan draws into: the strip's region k
// (its band or tile), its rows of that region and their clip; false when
// the mode walks no faces or the clip holds no pixel.
struct StripWalk {
    uint32_t k;
    DrawRegion region, rows;
    walk::Clip clip;
};

bool strip_walk(const FrameInputs& in, uint32_t strip, StripWalk& w) {
    const DrawingMode& mode = *in.mode;
    if (mode.walk != ModeWalk::Faces || !mode.fill_face) return false;
    const StripPlan& plan = in.strips;
    w.k = plan.region_of(strip);
    w.region = region_of_worker(mode, w.k, in.width, in.height);
    const DrawRegion strip_rows = strip_region(plan, strip, w.region);
    return rows_of_region(w.region, strip_rows.y_min, strip_rows.y_max, in.width, in.height,
                          w.rows, w.clip);
}

}  // namespace

void render_strip(const FrameInputs& in, uint32_t strip, const RasterTarget& target,
                  SpotColourCache& spot_colours) {
    StripWalk w;
    if (!strip_walk(in, strip, w)) return;
    RegionJob job{in, w.k, w.rows, target, spot_colours, {}};
    const FaceBins& bins = in.face_bins;
    if (bins.faces && strip < bins.draw_bins) {
        bins.for_each_part(strip, [&in, &job](const uint32_t* listed, uint32_t count) {
            walk_listed_faces(in, listed, count, job);
        });
    } else {
        walk_all_faces(in, w.region, w.clip, job);
    }
}

void make_screen_points(const FrameInputs& in, uint32_t begin, uint32_t end, ScreenPoint* points,
                        SpotLightColour* spot) {
    const DrawingMode& mode = *in.mode;
    const uint8_t flags = mode.flags;
    const Lights& lights = *in.lights;
    for (uint32_t v = begin; v < end; ++v) {
        const Vec3& p = in.view_vertices[v];
        const Vec3& n = in.view_vertex_normals[v];
        ScreenPoint pt{};
        pt.x = round_to_int16(p.x);
        pt.y = round_to_int16(p.y);
        if (!(flags & FLAG_NO_DEPTH16)) pt.depth16 = to_depth16(p.z);
        if (flags & FLAG_LIGHT) pt.light = light_map_texel(in.light_map, n.x, n.y);
        if (flags & FLAG_SPHERE) pt.sphere_coords = {sphere_coordinate(n.x), sphere_coordinate(n.y)};
        points[v] = pt;
        if (mode.spot_light_corners && spot)
            spot[v] = spot_light_colour(p, n, lights.light_positions[0], lights.light_records[0]);
    }
}

uint32_t strip_job_count(const FrameInputs& in) {
    const int32_t tile_rows = in.height - in.height / 2;
    return uint32_t((tile_rows + STRIP_ROWS - 1) / STRIP_ROWS) * 4u;
}

void render_strip_job(const FrameInputs& in, uint32_t job, const RasterTarget& target) {
    const uint32_t k = job % 4;
    const int32_t top = region_of_worker(*in.mode, k, in.width, in.height).y_min +
                        int32_t(job / 4) * STRIP_ROWS;
    WorkerScratch scratch;  // left empty: not a spot-light mode
    render_region_rows(in, k, top, top + STRIP_ROWS, target, scratch);
}

bool strip_job_rows(const FrameInputs& in, uint32_t job, int32_t& first_row, int32_t& end_row) {
    const DrawRegion region = region_of_worker(*in.mode, job % 4, in.width, in.height);
    const int32_t top = region.y_min + int32_t(job / 4) * STRIP_ROWS;
    DrawRegion rows;
    walk::Clip clip;
    if (!rows_of_region(region, top, top + STRIP_ROWS, in.width, in.height, rows, clip))
        return false;
    first_row = clip.first_row;
    end_row = clip.end_row;
    return true;
}

void render_strip_job(const FrameInputs& in, uint32_t job, const RasterTarget& target,
                      const uint32_t* listed, uint32_t count) {
    const DrawingMode& mode = *in.mode;
    if (mode.walk != ModeWalk::Faces || !mode.fill_face) return;
    const DrawRegion region = region_of_worker(mode, job % 4, in.width, in.height);
    const int32_t top = region.y_min + int32_t(job / 4) * STRIP_ROWS;
    DrawRegion rows;
    walk::Clip clip;
    if (!rows_of_region(region, top, top + STRIP_ROWS, in.width, in.height, rows, clip)) return;
    RayPixels kept;
    if (in.shadow_caster && kept.reset(rows, in.width, in.height)) {
        // The ray-cast shadows: the front pixels first, then their rays
        // in packets.
        FaceCorners c;  // made once, as in walk_all_faces
        for (uint32_t i = 0; i < count; ++i) {
            make_corners(in, mode.flags, mode.depth == DepthFormat::Float, listed[i], c);
            keep_ray_shadow_triangle(c.sv[0], c.sv[1], c.sv[2], c.face, rows, target, kept);
        }
        shade_ray_pixels(kept, *in.shadow_caster, in.lights->phong_lights, target);
        return;
    }
    WorkerScratch scratch;  // left empty: not a spot-light mode
    SpotColourCache spot_cache(scratch.spot_colours, 0);
    RegionJob walk{in, job % 4, rows, target, spot_cache, {}};
    walk_listed_faces(in, listed, count, walk);
}

namespace {

// The corners x, y (rounded) and z of face f, and with `shading` the normal
// and tex.
inline void pass_corners(const FrameInputs& in, bool shading, uint32_t f, ScreenVertex c[3]) {
    const Face& face = in.faces[f];
    const uint32_t idx[3] = {face.a, face.b, face.c};
    for (int i = 0; i < 3; ++i) {
        const Vec3& p = in.view_vertices[idx[i]];
        screen_position(in, idx[i], c[i].x, c[i].y);
        c[i].z = p.z;
        if (shading) {
            c[i].normal = in.view_vertex_normals[idx[i]];
            c[i].tex = in.tex_coords[idx[i]];
        }
    }
}

// Whether face f's walk may reach `clip` (walk::corners_miss_clip false),
// told from its rounded corners alone; always with no clip.
inline bool face_may_reach(const FrameInputs& in, uint32_t f, const walk::Clip* clip) {
    if (!clip) return true;
    const Face& face = in.faces[f];
    int16_t xs[3], ys[3];
    screen_position(in, face.a, xs[0], ys[0]);
    screen_position(in, face.b, xs[1], ys[1]);
    screen_position(in, face.c, xs[2], ys[2]);
    return !walk::corners_miss_clip(xs, ys, *clip);
}

// Calls fn(a, b, c) for every face in face order with its corners x, y
// (rounded) and z, and with the normal and tex when `shading`; with a
// `clip`, for the faces whose walk may reach it only (for the fillers that
// draw nothing outside the bounds corners_miss_clip tests).
template <typename Fn>
void for_each_face(const FrameInputs& in, bool shading, Fn fn, const walk::Clip* clip = nullptr) {
    ScreenVertex c[3];  // every face sets the same members
    for (uint32_t f = 0; f < in.face_count; ++f) {
        if (!face_may_reach(in, f, clip)) continue;
        pass_corners(in, shading, f, c);
        fn(c[0], c[1], c[2]);
    }
}

// The same over the faces strip s of the plan can reach: its row bin when
// the frame has bins, else every face.
template <typename Fn>
void for_each_face_of_strip(const FrameInputs& in, uint32_t strip, bool shading, Fn fn,
                            const walk::Clip* clip = nullptr) {
    const FaceBins& bins = in.face_bins;
    if (!bins.faces || bins.pass_bins == 0) {
        for_each_face(in, shading, fn, clip);
        return;
    }
    const uint32_t b = bins.draw_bins + in.strips.row_strip_of_strip(strip);
    ScreenVertex c[3];  // every face sets the same members
    bins.for_each_part(b, [&](const uint32_t* listed, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!face_may_reach(in, listed[i], clip)) continue;
            pass_corners(in, shading, listed[i], c);
            fn(c[0], c[1], c[2]);
        }
    });
}

// The pre-pass of the frame's mode over `region`, each face by `faces`.
template <typename Faces>
void pre_pass_over(const FrameInputs& in, const DrawRegion& region, uint32_t* depth,
                   Faces faces) {
    const int32_t w = in.width, h = in.height;
    switch (in.mode->pre_pass) {
        case PrePass::NearestDepthForPhong:
        case PrePass::NearestDepth:
        case PrePass::ShadowRays: {
            // fill_depth_only draws nothing outside the corners' bounds.
            const walk::Clip clip = walk::clip_of(region, w, h);
            faces(
                [&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
                    fill_depth_only(a, b, c, depth, w, h, region);
                },
                &clip);
            break;
        }
        case PrePass::NearestLayers:
            faces([&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
                record_nearest_layers(a, b, c, region, depth, w, h, w);
            });
            break;
        case PrePass::FragmentStore:
            if (!in.fragment_layers.layers) break;
            faces([&](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
                enter_fragment_depths(a, b, c, region, w, h, in.fragment_layers);
            });
            break;
        case PrePass::None:
            break;
    }
}

// The shading pass of depth peeling over `region`.
template <typename Faces>
void peel_over(const FrameInputs& in, const DrawRegion& region, const RasterTarget& target,
               Faces faces) {
    PeeledLayerShading shading(region, in.texture_image, in.lights->phong_lights, target,
                               in.fragment_layers);
    faces(true, [&shading](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
        shading.triangle(a, b, c);
    });
    shading.finish();
}

// Strip s of the plan as a region: its region's columns, its rows.
DrawRegion region_of_strip(const FrameInputs& in, uint32_t strip) {
    const StripPlan& plan = in.strips;
    return strip_region(plan, strip,
                        region_of_worker(*in.mode, plan.region_of(strip), in.width, in.height));
}

}  // namespace

void run_pre_pass(const FrameInputs& in, uint32_t k, uint32_t* depth) {
    const DrawRegion tile = region_of_worker(*in.mode, k, in.width, in.height);
    pre_pass_over(in, tile, depth, [&in](auto fn, const walk::Clip* clip = nullptr) {
        for_each_face(in, false, fn, clip);
    });
}

void run_pre_pass_strip(const FrameInputs& in, uint32_t strip, uint32_t* depth) {
    const DrawRegion region = region_of_strip(in, strip);
    if (region.y_min >= region.y_max) return;
    pre_pass_over(in, region, depth, [&in, strip](auto fn, const walk::Clip* clip = nullptr) {
        for_each_face_of_strip(in, strip, false, fn, clip);
    });
}

void peel_worker(const FrameInputs& in, uint32_t k, const RasterTarget& target) {
    const DrawRegion tile = region_of_worker(*in.mode, k, in.width, in.height);
    peel_over(in, tile, target, [&in](bool shading, auto fn) { for_each_face(in, shading, fn); });
}

void peel_strip(const FrameInputs& in, uint32_t strip, const RasterTarget& target) {
    const DrawRegion region = region_of_strip(in, strip);
    if (region.y_min >= region.y_max) return;
    peel_over(in, region, target, [&in, strip](bool shading, auto fn) {
        for_each_face_of_strip(in, strip, shading, fn);
    });
}

void render_strip_after_nearest(const FrameInputs& in, uint32_t strip, const RasterTarget& target,
                                uint32_t* depth, SpotColourCache& spot_colours,
                                Buffer<uint32_t>& faces) {
    StripWalk w;
    if (!strip_walk(in, strip, w)) return;  // an empty clip: neither pass touches a pixel
    if (!faces.reserve(in.face_count)) {
        run_pre_pass_strip(in, strip, depth);
        render_strip(in, strip, target, spot_colours);
        return;
    }
    // The faces whose walks may reach the strip, once for both passes.
    uint32_t count = 0;
    for (uint32_t f = 0; f < in.face_count; ++f)
        if (face_may_reach(in, f, &w.clip)) faces[count++] = f;
    ScreenVertex c[3];
    for (uint32_t i = 0; i < count; ++i) {
        pass_corners(in, false, faces[i], c);
        fill_depth_only(c[0], c[1], c[2], depth, in.width, in.height, w.rows);
    }
    RegionJob job{in, w.k, w.rows, target, spot_colours, {}};
    walk_all_faces(in, w.region, w.clip, job, faces.data(), count);
}

void enter_nearest_depths(const FrameInputs& in, uint32_t* depth) {
    for (uint32_t f = 0; f < in.face_count; ++f) {
        ScreenVertex c[3];
        pass_corners(in, false, f, c);
        fill_depth_only(c[0], c[1], c[2], depth, in.width, in.height);
    }
}

}  // namespace quelmar
