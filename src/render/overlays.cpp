/*
 * Draws marks over the finished colour buffer and, for marks that can be picked, writes matching
 * numbers into the id buffer or bits into the handle mask. draw_overlays runs the requested
 * overlays in a fixed order, so later ones cover earlier ones, and reports whose numbers the id
 * buffer ends up holding. The control net and the chunk markers each refill the whole id buffer
 * before drawing, so only the last of them to run can be picked. Positions come from view vertices
 * or screen points and are rounded to pixels before the range tests.
 */
#include "render/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mesh/mesh.h"
#include "platform/random.h"
#include "raster/lines.h"
#include "raster/screen_vertex.h"
#include "raster/text.h"
#include "render/transform.h"

namespace quelmar {

namespace {

constexpr uint32_t CYAN = 0x0000FFFF;
constexpr uint32_t GREEN = 0x0000FF00;
constexpr uint32_t YELLOW = 0x00FFFF00;
constexpr uint32_t INSIDE_MARK = 0x000FFFFF;

// Uses the same int16 rounding as the line walks, so marks land on the pixels of the vertices they
// belong to.
int rounded(float v) {
    return round_to_int16(v);
}

void line(const OverlayTarget& t, int x1, int y1, int x2, int y2, uint32_t colour) {
    // The width doubles as the stride: overlay buffers have no padding between rows.
    draw_simple_line(x1, y1, x2, y2, colour, t.colour.data(), t.width, t.width, t.height);
}

}  // namespace

void draw_marker(const OverlayTarget& t, float fx, float fy, uint32_t colour, uint32_t id,
                 const MarkerArea& area) {
    const int x = rounded(fx), y = rounded(fy);
    // Only the centre is tested against the area; the loops cut the square at the viewport
    // separately. With y = 1 the rows run from -2 to 3 and 0 to 3 are drawn.
    if (!(area.x_min <= x && x <= area.x_max && area.y_min <= y && y <= area.y_max)) return;
    const int w = t.width, h = t.height;
    uint32_t* colour_buffer = t.colour.data();
    uint32_t* id_buffer = t.ids.data();
    for (int row = y - 3; row <= y + 2; ++row) {
        if (row < 0 || row >= h) continue;
        for (int col = x - 3; col <= x + 2; ++col) {
            if (col < 0 || col >= w) continue;
            // One index serves both buffers, so a click on a marker's pixel finds the id of the
            // marker seen there.
            const size_t p = size_t(row) * size_t(w) + size_t(col);
            colour_buffer[p] = colour;
            id_buffer[p] = id;
        }
    }
}

void draw_normals(const Mesh& m, const OverlayTarget& t, bool per_vertex) {
    const int w = t.width, h = t.height;
    auto draw = [&](const Vec3& start, const Vec3& n) {
        const int x1 = rounded(start.x), y1 = rounded(start.y);
        // A unit normal lying in the picture plane gives a 30 pixel line; one pointing straight at
        // or away from the viewer shrinks to its start point.
        const int x2 = rounded(start.x + 30.0f * n.x), y2 = rounded(start.y + 30.0f * n.y);
        // Both ends must pass or the line is left out whole. For w = 640, x may be 5 to 636.
        auto ok = [w, h](int x, int y) { return 4 < x && x <= w - 4 && 4 < y && y <= h - 4; };
        if (ok(x1, y1) && ok(x2, y2)) line(t, x1, y1, x2, y2, CYAN);
    };
    if (per_vertex) {
        for (uint32_t v = 0; v < m.vertex_count; ++v)
            draw(m.view_vertices[v], m.view_vertex_normals[v]);
        return;
    }
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const Face& face = m.faces[f];
        const Vec3& a = m.view_vertices[face.a];
        const Vec3& b = m.view_vertices[face.b];
        const Vec3& c = m.view_vertices[face.c];
        const Vec3 centre{(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
                          (a.z + b.z + c.z) * 0.33333334f};
        draw(centre, m.view_face_normals[f]);
    }
}

void draw_bezier_control_net(const ControlNet& net, const Vec3* screen_points,
                             const OverlayTarget& t) {
    // Capping the count keeps segment and marker from reading screen points beyond the fixed
    // capacity; indices at or above it are skipped.
    const uint32_t points = std::min(net.point_count, BEZIER_SCREEN_POINT_CAPACITY);
    const int w = t.width, h = t.height;
    std::fill_n(t.ids.data(), size_t(w) * size_t(h), 0u);
    auto position = [&](uint16_t index) {
        Vec3 p = screen_points[index];
        // The index has 16 bits, so it can never equal NO_GRABBED_POINT and no separate test for
        // "nothing grabbed" is needed.
        if (net.grabbed_point == index) {
            p.x += net.drag[0];
            p.y += net.drag[1];
        }
        return p;
    };
    auto inside = [w, h](int x, int y) { return 1 <= x && x <= w - 1 && 1 <= y && y <= h - 1; };
    auto segment = [&](uint16_t i, uint16_t j) {
        // This has to come before position(), which reads screen_points without a check.
        if (i >= points || j >= points) return;
        const Vec3 a = position(i), b = position(j);
        const int x1 = rounded(a.x), y1 = rounded(a.y), x2 = rounded(b.x), y2 = rounded(b.y);
        if (inside(x1, y1) && inside(x2, y2)) line(t, x1, y1, x2, y2, GREEN);
    };
    for (uint32_t p = 0; p < net.patch_count; ++p) {
        // A patch owns 16 consecutive entries, four rows of four, so patch 2 starts at entry 32.
        const uint16_t* grid = net.patch_indices + 16 * size_t(p);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col) segment(grid[4 * row + col], grid[4 * row + col + 1]);
        // Links each of the first 12 entries to the one a row further on; with the 12 links along
        // the rows, a patch has 24 segments.
        for (int k = 0; k < 12; ++k) segment(grid[k], grid[k + 4]);
    }
    // The markers need a pass of their own, after the lines of all patches, or a later patch's
    // lines would run over them.
    for (uint32_t p = 0; p < net.patch_count; ++p) {
        const uint16_t* grid = net.patch_indices + 16 * size_t(p);
        for (int k = 0; k < 16; ++k) {
            if (grid[k] >= points) continue;
            const Vec3 a = position(grid[k]);
            draw_marker(t, a.x, a.y, YELLOW, grid[k], {6, w - 4, 6, h - 4});
        }
    }
}

