#include "mesh/chains.h"

#include <initializer_list>
#include <string_view>

#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {

namespace {

// From this many faces a chain says how far it has got.
constexpr uint32_t PROGRESS_MIN_FACES = 1u << 17;

// Passes everything on to the caller's report and, on a big mesh, reports
// the chain's progress as each of its steps ends: just before the step
// clears its status text, so the window can show "TEXT NN%" while the text
// is still there. The percentages are the share of the chain's time the
// steps up to there take (chunk detection about half, the edge list a
// quarter), and the last step ends with 100.
class ChainReport final : public Report {
public:
    ChainReport(Report& to, uint32_t face_count, std::initializer_list<int> step_ends)
        : to_(to), on_(face_count >= PROGRESS_MIN_FACES) {
        for (int p : step_ends)
            if (steps_ < MAX_STEPS) ends_[steps_++] = p;
    }
    void show_status(std::string_view text) override { to_.show_status(text); }
    void clear_status() override {
        if (on_ && done_ < steps_) progress(ends_[done_++]);
        to_.clear_status();
    }
    void memory_fail() override { to_.memory_fail(); }
    void failure(std::string_view text) override { to_.failure(text); }
    void progress(int percent) override {
        last_ = percent;
        to_.progress(percent);
    }
    bool cancel_requested() override { return to_.cancel_requested(); }
    // Ends the progress with 100 when a step that was counted on did not
    // run (a failed allocation).
    void finish() {
        if (on_ && last_ != 100) progress(100);
    }

private:
    static constexpr int MAX_STEPS = 8;
    Report& to_;
    bool on_;
    int ends_[MAX_STEPS] = {};
    int steps_ = 0;
    int done_ = 0;
    int last_ = -1;
};

// The incidence a chain's detection made lives through the vertex normals
// and the edge list, and goes when the chain ends, however it ends.
class IncidenceInChain {
public:
    explicit IncidenceInChain(Mesh& mesh) : mesh_(mesh) {}
    ~IncidenceInChain() { release_incidence(mesh_); }
    IncidenceInChain(const IncidenceInChain&) = delete;
    IncidenceInChain& operator=(const IncidenceInChain&) = delete;

private:
    Mesh& mesh_;
};

// Fit, normals and texture coordinates: the part both chains share. False
// when the user asked to stop between two steps. The incidence stays for
// the edge list.
bool derive_geometry(Mesh& mesh, bool incidence, uint8_t tex_mapping, Report& report) {
    if (mesh.vertices.holds(mesh.vertex_count))
        fold_fit(mesh, fit_to_unit_cube(mesh.vertices.data(), mesh.vertex_count));
    compute_face_normals(mesh, report);
    if (report.cancel_requested()) return false;
    compute_vertex_normals_keeping_incidence(mesh, incidence, report);
    if (report.cancel_requested()) return false;
    compute_tex_coords(mesh, tex_mapping, mesh.texture_scale);
    return true;
}

}  // namespace

void rebuild_derived_data(Mesh& mesh, uint8_t tex_mapping, Report& caller_report) {
    // Steps that clear a status text: detection, face normals, vertex
    // normals, edges.
    ChainReport report(caller_report, mesh.face_count, {45, 55, 70, 100});
    remove_degenerate_faces(mesh);
    release_mesh_buffers(mesh, true);
    mesh.chunk_count = 0;  // its numbers went with chunk_ids
    const bool incidence = detect_chunks(mesh, report, ChunkDetection::NumberKeepIncidence);
    const IncidenceInChain kept(mesh);
    // Asked to stop: the caller puts back the mesh it copied.
    if (report.cancel_requested()) return report.finish();
    allocate_mesh_buffers(mesh, MeshAllocation::Derived, report);
    if (!derive_geometry(mesh, incidence, tex_mapping, report)) return report.finish();
    build_edge_list_from_incidence(mesh, report);
    report.finish();
    check_mesh_invariants(mesh);
}

void refresh_derived_data(Mesh& mesh, RefreshMode mode, uint8_t tex_mapping,
                          Report& caller_report) {
    ChainReport report(caller_report, mesh.face_count,
                       mode == RefreshMode::TakeIncidence ? std::initializer_list<int>{20, 45, 100}
                       : mode == RefreshMode::KeepEdges   ? std::initializer_list<int>{60, 75, 100}
                                                        : std::initializer_list<int>{45, 55, 70, 100});
    bool incidence;
    if (mode == RefreshMode::TakeIncidence) {
        // Handed over by the caller's detection; the vertex normals and the
        // edge list check it against the faces before using it.
        incidence = true;
    } else {
        mesh.chunk_ids.release();
        mesh.chunk_count = 0;
        incidence = detect_chunks(mesh, report, ChunkDetection::NumberKeepIncidence);
    }
    const IncidenceInChain kept(mesh);
    if (report.cancel_requested() || !derive_geometry(mesh, incidence, tex_mapping, report))
        return report.finish();
    if (mode != RefreshMode::KeepEdges) build_edge_list_from_incidence(mesh, report);
    report.finish();
    check_mesh_invariants(mesh);
}

void run_chain(Mesh& mesh, Chain chain, uint8_t tex_mapping, Report& report) {
    switch (chain) {
        case Chain::None:
            return;
        case Chain::Rebuild:
            rebuild_derived_data(mesh, tex_mapping, report);
            return;
        case Chain::Refresh:
            refresh_derived_data(mesh, RefreshMode::Everything, tex_mapping, report);
            return;
        case Chain::RefreshKeepEdges:
            refresh_derived_data(mesh, RefreshMode::KeepEdges, tex_mapping, report);
            return;
        case Chain::DetectThenTakeIncidence:
            detect_chunks(mesh, report, ChunkDetection::NumberKeepIncidence);
            [[fallthrough]];
        case Chain::RefreshTakeIncidence:
            refresh_derived_data(mesh, RefreshMode::TakeIncidence, tex_mapping, report);
            return;
    }
}

uint8_t parts_written(const MeshChange& change) {
    uint8_t parts = change.touched;
    if (change.after_chain) parts |= PART_GEOMETRY;
    if (change.chain != Chain::None) {
        // Every chain fits the positions and derives the texture coordinates;
        // all but the one taking over a detection detect the chunks (which
        // drops degenerate faces and closes gaps in the numbering), and all
        // but one build the edges.
        parts |= PART_VERTICES | PART_TEX_COORDS;
        if (change.chain != Chain::RefreshTakeIncidence) parts |= PART_GEOMETRY | PART_CHUNK_IDS;
        if (change.chain != Chain::RefreshKeepEdges) parts |= PART_EDGES;
    }
    // Marks go when they are dropped, and when the counts they were made for
    // may have changed.
    if (change.analyses != Analyses::Kept || (parts & PART_GEOMETRY) != 0)
        parts |= PART_MARKS | PART_CHUNK_IDS;
    return parts;
}

}  // namespace quelmar
