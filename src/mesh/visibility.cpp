#include "mesh/visibility.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"
#include "platform/polled_threads.h"
#include "raster/face_samples.h"
#include "raster/screen_vertex.h"
#include "raster/triangle.h"
#include "raster/triangle_walk.h"

namespace quelmar {

namespace {

constexpr size_t SAMPLE_ENTRIES = size_t(SAMPLE_SIZE) * SAMPLE_SIZE;
constexpr SampleExtent WHOLE{0, SAMPLE_SIZE, 0, SAMPLE_SIZE};
constexpr uint32_t NO_FACE = 0xFFFFFFFFu;

// Blocks of 8 x 8 samples: the place of the depth bounds and of the marks
// of where the faces not kept yet can reach.
constexpr int32_t BLOCK_SHIFT = 3;
constexpr int32_t BLOCKS = SAMPLE_SIZE >> BLOCK_SHIFT;  // 125 a row, 1000 = 125 x 8
constexpr size_t BLOCK_COUNT = size_t(BLOCKS) * BLOCKS;
constexpr uint32_t DEPTH_BUCKETS = 1024;

// The corners of a face in a view and what can be said of its walk without
// walking it: the rows and columns it can touch (inclusive, unclipped; the
// 22.10 edge steps can carry a span a little past the corners' columns, so
// the columns are widened), and a depth every sample it writes lies above.
struct FaceBounds {
    int32_t top, bottom, left, right;
    float nearest;  // -infinity when the depths cannot be bounded
    float margin;   // how far a walked depth can fall below the corners'
};

// A corner placed in a view: its rounded column and row and its depth, all
// that the walks of the sampling read.
struct Placed {
    int16_t x, y;
    float z;
};

ScreenVertex corner_of(const Placed& p) {
    ScreenVertex s;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    return s;
}

template <typename Corner>
inline FaceBounds bounds_of(const Corner& a, const Corner& b, const Corner& c) {
    FaceBounds f;
    f.top = std::min({a.y, b.y, c.y});
    f.bottom = std::max({a.y, b.y, c.y});
    const int32_t widen = 2 + ((f.bottom - f.top) >> 10);
    f.left = std::min({a.x, b.x, c.x}) - widen;
    f.right = std::max({a.x, b.x, c.x}) + widen;
    const float low = std::min({a.z, b.z, c.z});
    const float high = std::max({std::fabs(a.z), std::fabs(b.z), std::fabs(c.z)});
    if (!std::isfinite(low) || !std::isfinite(high) || high > 1e30f) {
        f.nearest = -INFINITY;
        f.margin = 0;
        return f;
    }
    // Each walked depth is the corners' interpolation after at most one
    // addition a row and one a column, each off by half a unit in the last
    // place of at most `high`: four times that bound.
    const float steps = float(f.bottom - f.top) + float(SAMPLE_SIZE) + 8.0f;
    f.margin = steps * (high + 1.0f) * 0x1p-22f;
    f.nearest = low - f.margin;
    return f;
}

bool on_samples(const FaceBounds& f) {
    return f.bottom >= 0 && f.top < SAMPLE_SIZE && f.right >= 0 && f.left < SAMPLE_SIZE;
}

// The blocks a face's bounds touch, clipped to the buffer.
struct BlockRange {
    int32_t x0, x1, y0, y1;  // inclusive
};
BlockRange blocks_of(const FaceBounds& f) {
    return {std::max(f.left, 0) >> BLOCK_SHIFT, std::min(f.right, SAMPLE_SIZE - 1) >> BLOCK_SHIFT,
            std::max(f.top, 0) >> BLOCK_SHIFT, std::min(f.bottom, SAMPLE_SIZE - 1) >> BLOCK_SHIFT};
}

// Visits the views in an order that spreads the directions early: bit-
// reversed indices, so that all faces tend to be kept soon and the run can
// end.
std::vector<uint32_t> spread_order(size_t n) {
    uint32_t bits = 0;
    while ((size_t(1) << bits) < n) ++bits;
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        uint32_t r = 0;
        for (uint32_t k = 0; k < bits; ++k) r |= ((i >> k) & 1u) << (bits - 1 - k);
        if (r < n) order.push_back(r);
    }
    return order;
}

// What the workers share: the kept flags (written through atomic_ref, a
// flag only ever goes from 0 to 1), the number of faces not kept yet, and
// the stop request, made when that number reaches 0.
struct SharedFlags {
    Buffer<uint8_t> kept;
    std::atomic<uint32_t> open{0};
    std::atomic<bool> stop{false};

