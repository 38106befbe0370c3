#include "app/mesh_change.h"

#include "app/change_results.h"
#include "app/status.h"
#include "app/views.h"
#include "app/workbench.h"
#include "mesh/chains.h"

namespace quelmar {

namespace {

void drop_collided_edges(Workbench& wb) {
    wb.mesh.collided_edge_bits.release();
    wb.mesh.collided_edge_count = 0;
    wb.controls.set_option(CTL_COLLIDED_EDGES, 0);
}

void drop_inside_vertices(Workbench& wb) {
    wb.mesh.inside_vertex_bits.release();
    wb.mesh.inside_vertex_count = 0;
    wb.controls.set_option(CTL_MARK_INSIDE, 0);
}

// Collided edges and inside vertices found for other sizes go, with their
// controls (the chunks were just found again by the chain).
void drop_stale_marks(Workbench& wb) {
    const Mesh& m = wb.mesh;
    if (m.collided_edge_bits && !collided_edges_current(m)) drop_collided_edges(wb);
    if (m.inside_vertex_bits && !inside_vertices_current(m)) drop_inside_vertices(wb);
}

// The collided-edge and inside-vertex marks are numbered by edge and by
// vertex of the mesh they were made for: once a change has altered the
// counts they describe another mesh, so they go (their controls turn off),
// and no overlay or later operation reads a bitmap sized for another mesh.
void drop_marks_of_another_mesh(Workbench& wb, const AnalysisSizes& before) {
    const Mesh& m = wb.mesh;
    if (sizes_of(m) == before || (!m.collided_edge_bits && !m.inside_vertex_bits)) return;
    if (m.collided_edge_bits) drop_collided_edges(wb);
    if (m.inside_vertex_bits) drop_inside_vertices(wb);
    draw_panel(wb);
}

void turn_analyses_off(Controls& c) {
    c.set_option(CTL_MARK_INSIDE, 0);
    c.set_option(CTL_SEARCH_CHUNKS, 0);
    c.set_option(CTL_COLLIDED_EDGES, 0);
}

}  // namespace

void discard_analysis(Workbench& wb) {
    Controls& c = wb.controls;
    discard_analysis(wb.mesh, c.is(CTL_MARK_INSIDE, "on  "), c.is(CTL_COLLIDED_EDGES, "on  "));
    turn_analyses_off(c);
}

MeshBefore begin_mesh_change(const Workbench& wb) {
    return {sizes_of(wb.mesh), wb.mesh.vertex_count, wb.mesh.face_count};
}

bool stopped_by_user(Workbench& wb, const MeshChange& change) {
    if (!wb.report.cancel_requested()) return false;
    if (undo_can_put_back(wb) || change == NO_CHANGE) return true;
    wb.report.clear_cancel();
    return false;
}

void finish_mesh_change(Workbench& wb, const MeshChange& change, const MeshBefore& before) {
    if (!undo_can_put_back(wb)) wb.report.may_cancel(false);
    if (change.analyses == Analyses::DropBefore) discard_analysis(wb);
    if (change.analyses == Analyses::NewMesh) turn_analyses_off(wb.controls);
    run_chain(wb.mesh, change.chain, wb.controls.option(CTL_TEX_MAPPING), wb.report);
    if (wb.report.cancel_requested()) return;  // the undo scope puts the mesh back
    if (change.after_chain) change.after_chain(wb.mesh, wb.report);
    if (change.analyses == Analyses::DropAfter) discard_analysis(wb);
    if (change.analyses == Analyses::DropStale) drop_stale_marks(wb);
    drop_marks_of_another_mesh(wb, before.sizes);
    if (change.redraw != Redraw::None) show_mesh_statistics(wb);
    if (change.redraw == Redraw::StatisticsAndPanel) draw_panel(wb);
    if (change == NO_CHANGE) return;
    ++wb.mesh_changes.count;
    wb.mesh_changes.last = change;
    wb.document.unsaved = true;
    const std::string result = repair_result(wb.undo.label, before.vertices, before.faces,
                                             wb.mesh.vertex_count, wb.mesh.face_count);
    if (!result.empty()) show_status(wb, result);
}

}  // namespace quelmar
