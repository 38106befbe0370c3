#include "render/face_loop.h"

#include <algorithm>
#include <cmath>

#include "raster/depth_only.h"
#include "raster/transparency.h"
#include "raster/triangle_walk.h"

namespace quelmar {

bool face_touches_region(const int16_t xs[3], const int16_t ys[3], const DrawRegion& r) {
    for (int i = 0; i < 3; ++i) {
        if (r.x_min < xs[i] && xs[i] <= r.x_max) return true;
        if (r.y_min < ys[i] && ys[i] <= r.y_max) return true;
    }
    return false;
}

namespace {

int16_t truncated_coordinate(float v) {
    const float t = v * 255.0f + 255.0f;
    if (!(t > -32768.0f)) return -32768;
    if (t >= 32767.0f) return 32767;
    return int16_t(t);
}

inline bool sign_bit(float v) {
    return std::signbit(v);
}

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

uint32_t flat_colour(uint32_t c0, uint32_t c1, uint32_t c2) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum =
            ((c0 >> shift) & 0xFF) + ((c1 >> shift) & 0xFF) + ((c2 >> shift) & 0xFF);
        out |= ((sum * 21845u) >> 16) << shift;
    }
    return out;
}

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
    DrawRegion rows = region;
    rows.y_min = std::max(first_row, region.y_min);
    rows.y_max = std::min(end_row, region.y_max);
    if (rows.y_min >= rows.y_max) return;

    if (mode.walk != ModeWalk::Faces) {
        if (mode.walk_lines) mode.walk_lines(in, target);
        return;
    }
    if (!mode.fill_face) return;  // no filler yet: nothing to draw

    const uint8_t flags = mode.flags;
    const walk::Clip row_clip = walk::clip_of(rows, w, h);
    if (row_clip.left >= row_clip.right) return;  // no filler draws into an empty region
    SpotColourCache spot_cache(scratch.spot_colours, mode.spot_light_corners ? in.vertex_count : 0);
    RegionJob job{in, k, rows, target, spot_cache, {}};

    for (uint32_t f = 0; f < in.face_count; ++f) {
        if (in.culling && !sign_bit(in.view_face_normals[f].z)) continue;
        const Face& face = in.faces[f];
        FaceCorners c;
        c.vertex[0] = face.a, c.vertex[1] = face.b, c.vertex[2] = face.c;
        c.face = f;
        int16_t xs[3], ys[3];
        for (int i = 0; i < 3; ++i) {
            xs[i] = round_to_int16(in.view_vertices[c.vertex[i]].x);
            ys[i] = round_to_int16(in.view_vertices[c.vertex[i]].y);
        }
        if (!face_touches_region(xs, ys, region)) continue;
        if (!rows_reach_clip(ys, row_clip)) continue;

        for (int i = 0; i < 3; ++i) {
            const uint32_t v = c.vertex[i];
            const Vec3& p = in.view_vertices[v];
            ScreenVertex& sv = c.sv[i];
            sv.x = xs[i];
            sv.y = ys[i];
            sv.z = p.z;
            if (!(flags & FLAG_NO_DEPTH16)) sv.depth16 = to_depth16(p.z);
            const Vec3& n = in.view_vertex_normals[v];
            if (flags & FLAG_NORMAL) sv.normal = n;
            if (flags & FLAG_LIGHT) {
                c.light[i] = light_map_texel(in.light_map, n.x, n.y);
                sv.light = {uint16_t(c.light[i] & 0xFF), uint16_t(c.light[i] >> 8 & 0xFF),
                            uint16_t(c.light[i] >> 16 & 0xFF), uint16_t(sv.depth16)};
            }
            if (flags & FLAG_SPHERE)
                sv.sphere_coords = {truncated_coordinate(n.x), truncated_coordinate(n.y)};
            if (flags & FLAG_TEX) sv.tex = in.tex_coords[v];
        }
        mode.fill_face(c, job);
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

namespace {

// Calls fn(a, b, c) for every face in face order with its corners x, y
// (rounded) and z, and with the normal and tex when `shading`.
template <typename Fn>
void for_each_face(const FrameInputs& in, bool shading, Fn fn) {
    for (uint32_t f = 0; f < in.face_count; ++f) {
        const Face& face = in.faces[f];
        ScreenVertex c[3];
        const uint32_t idx[3] = {face.a, face.b, face.c};
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = in.view_vertices[idx[i]];
            c[i].x = round_to_int16(p.x);
            c[i].y = round_to_int16(p.y);
            c[i].z = p.z;
            if (shading) {
                c[i].normal = in.view_vertex_normals[idx[i]];
                c[i].tex = in.tex_coords[idx[i]];
            }
        }
        fn(c[0], c[1], c[2]);
    }
}

}  // namespace

void run_pre_pass(const FrameInputs& in, uint32_t k, uint32_t* depth, uint8_t* counts) {
    const int32_t w = in.width, h = in.height;
    const DrawRegion tile = region_of_worker(*in.mode, k, w, h);
    switch (in.mode->pre_pass) {
        case PrePass::NearestDepthForPhong:
        case PrePass::NearestDepth:
        case PrePass::ShadowRays:
            for_each_face(in, false, [&](const ScreenVertex& a, const ScreenVertex& b,
                                         const ScreenVertex& c) {
                fill_depth_only(a, b, c, depth, w, h, tile);
            });
            break;
        case PrePass::NearestLayers:
            for_each_face(in, false, [&](const ScreenVertex& a, const ScreenVertex& b,
                                         const ScreenVertex& c) {
                record_nearest_layers(a, b, c, tile, depth, w, h, w);
            });
            break;
        case PrePass::FragmentStore:
            for_each_face(in, false, [&](const ScreenVertex& a, const ScreenVertex& b,
                                         const ScreenVertex& c) {
                count_fragments(a, b, c, tile, counts, w, h, w);
            });
            break;
        case PrePass::None:
            break;
    }
}

void peel_worker(const FrameInputs& in, uint32_t k, const RasterTarget& target) {
    const int32_t w = in.width, h = in.height;
    const DrawRegion tile = region_of_worker(*in.mode, k, w, h);
    for_each_face(in, false, [&](const ScreenVertex& a, const ScreenVertex& b,
                                 const ScreenVertex& c) {
        insert_fragment_depths(a, b, c, tile, w, h, in.fragment_slices);
    });
    for_each_face(in, true, [&](const ScreenVertex& a, const ScreenVertex& b,
                                const ScreenVertex& c) {
        fill_peeled_layer_triangle(a, b, c, tile, in.texture_image, in.lights->phong_lights,
                                   target, in.fragment_slices);
    });
}

void enter_nearest_depths(const FrameInputs& in, uint32_t* depth) {
    for (uint32_t f = 0; f < in.face_count; ++f) {
        const Face& face = in.faces[f];
        ScreenVertex c[3];
        const uint32_t idx[3] = {face.a, face.b, face.c};
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = in.view_vertices[idx[i]];
            c[i].x = round_to_int16(p.x);
            c[i].y = round_to_int16(p.y);
            c[i].z = p.z;
        }
        fill_depth_only(c[0], c[1], c[2], depth, in.width, in.height);
    }
}

}  // namespace quelmar
