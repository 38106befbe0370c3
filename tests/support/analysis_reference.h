// The mesh analyses done the plain way, for the tests and the benchmarks to
// hold the fast ones against: every edge against every face, and every view
// cleared, drawn and scanned in full on the calling thread. Header only, so
// the test program and the benchmarks share it; nothing here is part of the
// program.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "mesh/collided_edges.h"
#include "mesh/inside_vertices.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/visibility.h"
#include "platform/buffer.h"
#include "raster/depth_only.h"
#include "raster/face_samples.h"
#include "raster/screen_vertex.h"
#include "raster/segment_triangle.h"

namespace quelmar::reference {

// Every edge tested against every face in face order, each test in the box
// mode with its own box pretest; one entry per edge.
inline bool edge_hits(const Mesh& m, Buffer<EdgeHit>& hits) {
    if (!hits.allocate_count(m.edge_count)) return false;
    const uint32_t v = m.vertex_count;
    auto uses = [](const Face& f, uint32_t i) { return f.a == i || f.b == i || f.c == i; };
    for (uint32_t k = 0; k < m.edge_count; ++k) {
        const Edge& edge = m.edges[k];
        hits[k] = {NO_HIT, 0.0f};
        if (edge.lo >= v || edge.hi >= v) continue;
        const Vec3& lo = m.vertices[edge.lo];
        const Vec3& origin = m.vertices[edge.hi];
        const Vec3 d{lo.x - origin.x, lo.y - origin.y, lo.z - origin.z};
        const float length = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
        const float inv = 1.0f / length;
        const Vec3 direction{d.x * inv, d.y * inv, d.z * inv};
        for (uint32_t f = 0; f < m.face_count; ++f) {
            const Face& face = m.faces[f];
            if (face.a >= v || face.b >= v || face.c >= v) continue;
            if (uses(face, edge.lo) || uses(face, edge.hi)) continue;
            const SegmentHit h = segment_hits_triangle(origin, direction, length,
                                                       m.vertices[face.a], m.vertices[face.b],
                                                       m.vertices[face.c], SegmentMode::BoxPretest);
            if (h.hit) {
                hits[k] = {f, h.t};
                break;
            }
        }
    }
    return true;
}

// One view after the other as listed, each clearing and scanning the whole
// 1000 x 1000 buffer and drawing every face in face order; then every
// face's sides are noted from the whole view. `seen`, when given, gets the
// faces that won a sample.
inline bool sample_visible_faces(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                                 uint32_t face_count, const float sine_table[512],
                                 std::span<const Orientation> orientations, FaceVisibility& out,
                                 std::vector<uint8_t>* seen = nullptr) {
    constexpr size_t ENTRIES = size_t(SAMPLE_SIZE) * SAMPLE_SIZE;
    Buffer<uint32_t> ids;
    Buffer<float> depth;
    Buffer<Vec3> rotated;
    std::vector<ScreenVertex> placed(vertex_count);
    std::vector<uint8_t> covered(face_count);
    if (!ids.allocate_count(ENTRIES) || !depth.allocate_count(ENTRIES) ||
        !rotated.allocate_count(vertex_count) || !out.sides.allocate_count(face_count) ||
        !out.kept.allocate_count(face_count))
        return false;
    if (seen) seen->assign(face_count, 0);
    for (const Orientation& o : orientations) {
        const Mat3 r = build_rotation_matrix(sine_table, o.a & 255u, o.b & 255u, o.c & 255u);
        transform_points(r, vertices, rotated.data(), vertex_count);
        for (uint32_t i = 0; i < vertex_count; ++i) {
            placed[i].x = round_to_int16(490.0f * rotated[i].x + 500.0f);
            placed[i].y = round_to_int16(490.0f * rotated[i].y + 500.0f);
            placed[i].z = 490.0f * rotated[i].z + 500.0f;
        }
        std::fill_n(ids.data(), ENTRIES, 0xFFFFFFFFu);
        std::fill_n(depth.data(), ENTRIES, SAMPLE_FAR_DEPTH);
        for (uint32_t f = 0; f < face_count; ++f) {
            const Face& face = faces[f];
            if (face.a >= vertex_count || face.b >= vertex_count || face.c >= vertex_count)
                continue;
            SampleExtent written;
            covered[f] = fill_face_samples(placed[face.a], placed[face.b], placed[face.c], f,
                                           ids.data(), depth.data(), SAMPLE_SIZE, SAMPLE_SIZE,
                                           written);
        }
        for (uint32_t f = 0; f < face_count; ++f) {
            const Face& face = faces[f];
            if (face.a >= vertex_count || face.b >= vertex_count || face.c >= vertex_count)
                continue;
            const Vec3 turned[3] = {rotated[face.a], rotated[face.b], rotated[face.c]};
            const ScreenVertex p[3] = {placed[face.a], placed[face.b], placed[face.c]};
            if (covered[f]) out.sides[f] |= DRAWN_ANY;
            const uint8_t side = shown_side(turned[0], turned[1], turned[2]);
            if (side == 0) continue;
            if (covered[f] && evidence_side(turned, p) == side &&
                lost_clearly(p, depth.data(), clear_loss_margin(turned)))
                out.sides[f] |= uint8_t(side << 2);
            else
                out.kept[f] = 1;
        }
        for (size_t i = 0; i < ENTRIES; ++i) {
            if (ids[i] >= face_count) continue;
            out.kept[ids[i]] = 1;
            if (seen) (*seen)[ids[i]] = 1;
        }
    }
    return true;
}

// Every vertex tested in every listed view, each view drawn in full into a
// buffer cleared in full. Returns the bitmap (empty when it cannot be
// allocated).
inline Buffer<uint8_t> mark_inside_vertices(const Mesh& m, const float sine_table[512],
                                            std::span<const Orientation> orientations) {
    const uint32_t v = m.vertex_count;
    Buffer<float> depth;
    Buffer<Vec3> rotated;
    Buffer<uint8_t> seen;
    std::vector<ScreenVertex> placed(v);
    if (!depth.allocate_count(INSIDE_DEPTH_ENTRIES) || !rotated.allocate_count(v) ||
        !seen.allocate_bits(v))
        return {};
    // Entries from 1,000,000 on are read by the windows but never written.
    std::fill_n(depth.data(), INSIDE_DEPTH_ENTRIES, SAMPLE_FAR_DEPTH);
    for (const Orientation& o : orientations) {
        Mat3 r = build_rotation_matrix(sine_table, o.a & 255u, o.b & 255u, o.c & 255u);
        scale_matrix(r, 490.0f);
        transform_points(r, m.vertices.data(), rotated.data(), v);
        for (uint32_t i = 0; i < v; ++i) {
            placed[i].y = round_to_int16(rotated[i].y + 500.0f);
            placed[i].x = round_to_int16(rotated[i].x + 500.0f);
            placed[i].z = rotated[i].z + 500.0f;
        }
        std::fill_n(depth.data(), size_t(1000) * 1000, SAMPLE_FAR_DEPTH);
        for (uint32_t i = 0; i < m.face_count; ++i) {
            const Face& face = m.faces[i];
            if (face.a >= v || face.b >= v || face.c >= v) continue;
            fill_depth_only(placed[face.a], placed[face.b], placed[face.c], depth.data(), 1000,
                            1000);
        }
        for (uint32_t k = 0; k < v; ++k) {
            const uint32_t base =
                (uint32_t(int32_t(placed[k].y) - 1) * 1000u + uint32_t(int32_t(placed[k].x) - 1)) &
                0xFFFFFu;
            const float z = placed[k].z;
            for (uint32_t at : {0u, 1u, 2u, 1000u, 1001u, 1002u, 2000u, 2001u, 2002u}) {
                const float d = depth[base + at];
                if (d - 0.0001f < z && z <= d + 0.0001f) seen[k / 8] |= uint8_t(1u << (k % 8));
            }
        }
    }
    return seen;
}

// The split the marking used to make: each of `workers` workers takes its
// own run of the distinct views, in order, into its own map, and the maps
// are joined at the end.
inline Buffer<uint8_t> mark_inside_vertices_per_worker(const Mesh& m, const float sine_table[512],
                                                       std::span<const Orientation> orientations,
                                                       uint32_t workers) {
    const std::vector<Orientation> views = distinct_orientations(orientations);
    Buffer<uint8_t> joined;
    if (!joined.allocate_bits(m.vertex_count)) return {};
    for (uint32_t w = 0; w < workers; ++w) {
        const size_t begin = views.size() * w / workers, end = views.size() * (w + 1) / workers;
        const Buffer<uint8_t> own = mark_inside_vertices(
            m, sine_table, std::span<const Orientation>(views.data() + begin, end - begin));
        if (!own) return {};
        for (size_t i = 0; i < joined.capacity(); ++i) joined[i] |= own[i];
    }
    return joined;
}

inline Buffer<uint8_t> mark_inside_vertices(const Mesh& m, const float sine_table[512]) {
    const std::vector<Orientation> all = inside_vertex_orientations();
    return mark_inside_vertices(m, sine_table, all);
}

}  // namespace quelmar::reference