    bool is_kept(uint32_t f) {
        return std::atomic_ref<uint8_t>(kept[f]).load(std::memory_order_relaxed) != 0;
    }
    void keep(uint32_t f) {
        if (std::atomic_ref<uint8_t>(kept[f]).exchange(1, std::memory_order_relaxed) == 0 &&
            open.fetch_sub(1, std::memory_order_relaxed) == 1)
            stop.store(true, std::memory_order_relaxed);
    }
};

// A face to draw in a view and its corners there.
struct Candidate {
    uint32_t face;
    Placed corners[3];
};

// One set of sampling buffers with the side flags it gathers.
class Sampler {
public:
    bool allocate(uint32_t vertex_count, uint32_t face_count) {
        std::fill_n(far_ids_, SAMPLE_SIZE, NO_FACE);
        std::fill_n(far_depths_, SAMPLE_SIZE, SAMPLE_FAR_DEPTH);
        const bool ok =
            ids_.allocate_count(SAMPLE_ENTRIES) && depth_.allocate_count(SAMPLE_ENTRIES) &&
            rotated_.allocate_count(vertex_count) && placed_.allocate_count(vertex_count) &&
            sides_.allocate_count(face_count) && pending_.allocate_count(face_count) &&
            pending_list_.allocate_count(face_count) && candidates_.allocate_count(face_count) &&
            keys_.allocate_count(face_count) && sorted_.allocate_count(face_count) &&
            block_max_.allocate_count(BLOCK_COUNT) && block_dirty_.allocate_count(BLOCK_COUNT) &&
            reach_.allocate_count(BLOCK_COUNT) && rows_.allocate_count(SAMPLE_SIZE);
        if (ok) clear(WHOLE);
        return ok;
    }

    const Buffer<uint8_t>& sides() const { return sides_; }
    Buffer<uint8_t>& sides() { return sides_; }

    // One view: clears what the last one wrote, then draws and scans.
    void view(const Vec3* vertices, uint32_t vertex_count, const Face* faces, uint32_t face_count,
              const float sine_table[512], const Orientation& o, SharedFlags& shared) {
        vertices_ = vertex_count;
        project(vertices, vertex_count, sine_table, o);
        clear(written_);
        written_ = {};
        if (!note_pending(faces, face_count, shared)) return;
        gather_candidates(faces, face_count);
        sort_candidates(faces);
        std::fill_n(block_max_.data(), BLOCK_COUNT, SAMPLE_FAR_DEPTH);
        std::fill_n(block_dirty_.data(), BLOCK_COUNT, uint8_t(0));
        for (uint32_t k = 0; k < candidate_count_; ++k) draw(sorted_[k]);
        note_sides(faces, shared);
        scan(face_count, shared);
        for (uint32_t k = 0; k < pending_count_; ++k) pending_[pending_list_[k]] = 0;
    }

private:
    void clear(const SampleExtent& w) {
        if (w.empty()) return;
        const size_t n = size_t(w.right - w.left) * 4;
        for (int32_t y = w.first_row; y < w.end_row; ++y) {
            const size_t at = size_t(y) * SAMPLE_SIZE + size_t(w.left);
            std::memcpy(ids_.data() + at, far_ids_, n);
            std::memcpy(depth_.data() + at, far_depths_, n);
        }
    }