void draw_collided_edges(const Mesh& m, const OverlayTarget& t) {
    // Bits that no longer match the mesh are not drawn at all.
    if (!collided_edges_current(m)) return;
    for (uint32_t e = 0; e < m.edge_count; ++e) {
        // One bit per edge, lowest bit first: edge 10 is bit 2 of byte 1.
        if (!(m.collided_edge_bits[e / 8] >> (e % 8) & 1)) continue;
        const Vec3& a = m.view_vertices[m.edges[e].lo];
        const Vec3& b = m.view_vertices[m.edges[e].hi];
        line(t, rounded(a.x), rounded(a.y), rounded(b.x), rounded(b.y), GREEN);
    }
}

uint32_t chunk_colour(uint32_t n) {
    // The seed keeps 16 bits, so chunk n and chunk n + 16384 get the same colour.
    uint16_t seed = uint16_t(4 * n);
    const uint32_t r1 = uint16_t(random_in_range(seed, 0, 65535));
    const uint32_t r2 = uint16_t(random_in_range(seed, 0, 255));
    // The first number fills the upper two bytes and the second the lowest: 0x1234 and 0x56 make
    // 0x123456.
    return ((r1 & 0xFFFF) * 256 + (r2 & 0xFF)) & 0xFFFFFF;
}

bool draw_chunk_colours(const Mesh& m, const OverlayTarget& t) {
    // Leaves before touching the id buffer, so numbers written by the control net stay valid.
    if (m.chunk_count == 0 || !m.chunk_ids) return false;
    const int w = t.width, h = t.height;
    // The background is all ones, so a marker of chunk 0 still differs from it.
    std::fill_n(t.ids.data(), size_t(w) * size_t(h), 0xFFFFFFFFu);
    for (uint32_t f = 0; f < m.face_count; ++f) {
        const uint32_t n = m.chunk_ids[f];
        const uint32_t colour = chunk_colour(n);
        const Face& face = m.faces[f];
        const Vec3& a = m.view_vertices[face.a];
        const Vec3& b = m.view_vertices[face.b];
        const Vec3& c = m.view_vertices[face.c];
        draw_marker(t, (a.x + b.x + c.x) * 0.33333299f, (a.y + b.y + c.y) * 0.33333299f, colour, n,
                    {6, w - 4, 6, h - 4});
        // Only the edge from a to b is drawn, over the marker, and it writes no ids.
        line(t, rounded(a.x), rounded(a.y), rounded(b.x), rounded(b.y), colour);
    }
    return true;
}

