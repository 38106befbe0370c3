#include "app/undo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "app/status.h"
#include "app/views.h"
#include "app/workbench.h"
#include "data/messages.h"
#include "mesh/mesh.h"

namespace quelmar {

namespace {

// What later commands read besides the mesh and the controls: the model
// file that "cur object" and "off " build from again (its image only when
// the change replaced it), the tea set's control points with the net the
// frames draw, and the pipe's control points.
struct ModelSources {
    std::vector<uint8_t> file_image;
    bool holds_file_image = false;
    bool has_file_image = false;
    FileKind file_kind = FileKind::ChunkFile;
    std::optional<uint64_t> file_mesh_digest;
    std::string model_file_name;
    std::string file_image_path;
    std::vector<Vec3> tea_set_points[TEA_SET_PIECE_COUNT];
    const Vec3* net = nullptr;
    uint32_t net_count = 0;
    std::vector<Vec3> pipe_points;
    uint32_t pipe_segments = 0;
    uint32_t pipe_samples = 0;
};

std::vector<Vec3> points_of(const Buffer<Vec3>& points, uint32_t count) {
    if (!points.holds(count)) return {};
    return std::vector<Vec3>(points.data(), points.data() + count);
}

// Puts `saved` into `points` and the points it replaced into `saved`.
void swap_points(Buffer<Vec3>& points, std::vector<Vec3>& saved) {
    std::vector<Vec3> now = points_of(points, uint32_t(saved.size()));
    if (now.size() != saved.size()) return;
    std::copy(saved.begin(), saved.end(), points.data());
    saved = std::move(now);
}

ModelSources capture_sources(const Workbench& wb) {
    ModelSources s;
    s.has_file_image = wb.files.has_file_image;
    s.file_kind = wb.files.file_kind;
    s.file_mesh_digest = wb.files.file_mesh_digest;
    s.model_file_name = wb.files.model_file_name;
    s.file_image_path = wb.files.file_image_path;
    for (int p = 0; p < TEA_SET_PIECE_COUNT; ++p) {
        const BezierModel& model = wb.models.tea_set.pieces[p];
        s.tea_set_points[p] = points_of(model.control_points, model.point_count);
    }
    s.net = wb.frame.bezier_control_points;
    s.net_count = wb.frame.bezier_control_point_count;
    const PipeEditor& pe = wb.models.pipe;
    s.pipe_points = points_of(pe.control_points, pipe_used_points(pe.segment_count));
    s.pipe_segments = pe.segment_count;
    s.pipe_samples = pe.samples_per_segment;
    return s;
}

bool same_sources(const ModelSources& s, const Workbench& wb) {
    const ModelSources now = capture_sources(wb);
    auto same_points = [](const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0);
    };
    for (int p = 0; p < TEA_SET_PIECE_COUNT; ++p)
        if (!same_points(s.tea_set_points[p], now.tea_set_points[p])) return false;
    return !s.holds_file_image && s.has_file_image == now.has_file_image &&
           s.file_kind == now.file_kind && s.file_mesh_digest == now.file_mesh_digest &&
           s.model_file_name == now.model_file_name &&
           s.file_image_path == now.file_image_path &&
           s.net == now.net && s.net_count == now.net_count &&
           same_points(s.pipe_points, now.pipe_points) && s.pipe_segments == now.pipe_segments &&
           s.pipe_samples == now.pipe_samples;
}

size_t sources_bytes(const ModelSources& s) {
    size_t total = s.file_image.size() + s.model_file_name.size() + s.file_image_path.size() + s.pipe_points.size() * sizeof(Vec3);
    for (const auto& points : s.tea_set_points) total += points.size() * sizeof(Vec3);
    return total;
}

// Swaps the sources with the workbench's: undo, redo and cancel alike.
void exchange_sources(Workbench& wb, ModelSources& s) {
    FileState& f = wb.files;
    if (s.holds_file_image) f.file_image.swap(s.file_image);
    std::swap(f.has_file_image, s.has_file_image);
    std::swap(f.file_kind, s.file_kind);
    std::swap(f.file_mesh_digest, s.file_mesh_digest);
    f.model_file_name.swap(s.model_file_name);
    f.file_image_path.swap(s.file_image_path);
    for (int p = 0; p < TEA_SET_PIECE_COUNT; ++p)
        swap_points(wb.models.tea_set.pieces[p].control_points, s.tea_set_points[p]);
    std::swap(wb.frame.bezier_control_points, s.net);
    std::swap(wb.frame.bezier_control_point_count, s.net_count);
    PipeEditor& pe = wb.models.pipe;
    // The points in use follow the segment count: swap the count first.
    std::swap(pe.segment_count, s.pipe_segments);
    std::swap(pe.samples_per_segment, s.pipe_samples);
    if (pe.control_points.holds(uint32_t(s.pipe_points.size()))) {
        std::vector<Vec3> now = points_of(pe.control_points, pipe_used_points(s.pipe_segments));
        std::copy(s.pipe_points.begin(), s.pipe_points.end(), pe.control_points.data());
        s.pipe_points = std::move(now);
    }
}

}  // namespace

