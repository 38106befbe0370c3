/*
 * Connects the face loop to the triangle fillers in raster/. A face filler takes the three
 * prepared corners and passes them on with the job's region and target, adding the images, lights
 * or depth data its raster function needs from job.in; only the spot-light and flat fillers work
 * out colours first. The point-run fillers hand over a whole run of faces in one call. The walks
 * at the end know no region: they go through the frame's edges or vertices, round view positions
 * to pixels and draw into the target, so one call covers the picture.
 */
#include "render/mode_fillers.h"

#include <cmath>

#include "raster/fur.h"
#include "raster/glass.h"
#include "raster/lines.h"
#include "raster/phong.h"
#include "raster/ray_shadow.h"
#include "raster/texture_fillers.h"
#include "raster/transparency.h"
#include "raster/triangle.h"
#include "render/face_loop.h"

namespace quelmar {

// ---- Face modes: one call per face that passed culling and the region test.

void fill_spot_light_face(const FaceCorners& face, RegionJob& job) {
    const FrameInputs& in = job.in;
    // The lights are dereferenced without a test, so the frame must have them set before a face of
    // this mode arrives.
    const Lights& lights = *in.lights;
    // The corners are copied because the face is const and only the light texel has to change; the
    // other fields stay as prepared.
    ScreenVertex c[3] = {face.sv[0], face.sv[1], face.sv[2]};
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = face.vertex[i];
        const SpotLightColour s =
            job.spot_colours.get(v, in.view_vertices[v], in.view_vertex_normals[v],
                                 lights.light_positions[0], lights.light_records[0]);
        // Blue goes in first. The fourth field repeats the corner's depth16 as an unsigned 16-bit
        // value, so a negative depth would wrap: -1 becomes 65535.
        c[i].light = {s.blue, s.green, s.red, uint16_t(c[i].depth16)};
    }
    // The corners go over in the order third, second, first.
    fill_gouraud_triangle(c[2], c[1], c[0], job.region, job.target);
}

void fill_flat_face(const FaceCorners& face, RegionJob& job) {
    // Three light texels give one colour for the whole face. The OR changes only the top byte:
    // 0x00123456 becomes 0xFF123456.
    const uint32_t colour = flat_colour(face.light[0], face.light[1], face.light[2]) | 0xFF000000u;
    fill_flat_triangle(face.sv[0], face.sv[1], face.sv[2], colour, job.region, job.target);
}

void fill_gouraud_face(const FaceCorners& face, RegionJob& job) {
    fill_gouraud_triangle(face.sv[0], face.sv[1], face.sv[2], job.region, job.target);
}

void fill_flat_point_run(const PointFaceRun& run, RegionJob& job) {
    // A run carries no prepared corners, so the colour that fill_flat_face works out per face is
    // left to the raster call here.
    fill_flat_point_faces(run, job.region, job.target);
}

void fill_gouraud_point_run(const PointFaceRun& run, RegionJob& job) {
    fill_gouraud_point_faces(run, job.region, job.target);
}

void fill_environment_face(const FaceCorners& face, RegionJob& job) {
    // Shares its raster function with fill_texture_face; ImageCoords::Sphere picks the other set
    // of corner coordinates to go with the environment map.
    fill_textured_triangle(face.sv[0], face.sv[1], face.sv[2], ImageCoords::Sphere,
                           job.in.environment_map, job.region, job.target);
}

void fill_bump_face(const FaceCorners& face, RegionJob& job) {
    fill_bump_triangle(face.sv[0], face.sv[1], face.sv[2], job.in.environment_map, job.in.bump_map,
                       job.region, job.target);
}

void fill_texture_face(const FaceCorners& face, RegionJob& job) {
    fill_textured_triangle(face.sv[0], face.sv[1], face.sv[2], ImageCoords::Tex,
                           job.in.texture_image, job.region, job.target);
}

void fill_lit_texture_face(const FaceCorners& face, RegionJob& job) {
    fill_lit_textured_triangle(face.sv[0], face.sv[1], face.sv[2], job.in.texture_image, job.region,
                               job.target);
}