    void project(const Vec3* vertices, uint32_t vertex_count, const float sine_table[512],
                 const Orientation& o) {
        const Mat3 r = build_rotation_matrix(sine_table, o.a & 255u, o.b & 255u, o.c & 255u);
        transform_points(r, vertices, rotated_.data(), vertex_count);
        for (uint32_t i = 0; i < vertex_count; ++i) {
            const Vec3& p = rotated_[i];
            Placed& s = placed_[i];
            s.x = round_to_int16(490.0f * p.x + 500.0f);
            s.y = round_to_int16(490.0f * p.y + 500.0f);
            s.z = 490.0f * p.z + 500.0f;
        }
    }

    bool valid(const Face& f) const {
        return f.a < vertices_ && f.b < vertices_ && f.c < vertices_;
    }
    FaceBounds bounds(const Face& f) const {
        return bounds_of(placed_[f.a], placed_[f.b], placed_[f.c]);
    }
    // Lists the faces not kept yet (the pending ones) and marks the blocks
    // each can reach. False when every face is kept.
    bool note_pending(const Face* faces, uint32_t face_count, SharedFlags& shared) {
        std::fill_n(reach_.data(), BLOCK_COUNT, uint8_t(0));
        pending_count_ = 0;
        for (uint32_t f = 0; f < face_count; ++f) {
            const Face& face = faces[f];
            if (!valid(face) || shared.is_kept(f)) continue;
            pending_[f] = PENDING;
            pending_list_[pending_count_++] = f;
            const FaceBounds b = bounds(face);
            if (!on_samples(b)) continue;
            const BlockRange r = blocks_of(b);
            for (int32_t y = r.y0; y <= r.y1; ++y)
                std::fill_n(reach_.data() + size_t(y) * BLOCKS + r.x0, r.x1 - r.x0 + 1, uint8_t(1));
        }
        return pending_count_ > 0;
    }

    bool reaches_pending(const FaceBounds& b) const {
        const BlockRange r = blocks_of(b);
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            const uint8_t* row = reach_.data() + size_t(y) * BLOCKS;
            for (int32_t x = r.x0; x <= r.x1; ++x)
                if (row[x]) return true;
        }
        return false;
    }

    // The faces that can write a sample where a pending face can: every
    // sample there then ends as the full drawing leaves it.
    void gather_candidates(const Face* faces, uint32_t face_count) {
        candidate_count_ = 0;
        for (uint32_t f = 0; f < face_count; ++f) {
            const Face& face = faces[f];
            if (!valid(face)) continue;
            const FaceBounds b = bounds(face);
            if (!on_samples(b) || (!pending_[f] && !reaches_pending(b))) continue;
            candidates_[candidate_count_] = f;
            keys_[candidate_count_++] = b.nearest;
        }
    }

    // Nearest first (by the bound of each face's depths), in buckets; the
    // faces without a bound go first. Any order gives the same ids.
    void sort_candidates(const Face* faces) {
        float lo = INFINITY, hi = -INFINITY;
        for (uint32_t k = 0; k < candidate_count_; ++k) {
            if (keys_[k] == -INFINITY) continue;
            lo = std::min(lo, keys_[k]);
            hi = std::max(hi, keys_[k]);
        }
        uint32_t start[DEPTH_BUCKETS + 2] = {};
        const float scale = hi > lo ? float(DEPTH_BUCKETS - 1) / (hi - lo) : 0.0f;
        auto bucket = [&](float key) {
            if (key == -INFINITY) return 0u;
            return 1u + std::min(DEPTH_BUCKETS - 1, uint32_t((key - lo) * scale));
        };
        for (uint32_t k = 0; k < candidate_count_; ++k) ++start[bucket(keys_[k]) + 1];
        for (uint32_t i = 0; i <= DEPTH_BUCKETS; ++i) start[i + 1] += start[i];
        for (uint32_t k = 0; k < candidate_count_; ++k) {
            const uint32_t f = candidates_[k];
            const Face& face = faces[f];
            sorted_[start[bucket(keys_[k])]++] = {
                f, {placed_[face.a], placed_[face.b], placed_[face.c]}};
        }
    }

