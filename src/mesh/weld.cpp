#include "mesh/weld.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/messages.h"
#include "mesh/bitset.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/report.h"

namespace quelmar {

namespace {

inline float axis(const Vec3& p, int k) {
    return k == 0 ? p.x : (k == 1 ? p.y : p.z);
}

// The closeness test of one axis: lo <= q < hi with lo = p - t, hi = p + t
// rounded to float. Written as a comparison of floats so that a NaN is never
// close.
struct Window {
    float lo[3], hi[3];
};
inline Window window_of(const Vec3& p, float t) {
    Window w;
    for (int k = 0; k < 3; ++k) {
        const float c = axis(p, k);
        w.lo[k] = c - t;
        w.hi[k] = c + t;
    }
    return w;
}
inline bool close_to(const Window& w, const Vec3& q, unsigned mask) {
    for (int k = 0; k < 3; ++k) {
        if (!(mask & (1u << k))) continue;
        const float c = axis(q, k);
        if (!(w.lo[k] <= c && c < w.hi[k])) return false;
    }
    return true;
}

// Everything one weld works on.
struct WeldState {
    Mesh& mesh;
    const Vec3* pos;
    uint8_t* done;
    uint32_t v;
    uint32_t merged = 0;

    // j into i: the faces of j's own pair run get each index j replaced by i.
    void merge(uint32_t j, uint32_t i) {
        const uint32_t n = mesh.vertex_face_pair_count;
        const VertexFacePair* pairs = mesh.vertex_face_pairs.data();
        Face* faces = mesh.faces.data();
        for (uint32_t k = mesh.first_pair_of_vertex[j]; k < n && pairs[k].vertex == j; ++k) {
            Face& f = faces[pairs[k].face];
            if (f.a == j) f.a = i;
            if (f.b == j) f.b = i;
            if (f.c == j) f.c = i;
        }
        set_bit(done, j);
        ++merged;
    }
};

void weld_quadratic(WeldState& s, float t, unsigned mask) {
    for (uint32_t i = 0; i < s.v; ++i) {
        if (test_bit(s.done, i)) continue;
        const Window w = window_of(s.pos[i], t);
        for (uint32_t j = 0; j < s.v; ++j) {
            if (j == i || test_bit(s.done, j)) continue;
            if (close_to(w, s.pos[j], mask)) s.merge(j, i);
        }
    }
}

// --- The grid -------------------------------------------------------------
// Cells of size s on the tested axes: cell(q) = clamp(floor(q / s)). The
// cell number never decreases as q grows, so every q of [lo, hi) lies in a
// cell from cell(lo) to cell(hi); the clamp only gathers absurd coordinates
// into the outermost cells. Untested axes have a single cell.
constexpr int32_t CELL_LIMIT = (1 << 20) - 1;
constexpr uint32_t EMPTY = 0xFFFFFFFFu;

struct CellMapper {
    double scale;  // 1 / s
    unsigned mask;
    int32_t cell(float q) const {
        if (scale == 0.0) return 0;  // an infinite t: one cell
        const double c = std::floor(double(q) * scale);
        if (!(c > -double(CELL_LIMIT))) return -CELL_LIMIT;  // also -inf
        if (!(c < double(CELL_LIMIT))) return CELL_LIMIT;
        return int32_t(c);
    }
};

inline uint64_t cell_key(int32_t cx, int32_t cy, int32_t cz) {
    return (uint64_t(uint32_t(cz + CELL_LIMIT)) << 42) |
           (uint64_t(uint32_t(cy + CELL_LIMIT)) << 21) | uint64_t(uint32_t(cx + CELL_LIMIT));
}
// The home slot of a cell: every 2 x 2 x 2 block of cells hashes to a group
// of 8 neighbouring slots, one per cell of the block, so that the few cells
// one window touches mostly share a cache line or two.
inline uint32_t home_slot(int32_t cx, int32_t cy, int32_t cz, uint32_t slot_mask) {
    const uint64_t block = cell_key(cx >> 1, cy >> 1, cz >> 1);
    const uint32_t group = uint32_t((block * 0x9E3779B97F4A7C15ull) >> 32);
    const uint32_t within = uint32_t(cx & 1) | uint32_t(cy & 1) << 1 | uint32_t(cz & 1) << 2;
    return ((group << 3) | within) & slot_mask;
}

struct CellCoords {
    int32_t x, y, z;
    uint64_t key() const { return cell_key(x, y, z); }
};

// Open-addressed table from cell key to a cell number, with each cell's run
// of vertices (ascending vertex numbers) in one array. Runs shrink as their
// vertices are merged, so a dense cluster is walked in full only once.
class Grid {
public:
    bool build(const WeldState& s, const CellMapper& m, const uint8_t* skip) {
        uint32_t live = 0;
        for (uint32_t i = 0; i < s.v; ++i)
            if (!test_bit(skip, i)) ++live;
        uint32_t slots = 16;
        while (slots < 2ull * live + 16) slots <<= 1;
        slot_mask_ = slots - 1;
        if (!slots_.allocate_count(slots) || !vertex_cell_.allocate_count(s.v) ||
            !run_begin_.allocate_count(live) || !run_end_.allocate_count(live) ||
            !members_.allocate_count(live))
            return false;
        std::fill_n(slots_.data(), slots, Slot{0, EMPTY, 0});

        // Pass 1: a cell number per vertex, counted per cell.
        uint32_t cells = 0;
        for (uint32_t i = 0; i < s.v; ++i) {
            if (test_bit(skip, i)) continue;
            const CellCoords cc = coords_of(s.pos[i], m);
            const uint64_t key = cc.key();
            uint32_t slot = home_slot(cc.x, cc.y, cc.z, slot_mask_);
            while (slots_[slot].cell != EMPTY && slots_[slot].key != key)
                slot = (slot + 1) & slot_mask_;
            if (slots_[slot].cell == EMPTY) {
                slots_[slot].key = key;
                slots_[slot].cell = cells++;
            }
            const uint32_t c = slots_[slot].cell;
            vertex_cell_[i] = c;
            ++run_end_[c];
        }
        // Pass 2: runs from the counts, vertices placed in ascending order.
        uint32_t start = 0;
        for (uint32_t c = 0; c < cells; ++c) {
            const uint32_t count = run_end_[c];
            run_begin_[c] = start;
            run_end_[c] = start;
            start += count;
        }
        for (uint32_t i = 0; i < s.v; ++i) {
            if (test_bit(skip, i)) continue;
            members_[run_end_[vertex_cell_[i]]++] = i;
        }
        return true;
    }