void fill_double_texture_face(const FaceCorners& face, RegionJob& job) {
    // The texture goes first and the environment map second. Both are plain pixel pointers, so
    // swapping them would still compile and exchange the images.
    fill_double_textured_triangle(face.sv[0], face.sv[1], face.sv[2], job.in.texture_image,
                                  job.in.environment_map, job.region, job.target);
}

void fill_bump_texture_face(const FaceCorners& face, RegionJob& job) {
    // Here the environment map leads and the texture comes last, the reverse of
    // fill_double_texture_face.
    fill_bump_textured_triangle(face.sv[0], face.sv[1], face.sv[2], job.in.environment_map,
                                job.in.bump_map, job.in.texture_image, job.region, job.target);
}

void fill_flat_float_depth_face(const FaceCorners& face, RegionJob& job) {
    const uint32_t colour = flat_colour(face.light[0], face.light[1], face.light[2]) | 0xFF000000u;
    fill_flat_triangle_float_z(face.sv[0], face.sv[1], face.sv[2], colour, job.region, job.target);
}

void fill_phong_face(const FaceCorners& face, RegionJob& job) {
    // This filler and the two glass ones also take nearest_depth; the textured Phong filler takes
    // neither that nor a material.
    fill_phong_triangle(face.sv[0], face.sv[1], face.sv[2], job.region, PHONG_MATERIAL,
                        job.in.lights->phong_lights, job.target, job.in.nearest_depth);
}

void fill_phong_texture_face(const FaceCorners& face, RegionJob& job) {
    fill_phong_textured_triangle(face.sv[0], face.sv[1], face.sv[2], job.region,
                                 job.in.texture_image, job.in.lights->phong_lights, job.target);
}

void fill_glass_face(const FaceCorners& face, RegionJob& job) {
    fill_glass_triangle(face.sv[0], face.sv[1], face.sv[2], job.region, job.in.lights->phong_lights,
                        job.target, job.in.nearest_depth);
}

void fill_glass_texture_face(const FaceCorners& face, RegionJob& job) {
    fill_glass_textured_triangle(face.sv[0], face.sv[1], face.sv[2], job.region,
                                 job.in.texture_image, job.in.lights->phong_lights, job.target,
                                 job.in.nearest_depth);
}

void fill_weighted_layer_face(const FaceCorners& face, RegionJob& job) {
    // Works with depth_layers where the Phong and glass fillers take nearest_depth, so the frame
    // has to provide the layers for this mode.
    fill_weighted_layer_triangle(face.sv[0], face.sv[1], face.sv[2], job.region,
                                 job.in.texture_image, job.in.lights->phong_lights, job.target,
                                 job.in.depth_layers);
}

void fill_fur_face(const FaceCorners& face, RegionJob& job) {
    fill_fur_triangle(face.sv[0], face.sv[1], face.sv[2], job.region, job.in.fur_layers,
                      job.in.lights->phong_lights, job.target);
}

void fill_ray_shadow_face(const FaceCorners& face, RegionJob& job) {
    // The caster is passed on by dereferencing its pointer, so shadow_caster must be set before a
    // face of this mode is drawn.
    fill_ray_shadow_triangle(face.sv[0], face.sv[1], face.sv[2], face.face, job.region,
                             *job.in.shadow_caster, job.in.lights->phong_lights, job.target);
}

// ---- Line and node modes: the whole walk on the calling thread.

namespace {

// The upper bounds are exclusive: with w = 640, x may run from 0 to 639.
inline bool inside_viewport(int x, int y, int32_t w, int32_t h) {
    return x >= 0 && x < w && y >= 0 && y < h;
}

// Modes 11 and 12: the ends with their depth16 and image coordinates.
template <typename ImageCoordsOf>
void walk_image_lines(const FrameInputs& in, const RasterTarget& target, const uint32_t* image,
                      ImageCoordsOf coords_of) {
    // Neither culling nor a viewport test happens in this walk: every edge goes to
    // draw_textured_line, wherever its ends lie.
    for (uint32_t e = 0; e < in.edge_count; ++e) {
        const Edge& edge = in.edges[e];
        const Vec3& pa = in.view_vertices[edge.lo];
        const Vec3& pb = in.view_vertices[edge.hi];
        ScreenVertex a, b;
        a.x = round_to_int16(pa.x), a.y = round_to_int16(pa.y), a.depth16 = to_depth16(pa.z);
        b.x = round_to_int16(pb.x), b.y = round_to_int16(pb.y), b.depth16 = to_depth16(pb.z);
        // The caller's function turns a vertex number into image coordinates, which is the only
        // difference between the two modes besides the image.
        a.tex = coords_of(edge.lo);
        b.tex = coords_of(edge.hi);
        draw_textured_line(a, b, image, target);
    }
}

}  // namespace