    float blocks_max(int32_t row_block, int32_t x0, int32_t x1) {
        const uint32_t row = uint32_t(row_block) * BLOCKS;
        float most = block_bound(row + uint32_t(x0));
        for (int32_t x = x0 + 1; x <= x1; ++x)
            most = std::max(most, block_bound(row + uint32_t(x)));
        return most;
    }

    // True when every depth of the face lies more than `by` behind what
    // its blocks hold.
    bool behind(const FaceBounds& b, float by) {
        if (!(b.nearest > -INFINITY)) return false;
        const BlockRange r = blocks_of(b);
        for (int32_t y = r.y0; y <= r.y1; ++y)
            if (blocks_max(y, r.x0, r.x1) + by >= b.nearest) return false;
        return true;
    }

    void draw(const Candidate& candidate) {
        const uint32_t f = candidate.face;
        const ScreenVertex a = corner_of(candidate.corners[0]);
        const ScreenVertex b = corner_of(candidate.corners[1]);
        const ScreenVertex c = corner_of(candidate.corners[2]);
        const FaceBounds bounds = bounds_of(a, b, c);
        const walk::Clip clip = walk::clip_of({0, SAMPLE_SIZE, 0, SAMPLE_SIZE}, SAMPLE_SIZE,
                                              SAMPLE_SIZE);
        bool covered = false;
        if (behind(bounds, 0.0f)) {
            if (pending_[f]) {
                walk::walk_float_depth(sort_by_row(a, b, c), clip,
                                       [&](int32_t, int32_t l, int32_t r, float, float) {
                                           covered |= l < r;
                                       });
            }
        } else {
            walk::walk_float_depth(sort_by_row(a, b, c), clip,
                                   [&](int32_t y, int32_t l, int32_t r, float z, float step) {
                                       if (l >= r) return;
                                       covered = true;
                                       queue(y, l, r, z, step, bounds.margin);
                                   });
            fill_rows(f);
        }
        if (pending_[f] && covered) pending_[f] = COVERED;
    }

    // After the view: a pending face that showed a side has drawn it when
    // the view is evidence that the face is hidden, and is kept when not.
    void note_sides(const Face* faces, SharedFlags& shared) {
        for (uint32_t k = 0; k < pending_count_; ++k) {
            const uint32_t f = pending_list_[k];
            const Face& face = faces[f];
            const Vec3 r[3] = {rotated_[face.a], rotated_[face.b], rotated_[face.c]};
            const ScreenVertex p[3] = {corner_of(placed_[face.a]), corner_of(placed_[face.b]),
                                       corner_of(placed_[face.c])};
            const bool covered = pending_[f] == COVERED;
            if (covered) sides_[f] |= DRAWN_ANY;
            const uint8_t side = shown_side(r[0], r[1], r[2]);
            if (side == 0) continue;
            const float margin = clear_loss_margin(r);
            if (covered && evidence_side(r, p) == side &&
                (behind(bounds_of(p[0], p[1], p[2]), margin) ||
                 lost_clearly(p, depth_.data(), margin)))
                sides_[f] |= uint8_t(side << 2);
            else
                shared.keep(f);
        }
    }

    // A row of a face still to be filled.
    struct Row {
        int32_t y, l, r;
        float z, step;
    };

    // Queues a row of face f unless every depth of it lies behind what its
    // blocks hold (false for NaN).
    void queue(int32_t y, int32_t l, int32_t r, float z, float step, float margin) {
        const float lowest = std::min(z, z + step * float(r - 1 - l)) - margin;
        if (lowest > blocks_max(y >> BLOCK_SHIFT, l >> BLOCK_SHIFT, (r - 1) >> BLOCK_SHIFT))
            return;
        written_.add_span(y, l, r);
        rows_[row_count_++] = {y, l, r, z, step};
    }