    // Cell number of a key, EMPTY when no vertex lies there.
    uint32_t find(int32_t cx, int32_t cy, int32_t cz) const {
        const uint64_t key = cell_key(cx, cy, cz);
        uint32_t slot = home_slot(cx, cy, cz, slot_mask_);
        while (slots_[slot].cell != EMPTY) {
            if (slots_[slot].key == key) return slots_[slot].cell;
            slot = (slot + 1) & slot_mask_;
        }
        return EMPTY;
    }

    // Calls visit(j) for every vertex of the cell that is not done, dropping
    // the done ones from the run on the way (the order of the rest is kept).
    template <typename Visit>
    void walk(uint32_t cell, const uint8_t* done, Visit&& visit) {
        uint32_t* run = members_.data();
        const uint32_t begin = run_begin_[cell];
        const uint32_t end = run_end_[cell];
        uint32_t kept = begin;
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t j = run[k];
            if (test_bit(done, j)) continue;
            run[kept++] = j;
            visit(j);
        }
        // visit may have marked members done; they go at the next walk.
        run_end_[cell] = kept;
    }

    static CellCoords coords_of(const Vec3& p, const CellMapper& m) {
        return {(m.mask & WELD_AXIS_X) ? m.cell(p.x) : 0, (m.mask & WELD_AXIS_Y) ? m.cell(p.y) : 0,
                (m.mask & WELD_AXIS_Z) ? m.cell(p.z) : 0};
    }

private:
    uint32_t slot_mask_ = 0;
    struct Slot {
        uint64_t key;
        uint32_t cell;  // EMPTY: a free slot
        uint32_t unused;
    };
    Buffer<Slot> slots_;
    Buffer<uint32_t> vertex_cell_;
    Buffer<uint32_t> run_begin_;
    Buffer<uint32_t> run_end_;
    Buffer<uint32_t> members_;
};

// On a tested axis a NaN is never close to anything, nor is +inf (no window
// reaches past hi = +inf), and a vertex with a non-finite coordinate takes
// nothing (its window is empty). A coordinate of -inf can still be taken,
// by a window whose low end overflowed to -inf (or an infinite t); it lies
// in the lowest cell.
bool finite_on(const Vec3& p, unsigned mask) {
    return (!(mask & WELD_AXIS_X) || std::isfinite(p.x)) &&
           (!(mask & WELD_AXIS_Y) || std::isfinite(p.y)) &&
           (!(mask & WELD_AXIS_Z) || std::isfinite(p.z));
}
bool may_be_taken(const Vec3& p, unsigned mask) {
    auto ok = [](float c) {
        return c < std::numeric_limits<float>::infinity();
    };  // not NaN, not +inf
    return (!(mask & WELD_AXIS_X) || ok(p.x)) && (!(mask & WELD_AXIS_Y) || ok(p.y)) &&
           (!(mask & WELD_AXIS_Z) || ok(p.z));
}

bool weld_grid(WeldState& s, float t, unsigned mask) {
    // Vertices that no window can take stay out of the grid.
    BitSet skip;
    if (!skip.allocate(s.v)) return false;
    for (uint32_t i = 0; i < s.v; ++i)
        if (test_bit(s.done, i) || !may_be_taken(s.pos[i], mask)) skip.set(i);

    // Cells of size 2t: the window [p - t, p + t) then touches at most two
    // (rarely three, by rounding) on each tested axis.
    const CellMapper m{std::isinf(t) ? 0.0 : 0.5 / double(t), mask};
    Grid grid;
    if (!grid.build(s, m, skip.data())) return false;

    for (uint32_t i = 0; i < s.v; ++i) {
        if (skip.test(i) || test_bit(s.done, i)) continue;
        const Vec3& p = s.pos[i];
        if (!finite_on(p, mask)) continue;
        const Window w = window_of(p, t);
        int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            if (!(mask & (1u << k))) continue;
            lo[k] = m.cell(w.lo[k]);
            hi[k] = m.cell(w.hi[k]);
        }
        auto visit = [&](uint32_t j) {
            if (j != i && close_to(w, s.pos[j], mask)) s.merge(j, i);
        };
        for (int32_t cz = lo[2]; cz <= hi[2]; ++cz)
            for (int32_t cy = lo[1]; cy <= hi[1]; ++cy)
                for (int32_t cx = lo[0]; cx <= hi[0]; ++cx) {
                    const uint32_t cell = grid.find(cx, cy, cz);
                    if (cell != EMPTY) grid.walk(cell, s.done, visit);
                }
    }
    return true;
}

}  // namespace

