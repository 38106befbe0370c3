#include "render/face_loop.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/workbench.h"
#include "platform/buffer.h"
#include "raster/depth_only.h"
#include "raster/lines.h"
#include "raster/phong.h"
#include "raster/texture_fillers.h"
#include "raster/triangle.h"
#include "raster/triangle_walk.h"
#include "render/lights.h"
#include "render/transform.h"

namespace quelmar {

const DrawingMode DRAWING_MODES[23] = {
    {0x00, ModeRegion::Bands},         {0x01, ModeRegion::Bands},
    {0x09, ModeRegion::Bands},         {0x02, ModeRegion::Bands},
    {0x06, ModeRegion::Bands},         {0x04, ModeRegion::Bands},
    {0x0D, ModeRegion::Bands},         {0x06, ModeRegion::Bands},
    {0x06, ModeRegion::Bands},         {0x00, ModeRegion::CallingThread},
    {0x41, ModeRegion::Bands},         {0x00, ModeRegion::CallingThread},
    {0x01, ModeRegion::CallingThread}, {0x01, ModeRegion::CallingThread},
    {0x81, ModeRegion::CallingThread}, {0xE0, ModeRegion::Tiles},
    {0xE4, ModeRegion::Tiles},         {0xE4, ModeRegion::Tiles},
    {0xE4, ModeRegion::Tiles},         {0xE4, ModeRegion::Tiles},
    {0x00, ModeRegion::PeelWorkers},   {0xE4, ModeRegion::Tiles},
    {0xE0, ModeRegion::Tiles},
};

const DrawingMode& drawing_mode(uint32_t mode) {
    return DRAWING_MODES[mode == SHADOW_CALCULATION_MODE ? 22 : std::min<uint32_t>(mode, 22)];
}

DrawRegion region_of_worker(uint32_t mode, uint32_t k, int32_t w, int32_t h) {
    switch (drawing_mode(mode).region) {
        case ModeRegion::Bands:
            return {int32_t(k) * (h / 2), (int32_t(k) + 1) * (h / 2), 0, w};
        case ModeRegion::Tiles:
        case ModeRegion::PeelWorkers: {
            const int32_t top = k < 2 ? 0 : h / 2, bottom = k < 2 ? h / 2 : h;
            const int32_t left = (k & 1) ? w / 2 : 0, right = (k & 1) ? w : w / 2;
            return {top, bottom, left, right};
        }
        case ModeRegion::CallingThread:
            break;
    }
    return {0, h, 0, w};
}

bool face_touches_region(const int16_t xs[3], const int16_t ys[3], const DrawRegion& r) {
    for (int i = 0; i < 3; ++i) {
        if (r.x_min < xs[i] && xs[i] <= r.x_max) return true;
        if (r.y_min < ys[i] && ys[i] <= r.y_max) return true;
    }
    return false;
}

namespace {

// Round to nearest (ties to even) into a texel coordinate of a 512-wide
// image; normals are unit vectors, so the clamp only guards against
// non-finite values.
// Limiting before the conversion gives the same value as limiting after it
// and keeps the conversion in range.
inline int texel_coordinate(float v) {
    const float t = v * 255.0f + 255.0f;
    if (!(t >= 0.0f)) return 0;
    return _mm_cvtss_si32(_mm_min_ss(_mm_set_ss(t), _mm_set_ss(511.0f)));
}

int16_t truncated_coordinate(float v) {
    const float t = v * 255.0f + 255.0f;
    if (!(t > -32768.0f)) return -32768;
    if (t >= 32767.0f) return 32767;
    return int16_t(t);
}

inline bool sign_bit(float v) {
    return std::signbit(v);
}

struct Corner {
    ScreenVertex sv;
    uint32_t light;  // packed light colour
};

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

// Per-worker store of the spot-light colour of each vertex, made on the
// first corner that needs it. Entry bit 63 marks a made entry.
class SpotColourCache {
public:
    // `entries` is the worker's scratch, kept between frames.
    SpotColourCache(Buffer<uint64_t>& entries, uint32_t vertex_count)
        : count_(vertex_count), entries_(entries) {
        if (count_ == 0 || !entries_.reserve(count_)) {
            count_ = 0;
            return;
        }
        std::memset(entries_.data(), 0, size_t(count_) * sizeof(uint64_t));
    }
    SpotLightColour get(uint32_t v, const Vec3& p, const Vec3& n, const Vec3& light,
                        const LightRecord& record) {
        if (v >= count_) return spot_light_colour(p, n, light, record);
        uint64_t& e = entries_[v];
        if (!(e >> 63)) {
            const SpotLightColour s = spot_light_colour(p, n, light, record);
            e = uint64_t(1) << 63 | uint64_t(s.blue) | uint64_t(s.green) << 16 |
                uint64_t(s.red) << 32;
            return s;
        }
        return {uint16_t(e), uint16_t(e >> 16), uint16_t(e >> 32)};
    }

private:
    uint32_t count_;
    Buffer<uint64_t>& entries_;
};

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

namespace {

void edge_walk(Workbench& wb, uint32_t mode, const RasterTarget& target) {
    const Mesh& m = wb.mesh;
    const int32_t w = target.width, h = target.height;
    const bool culling = wb.controls.is(CTL_CULLING, "on  ");
    const uint32_t* light_map = wb.textures.light_map.data();
    auto inside = [w, h](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h; };
    for (uint32_t e = 0; e < m.edge_count; ++e) {
        const Edge& edge = m.edges[e];
        const Vec3& pa = m.view_vertices[edge.lo];
        const Vec3& pb = m.view_vertices[edge.hi];
        const int16_t ax = round_to_int16(pa.x), ay = round_to_int16(pa.y);
        const int16_t bx = round_to_int16(pb.x), by = round_to_int16(pb.y);
        switch (mode) {
            case 9: {
                if (culling && !sign_bit(m.view_vertex_normals[edge.lo].z)) break;
                if (!inside(ax, ay) || !inside(bx, by)) break;
                auto end = [&](uint32_t v, int16_t x, int16_t y) {
                    const Vec3& n = m.view_vertex_normals[v];
                    const uint32_t c = light_colour(light_map, n.x, n.y);
                    return GouraudLineEnd{x, y, float(c & 0xFF), float(c >> 8 & 0xFF),
                                          float(c >> 16 & 0xFF)};
                };
                draw_gouraud_line(end(edge.lo, ax, ay), end(edge.hi, bx, by), target);
                break;
            }
            case 11:
            case 12: {
                ScreenVertex a, b;
                a.x = ax, a.y = ay, a.depth16 = to_depth16(pa.z);
                b.x = bx, b.y = by, b.depth16 = to_depth16(pb.z);
                const uint32_t* image;
                if (mode == 11) {
                    const Vec3& na = m.view_vertex_normals[edge.lo];
                    const Vec3& nb = m.view_vertex_normals[edge.hi];
                    a.tex = {int16_t(texel_coordinate(na.x)), int16_t(texel_coordinate(na.y))};
                    b.tex = {int16_t(texel_coordinate(nb.x)), int16_t(texel_coordinate(nb.y))};
                    image = wb.textures.environment_map.data();
                } else {
                    a.tex = m.tex_coords[edge.lo];
                    b.tex = m.tex_coords[edge.hi];
                    image = wb.textures.texture_image.data();
                }
                draw_textured_line(a, b, image, target);
                break;
            }
            case 13:
                if (!inside(ax, ay) || !inside(bx, by)) break;
                draw_simple_line(ax, ay, bx, by, 0x0000FF00, target.colour, target.stride, w, h);
                break;
            default:
                break;
        }
    }
}

void node_walk(Workbench& wb, const RasterTarget& target) {
    const Mesh& m = wb.mesh;
    for (uint32_t v = 0; v < m.vertex_count; ++v) {
        const int x = round_to_int16(m.view_vertices[v].x);
        const int y = round_to_int16(m.view_vertices[v].y);
        if (x >= 0 && x < target.width && y >= 0 && y < target.height)
            target.colour[size_t(y) * size_t(target.stride) + size_t(x)] = 0x00FFFFFF;
    }
}

}  // namespace

void render_region(Workbench& wb, uint32_t mode, uint32_t k) {
    const Mesh& m = wb.mesh;
    const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    const RasterTarget target{wb.buffers.colour_buffer.data(), wb.buffers.z_buffer.data(), w, h, w};
    const DrawRegion region = region_of_worker(mode, k, w, h);

    if (mode == 9 || (mode >= 11 && mode <= 13)) return edge_walk(wb, mode, target);
    if (mode == 14) return node_walk(wb, target);

    const uint8_t flags = drawing_mode(mode).flags;
    const bool culling = wb.controls.is(CTL_CULLING, "on  ");
    const uint32_t* light_map = wb.textures.light_map.data();
    const uint32_t* environment_map = wb.textures.environment_map.data();
    const uint32_t* texture_image = wb.textures.texture_image.data();
    const uint8_t* bump_map = wb.textures.bump_map.data();
    const uint32_t* nearest_depth = wb.buffers.fragment_offset_buffer.data();
    const Lights& lights = wb.lights;
    const walk::Clip row_clip = walk::clip_of(region, w, h);
    if (row_clip.left >= row_clip.right) return;  // no filler draws into an empty region
    SpotColourCache spot_cache(wb.spot_colours[k & 1], mode == 0 ? m.vertex_count : 0);

    for (uint32_t f = 0; f < m.face_count; ++f) {
        if (culling && !sign_bit(m.view_face_normals[f].z)) continue;
        const Face& face = m.faces[f];
        const uint32_t idx[3] = {face.a, face.b, face.c};
        int16_t xs[3], ys[3];
        for (int i = 0; i < 3; ++i) {
            xs[i] = round_to_int16(m.view_vertices[idx[i]].x);
            ys[i] = round_to_int16(m.view_vertices[idx[i]].y);
        }
        if (!face_touches_region(xs, ys, region)) continue;
        if (!rows_reach_clip(ys, row_clip)) continue;

        Corner c[3];
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = m.view_vertices[idx[i]];
            ScreenVertex& sv = c[i].sv;
            sv.x = xs[i];
            sv.y = ys[i];
            sv.z = p.z;
            if (!(flags & FLAG_NO_DEPTH16)) sv.depth16 = to_depth16(p.z);
            const Vec3& n = m.view_vertex_normals[idx[i]];
            if (flags & FLAG_NORMAL) sv.normal = n;
            if (flags & FLAG_LIGHT) {
                c[i].light = light_map_texel(light_map, n.x, n.y);
                sv.light = {uint16_t(c[i].light & 0xFF), uint16_t(c[i].light >> 8 & 0xFF),
                            uint16_t(c[i].light >> 16 & 0xFF), uint16_t(sv.depth16)};
            }
            if (flags & FLAG_SPHERE)
                sv.sphere_coords = {truncated_coordinate(n.x), truncated_coordinate(n.y)};
            if (flags & FLAG_TEX) sv.tex = m.tex_coords[idx[i]];
        }

        switch (mode) {
            case 0: {
                for (int i = 0; i < 3; ++i) {
                    const SpotLightColour s = spot_cache.get(
                        idx[i], m.view_vertices[idx[i]], m.view_vertex_normals[idx[i]],
                        lights.light_positions[0], lights.light_records[0]);
                    c[i].sv.light = {s.blue, s.green, s.red, uint16_t(c[i].sv.depth16)};
                }
                fill_gouraud_triangle(c[2].sv, c[1].sv, c[0].sv, region, target);
                break;
            }
            case 1:
            case 10: {
                const uint32_t colour =
                    flat_colour(c[0].light, c[1].light, c[2].light) | 0xFF000000u;
                if (mode == 1)
                    fill_flat_triangle(c[0].sv, c[1].sv, c[2].sv, colour, region, target);
                else
                    fill_flat_triangle_float_z(c[0].sv, c[1].sv, c[2].sv, colour, region, target);
                break;
            }
            case 2:
                fill_gouraud_triangle(c[0].sv, c[1].sv, c[2].sv, region, target);
                break;
            case 3:
                fill_textured_triangle(c[0].sv, c[1].sv, c[2].sv, ImageCoords::Sphere,
                                       environment_map, region, target);
                break;
            case 4:
                fill_bump_triangle(c[0].sv, c[1].sv, c[2].sv, environment_map, bump_map, region,
                                   target);
                break;
            case 5:
                fill_textured_triangle(c[0].sv, c[1].sv, c[2].sv, ImageCoords::Tex, texture_image,
                                       region, target);
                break;
            case 6:
                fill_lit_textured_triangle(c[0].sv, c[1].sv, c[2].sv, texture_image, region,
                                           target);
                break;
            case 7:
                fill_double_textured_triangle(c[0].sv, c[1].sv, c[2].sv, texture_image,
                                              environment_map, region, target);
                break;
            case 8:
                fill_bump_textured_triangle(c[0].sv, c[1].sv, c[2].sv, environment_map, bump_map,
                                            texture_image, region, target);
                break;
            case 15:
                fill_phong_triangle(c[0].sv, c[1].sv, c[2].sv, region, PHONG_MATERIAL,
                                    lights.phong_lights, target, nearest_depth);
                break;
            case 16:
                fill_phong_textured_triangle(c[0].sv, c[1].sv, c[2].sv, region, texture_image,
                                             lights.phong_lights, target);
                break;
            default:
                break;  // the fillers of the other modes come later
        }
    }
}

void enter_nearest_depths(Workbench& wb, uint32_t* depth) {
    const Mesh& m = wb.mesh;
    const int32_t w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const Face& face = m.faces[f];
        ScreenVertex c[3];
        const uint32_t idx[3] = {face.a, face.b, face.c};
        for (int i = 0; i < 3; ++i) {
            const Vec3& p = m.view_vertices[idx[i]];
            c[i].x = round_to_int16(p.x);
            c[i].y = round_to_int16(p.y);
            c[i].z = p.z;
        }
        fill_depth_only(c[0], c[1], c[2], depth, w, h);
    }
}

}  // namespace quelmar