    // Where face f's depth at sample x of a row is below the stored one, or
    // equal to it while the stored face has a higher number, f takes it;
    // `first` and `last` widen to the samples taken.
    static void take(uint32_t f, int32_t x, float z, uint32_t* ids, float* depth,
                     int32_t& first, int32_t& last) {
        const float d = depth[x];
        if (z < d || (z == d && f < ids[x] && d < SAMPLE_FAR_DEPTH)) {
            depth[x] = z;
            ids[x] = f;
            first = std::min(first, x);
            last = x;
        }
    }

    // Fills the queued rows two at a time: each row's depths are a chain of
    // additions, and two chains side by side keep the processor busy. The
    // rows are distinct, so the order changes nothing.
    void fill_rows(uint32_t f) {
        uint32_t k = 0;
        for (; k + 1 < row_count_; k += 2) {
            const Row& a = rows_[k];
            const Row& b = rows_[k + 1];
            uint32_t* ia = ids_.data() + ptrdiff_t(a.y) * SAMPLE_SIZE;
            float* da = depth_.data() + ptrdiff_t(a.y) * SAMPLE_SIZE;
            uint32_t* ib = ids_.data() + ptrdiff_t(b.y) * SAMPLE_SIZE;
            float* db = depth_.data() + ptrdiff_t(b.y) * SAMPLE_SIZE;
            int32_t fa = INT32_MAX, la = -1, fb = INT32_MAX, lb = -1;
            float za = a.z, zb = b.z;
            const int32_t n = std::min(a.r - a.l, b.r - b.l);
            for (int32_t i = 0; i < n; ++i) {
                take(f, a.l + i, za, ia, da, fa, la);
                take(f, b.l + i, zb, ib, db, fb, lb);
                za += a.step;
                zb += b.step;
            }
            for (int32_t x = a.l + n; x < a.r; ++x, za += a.step) take(f, x, za, ia, da, fa, la);
            for (int32_t x = b.l + n; x < b.r; ++x, zb += b.step) take(f, x, zb, ib, db, fb, lb);
            mark_dirty(a.y, fa, la);
            mark_dirty(b.y, fb, lb);
        }
        if (k < row_count_) {
            const Row& a = rows_[k];
            uint32_t* ia = ids_.data() + ptrdiff_t(a.y) * SAMPLE_SIZE;
            float* da = depth_.data() + ptrdiff_t(a.y) * SAMPLE_SIZE;
            int32_t fa = INT32_MAX, la = -1;
            float za = a.z;
            for (int32_t x = a.l; x < a.r; ++x, za += a.step) take(f, x, za, ia, da, fa, la);
            mark_dirty(a.y, fa, la);
        }
        row_count_ = 0;
    }

    // The blocks of row y from sample `first` to `last` (none when last < 0).
    void mark_dirty(int32_t y, int32_t first, int32_t last) {
        for (int32_t block = first >> BLOCK_SHIFT; last >= 0 && block <= last >> BLOCK_SHIFT; ++block)
            mark_dirty(y >> BLOCK_SHIFT, block);
    }

    void mark_dirty(int32_t row_block, int32_t block) {
        block_dirty_[uint32_t(row_block) * BLOCKS + uint32_t(block)] = 1;
    }

    // The depth bound of block i, found again when a face wrote in it
    // since it was last asked for.
    float block_bound(uint32_t i) {
        if (block_dirty_[i]) {
            block_dirty_[i] = 0;
            const size_t y0 = size_t(i / BLOCKS) << BLOCK_SHIFT;
            const size_t x0 = size_t(i % BLOCKS) << BLOCK_SHIFT;
            block_max_[i] = largest_of_block(depth_.data() + y0 * SAMPLE_SIZE + x0, SAMPLE_SIZE);
        }
        return block_max_[i];
    }

