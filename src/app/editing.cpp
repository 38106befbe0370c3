/*
 * Lets the user grab a vertex, face or edge by its marker and carries it back into the mesh when
 * the drag ends. draw_edit_overlay fills the id buffer, edit_pick reads it to fill the grab in
 * wb.frame.edit, and edit_apply turns the dragged view positions into mesh coordinates and empties
 * the grab. The overlay must therefore be drawn for the current option before a press is looked
 * up.
 */
#include "app/editing.h"

#include <algorithm>

#include "app/frame_request.h"
#include "app/mesh_change.h"
#include "app/workbench.h"
#include "render/overlays.h"
#include "render/transform.h"

namespace quelmar {

namespace {

constexpr uint32_t MARKER = 0x00FFFF00;  // yellow

// The id-buffer value at a viewport pixel, all ones outside.
uint32_t id_at(const Workbench& wb, int x, int y) {
    // The bounds are tested before indexing because a drag can leave the viewport. The rows are
    // packed without padding: in a viewport 640 wide, pixel (10, 2) is entry 2 * 640 + 10 = 1290.
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFFu;
    return wb.buffers.id_buffer[size_t(y) * size_t(w) + size_t(x)];
}

// Edge markers follow the chunk markers' area; vertex and face markers keep
// one more pixel from the right and bottom edges and one less from the left
// and top.
void marker(Workbench& wb, float fx, float fy, uint32_t id, bool edge_rule) {
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    const MarkerArea area =
        edge_rule ? MarkerArea{6, w - 4, 6, h - 4} : MarkerArea{5, w - 5, 5, h - 5};
    draw_marker(overlay_target(wb), fx, fy, MARKER, id, area);
}

}  // namespace

bool edit_picked(const Workbench& wb) {
    return wb.frame.edit.picked();
}

void draw_edit_overlay(Workbench& wb) {
    const int w = wb.layout.viewport_width, h = wb.layout.viewport_height;
    // All ones means no element. Without this fill, markers of an earlier frame or option could
    // still be picked.
    std::fill_n(wb.buffers.id_buffer.data(), size_t(w) * size_t(h), 0xFFFFFFFFu);
    const Mesh& m = wb.mesh;
    const Controls& c = wb.controls;
    if (c.is(CTL_EDIT_MESH, "vert")) {
        const bool culling = c.is(CTL_CULLING, "on  ");
        for (uint32_t v = 0; v < m.vertex_count; ++v) {
            // With culling on, only vertices whose view normal points to the viewer (negative z)
            // get a marker. Written as a negation, the test also skips a zero or NaN z.
            if (culling && !(m.view_vertex_normals[v].z < 0.0f)) continue;
            marker(wb, m.view_vertices[v].x, m.view_vertices[v].y, v, false);
        }
    } else if (c.is(CTL_EDIT_MESH, "face")) {
        for (uint32_t f = 0; f < m.face_count; ++f) {
            const Vec3& a = m.view_vertices[m.faces[f].a];
            const Vec3& b = m.view_vertices[m.faces[f].b];
            const Vec3& cc = m.view_vertices[m.faces[f].c];
            marker(wb, (a.x + b.x + cc.x) * 0.33333334f, (a.y + b.y + cc.y) * 0.33333334f, f,
                   false);
        }
    } else if (c.is(CTL_EDIT_MESH, "edge")) {
        for (uint32_t e = 0; e < m.edge_count; ++e) {
            const Vec3& a = m.view_vertices[m.edges[e].lo];
            const Vec3& b = m.view_vertices[m.edges[e].hi];
            marker(wb, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, e, true);
        }
    }
}

void edit_pick(Workbench& wb, int x, int y) {
    const uint32_t id = id_at(wb, x, y);
    // A press beside the markers returns before the grab is touched.
    if (id == 0xFFFFFFFFu) return;
    EditGrab& e = wb.frame.edit;
    // The whole grab is reset first, so at most one of the three picks is set afterwards.
    e = EditGrab{};
    const Controls& c = wb.controls;
    if (c.is(CTL_EDIT_MESH, "vert"))
        e.picked_vertex = id + 1;
    else if (c.is(CTL_EDIT_MESH, "face"))
        e.picked_face = id;
    else if (c.is(CTL_EDIT_MESH, "edge"))
        e.picked_edge = id + 1;
    else
        return;
    // The drag starts with no offset. id_at has already turned away negative coordinates, so the
    // unsigned casts cannot wrap them.
    e.drag_start[0] = e.drag_current[0] = uint16_t(x);
    e.drag_start[1] = e.drag_current[1] = uint16_t(y);
}

// The moved element keeps its depth; no chain runs, so normals, edges and
// the fit stay as they were until the next mesh operation.
void edit_apply(Workbench& wb, int x, int y, Vec3* destination, const Vec3* source) {
    EditGrab& e = wb.frame.edit;
    Mat3 inverse;
    // A release outside the viewport, or a view matrix without an inverse, moves nothing; the grab
    // is still emptied below.
    if (id_at(wb, x, y) != 0xFFFFFFFFu && invert_matrix3(wb.frame.view_matrix, inverse)) {
        wb.undo.label = "Edit";
        change_mesh(wb, [&] {
            const Mesh& m = wb.mesh;
            const float cx = float(wb.layout.viewport_width / 2);
            const float cy = float(wb.layout.viewport_height / 2);
            bool moved = false;
            // Takes one vertex from view to mesh coordinates. The viewport centre is subtracted
            // first, since the inverse matrix only undoes the part around the origin: in a
            // viewport 640 wide, a view x of 350 becomes 30. An index past the vertex count is
            // ignored.
            auto carry = [&](uint32_t v, Vec3* dst) {
                if (v >= m.vertex_count) return;
                // Room for the 16-byte loads and stores of the vector code.
                Vec3 p[2] = {{source[v].x - cx, source[v].y - cy, source[v].z}, {}};
                Vec3 q[2] = {};
                transform_points(inverse, p, q, 1);
                dst[v] = q[0];
                moved = true;
            };
            // Vertex and edge picks are stored one higher than the element number, so 0 means none
            // there; face picks are stored as they are, and face 0 is valid. Vertex 7 is kept as 8
            // and carried as 7.
            if (e.picked_vertex != NO_PICK && e.picked_vertex != 0) {
                carry(e.picked_vertex - 1, destination);
            } else if (e.picked_face != NO_PICK && e.picked_face < m.face_count) {
                const Face& f = m.faces[e.picked_face];
                for (uint32_t v : {f.a, f.b, f.c}) carry(v, wb.mesh.vertices.data());
            } else if (e.picked_edge != NO_PICK && e.picked_edge != 0 &&
                       e.picked_edge - 1 < m.edge_count) {
                const Edge& ed = m.edges[e.picked_edge - 1];
                for (uint32_t v : {ed.lo, ed.hi}) carry(v, wb.mesh.vertices.data());
            }
            if (!moved) return NO_CHANGE;
            return MeshChange{Chain::None, Analyses::Kept, Redraw::None, PART_VERTICES};
        });
    }
    e = EditGrab{};
}

}  // namespace quelmar