void walk_gouraud_lines(const FrameInputs& in, const RasterTarget& target) {
    const int32_t w = target.width, h = target.height;
    for (uint32_t e = 0; e < in.edge_count; ++e) {
        const Edge& edge = in.edges[e];
        // Only the normal at the lo end decides, so an edge whose ends face different ways is kept
        // or dropped by that end alone. signbit also counts -0.0 as negative and keeps such an
        // edge, which a test for z < 0 would not.
        if (in.culling && !std::signbit(in.view_vertex_normals[edge.lo].z)) continue;
        const Vec3& pa = in.view_vertices[edge.lo];
        const Vec3& pb = in.view_vertices[edge.hi];
        const int16_t ax = round_to_int16(pa.x), ay = round_to_int16(pa.y);
        const int16_t bx = round_to_int16(pb.x), by = round_to_int16(pb.y);
        // An edge with either end outside is dropped whole, not cut at the border.
        if (!inside_viewport(ax, ay, w, h) || !inside_viewport(bx, by, w, h)) continue;
        auto end = [&](uint32_t v, int16_t x, int16_t y) {
            const Vec3& n = in.view_vertex_normals[v];
            // The light map is looked up by the normal's x and y, and the texel is unpacked from
            // the low byte up: 0x00102030 gives 48, 32, 16.
            const uint32_t c = light_colour(in.light_map, n.x, n.y);
            return GouraudLineEnd{x, y, float(c & 0xFF), float(c >> 8 & 0xFF),
                                  float(c >> 16 & 0xFF)};
        };
        draw_gouraud_line(end(edge.lo, ax, ay), end(edge.hi, bx, by), target);
    }
}

void walk_environment_lines(const FrameInputs& in, const RasterTarget& target) {
    walk_image_lines(in, target, in.environment_map, [&in](uint32_t v) {
        const Vec3& n = in.view_vertex_normals[v];
        // The normal's x and y become texel coordinates, so the line samples the environment map
        // just as it would an ordinary texture.
        return TexCoord{int16_t(texel_coordinate(n.x)), int16_t(texel_coordinate(n.y))};
    });
}

void walk_textured_lines(const FrameInputs& in, const RasterTarget& target) {
    walk_image_lines(in, target, in.texture_image, [&in](uint32_t v) { return in.tex_coords[v]; });
}

void walk_simple_lines(const FrameInputs& in, const RasterTarget& target) {
    const int32_t w = target.width, h = target.height;
    for (uint32_t e = 0; e < in.edge_count; ++e) {
        const Edge& edge = in.edges[e];
        const Vec3& pa = in.view_vertices[edge.lo];
        const Vec3& pb = in.view_vertices[edge.hi];
        const int16_t ax = round_to_int16(pa.x), ay = round_to_int16(pa.y);
        const int16_t bx = round_to_int16(pb.x), by = round_to_int16(pb.y);
        if (!inside_viewport(ax, ay, w, h) || !inside_viewport(bx, by, w, h)) continue;
        // Stride and width are passed separately because a row in the buffer may be longer than
        // the visible part.
        draw_simple_line(ax, ay, bx, by, 0x0000FF00, target.colour, target.stride, w, h);
    }
}

void walk_nodes(const FrameInputs& in, const RasterTarget& target) {
    for (uint32_t v = 0; v < in.vertex_count; ++v) {
        const int x = round_to_int16(in.view_vertices[v].x);
        const int y = round_to_int16(in.view_vertices[v].y);
        // This test is the only guard for the direct write below it. With a stride of 640, pixel
        // (3, 2) is entry 2 * 640 + 3 = 1283.
        if (inside_viewport(x, y, target.width, target.height))
            target.colour[size_t(y) * size_t(target.stride) + size_t(x)] = 0x00FFFFFF;
    }
}

}  // namespace quelmar