    // Keeps the pending faces that won a sample; they win only in the
    // blocks their walks can reach.
    void scan(uint32_t face_count, SharedFlags& shared) {
        if (written_.empty()) return;
        const int32_t by0 = written_.first_row >> BLOCK_SHIFT;
        const int32_t by1 = (written_.end_row - 1) >> BLOCK_SHIFT;
        for (int32_t by = by0; by <= by1; ++by) {
            const int32_t y0 = std::max(by << BLOCK_SHIFT, written_.first_row);
            const int32_t y1 = std::min((by + 1) << BLOCK_SHIFT, written_.end_row);
            const uint8_t* reach = reach_.data() + size_t(by) * BLOCKS;
            for (int32_t bx = written_.left >> BLOCK_SHIFT;
                 bx <= (written_.right - 1) >> BLOCK_SHIFT; ++bx) {
                if (!reach[bx]) continue;
                const int32_t x0 = std::max(bx << BLOCK_SHIFT, written_.left);
                const int32_t x1 = std::min((bx + 1) << BLOCK_SHIFT, written_.right);
                for (int32_t y = y0; y < y1; ++y) {
                    const uint32_t* p = ids_.data() + size_t(y) * SAMPLE_SIZE;
                    for (int32_t x = x0; x < x1; ++x)
                        if (p[x] < face_count && pending_[p[x]]) shared.keep(p[x]);
                }
            }
        }
    }

    Buffer<uint32_t> ids_;
    Buffer<float> depth_;
    Buffer<Vec3> rotated_;
    Buffer<Placed> placed_;
    Buffer<uint8_t> sides_;
    static constexpr uint8_t PENDING = 1, COVERED = 2;
    Buffer<uint8_t> pending_;       // per face: not kept when this view began, and covered in it
    Buffer<uint32_t> pending_list_;
    Buffer<uint32_t> candidates_;   // in face order
    Buffer<float> keys_;            // the candidates' depth bounds
    Buffer<Candidate> sorted_;      // the candidates, nearest first
    Buffer<float> block_max_;       // per block: no sample in it holds a greater depth,
    Buffer<uint8_t> block_dirty_;   // unless a face wrote there since (then 1)
    Buffer<uint8_t> reach_;         // per block: a pending face can write there
    Buffer<Row> rows_;  // of the face being filled, one a sample row at most
    uint32_t row_count_ = 0;
    uint32_t pending_count_ = 0, candidate_count_ = 0;
    uint32_t vertices_ = 0;
    // Rows of the start values, copied over the part a view wrote.
    uint32_t far_ids_[SAMPLE_SIZE];
    float far_depths_[SAMPLE_SIZE];
    SampleExtent written_;  // what the last view wrote, still to be cleared
};

}  // namespace

uint8_t shown_side(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double nx = u[1] * v[2] - u[2] * v[1], ny = u[2] * v[0] - u[0] * v[2];
    const double nz = u[0] * v[1] - u[1] * v[0];
    if (std::fabs(nz) < FACING_COSINE * std::sqrt(nx * nx + ny * ny + nz * nz)) return 0;
    return nz > 0 ? SHOWN_FRONT : nz < 0 ? SHOWN_BACK : 0;
}

uint8_t evidence_side(const Vec3 rotated[3], const ScreenVertex placed[3]) {
    const uint8_t side = shown_side(rotated[0], rotated[1], rotated[2]);
    const int64_t ux = placed[1].x - placed[0].x, uy = placed[1].y - placed[0].y;
    const int64_t vx = placed[2].x - placed[0].x, vy = placed[2].y - placed[0].y;
    const int64_t turn = ux * vy - uy * vx;
    return (side == SHOWN_FRONT && turn > 0) || (side == SHOWN_BACK && turn < 0) ? side : 0;
}

