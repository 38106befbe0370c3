#include "app/undo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "app/status.h"
#include "app/views.h"
#include "app/workbench.h"
#include "mesh/mesh.h"

namespace quelmar {

// One change: the arrays it altered and every count, as they were on the
// other side of the change, and the controls it turned.
struct UndoStep {
    std::string label;
    Mesh mesh;
    uint16_t kept = 0;  // bit i: array i of for_each_array is held
    std::vector<std::pair<uint16_t, uint8_t>> controls;
    size_t bytes = 0;
};

namespace {

// Every array of the mesh but the incidence, which lives only inside a
// chain. `f(i, a, b)` gets the same array of both meshes.
template <typename F>
void for_each_array(Mesh& a, Mesh& b, F&& f) {
    f(0, a.vertices, b.vertices);
    f(1, a.faces, b.faces);
    f(2, a.edges, b.edges);
    f(3, a.face_normals, b.face_normals);
    f(4, a.view_face_normals, b.view_face_normals);
    f(5, a.vertex_normals, b.vertex_normals);
    f(6, a.view_vertex_normals, b.view_vertex_normals);
    f(7, a.view_vertices, b.view_vertices);
    f(8, a.tex_coords, b.tex_coords);
    f(9, a.chunk_ids, b.chunk_ids);
    f(10, a.collided_edge_bits, b.collided_edge_bits);
    f(11, a.inside_vertex_bits, b.inside_vertex_bits);
}

// A new member of the mesh must be listed above or in copy_counts and
// swap_counts below (the mesh's own size, up to its padding).
constexpr size_t LISTED_MESH_BYTES = 14 * sizeof(Buffer<uint8_t>) + 12 * sizeof(uint32_t) +
                                     2 * sizeof(AnalysisSizes) + 2 * sizeof(float) + sizeof(Vec3);
static_assert(sizeof(Mesh) >= LISTED_MESH_BYTES && sizeof(Mesh) - LISTED_MESH_BYTES < alignof(Mesh),
              "every member of Mesh is saved by an undo step");

void swap_counts(Mesh& a, Mesh& b) {
    std::swap(a.vertex_count, b.vertex_count);
    std::swap(a.face_count, b.face_count);
    std::swap(a.edge_count, b.edge_count);
    std::swap(a.boundary_edge_count, b.boundary_edge_count);
    std::swap(a.nonmanifold_edge_count, b.nonmanifold_edge_count);
    std::swap(a.chunk_count, b.chunk_count);
    std::swap(a.collided_edge_count, b.collided_edge_count);
    std::swap(a.inside_vertex_count, b.inside_vertex_count);
    std::swap(a.tail_vertex_count, b.tail_vertex_count);
    std::swap(a.tail_face_count, b.tail_face_count);
    std::swap(a.collided_edges_made_for, b.collided_edges_made_for);
    std::swap(a.inside_vertices_made_for, b.inside_vertices_made_for);
    std::swap(a.texture_scale, b.texture_scale);
    std::swap(a.model_scale, b.model_scale);
    std::swap(a.model_offset, b.model_offset);
}

void copy_counts(const Mesh& from, Mesh& to) {
    to.vertex_count = from.vertex_count;
    to.face_count = from.face_count;
    to.edge_count = from.edge_count;
    to.boundary_edge_count = from.boundary_edge_count;
    to.nonmanifold_edge_count = from.nonmanifold_edge_count;
    to.chunk_count = from.chunk_count;
    to.collided_edge_count = from.collided_edge_count;
    to.inside_vertex_count = from.inside_vertex_count;
    to.tail_vertex_count = from.tail_vertex_count;
    to.tail_face_count = from.tail_face_count;
    to.collided_edges_made_for = from.collided_edges_made_for;
    to.inside_vertices_made_for = from.inside_vertices_made_for;
    to.texture_scale = from.texture_scale;
    to.model_scale = from.model_scale;
    to.model_offset = from.model_offset;
}

template <typename T>
bool same(const Buffer<T>& a, const Buffer<T>& b) {
    if (!a || !b) return !a && !b;
    return a.capacity() == b.capacity() && std::memcmp(a.data(), b.data(), a.bytes()) == 0;
}

template <typename T>
bool copy_into(Buffer<T>& to, const Buffer<T>& from) {
    if (!from) {
        to.release();
        return true;
    }
    if (!to.allocate_count(from.capacity())) return false;
    std::memcpy(static_cast<void*>(to.data()), from.data(), from.bytes());
    return true;
}

size_t mesh_bytes(Mesh& m) {
    size_t total = 0;
    Mesh none;
    for_each_array(m, none, [&](int, auto& a, auto&) { total += a.bytes(); });
    return total;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Swaps the step's arrays, counts and options with the workbench's: undo
// and redo alike.
void exchange(Workbench& wb, UndoStep& step) {
    Mesh& m = wb.mesh;
    for_each_array(m, step.mesh, [&](int i, auto& a, auto& b) {
        if (step.kept & (1u << i)) a.swap(b);
    });
    swap_counts(m, step.mesh);
    // No incidence outlives its chain.
    m.vertex_face_pairs.release();
    m.first_pair_of_vertex.release();
    m.vertex_face_pair_count = 0;
    m.first_pair_count = 0;
    for (auto& [id, option] : step.controls) {
        const uint8_t now = wb.controls.option(id);
        wb.controls.set_option(id, option);
        option = now;
    }
    wb.overlay_ids = {};
    wb.document.unsaved = true;
    note_controls(wb);
    show_mesh_statistics(wb);
    draw_panel(wb);
}

}  // namespace

size_t default_undo_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t cap = size_t(2) << 30;
    if (pages <= 0 || page <= 0) return cap;
    return std::min(cap, size_t(pages) / 4 * size_t(page));
}

UndoHistory::UndoHistory() = default;
UndoHistory::~UndoHistory() = default;
UndoHistory::UndoHistory(UndoHistory&&) noexcept = default;
UndoHistory& UndoHistory::operator=(UndoHistory&&) noexcept = default;

size_t UndoHistory::bytes() const {
    size_t total = 0;
    for (const auto& s : undo) total += s->bytes;
    for (const auto& s : redo) total += s->bytes;
    return total;
}

void UndoHistory::clear() {
    undo.clear();
    redo.clear();
}

void note_controls(Workbench& wb) {
    std::vector<uint8_t>& c = wb.undo.controls_before;
    c.resize(CONTROL_COUNT);
    for (uint16_t id = 1; id <= CONTROL_COUNT; ++id) c[id - 1u] = wb.controls.option(id);
}

namespace {

void begin_undo_step(Workbench& wb) {
    UndoHistory& h = wb.undo;
    h.pending.reset();
    h.pending_too_large = false;
    if (h.budget == 0) return;
    if (mesh_bytes(wb.mesh) > h.budget) {
        h.pending_too_large = true;
        return;
    }
    auto step = std::make_unique<UndoStep>();
    bool copied = true;
    for_each_array(step->mesh, wb.mesh, [&](int, auto& to, auto& from) {
        if (copied) copied = copy_into(to, from);
    });
    // A copy that cannot be made is no reason to refuse the change.
    if (!copied) return;
    copy_counts(wb.mesh, step->mesh);
    h.pending = std::move(step);
}

void finish_undo_step(Workbench& wb) {
    UndoHistory& h = wb.undo;
    const std::string label = trimmed(h.label);
    h.label = "Change";
    std::unique_ptr<UndoStep> step = std::move(h.pending);
    if (h.pending_too_large) {
        h.pending_too_large = false;
        h.clear();  // the older steps no longer lead back from this mesh
        show_status(wb, "Undo not kept: too large");
        note_controls(wb);
        return;
    }
    if (!step) {
        if (h.budget != 0) h.clear();
        note_controls(wb);
        return;
    }
    UndoStep& s = *step;
    s.label = label;
    for_each_array(s.mesh, wb.mesh, [&](int i, auto& before, auto& now) {
        if (same(before, now))
            before.release();
        else
            s.kept = uint16_t(s.kept | (1u << i)), s.bytes += before.bytes();
    });
    if (h.controls_before.size() == CONTROL_COUNT) {
        for (uint16_t id = 1; id <= CONTROL_COUNT; ++id)
            if (wb.controls.option(id) != h.controls_before[id - 1u])
                s.controls.emplace_back(id, h.controls_before[id - 1u]);
    }
    note_controls(wb);
    // A command that left the mesh as it was (a cancelled dialog, a repair
    // that found nothing) is no step.
    if (s.kept == 0 && s.controls.empty()) return;
    h.redo.clear();
    h.undo.push_back(std::move(step));
    while (h.bytes() > h.budget && !h.undo.empty()) h.undo.pop_front();
}

}  // namespace

UndoScope::UndoScope(Workbench& wb) : wb_(wb) {
    if (wb_.undo.open_scopes++ == 0) begin_undo_step(wb_);
}

UndoScope::~UndoScope() {
    if (--wb_.undo.open_scopes != 0) return;
    try {
        finish_undo_step(wb_);
    } catch (const std::bad_alloc&) {
        // No room to note the step: the history no longer leads back.
        wb_.undo.clear();
        wb_.undo.pending.reset();
    }
}

namespace {

// One step from `from` to `to`, the status line naming it.
void move_step(Workbench& wb, std::deque<std::unique_ptr<UndoStep>>& from,
               std::deque<std::unique_ptr<UndoStep>>& to, const char* verb, const char* none) {
    if (from.empty()) return show_status(wb, none);
    std::unique_ptr<UndoStep> step = std::move(from.back());
    from.pop_back();
    exchange(wb, *step);
    show_status(wb, std::string(verb) + ": " + step->label);
    to.push_back(std::move(step));
}

}  // namespace

void undo_command(Workbench& wb) {
    move_step(wb, wb.undo.undo, wb.undo.redo, "Undo", "Nothing to undo");
}

void redo_command(Workbench& wb) {
    move_step(wb, wb.undo.redo, wb.undo.undo, "Redo", "Nothing to redo");
}

}  // namespace quelmar