float weld_tolerance_for_option(unsigned option) {
    static constexpr float TOLERANCES[6] = {2.0f, 3.5f, 5.0f, 6.5f, 7.5f, 8.0f};
    return option < 6 ? TOLERANCES[option] : 8.0f;
}

WeldResult weld_vertices(Mesh& mesh, float t, unsigned axis_mask, int mode,
                         const float target_area[4], Report& report, WeldSearch search) {
    WeldResult result;
    result.old_vertex_count = mesh.vertex_count;
    report.show_status(STATUS_REMOVING_REDUNDANT);
    auto fail = [&] {
        release_incidence(mesh);
        report.memory_fail();
        report.clear_status();
        result.ok = false;
        return result;
    };
    BitSet done;
    if (!done.allocate(mesh.vertex_count)) return fail();
    if (!detect_chunks(mesh, ChunkDetection::IncidenceOnly)) return fail();

    const uint32_t v = mesh.vertex_count;
    const bool positions_ok = mesh.view_vertices.holds(v);
    if (v > 0 && positions_ok && mesh.faces && has_incidence(mesh)) {
        const Vec3* pos = mesh.view_vertices.data();
        if (mode == 0) {
            const float x_lo = std::min(target_area[0], target_area[2]);
            const float x_hi = std::max(target_area[0], target_area[2]);
            const float y_lo = std::min(target_area[1], target_area[3]);
            const float y_hi = std::max(target_area[1], target_area[3]);
            for (uint32_t i = 0; i < v; ++i) {
                const Vec3& p = pos[i];
                if (!(p.x >= x_lo && p.x < x_hi && p.y >= y_lo && p.y < y_hi)) done.set(i);
            }
        }
        WeldState s{mesh, pos, done.data(), v};
        if (search == WeldSearch::Quadratic) {
            weld_quadratic(s, t, axis_mask & WELD_AXES_XYZ);
        } else if (t > 0.0f && !weld_grid(s, t, axis_mask & WELD_AXES_XYZ)) {
            // Nothing has been merged yet when the grid cannot be built.
            return fail();
        }
        result.merged = s.merged;
    }
    release_incidence(mesh);
    if (mode == 0) {
        bool ok = true;
        remove_unused_vertices(mesh, &ok);
        if (!ok) {
            report.memory_fail();
            result.ok = false;
        }
    }
    report.clear_status();
    return result;
}

}  // namespace quelmar