float clear_loss_margin(const Vec3 rotated[3]) {
    const Vec3& a = rotated[0];
    const double u[3] = {double(rotated[1].x) - a.x, double(rotated[1].y) - a.y,
                         double(rotated[1].z) - a.z};
    const double v[3] = {double(rotated[2].x) - a.x, double(rotated[2].y) - a.y,
                         double(rotated[2].z) - a.z};
    const double nx = u[1] * v[2] - u[2] * v[1], ny = u[2] * v[0] - u[0] * v[2];
    const double nz = u[0] * v[1] - u[1] * v[0];
    if (nz == 0) return INFINITY;
    return float(CLEAR_LOSS + 2.0 * (std::fabs(nx) + std::fabs(ny)) / std::fabs(nz));
}

bool lost_clearly(const ScreenVertex placed[3], const float* depth, float margin) {
    bool clear = false;
    walk::walk_float_depth(sort_by_row(placed[0], placed[1], placed[2]),
                           walk::clip_of({0, SAMPLE_SIZE, 0, SAMPLE_SIZE}, SAMPLE_SIZE, SAMPLE_SIZE),
                           [&](int32_t y, int32_t l, int32_t r, float z, float step) {
                               const float* row = depth + ptrdiff_t(y) * SAMPLE_SIZE;
                               for (int32_t x = l; x < r && !clear; ++x) {
                                   clear = z > row[x] + margin;  // false when unordered
                                   z += step;
                               }
                           });
    return clear;
}

std::vector<Orientation> distinct_orientations(std::span<const Orientation> orientations) {
    std::vector<Orientation> out;
    std::set<uint32_t> present;
    for (const Orientation& o : orientations) {
        const Orientation m{o.a & 255u, o.b & 255u, o.c & 255u};
        // Each angle fits in 8 bits, so the packed key is unique per orientation. (0, 256, 0) and
        // (0, 0, 0) both give key 0, and only the first is kept.
        if (present.insert(m.a << 16 | m.b << 8 | m.c).second) out.push_back(m);
    }
    return out;
}

// Neighbouring groups share an end angle and 256 equals 0, so these 972 views reduce to 8 x 8 x 8
// = 512 distinct ones before sampling.
std::vector<Orientation> inside_face_orientations() {
    std::vector<Orientation> out;
    for (uint32_t w = 0; w < 4; ++w)
        for (uint32_t a = 64 * w; a <= 64 * w + 64; a += 32)
            for (uint32_t b = 0; b <= 256; b += 32)
                for (uint32_t c = 0; c <= 256; c += 32) out.push_back({a, b, c});
    return out;
}

// Modulo 256 the turns are 239, 255 and 15, all different, so all 27 views are sampled.
std::vector<Orientation> crop_front_orientations() {
    std::vector<Orientation> out;
    const int32_t turns[3] = {-17, -1, 15};
    for (int32_t a : turns)
        for (int32_t b : turns)
            for (int32_t c : turns) out.push_back({uint32_t(a), uint32_t(b), uint32_t(c)});
    return out;
}