// One change: the arrays it altered and every count, as they were on the
// other side of the change, the controls it turned and what else it
// altered that later commands read.
struct UndoStep {
    std::string label;
    Mesh mesh;
    bool has_copy = false;  // the mesh above was a whole copy before the change
    bool copy_due = false;  // the copy is taken by keep_mesh_for_undo
    uint16_t kept = 0;      // bit i: array i of for_each_array is held
    std::vector<std::pair<uint16_t, uint8_t>> controls;
    std::optional<ModelSources> sources;
    bool unsaved = false;  // the model's unsaved mark before the change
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
    if (step.sources) exchange_sources(wb, *step.sources);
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

// The whole mesh copied into the pending step.
void copy_mesh_into_step(Workbench& wb) {
    UndoHistory& h = wb.undo;
    Mesh& copy = h.pending->mesh;
    bool copied = true;
    for_each_array(copy, wb.mesh, [&](int, auto& to, auto& from) {
        if (copied) copied = copy_into(to, from);
    });
    // A copy that cannot be made is no reason to refuse the change.
    if (!copied) {
        for_each_array(copy, wb.mesh, [](int, auto& to, auto&) { to.release(); });
        return;
    }
    copy_counts(wb.mesh, copy);
    h.pending->has_copy = true;
}

void begin_undo_step(Workbench& wb) {
    UndoHistory& h = wb.undo;
    const bool replacing = h.replacing;
    h.replacing = false;
    h.pending.reset();
    h.pending_too_large = false;
    auto step = std::make_unique<UndoStep>();
    step->sources = capture_sources(wb);
    step->unsaved = wb.document.unsaved;
    h.pending = std::move(step);
    if (h.budget == 0) return;
    if (mesh_bytes(wb.mesh) > h.budget) {
        h.pending_too_large = true;
        return;
    }
    if (replacing)
        h.pending->copy_due = true;
    else
        copy_mesh_into_step(wb);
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
    if (!step || !step->has_copy) {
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
    if (same_sources(*s.sources, wb))
        s.sources.reset();
    else
        s.bytes += sources_bytes(*s.sources);
    note_controls(wb);
    // A command that left the mesh as it was (a cancelled dialog, a repair
    // that found nothing) is no step.
    if (s.kept == 0 && s.controls.empty() && !s.sources) return;
    h.redo.clear();
    h.undo.push_back(std::move(step));
    while (h.bytes() > h.budget && !h.undo.empty()) h.undo.pop_front();
}

// The user stopped the command: the mesh (from the copy; without one the
// operation stopped before it changed anything), the controls, the model's
// sources and its unsaved mark go back to what they were, and no step is
// kept.
void cancel_undo_step(Workbench& wb) {
    UndoHistory& h = wb.undo;
    h.label = "Change";
    h.pending_too_large = false;
    std::unique_ptr<UndoStep> step = std::move(h.pending);
    if (step && step->has_copy) {
        for_each_array(wb.mesh, step->mesh, [](int, auto& a, auto& b) { a.swap(b); });
        copy_counts(step->mesh, wb.mesh);
        wb.mesh.vertex_face_pairs.release();
        wb.mesh.first_pair_of_vertex.release();
        wb.mesh.vertex_face_pair_count = 0;
        wb.mesh.first_pair_count = 0;
    }
    if (h.controls_before.size() == CONTROL_COUNT)
        for (uint16_t id = 1; id <= CONTROL_COUNT; ++id)
            wb.controls.set_option(id, h.controls_before[id - 1u]);
    if (step) {
        exchange_sources(wb, *step->sources);
        wb.document.unsaved = step->unsaved;
    }
    step.reset();
    wb.overlay_ids = {};
    note_controls(wb);
    show_mesh_statistics(wb);
    draw_panel(wb);
    show_status(wb, STATUS_CANCELLED);
}

}  // namespace

void note_file_image_replaced(Workbench& wb) {
    UndoStep* step = wb.undo.pending.get();
    if (!step || !step->sources || step->sources->holds_file_image) return;
    step->sources->file_image = std::move(wb.files.file_image);
    step->sources->holds_file_image = true;
}

bool undo_can_put_back(const Workbench& wb) {
    return wb.undo.pending && wb.undo.pending->has_copy;
}

void keep_mesh_for_undo(Workbench& wb, bool replaced) {
    UndoStep* step = wb.undo.pending.get();
    if (!step || !step->copy_due) return;
    step->copy_due = false;
    if (!replaced) return copy_mesh_into_step(wb);
    for_each_array(step->mesh, wb.mesh, [](int, auto& to, auto& from) { to.swap(from); });
    copy_counts(wb.mesh, step->mesh);
    step->has_copy = true;
}

UndoScope::UndoScope(Workbench& wb) : wb_(wb) {
    if (wb_.undo.open_scopes++ != 0) {
        wb_.undo.replacing = false;  // the outer step has its copy
        return;
    }
    wb_.report.clear_cancel();
    try {
        begin_undo_step(wb_);
    } catch (const std::bad_alloc&) {
        wb_.undo.pending.reset();
    }
    // In the window an Escape may stop the command's long work; without a
    // copy, change_mesh allows it only until the mesh begins to change.
    wb_.report.may_cancel(!wb_.platform.headless());
}

UndoScope::~UndoScope() {
    if (--wb_.undo.open_scopes != 0) return;
    wb_.report.may_cancel(false);
    try {
        if (wb_.report.cancel_requested())
            cancel_undo_step(wb_);
        else
            finish_undo_step(wb_);
    } catch (const std::bad_alloc&) {
        // No room to note the step: the history no longer leads back.
        wb_.undo.clear();
        wb_.undo.pending.reset();
    }
    wb_.report.clear_cancel();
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
