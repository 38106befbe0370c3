/*
 * Runs the scripts' clean-up operations and reports each on stderr. Most actions hand a callable
 * to counted_change, which reads a count on either side of change_mesh. The callable edits wb.mesh
 * and returns the record from which change_mesh learns what chain, analysis clean-up and redraws
 * must follow. Where it returns NO_CHANGE, nothing is logged as a change and the model is not
 * marked unsaved.
 */
#include "app/model_actions.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/mesh_change.h"
#include "app/workbench.h"
#include "mesh/cleanup.h"
#include "mesh/model_cleanup.h"
#include "mesh/orient.h"
#include "mesh/visibility.h"

namespace quelmar {

namespace {

enum class Counted { Vertices, Faces };

// Runs `operation` through change_mesh and writes "WHAT: BEFORE → AFTER
// vertices" (or faces), counted after the chain.
template <typename Operation>
void counted_change(Workbench& wb, std::string_view what, Counted counted, Operation&& operation) {
    const Mesh& m = wb.mesh;
    // Reads the live count at each call, so one lambda serves before and after. If the user
    // stopped the command, the undo scope has already put the mesh back and both figures agree.
    auto count = [&] { return counted == Counted::Vertices ? m.vertex_count : m.face_count; };
    const uint32_t before = count();
    change_mesh(wb, operation);
    // The precision argument bounds the text, since a string_view need not end in a zero byte.
    std::fprintf(stderr, "%.*s: %u \xE2\x86\x92 %u %s\n", int(what.size()), what.data(), before,
                 count(), counted == Counted::Vertices ? "vertices" : "faces");
}

constexpr MeshChange REFRESHED{Chain::Refresh, Analyses::Kept, Redraw::StatisticsAndPanel,
                               PART_GEOMETRY};

}  // namespace

void weld_action(Workbench& wb, float tolerance, std::string_view shown) {
    // The joined string is a temporary that lives until the whole call ends, so the view of it
    // stays valid while the operation runs.
    counted_change(wb, "weld " + std::string(shown), Counted::Vertices, [&] {
        return weld_in_model_units(wb.mesh, tolerance, wb.report).ok ? REFRESHED : NO_CHANGE;
    });
}

void remove_unused_action(Workbench& wb) {
    counted_change(wb, "remove-unused", Counted::Vertices, [&] {
        remove_unused_vertices(wb.mesh, wb.report);
        remove_degenerate_faces(wb.mesh);
        return REFRESHED;
    });
}

void remove_degenerate_action(Workbench& wb) {
    counted_change(wb, "remove-degenerate", Counted::Faces, [&] {
        remove_degenerate_and_flat_faces(wb.mesh, wb.report);
        MeshChange change = REFRESHED;
        // The chain stays that of REFRESHED, but the analysis results go once it has run, even if
        // no face was removed.
        change.analyses = Analyses::DropAfter;
        return change;
    });
}

void subdivide_action(Workbench& wb) {
    counted_change(wb, "subdivide", Counted::Faces, [&] {
        if (!subdivide_whole_mesh(wb.mesh, wb.report).ok) return NO_CHANGE;
        return MeshChange{Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

void remove_inside_action(Workbench& wb) {
    const uint32_t workers = analysis_worker_count(wb.machine);
    counted_change(wb, "remove-inside", Counted::Faces, [&] {
        // Taken inside the operation to tell whether any face went; with an equal count the vertex
        // pass below is skipped too.
        const uint32_t before = wb.mesh.face_count;
        if (!remove_inside_faces(wb.mesh, wb.frame.sine_table, workers, wb.report) ||
            wb.mesh.face_count == before)
            return NO_CHANGE;
        remove_unused_vertices(wb.mesh, wb.report);
        return MeshChange{Chain::Rebuild, Analyses::DropStale, Redraw::StatisticsAndPanel,
                          PART_GEOMETRY};
    });
}

void close_cracks_action(Workbench& wb, float tolerance, std::string_view shown) {
    counted_change(wb, "close-cracks " + std::string(shown), Counted::Faces, [&] {
        const CountChange c = close_cracks_in_model_units(wb.mesh, tolerance, wb.report);
        // A pass that ends with the face count it began with is treated as no change.
        if (!c.ok || c.after == c.before) return NO_CHANGE;
        return MeshChange{Chain::Rebuild, Analyses::DropBefore, Redraw::StatisticsAndPanel,
                          PART_FACES};
    });
}

void orient_action(Workbench& wb) {
    // Declared outside the callable because change_mesh returns only the record, while the line
    // printed at the end needs the number of turned faces.
    OrientResult r;
    change_mesh(wb, [&] {
        r = orient_faces(wb.mesh);
        if (!r.ok) wb.report.memory_fail();
        if (r.turned == 0) return NO_CHANGE;
        return MeshChange{Chain::Refresh, Analyses::Kept, Redraw::StatisticsAndPanel, PART_FACES};
    });
    std::fprintf(stderr, "orient: %u of %u faces turned\n", r.turned, wb.mesh.face_count);
}

}  // namespace quelmar