Sampled sample_visible_faces(const Vec3* vertices, uint32_t vertex_count, const Face* faces,
                             uint32_t face_count, const float sine_table[512],
                             std::span<const Orientation> orientations, uint32_t workers,
                             FaceVisibility& out, Report* report) {
    const std::vector<Orientation> distinct = distinct_orientations(orientations);
    const std::vector<uint32_t> order = spread_order(distinct.size());
    workers = std::clamp<uint32_t>(workers, 1, std::max<size_t>(distinct.size(), 1));
    SharedFlags shared;
    if (!shared.kept.allocate_count(face_count)) return Sampled::NoMemory;
    uint32_t open = 0;
    for (uint32_t f = 0; f < face_count; ++f)
        open += faces[f].a < vertex_count && faces[f].b < vertex_count && faces[f].c < vertex_count;
    shared.open.store(open);
    shared.stop.store(open == 0);
    std::vector<std::unique_ptr<Sampler>> samplers;
    for (uint32_t w = 0; w < workers; ++w) {
        samplers.push_back(std::make_unique<Sampler>());
        if (!samplers.back()->allocate(vertex_count, face_count)) return Sampled::NoMemory;
    }
    if (report && report->cancel_requested()) return Sampled::Cancelled;
    std::atomic<uint32_t> next{0}, views_done{0};
    bool cancelled = false;
    auto run = [&](uint32_t w) {
        Sampler& s = *samplers[w];
        while (!shared.stop.load(std::memory_order_relaxed)) {
            const uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= order.size()) break;
            s.view(vertices, vertex_count, faces, face_count, sine_table, distinct[order[i]],
                   shared);
            views_done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    if (!report && workers == 1) {
        run(0);
    } else {
        run_threads_polled(workers, run, [&] {
            if (!report) return;
            if (report->cancel_requested()) {
                cancelled = true;
                shared.stop.store(true, std::memory_order_relaxed);
            }
            report->progress(share_done(views_done.load(std::memory_order_relaxed), order.size()));
        });
    }
    if (cancelled) return Sampled::Cancelled;
    // The first sampler's sides become the result; the others are or-ed in.
    out.kept.swap(shared.kept);
    out.sides.swap(samplers[0]->sides());
    for (uint32_t w = 1; w < workers; ++w) {
        const Buffer<uint8_t>& sides = samplers[w]->sides();
        for (uint32_t i = 0; i < face_count; ++i) out.sides[i] |= sides[i];
    }
    return Sampled::Done;
}

bool keep_visible_faces(Mesh& mesh, const FaceVisibility& visibility) {
    const uint32_t f = mesh.face_count;
    auto kept_face = [&](uint32_t i) { return !hidden_face(visibility.kept[i], visibility.sides[i]); };
    uint32_t kept = 0;
    for (uint32_t i = 0; i < f; ++i) kept += kept_face(i);
    Buffer<Face> faces;
    if (!faces.allocate_count(kept)) return false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < f; ++i) {
        if (kept_face(i)) faces[n++] = mesh.faces[i];
    }
    mesh.faces.swap(faces);
    mesh.face_count = kept;
    return true;
}

namespace {

// Samples and keeps the faces not hidden.
Sampled sample_and_keep(Mesh& mesh, const Vec3* points, const float sine_table[512],
                        std::span<const Orientation> views, uint32_t workers, Report& report) {
    FaceVisibility visibility;
    const Sampled s = sample_visible_faces(points, mesh.vertex_count, mesh.faces.data(),
                                           mesh.face_count, sine_table, views, workers,
                                           visibility, &report);
    if (s != Sampled::Done) return s;
    if (!keep_visible_faces(mesh, visibility)) return Sampled::NoMemory;
    report.progress(100);
    return s;
}

}  // namespace

bool remove_inside_faces(Mesh& mesh, const float sine_table[512], uint32_t workers,
                         Report& report) {
    if (mesh.face_count == 0 || !mesh.faces || !mesh.vertices) return true;
    report.show_status("Remove inside faces ..");
    const std::vector<Orientation> views = inside_face_orientations();
    const Sampled s = sample_and_keep(mesh, mesh.vertices.data(), sine_table, views, workers,
                                      report);
    report.clear_status();
    if (s == Sampled::NoMemory) report.memory_fail();
    return s == Sampled::Done;
}

bool crop_front(Mesh& mesh, const float sine_table[512], uint32_t workers, Report& report) {
    const uint32_t v = mesh.vertex_count;
    if (mesh.face_count == 0 || !mesh.faces) return true;
    if (mesh.view_vertices.capacity() < v) return false;
    Buffer<Vec3> points;
    if (!points.allocate_count(v)) {
        report.memory_fail();
        return false;
    }
    std::copy_n(mesh.view_vertices.data(), v, points.data());
    fit_to_unit_cube(points.data(), v);
    const std::vector<Orientation> views = crop_front_orientations();
    const Sampled s = sample_and_keep(mesh, points.data(), sine_table, views, workers, report);
    if (s == Sampled::NoMemory) report.memory_fail();
    return s == Sampled::Done;
}

}  // namespace quelmar