void draw_inside_vertex_marks(const Mesh& m, const OverlayTarget& target) {
    if (!inside_vertices_current(m)) return;
    const int w = target.width, h = target.height;
    uint32_t* colour = target.colour.data();
    for (uint32_t v = 0; v < m.vertex_count; ++v) {
        // A set bit skips the vertex; the marks go to vertices whose bit is clear.
        if (m.inside_vertex_bits[v / 8] >> (v % 8) & 1) continue;
        const int x = rounded(m.view_vertices[v].x), y = rounded(m.view_vertices[v].y);
        // The margin keeps the 3 x 3 square inside the buffer, so its loops need no test per
        // pixel.
        if (!(4 <= x && x < w - 4 && 4 <= y && y < h - 4)) continue;
        for (int row = y - 1; row <= y + 1; ++row)
            for (int col = x - 1; col <= x + 1; ++col)
                colour[size_t(row) * size_t(w) + size_t(col)] = INSIDE_MARK;
    }
}

bool handle_marked(const uint8_t* mask, uint32_t p, int corner) {
    uint32_t word;
    // Corner B of a pixel with p % 4 = 3 sits at bit 8, past the byte at p / 4, so a whole word is
    // read; memcpy allows for the unaligned address. The mask must therefore reach three bytes
    // beyond p / 4.
    std::memcpy(&word, mask + p / 4, 4);
    return word >> (2 * (p % 4) + (corner == 1 ? 1 : 2)) & 1;
}

void draw_target_area(const float corners[4], const OverlayTarget& target) {
    const int w = target.width, h = target.height;
    uint8_t* mask = target.handle_mask.data();
    // Clearing first removes the handles of the previous position.
    std::memset(mask, 0, target.handle_mask.size());
    const float* t = corners;  // corner B x, y, corner A x, y
    uint32_t* colour = target.colour.data();
    draw_rectangle(rounded(t[0]), rounded(t[1]), rounded(t[2]), rounded(t[3]), GREEN, colour, w, w,
                   h);
    // The record holds corner B first: it owns bit 2 (p mod 4) + 2 of the word
    // at byte p / 4, corner A bit 2 (p mod 4) + 1.
    for (int corner = 0; corner < 2; ++corner) {
        const int x = rounded(t[2 * corner]), y = rounded(t[2 * corner + 1]);
        // For w = 640, x runs from 6 to 635 and the columns from 3 to 637, so no write leaves the
        // buffer.
        if (!(5 < x && x < w - 4 && 5 < y && y < h - 4)) continue;
        const int bit_offset = corner == 0 ? 2 : 1;
        for (int row = y - 3; row < y + 3; ++row) {
            for (int col = x - 3; col < x + 3; ++col) {
                const uint32_t p = uint32_t(row) * uint32_t(w) + uint32_t(col);
                colour[p] = YELLOW;
                uint32_t word;
                std::memcpy(&word, mask + p / 4, 4);
                // The OR keeps the bits of neighbouring pixels and of the other corner, so
                // overlapping handles both stay marked.
                word |= 1u << (2 * (p % 4) + uint32_t(bit_offset));
                std::memcpy(mask + p / 4, &word, 4);
            }
        }
    }
}

OverlayIds draw_overlays(const OverlayRequest& r, const Mesh& mesh,
                         const Vec3* bezier_screen_points, const OverlayTarget& target) {
    OverlayIds ids;
    if (r.face_normals) draw_normals(mesh, target, false);
    if (r.vertex_normals) draw_normals(mesh, target, true);
    if (r.control_net) {
        draw_bezier_control_net(r.net, bezier_screen_points, target);
        ids.control_net = true;
    }
    if (r.collided_edges) draw_collided_edges(mesh, target);
    // Replaces both flags, since the chunk markers have wiped the net's numbers; if nothing was
    // drawn, the earlier flags stand.
    if (r.chunk_colours && draw_chunk_colours(mesh, target)) ids = {.control_net = false, .chunks = true};
    if (r.inside_vertex_marks) draw_inside_vertex_marks(mesh, target);
    if (r.target_area) draw_target_area(r.target_area_corners, target);
    return ids;
}

}  // namespace quelmar
