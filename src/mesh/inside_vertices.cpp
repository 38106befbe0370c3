#include "mesh/inside_vertices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

#include <xmmintrin.h>

#include "mesh/bitset.h"
#include "mesh/cleanup.h"
#include "mesh/incidence.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/visibility.h"
#include "platform/polled_threads.h"
#include "platform/workers.h"
#include "raster/depth_only.h"
#include "raster/face_samples.h"
#include "raster/screen_vertex.h"

namespace quelmar {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

// A view is done vertex by vertex once at most one vertex per SPARSE_FACES
// faces is left unseen: a vertex hidden in a view brings in the faces in
// front of it (some thousands on a mesh of a million), so the full view is
// cheaper until few are left.
constexpr uint32_t SPARSE_FACES = 4096;

// Faces whose extent is below this many entries on average are drawn
// against cells of 4 x 4 entries, larger ones against 8 x 8.
constexpr double SMALL_FACE_ENTRIES = 6.0;

// Below one unseen vertex in PLACE_ALL_BELOW, a view places only those and
// the corners of the faces it draws rather than every vertex.
constexpr uint32_t PLACE_ALL_BELOW = 8;

// A clear bit of a bitmap made for this mesh; without one (or with one made
// for other sizes) there is no inside vertex and no collided edge.
bool inside(const Mesh& m, uint32_t v) {
    return inside_vertices_current(m) && v < m.vertex_count && !test_bit(m.inside_vertex_bits, v);
}

bool collided(const Mesh& m, uint32_t k) {
    return collided_edges_current(m) && test_bit(m.collided_edge_bits, k);
}

bool uses(const Face& f, uint32_t i) {
    return f.a == i || f.b == i || f.c == i;
}

// --- "Mark in vr" ---

struct Placed {
    int16_t x, y;
    float z;
};

// The vertices seen so far, shared by every worker: bits are only ever
// set, so a worker that reads a bit as clear while another sets it merely
// tests that vertex once more.
class SharedSeen {
public:
    SharedSeen(BitSet& bits, uint32_t vertex_count) : bits_(bits), unseen_(vertex_count) {}

    bool test(uint32_t k) const {
        return std::atomic_ref<uint8_t>(bits_.data()[k >> 3]).load(std::memory_order_relaxed) >>
                   (k & 7) &
               1u;
    }
    // Sets bit k; the one worker that set it counts it off.
    void set(uint32_t k) {
        const uint8_t bit = uint8_t(1u << (k & 7));
        if (!(std::atomic_ref<uint8_t>(bits_.data()[k >> 3])
                  .fetch_or(bit, std::memory_order_relaxed) &
              bit))
            unseen_.fetch_sub(1, std::memory_order_relaxed);
    }
    bool all_seen() const { return unseen_.load(std::memory_order_relaxed) == 0; }
    uint32_t unseen() const { return unseen_.load(std::memory_order_relaxed); }

private:
    BitSet& bits_;
    std::atomic<uint32_t> unseen_;
};

// The faces in model space, for the views in which few vertices are left
// unseen: leaves of LEAF faces taken in the order of their centres along a
// space-filling curve, and per level the boxes of pairs of the level below.
// A view then visits only the faces under boxes whose place on the screen
// comes near a needed cell. Faces that could reach far (a box diagonal of 2
// or more, a coordinate beyond 30 or not a finite number) are visited in
// every view.
class FaceTree {
public:
    static constexpr uint32_t LEAF = 16;

    // Builds the tree on `workers` threads (the order and the boxes do not
    // depend on their number). False when it cannot be allocated.
    bool build(const Vec3* vertices, uint32_t v, const Face* faces, uint32_t f,
               uint32_t workers) {
        workers = std::clamp<uint32_t>(workers, 1, 16);
        if (!order_.allocate_count(f) || !always_.allocate_count(f)) return false;
        Buffer<uint64_t> keys;
        if (!keys.allocate_count(f)) return false;
        auto corners = [&](uint32_t i, const Vec3* c[3]) {
            const Face& face = faces[i];
            if (face.a >= v || face.b >= v || face.c >= v) return false;
            c[0] = &vertices[face.a];
            c[1] = &vertices[face.b];
            c[2] = &vertices[face.c];
            return true;
        };
        auto reaches_far = [](const Vec3* c[3]) {
            float blo[3], bhi[3];
            for (int ax = 0; ax < 3; ++ax) {
                const float x0 = (&c[0]->x)[ax], x1 = (&c[1]->x)[ax], x2 = (&c[2]->x)[ax];
                if (!(std::fabs(x0) <= 30.0f && std::fabs(x1) <= 30.0f && std::fabs(x2) <= 30.0f))
                    return true;
                blo[ax] = std::min({x0, x1, x2});
                bhi[ax] = std::max({x0, x1, x2});
            }
            const float dx = bhi[0] - blo[0], dy = bhi[1] - blo[1], dz = bhi[2] - blo[2];
            return !(dx * dx + dy * dy + dz * dz < 4.0f);
        };
        // Each thread's share of the faces: how many it keeps and reaches
        // far, and the bounds of the kept ones.
        struct Share {
            uint32_t begin, end, usable = 0, far = 0;
            float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        };
        std::vector<Share> shares(workers);
        for (uint32_t w = 0; w < workers; ++w)
            shares[w].begin = uint32_t(uint64_t(f) * w / workers),
            shares[w].end = uint32_t(uint64_t(f) * (w + 1) / workers);
        run_threads(workers, [&](uint32_t w) {
            Share& sh = shares[w];
            for (uint32_t i = sh.begin; i < sh.end; ++i) {
                const Vec3* c[3] = {};
                if (!corners(i, c)) continue;  // never drawn
                if (reaches_far(c)) {
                    ++sh.far;
                    continue;
                }
                for (int ax = 0; ax < 3; ++ax) {
                    for (int k = 0; k < 3; ++k) {
                        sh.lo[ax] = std::min(sh.lo[ax], (&c[k]->x)[ax]);
                        sh.hi[ax] = std::max(sh.hi[ax], (&c[k]->x)[ax]);
                    }
                }
                ++sh.usable;
            }
        });
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        uint32_t usable = 0, far = 0;
        std::vector<uint32_t> usable_at(workers), far_at(workers);
        for (uint32_t w = 0; w < workers; ++w) {
            usable_at[w] = usable;
            far_at[w] = far;
            usable += shares[w].usable;
            far += shares[w].far;
            for (int ax = 0; ax < 3; ++ax) {
                lo[ax] = std::min(lo[ax], shares[w].lo[ax]);
                hi[ax] = std::max(hi[ax], shares[w].hi[ax]);
            }
        }
        // The keys: the cell of the centre along a space-filling curve above
        // the face number, the faces in their order. (The order only groups
        // nearby faces; any order gives the same views.)
        float base[3], scale[3];
        for (int ax = 0; ax < 3; ++ax) {
            const float span = hi[ax] - lo[ax];
            base[ax] = 3.0f * lo[ax];
            scale[ax] = span > 0.0f ? 1024.0f / (3.0f * span) : 0.0f;
        }
        run_threads(workers, [&](uint32_t w) {
            uint32_t at = usable_at[w], far_n = far_at[w];
            for (uint32_t i = shares[w].begin; i < shares[w].end; ++i) {
                const Vec3* c[3] = {};
                if (!corners(i, c)) continue;
                if (reaches_far(c)) {
                    always_[far_n++] = i;
                    continue;
                }
                uint64_t code = 0;
                for (int ax = 0; ax < 3; ++ax) {
                    const float sum = (&c[0]->x)[ax] + (&c[1]->x)[ax] + (&c[2]->x)[ax];
                    const uint32_t cell =
                        std::min(1023u, uint32_t(std::max(0.0f, sum - base[ax]) * scale[ax]));
                    code |= uint64_t(spread_bits(cell)) << ax;
                }
                keys[at++] = code << 32 | i;
            }
        });
        if (!sort_keys(keys, usable) || !ordered_.allocate_count(usable)) return false;
        count_ = usable;
        always_count_ = far;
        // Level 0: the leaves; each level above halves the one below.
        levels_.clear();
        uint32_t nodes = (usable + LEAF - 1) / LEAF;
        levels_.emplace_back();
        if (!levels_.back().allocate_count(size_t(nodes) * 6)) return false;
        float* leaves = levels_.back().data();
        run_threads(workers, [&](uint32_t w) {
            const uint32_t first = uint32_t(uint64_t(nodes) * w / workers);
            const uint32_t end = uint32_t(uint64_t(nodes) * (w + 1) / workers);
            for (uint32_t l = first; l < end; ++l) {
                float* box = &leaves[size_t(l) * 6];
                for (int ax = 0; ax < 3; ++ax) box[ax] = INFINITY, box[3 + ax] = -INFINITY;
                for (uint32_t n = l * LEAF; n < std::min(usable, (l + 1) * LEAF); ++n) {
                    order_[n] = uint32_t(keys[n]);
                    ordered_[n] = faces[order_[n]];
                    const Vec3* c[3] = {};
                    corners(order_[n], c);
                    for (int k = 0; k < 3; ++k) {
                        for (int ax = 0; ax < 3; ++ax) {
                            box[ax] = std::min(box[ax], (&c[k]->x)[ax]);
                            box[3 + ax] = std::max(box[3 + ax], (&c[k]->x)[ax]);
                        }
                    }
                }
            }
        });
        while (nodes > 1) {
            const uint32_t up = (nodes + 1) / 2;
            Buffer<float> level;
            if (!level.allocate_count(size_t(up) * 6)) return false;
            const Buffer<float>& below = levels_.back();
            for (uint32_t n = 0; n < up; ++n) {
                const float* a = &below[size_t(2 * n) * 6];
                const float* b = 2 * n + 1 < nodes ? &below[size_t(2 * n + 1) * 6] : a;
                for (int ax = 0; ax < 3; ++ax) {
                    level[size_t(n) * 6 + ax] = std::min(a[ax], b[ax]);
                    level[size_t(n) * 6 + 3 + ax] = std::max(a[3 + ax], b[3 + ax]);
                }
            }
            levels_.push_back(std::move(level));
            nodes = up;
        }
        return true;
    }

    // The ten bits of x moved to every third place (bit b to bit 3 b).
    static uint32_t spread_bits(uint32_t x) {
        x &= 0x3FFu;
        x = (x | x << 16) & 0x030000FFu;
        x = (x | x << 8) & 0x0300F00Fu;
        x = (x | x << 4) & 0x030C30C3u;
        x = (x | x << 2) & 0x09249249u;
        return x;
    }

    // The first `count` keys (a 30-bit code above a face number, the numbers
    // rising) in ascending order: two passes of 15 bits over the code, each
    // keeping the order of equal digits, as sorting the whole keys would
    // order them. False when the scratch cannot be allocated.
    static bool sort_keys(Buffer<uint64_t>& keys, uint32_t count) {
        constexpr uint32_t DIGITS = 1u << 15;
        Buffer<uint64_t> other;
        if (!other.allocate_count(std::max(count, 1u))) return false;
        uint64_t* from = keys.data();
        uint64_t* to = other.data();
        std::vector<uint32_t> start(DIGITS);
        for (int pass = 0; pass < 2; ++pass) {
            const int shift = 32 + 15 * pass;
            std::fill(start.begin(), start.end(), 0u);
            for (uint32_t n = 0; n < count; ++n) ++start[from[n] >> shift & (DIGITS - 1)];
            uint32_t sum = 0;
            for (uint32_t& d : start) sum += std::exchange(d, sum);
            for (uint32_t n = 0; n < count; ++n)
                to[start[from[n] >> shift & (DIGITS - 1)]++] = from[n];
            std::swap(from, to);
        }
        if (from != keys.data()) keys.swap(other);
        return true;
    }

    // The faces every view looks at (their numbers).
    std::span<const uint32_t> far_faces() const { return {always_.data(), always_count_}; }

    // Calls visit(face) for the faces of every leaf whose box, placed by r
    // (scaled, plus 500), makes accept(left, right, top, bottom, nearest,
    // leaf) true (the columns and rows it covers, unrounded, its smallest
    // depth, and whether it is a leaf), as does the box of every node above
    // it, nearer boxes first (visit(number, face), the faces kept in the
    // leaves' order); after each leaf, done() may end the walk.
    template <typename Accept, typename Visit, typename Done>
    void visit(const Mat3& r, Accept&& accept, Visit&& visit_face, Done&& done) const {
        if (count_ == 0) return;
        struct At {
            uint32_t level, node;
        };
        auto nearest_of = [&](const At& at) {
            const float* box = &levels_[at.level][size_t(at.node) * 6];
            float near = 500.0f;
            for (int ax = 0; ax < 3; ++ax)
                near += std::min(box[ax] * r.m[ax][2], box[3 + ax] * r.m[ax][2]);
            return near;
        };
        At stack[2 * 40];
        int top = 0;
        stack[top++] = {uint32_t(levels_.size() - 1), 0};
        while (top > 0) {
            const At at = stack[--top];
            const float* box = &levels_[at.level][size_t(at.node) * 6];
            float centre[3], half[3];
            for (int ax = 0; ax < 3; ++ax) {
                centre[ax] = 0.5f * (box[ax] + box[3 + ax]);
                half[ax] = 0.5f * (box[3 + ax] - box[ax]);
            }
            float screen[3], reach[3];
            for (int s = 0; s < 3; ++s) {
                screen[s] = centre[0] * r.m[0][s] + centre[1] * r.m[1][s] + centre[2] * r.m[2][s] +
                            500.0f;
                reach[s] = half[0] * std::fabs(r.m[0][s]) + half[1] * std::fabs(r.m[1][s]) +
                           half[2] * std::fabs(r.m[2][s]);
            }
            if (!accept(screen[0] - reach[0], screen[0] + reach[0], screen[1] - reach[1],
                        screen[1] + reach[1], screen[2] - reach[2], at.level == 0))
                continue;
            if (at.level == 0) {
                const uint32_t end = std::min(count_, (at.node + 1) * LEAF);
                for (uint32_t n = at.node * LEAF; n < end; ++n) visit_face(order_[n], ordered_[n]);
                if (done()) return;
                continue;
            }
            const uint32_t below = uint32_t(levels_[at.level - 1].capacity() / 6);
            const At first{at.level - 1, 2 * at.node};
            if (2 * at.node + 1 >= below) {
                stack[top++] = first;
                continue;
            }
            const At second{at.level - 1, 2 * at.node + 1};
            const bool first_nearer = nearest_of(first) <= nearest_of(second);
            stack[top++] = first_nearer ? second : first;
            stack[top++] = first_nearer ? first : second;
        }
    }

private:
    Buffer<uint32_t> order_, always_;
    Buffer<Face> ordered_;
    uint32_t count_ = 0, always_count_ = 0;
    std::vector<Buffer<float>> levels_;
};

// One worker's buffers.
struct VertexSampler {
    Buffer<float> depth;
    Buffer<Vec3> rotated;
    Buffer<Placed> placed;
    float far_row[1000];
    SampleExtent written;  // what the last view wrote
    // Per cell of 4 x 4 entries (8 x 8 on meshes of larger faces, see
    // cell_shift_for): the largest depth of the unseen vertices that read
    // an entry in it, -infinity when none does.
    static constexpr int32_t MAX_CELLS = 250;
    int32_t cell_shift = 2;  // the cells' side is 1 << cell_shift
    int32_t cells = 250;     // and there are this many a side
    float needed[MAX_CELLS * MAX_CELLS];
    // Above the cells, each level the largest of 2 x 2 of the one below
    // (each side half the one below, rounded up, down to 1), for the nodes
    // of the face tree; level 0 is `needed`.
    static constexpr int32_t PYRAMID_LEVELS = 9;
    float pyramid[PYRAMID_LEVELS - 1][125 * 125];
    int32_t pyramid_side[PYRAMID_LEVELS];
    const float* pyramid_level(int32_t k) const { return k == 0 ? needed : pyramid[k - 1]; }
    // Per cell: no entry in it holds a greater depth; faces drawn since
    // may have made it smaller (dirty 1). Depths only fall, so the bound
    // holds while it waits to be found again, which happens at most once
    // every REFRESH_DRAWS faces drawn. (A bound over the cells alone: a
    // face is drawn only for the needed cells, so a larger block would
    // mostly hold entries nothing is drawn into.)
    static constexpr uint32_t REFRESH_DRAWS = 32;
    float cell_max[MAX_CELLS * MAX_CELLS];
    uint8_t cell_dirty[MAX_CELLS * MAX_CELLS];
    uint32_t cell_refreshed[MAX_CELLS * MAX_CELLS];

    void set_cell_shift(int32_t shift) {
        cell_shift = shift;
        cells = (1000 + (1 << shift) - 1) >> shift;
    }
    uint32_t draws = 0;

    bool allocate(uint32_t vertex_count) {
        std::fill_n(far_row, 1000, SAMPLE_FAR_DEPTH);
        if (!depth.allocate_count(INSIDE_DEPTH_ENTRIES) || !rotated.allocate_count(vertex_count) ||
            !placed.allocate_count(vertex_count)) {
            return false;
        }
        std::fill_n(depth.data(), INSIDE_DEPTH_ENTRIES, SAMPLE_FAR_DEPTH);
        return true;
    }

    // The pyramid of the needed depths, and every cell at the far depth.
    void prepare_cells() {
        pyramid_side[0] = cells;
        for (int32_t k = 1; k < PYRAMID_LEVELS; ++k) {
            const int32_t below = pyramid_side[k - 1], side = (below + 1) / 2;
            const float* under = pyramid_level(k - 1);
            pyramid_side[k] = side;
            for (int32_t y = 0; y < side; ++y) {
                for (int32_t x = 0; x < side; ++x) {
                    float most = -INFINITY;
                    for (int32_t dy = 0; dy < 2; ++dy)
                        for (int32_t dx = 0; dx < 2; ++dx)
                            if (2 * y + dy < below && 2 * x + dx < below)
                                most = std::max(most, under[(2 * y + dy) * below + 2 * x + dx]);
                    pyramid[k - 1][y * side + x] = most;
                }
            }
        }
        std::fill_n(cell_max, cells * cells, SAMPLE_FAR_DEPTH);
        std::fill_n(cell_dirty, cells * cells, uint8_t(0));
        std::fill_n(cell_refreshed, cells * cells, 0u);
        draws = 0;
    }

    // A depth no entry of cell c exceeds (found again, when a face may have
    // written there, if the last time was long enough ago).
    float cell_bound(int32_t c) {
        if (cell_dirty[c] && draws - cell_refreshed[c] >= REFRESH_DRAWS) {
            cell_dirty[c] = 0;
            cell_refreshed[c] = draws;
            const float* first =
                depth.data() + ((size_t(c / cells) * 1000 + size_t(c % cells)) << cell_shift);
            cell_max[c] =
                cell_shift == 2 ? largest_of_cell(first, 1000) : largest_of_block(first, 1000);
        }
        return cell_max[c];
    }

    // How far beyond a box of the face tree (its corners' unrounded places)
    // the walks of its faces can write. A corner is rounded by at most half
    // a sample; the rows of a walk run from its top corner's row to the one
    // above its bottom corner's, so they lie within half a row of the box;
    // its columns run from one left of the left edge, which strays from the
    // corners by less than half a column over the at most 1000 rows a tree
    // face spans, to one left of the right edge: within two columns of the
    // box. Both are widened by a margin for the float sums of the box's
    // place.
    static constexpr float COLUMN_REACH = 3.0f, ROW_REACH = 1.0f;

    // Whether a box of the face tree (the columns and rows it covers and
    // its smallest depth) may hold a face that matters: one that can write
    // a needed cell nearer than what it holds, the box widened by the
    // reaches above and its depth by what visit_near allows. A node is
    // asked only of the needed depths, a leaf of both.
    bool box_may_matter(float left, float right, float top, float bottom, float nearest,
                        bool leaf) {
        if (!(right + COLUMN_REACH >= 0.0f && left - COLUMN_REACH <= 999.0f &&
              bottom + ROW_REACH >= 0.0f && top - ROW_REACH <= 999.0f))
            return false;
        const float near = nearest - (5.0f + 0.002f * (std::fabs(nearest) + 1000.0f));
        const int32_t c0 = std::max(int32_t(left - COLUMN_REACH), 0) >> cell_shift;
        const int32_t c1 = std::min(int32_t(right + COLUMN_REACH), 999) >> cell_shift;
        const int32_t r0 = std::max(int32_t(top - ROW_REACH), 0) >> cell_shift;
        const int32_t r1 = std::min(int32_t(bottom + ROW_REACH), 999) >> cell_shift;
        if (!leaf) {
            int32_t k = 0;
            while (k + 1 < PYRAMID_LEVELS &&
                   ((c1 >> k) - (c0 >> k) > 1 || (r1 >> k) - (r0 >> k) > 1))
                ++k;
            const int32_t side = pyramid_side[k];
            const float* level = pyramid_level(k);
            for (int32_t y = r0 >> k; y <= r1 >> k; ++y)
                for (int32_t x = c0 >> k; x <= c1 >> k; ++x)
                    if (near <= level[y * side + x] + 1.0f) return true;
            return false;
        }
        for (int32_t y = r0; y <= r1; ++y)
            for (int32_t x = c0; x <= c1; ++x)
                if (near <= needed[y * cells + x] + 1.0f && near <= cell_bound(y * cells + x))
                    return true;
        return false;
    }

    void clear_written() {
        if (written.empty()) return;
        // Only the rectangle the last view drew is reset, with end_row and right exclusive. The
        // extent is emptied afterwards so that the next view's drawing starts a new one instead of
        // growing the old.
        for (int32_t y = written.first_row; y < written.end_row; ++y)
            std::memcpy(depth.data() + size_t(y) * 1000 + size_t(written.left), far_row,
                        size_t(written.right - written.left) * 4);
        written = {};
    }

    static Mat3 view_matrix(const float sine_table[512], const Orientation& o) {
        Mat3 r = build_rotation_matrix(sine_table, o.a & 255u, o.b & 255u, o.c & 255u);
        scale_matrix(r, 490.0f);
        return r;
    }

    static Placed placed_of(const Vec3& q) {
        return {round_to_int16(q.x + 500.0f), round_to_int16(q.y + 500.0f), q.z + 500.0f};
    }

    void project(const Vec3* vertices, uint32_t v, const Mat3& r) {
        transform_points(r, vertices, rotated.data(), v);
        for (uint32_t i = 0; i < v; ++i) placed[i] = placed_of(rotated[i]);
    }

    // --- the views in which few vertices are left ---

    Buffer<uint32_t> stamp;     // per vertex: the view it was last placed in
    Buffer<uint32_t> unseen;    // the vertices not yet seen at this view's start
    uint32_t view_stamp = 0;
    uint32_t unseen_count = 0;
    bool unseen_listed = false;   // unseen holds a superset of the vertices not yet seen
    Buffer<uint32_t> face_stamp;  // per face: the view it was last looked at in

    bool allocate_sparse(uint32_t vertex_count, uint32_t face_count) {
        return stamp.allocate_count(vertex_count) && unseen.allocate_count(vertex_count) &&
               face_stamp.allocate_count(face_count);
    }

    // The rows of the view's matrix for place(), each in three lanes.
    __m128 rows[3] = {};
    void set_rows(const Mat3& r) {
        for (int k = 0; k < 3; ++k) rows[k] = _mm_setr_ps(r.m[k][0], r.m[k][1], r.m[k][2], 0.0f);
    }

    // Vertex i placed as project() places it: the sums and products of
    // transform_points, in the same order.
    const Placed& place(const Vec3* vertices, uint32_t i) {
        if (stamp[i] != view_stamp) {
            const Vec3& p = vertices[i];
            const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load1_ps(&p.x), rows[0]),
                                                   _mm_mul_ps(_mm_load1_ps(&p.y), rows[1])),
                                        _mm_mul_ps(_mm_load1_ps(&p.z), rows[2]));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, q);
            placed[i] = placed_of({lanes[0], lanes[1], lanes[2]});
            stamp[i] = view_stamp;
        }
        return placed[i];
    }

    // Places the unseen vertices and marks the cells they read.
    // The list of the vertices not yet seen is kept from a view to the next
    // on the same worker: vertices are only ever seen, so the ones left
    // from the last list are those of a scan of the map.
    void mark_needed_sparse(const Vec3* vertices, uint32_t v, const Mat3& r,
                            const SharedSeen& seen) {
        ++view_stamp;
        if (unseen_listed) {
            uint32_t kept = 0;
            for (uint32_t n = 0; n < unseen_count; ++n)
                if (!seen.test(unseen[n])) unseen[kept++] = unseen[n];
            unseen_count = kept;
        } else {
            unseen_count = 0;
            for (uint32_t k = 0; k < v; ++k)
                if (!seen.test(k)) unseen[unseen_count++] = k;
            unseen_listed = true;
        }
        set_rows(r);
        for (uint32_t n = 0; n < unseen_count; ++n) place(vertices, unseen[n]);
        std::fill_n(needed, cells * cells, -INFINITY);
        for (uint32_t n = 0; n < unseen_count; ++n) need_window(unseen[n]);
    }

    // Calls visit(face) for every face whose walk may write an entry of
    // vertex k's window nearer than the vertex or about as near: the faces
    // under boxes that come within the window, widened by the reaches
    // above, and whose nearest depth is not more than the margin of
    // may_matter (and a little more) behind the vertex. A window that wraps
    // is looked up entry by entry.
    template <typename Visit>
    void visit_near(const FaceTree& tree, const Mat3& r, uint32_t k, Visit&& visit) const {
        const Placed& p = placed[k];
        const float z = p.z;
        if (!std::isfinite(z)) return;  // never seen
        auto look = [&](int32_t column0, int32_t column1, int32_t row0, int32_t row1) {
            const float left = float(column0) - COLUMN_REACH;
            const float right = float(column1) + COLUMN_REACH;
            const float top = float(row0) - ROW_REACH, bottom = float(row1) + ROW_REACH;
            tree.visit(
                r,
                [&](float l, float rt, float t, float b, float nearest, bool) {
                    return rt >= left && l <= right && b >= top && t <= bottom &&
                           nearest - (5.0f + 0.002f * (std::fabs(nearest) + 1000.0f)) <= z;
                },
                visit, [&] { return hidden(k); });
        };
        const int32_t row = p.y, column = p.x;
        if (row >= 1 && row <= 998 && column >= 1 && column <= 998) {
            look(column - 1, column + 1, row - 1, row + 1);
            return;
        }
        const uint32_t base = window_base(k);
        for (uint32_t dr = 0; dr < 3; ++dr) {
            for (uint32_t dc = 0; dc < 3; ++dc) {
                const uint32_t at = base + dr * 1000 + dc;
                if (at >= 1000000) continue;  // never written
                const int32_t ar = int32_t(at / 1000), ac = int32_t(at % 1000);
                look(ac, ac, ar, ar);
            }
        }
    }

    // The face, when it may matter, entered with its corners placed.
    void draw_sparse(const Vec3* vertices, uint32_t index, const Face& face) {
        if (face_stamp[index] == view_stamp) return;  // drawn in this view already
        face_stamp[index] = view_stamp;
        enter(
            face, [&](uint32_t i) -> const Placed& { return place(vertices, i); }, false);
    }

    // The face with the corners corner(vertex) gives, when it may matter
    // (and, when `occluded` is asked, writes somewhere nearer than what its
    // cells hold).
    template <typename Corner>
    void enter(const Face& face, Corner&& corner, bool occluded) {
        ScreenVertex c[3];
        const uint32_t idx[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            const Placed& p = corner(idx[k]);
            c[k].x = p.x;
            c[k].y = p.y;
            c[k].z = p.z;
        }
        if (may_matter(c, occluded))
            fill_depth_samples(c[0], c[1], c[2], depth.data(), 1000, 1000, written);
    }

    // Only the entries the unseen vertices read decide anything, and the
    // smallest depth an entry ends with does not depend on which other
    // entries were filled, so a face whose walk cannot reach a needed cell
    // is left out. So is a face lying wholly behind every vertex that reads
    // the cells it reaches: where it would be the nearest, it is too far for
    // any of them to be seen there, with or without it. Entries from
    // 1,000,000 on are never written; a vertex whose depth is not a finite
    // number is never seen.
    void mark_needed(uint32_t v, const SharedSeen& seen) {
        std::fill_n(needed, cells * cells, -INFINITY);
        for (uint32_t k = 0; k < v; ++k)
            if (!seen.test(k)) need_window(k);
    }

    void need_window(uint32_t k) {
        const float z = placed[k].z;
        if (!std::isfinite(z)) return;
        const int32_t row = placed[k].y, column = placed[k].x;
        if (row >= 1 && row <= 998 && column >= 1 && column <= 998) {
            // The window lies on the buffer: the cells of its corners.
            for (int32_t cy = (row - 1) >> cell_shift; cy <= (row + 1) >> cell_shift; ++cy) {
                for (int32_t cx = (column - 1) >> cell_shift; cx <= (column + 1) >> cell_shift;
                     ++cx) {
                    float& cell = needed[cy * cells + cx];
                    cell = std::max(cell, z);
                }
            }
            return;
        }
        const uint32_t base = window_base(k);
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t at = base + r * 1000 + c;
                if (at >= 1000000) continue;
                float& cell = needed[(at / 1000 >> cell_shift) * cells + (at % 1000 >> cell_shift)];
                cell = std::max(cell, z);
            }
        }
    }

    // Whether the walk of the triangle can write a needed cell at a depth
    // that matters there. Its rows are top .. bottom - 1; its 22.10 edges,
    // stepped by rounded increments, stray less than (rows / 1024 + 1)
    // columns beyond the corners; its float depths, summed step by step over
    // at most 1024 rows and 4100 columns, stay within a rounding of 2^-24 of
    // the largest depth per step (about 0.0003 of it in all) of the corners'
    // range: the margin below is three times that and a unit more. When
    // `occluded` is asked, false too where every cell the walk can write
    // already holds nothing behind the face's depths (it would write
    // nothing there); the cells it can write are then marked as written.
    bool may_matter(const ScreenVertex c[3], bool occluded) {
        const int32_t top = std::min({c[0].y, c[1].y, c[2].y});
        const int32_t bottom = std::max({c[0].y, c[1].y, c[2].y});
        const int32_t left = std::min({c[0].x, c[1].x, c[2].x});
        const int32_t right = std::max({c[0].x, c[1].x, c[2].x});
        if (top >= bottom) return false;  // no row at all
        if (bottom - top > 1024 || right - left > 4096) {
            if (occluded) std::fill_n(cell_dirty, cells * cells, uint8_t(1));
            return true;
        }
        const bool finite = std::isfinite(c[0].z) && std::isfinite(c[1].z) && std::isfinite(c[2].z);
        float nearest = -INFINITY;
        if (finite) {
            const float lo = std::min({c[0].z, c[1].z, c[2].z});
            const float hi = std::max({c[0].z, c[1].z, c[2].z});
            nearest = lo - (1.0f + 0.001f * std::max(std::fabs(lo), std::fabs(hi)));
        }
        const int32_t margin = 2 + (bottom - top) / 1024;
        const int32_t r0 = std::max(top, 0), r1 = std::min(bottom - 1, 999);
        const int32_t c0 = std::max(left - margin, 0), c1 = std::min(right + margin, 999);
        if (r0 > r1 || c0 > c1) return false;
        bool matters = false;
        for (int32_t cy = r0 >> cell_shift; cy <= r1 >> cell_shift && !matters; ++cy) {
            for (int32_t cx = c0 >> cell_shift; cx <= c1 >> cell_shift && !matters; ++cx) {
                const int32_t at = cy * cells + cx;
                matters = nearest <= needed[at] + 1.0f && (!occluded || nearest <= cell_bound(at));
            }
        }
        if (matters && occluded) {
            ++draws;
            for (int32_t cy = r0 >> cell_shift; cy <= r1 >> cell_shift; ++cy)
                std::fill_n(cell_dirty + cy * cells + (c0 >> cell_shift),
                            (c1 >> cell_shift) - (c0 >> cell_shift) + 1, uint8_t(1));
        }
        return matters;
    }

    // The face, when it may matter and writes somewhere nearer than what
    // its cells hold, entered with its corners placed as they are needed.
    void draw_placed_now(const Vec3* vertices, const Face& face) {
        enter(
            face, [&](uint32_t i) -> const Placed& { return place(vertices, i); }, true);
    }

    // The same with its corners as project() placed them.
    void draw_placed(const Face& face) {
        enter(
            face, [&](uint32_t i) -> const Placed& { return placed[i]; }, true);
    }

    // Enters the faces that may matter.
    void draw_needed(const Face* faces, uint32_t f, uint32_t v) {
        for (uint32_t i = 0; i < f; ++i) {
            if (faces[i].a >= v || faces[i].b >= v || faces[i].c >= v) continue;
            enter(
                faces[i], [&](uint32_t k) -> const Placed& { return placed[k]; }, false);
        }
    }

    // The first entry of a vertex's 3 x 3 window, its byte offset kept to 22
    // bits.
    uint32_t window_base(uint32_t i) const {
        const Placed& p = placed[i];
        // A vertex at (500, 500) starts at 499 * 1000 + 499 = 499499. One at (0, 0) gives -1001,
        // which the mask turns into 1047575, past the picture. Only the start is masked:
        // mark_needed and vertex_seen must both step from it by plain addition, or a vertex would
        // read entries that were never marked as needed.
        return (uint32_t(int32_t(p.y) - 1) * 1000u + uint32_t(int32_t(p.x) - 1)) & 0xFFFFFu;
    }

    // Whether no entry of vertex i's window can let it be seen in this view
    // whatever else is drawn: the depths only fall, so an entry already
    // nearer than the vertex by more than the band stays so, and one that is
    // never written keeps the depth it has.
    bool hidden(uint32_t i) const {
        const uint32_t base = window_base(i);
        const float z = placed[i].z;
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t at = base + r * 1000 + c;
                const float d = depth[at];
                if (at >= 1000000 ? (d - 0.0001f < z && z <= d + 0.0001f) : !(d + 0.0001f < z))
                    return false;
            }
        }
        return true;
    }

    // One matching entry of the nine is enough. The neighbours are needed because a triangle's
    // lowest row is not drawn, so a vertex at its bottom may find its own depth only in the row
    // above.
    bool vertex_seen(uint32_t i) const {
        const uint32_t base = window_base(i);
        const float z = placed[i].z;
        for (uint32_t r = 0; r < 3; ++r) {
            const float* row = depth.data() + base + r * 1000;
            for (uint32_t c = 0; c < 3; ++c) {
                const float d = row[c];
                // Floats between 512 and 1024 are about 0.00006 apart, so the tolerance spans only
                // one or two steps there. A NaN or infinite z fails one of the two comparisons
                // against any finite entry.
                if (d - 0.0001f < z && z <= d + 0.0001f) return true;
            }
        }
        return false;
    }
};

}  // namespace

// Each angle takes 17 values, giving 17^3 = 4913 entries. Since 256 turns the model like 0, only
// 16^3 = 4096 of them are different views.
std::vector<Orientation> inside_vertex_orientations() {
    std::vector<Orientation> out;
    for (uint32_t a = 0; a <= 256; a += 16)
        for (uint32_t b = 0; b <= 256; b += 16)
            for (uint32_t c = 0; c <= 256; c += 16) out.push_back({a, b, c});
    return out;
}

bool mark_inside_vertices(Mesh& m, const float sine_table[512], uint32_t workers, Report& report) {
    const std::vector<Orientation> all = inside_vertex_orientations();
    return mark_inside_vertices(m, sine_table, all, workers, report);
}

namespace {

// The order the views are taken in: view i is (i * stride) mod n, the
// stride being the number nearest 0.618 n (the golden section) that shares
// no factor with n, so that views taken one after another look from far
// apart and the vertices get seen in few views.
uint32_t view_stride(uint32_t n) {
    uint32_t stride = std::max(1u, uint32_t(std::lround(0.6180339887 * n)));
    while (std::gcd(stride, n) != 1) ++stride;
    return stride;
}

// The side of the cells a view keeps its needed depths and bounds in, as a
// shift: 4 x 4 entries when the faces are small on the screen (a few
// entries across, so finer cells leave out more of them), else 8 x 8 (a
// large face would have many cells to look at). Only the time depends on
// it. From the largest extent of every 64th face, scaled as a view scales.
int32_t cell_shift_for(const Vec3* vertices, uint32_t v, const Face* faces, uint32_t f) {
    double sum = 0;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < f; i += 64) {
        const Face& face = faces[i];
        if (face.a >= v || face.b >= v || face.c >= v) continue;
        const Vec3 &a = vertices[face.a], &b = vertices[face.b], &c = vertices[face.c];
        const float extent = std::max({std::fabs(a.x - b.x), std::fabs(b.x - c.x),
                                       std::fabs(c.x - a.x), std::fabs(a.y - b.y),
                                       std::fabs(b.y - c.y), std::fabs(c.y - a.y),
                                       std::fabs(a.z - b.z), std::fabs(b.z - c.z),
                                       std::fabs(c.z - a.z)});
        if (!std::isfinite(extent)) continue;
        sum += std::min(extent, 2.0f);
        ++counted;
    }
    return counted > 0 && sum / counted * 490.0 < SMALL_FACE_ENTRIES ? 2 : 3;
}

}  // namespace

bool mark_inside_vertices(Mesh& m, const float sine_table[512],
                          std::span<const Orientation> orientations, uint32_t workers,
                          Report& report, uint32_t vertex_by_vertex) {
    report.show_status("Mark inside vertices ..");
    m.inside_vertex_bits.release();
    m.inside_vertex_count = 0;
    const uint32_t v = m.vertex_count, f = m.face_count;
    const std::vector<Orientation> views = distinct_orientations(orientations);
    const uint32_t n = uint32_t(views.size());
    workers = std::clamp<uint32_t>(workers, 1, 16);
    std::vector<std::unique_ptr<VertexSampler>> samplers;
    BitSet bits;
    bool ok = m.vertices.capacity() >= v && m.faces.capacity() >= f && bits.allocate(v);
    try {
        for (uint32_t w = 0; ok && w < workers; ++w) {
            samplers.push_back(std::make_unique<VertexSampler>());
            ok = samplers.back()->allocate(v) && samplers.back()->allocate_sparse(v, f);
        }
        const int32_t shift = ok ? cell_shift_for(m.vertices.data(), v, m.faces.data(), f) : 3;
        for (auto& s : samplers) s->set_cell_shift(shift);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    bool cancelled = false;
    if (ok) {
        // The views are handed out one at a time in the spread order; the
        // loop ends once every vertex has been seen (no later view can
        // change a bit) or the user asks to stop.
        SharedSeen seen(bits, v);
        const uint32_t stride = view_stride(std::max(n, 1u));
        std::atomic<uint32_t> next{0}, views_done{0};
        std::atomic<bool> stop{report.cancel_requested()};
        const uint32_t sparse_below =
            vertex_by_vertex > 0 ? vertex_by_vertex : std::max(4u, f / SPARSE_FACES);
        // The tree of the faces, made on the workers before the views;
        // without it every face is looked at in every view.
        FaceTree tree;
        bool tree_made = false;
        if (!stop.load(std::memory_order_relaxed)) {
            try {
                tree_made = tree.build(m.vertices.data(), v, m.faces.data(), f, workers);
            } catch (const std::bad_alloc&) {
                tree_made = false;
            }
        }
        auto run = [&](uint32_t w) {
            VertexSampler& s = *samplers[w];
            for (;;) {
                if (seen.all_seen() || stop.load(std::memory_order_relaxed)) return;
                const uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= n) return;
                s.clear_written();
                const Mat3 r = VertexSampler::view_matrix(sine_table, views[uint64_t(i) * stride % n]);
                if (seen.unseen() <= sparse_below && tree_made) {
                    // Few vertices left: only they are placed, and only the
                    // faces near the cells they read are looked at.
                    s.mark_needed_sparse(m.vertices.data(), v, r, seen);
                    auto draw = [&](uint32_t face, const Face& corners) {
                        s.draw_sparse(m.vertices.data(), face, corners);
                    };
                    for (uint32_t face : tree.far_faces()) draw(face, m.faces[face]);
                    for (uint32_t j = 0; j < s.unseen_count; ++j)
                        s.visit_near(tree, r, s.unseen[j], draw);
                    for (uint32_t j = 0; j < s.unseen_count; ++j) {
                        const uint32_t k = s.unseen[j];
                        if (!seen.test(k) && s.vertex_seen(k)) seen.set(k);
                    }
                } else if (seen.unseen() <= v / PLACE_ALL_BELOW && tree_made) {
                    // Fewer left: they and the corners of the faces drawn
                    // are placed; the faces are taken through the tree as
                    // below.
                    s.mark_needed_sparse(m.vertices.data(), v, r, seen);
                    s.prepare_cells();
                    auto draw = [&](const Face& face) {
                        s.draw_placed_now(m.vertices.data(), face);
                    };
                    for (uint32_t face : tree.far_faces()) draw(m.faces[face]);
                    tree.visit(
                        r,
                        [&](float l, float rt, float t, float b, float nearest, bool leaf) {
                            return s.box_may_matter(l, rt, t, b, nearest, leaf);
                        },
                        [&](uint32_t, const Face& face) { draw(face); }, [] { return false; });
                    for (uint32_t j = 0; j < s.unseen_count; ++j) {
                        const uint32_t k = s.unseen[j];
                        if (!seen.test(k) && s.vertex_seen(k)) seen.set(k);
                    }
                } else if (tree_made) {
                    // Every vertex placed; the faces taken through the tree,
                    // nearer boxes first, skipping boxes that reach no
                    // needed cell and faces behind what their cells hold.
                    s.project(m.vertices.data(), v, r);
                    s.mark_needed(v, seen);
                    s.prepare_cells();
                    for (uint32_t face : tree.far_faces()) s.draw_placed(m.faces[face]);
                    tree.visit(
                        r,
                        [&](float l, float rt, float t, float b, float nearest, bool leaf) {
                            return s.box_may_matter(l, rt, t, b, nearest, leaf);
                        },
                        [&](uint32_t, const Face& face) { s.draw_placed(face); },
                        [] { return false; });
                    for (uint32_t k = 0; k < v; ++k)
                        if (!seen.test(k) && s.vertex_seen(k)) seen.set(k);
                } else {
                    s.project(m.vertices.data(), v, r);
                    s.mark_needed(v, seen);
                    s.draw_needed(m.faces.data(), f, v);
                    for (uint32_t k = 0; k < v; ++k)
                        if (!seen.test(k) && s.vertex_seen(k)) seen.set(k);
                }
                views_done.fetch_add(1, std::memory_order_relaxed);
            }
        };
        run_threads_polled(workers, run, [&] {
            if (report.cancel_requested()) stop.store(true, std::memory_order_relaxed);
            report.progress(share_done(views_done.load(std::memory_order_relaxed), n));
        });
        cancelled = stop.load(std::memory_order_relaxed);
        if (!cancelled) {
            report.progress(100);
            m.inside_vertex_count = v - uint32_t(bits.count());
            m.inside_vertex_bits.swap(bits.map());
            m.inside_vertices_made_for = sizes_of(m);
        }
    }
    report.clear_status();
    if (!ok) report.memory_fail();
    return ok && !cancelled;
}

// --- "Tes TIV IE" ---

namespace {

// The box is open at its lower side and closed at its upper one on each axis. A point exactly E
// below the midpoint is refused, while one exactly E above is accepted.
bool near_midpoint(const Vec3& p, const Vec3& m) {
    constexpr float E = 0.000002f;
    return m.x - E < p.x && p.x <= m.x + E && m.y - E < p.y && p.y <= m.y + E && m.z - E < p.z &&
           p.z <= m.z + E;
}

Vec3 midpoint(const Vec3& a, const Vec3& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The growing stores of one run and the split of one face.
struct Splitter {
    Mesh& m;
    std::vector<Vec3> new_vertices;
    std::vector<Face> new_faces;

    // Calls `visit(stored face index)` for the stored faces whose third index
    // is a, b or c, in store order.
    template <typename Candidates>
    void split(uint32_t f, Candidates&& candidates) {
        // Copied rather than referenced, because the slot is overwritten before the old corners
        // are used for the corner triangles.
        const Face face = m.faces[f];
        const Vec3& pa = m.vertices[face.a];
        const Vec3& pb = m.vertices[face.b];
        const Vec3& pc = m.vertices[face.c];
        const Vec3 mid[3] = {midpoint(pa, pb), midpoint(pb, pc), midpoint(pc, pa)};
        uint32_t index[3] = {NONE, NONE, NONE};
        const uint32_t v = m.vertex_count;
        candidates(face, [&](uint32_t s) {
            const Face& stored = new_faces[s];
            // The first two indices of a stored face are always new vertices, so j - v is a valid
            // position in new_vertices; the third is an old corner.
            for (uint32_t j : {stored.a, stored.b}) {
                const Vec3& p = new_vertices[j - v];
                for (int k = 0; k < 3; ++k) {
                    if (near_midpoint(p, mid[k])) {
                        // A later match replaces an earlier one, so the last fitting vertex in
                        // store order wins. Candidates must therefore arrive in ascending order
                        // for both tessellations to choose the same numbers.
                        index[k] = j;
                        break;
                    }
                }
            }
        });
        for (int k = 0; k < 3; ++k) {
            if (index[k] != NONE) continue;
            // With 100 old vertices and 5 new ones so far, the next midpoint becomes vertex 105.
            index[k] = v + uint32_t(new_vertices.size());
            new_vertices.push_back(mid[k]);
        }
        const uint32_t ab = index[0], bc = index[1], ca = index[2];
        // All four triangles keep the winding of (a, b, c). Each corner triangle has its old
        // corner last, which is the position the candidate lookup goes by.
        m.faces[f] = {ab, bc, ca};
        new_faces.push_back({bc, ab, face.b});
        new_faces.push_back({ab, ca, face.a});
        new_faces.push_back({ca, bc, face.c});
    }

    // The stores behind the old arrays. False (mesh unchanged) when the
    // arrays cannot be allocated.
    bool install() {
        const size_t v = size_t(m.vertex_count) + new_vertices.size();
        const size_t f = size_t(m.face_count) + new_faces.size();
        if (v >= NONE || f >= NONE) return false;
        Buffer<Vec3> vertices;
        Buffer<Face> faces;
        if (!vertices.allocate_count(v) || !faces.allocate_count(f)) {
            return false;
        }
        std::copy_n(m.vertices.data(), m.vertex_count, vertices.data());
        std::copy(new_vertices.begin(), new_vertices.end(), vertices.data() + m.vertex_count);
        std::copy_n(m.faces.data(), m.face_count, faces.data());
        std::copy(new_faces.begin(), new_faces.end(), faces.data() + m.face_count);
        m.vertices.swap(vertices);
        m.faces.swap(faces);
        m.vertex_count = uint32_t(v);
        m.face_count = uint32_t(f);
        return true;
    }
};

bool face_valid(const Face& f, uint32_t v) {
    return f.a < v && f.b < v && f.c < v;
}

// The corners of a valid face; an invalid one belongs to no vertex.
int face_ends(const Mesh& m, uint32_t i, uint32_t e[3]) {
    const Face& f = m.faces[i];
    if (!face_valid(f, m.vertex_count)) return 0;
    e[0] = f.a;
    e[1] = f.b;
    e[2] = f.c;
    return 3;
}

// The splits of "Tes TIV IE" over the edges and faces of every vertex, then
// the install. False when the new arrays cannot be allocated.
bool split_at_inside_vertices(Mesh& m, const VertexIncidence& edges_of,
                              const VertexIncidence& faces_of) {
    const uint32_t v = m.vertex_count;
    // Stored faces by their third index (an old vertex), in store order.
    std::vector<uint32_t> first_stored(v, NONE), last_stored(v, NONE), next_stored;
    Splitter s{m, {}, {}};
    auto candidates = [&](const Face& face, auto&& visit) {
        // Merge the three ascending lists.
        uint32_t at[3] = {first_stored[face.a], first_stored[face.b], first_stored[face.c]};
        if (face.b == face.a) at[1] = NONE;
        if (face.c == face.a || face.c == face.b) at[2] = NONE;
        for (;;) {
            int k = -1;
            for (int i = 0; i < 3; ++i)
                if (at[i] != NONE && (k < 0 || at[i] < at[k])) k = i;
            if (k < 0) break;
            visit(at[k]);
            at[k] = next_stored[at[k]];
        }
    };
    std::vector<uint32_t> around;
    for (uint32_t vi = 0; vi < v; ++vi) {
        if (!inside(m, vi)) continue;
        for (uint32_t k : edges_of.of(vi)) {
            if (!collided(m, k)) continue;
            const uint32_t lo = m.edges[k].lo, hi = m.edges[k].hi;
            around.clear();
            const std::span<const uint32_t> at_lo = faces_of.of(lo), at_hi = faces_of.of(hi);
            std::merge(at_lo.begin(), at_lo.end(), at_hi.begin(), at_hi.end(),
                       std::back_inserter(around));
            around.erase(std::unique(around.begin(), around.end()), around.end());
            for (uint32_t f : around) {
                const Face& face = m.faces[f];
                // Split faces hold only new vertices.
                if (!uses(face, lo) && !uses(face, hi)) continue;
                const size_t before = s.new_faces.size();
                s.split(f, candidates);
                for (size_t n = before; n < s.new_faces.size(); ++n) {
                    const uint32_t third = s.new_faces[n].c;
                    next_stored.push_back(NONE);
                    if (first_stored[third] == NONE)
                        first_stored[third] = uint32_t(n);
                    else
                        next_stored[last_stored[third]] = uint32_t(n);
                    last_stored[third] = uint32_t(n);
                }
            }
        }
    }
    return s.install();
}

}  // namespace

bool tessellate_at_collided_edges(Mesh& m, Report& report) {
    report.show_status("Teslating triangles with inner vertices ..");
    VertexIncidence edges_of, faces_of;
    bool ok = edges_of.build_edges(m.edges.data(), m.edge_count, m.vertex_count) &&
              faces_of.build(m.vertex_count, m.face_count,
                             [&](uint32_t i, uint32_t e[3]) { return face_ends(m, i, e); });
    try {
        ok = ok && split_at_inside_vertices(m, edges_of, faces_of);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    report.clear_status();
    if (!ok) report.memory_fail();
    return ok;
}

// --- "Rm TIV NIE" ---

namespace {

// The sides of the edge list in (lower end, higher end, position) order,
// so that a side finds the first edge that names it, in either orientation,
// as a scan along the list does.
class SideIndex {
public:
    explicit SideIndex(const Mesh& m) : m_(m), order_(m.edge_count) {
        for (uint32_t k = 0; k < m.edge_count; ++k) order_[k] = k;
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
            const Edge ka = key(m.edges[a]), kb = key(m.edges[b]);
            return ka.lo != kb.lo ? ka.lo < kb.lo : ka.hi != kb.hi ? ka.hi < kb.hi : a < b;
        });
    }

    // Only the first matching edge is consulted. If (3, 7) is at position 4 and (7, 3) at position
    // 9, either side reads bit 4, even when only bit 9 is set. A side without an edge counts as
    // not collided.
    bool collided_side(uint32_t x, uint32_t y) const {
        const Edge want = key({x, y});
        auto it =
            std::lower_bound(order_.begin(), order_.end(), want, [&](uint32_t k, const Edge& w) {
                const Edge e = key(m_.edges[k]);
                return e.lo != w.lo ? e.lo < w.lo : e.hi < w.hi;
            });
        return it != order_.end() && key(m_.edges[*it]) == want && collided(m_, *it);
    }

    bool any_collided_side(const Face& f) const {
        return collided_side(f.a, f.b) || collided_side(f.b, f.c) || collided_side(f.c, f.a);
    }

private:
    static Edge key(const Edge& e) { return {std::min(e.lo, e.hi), std::max(e.lo, e.hi)}; }

    const Mesh& m_;
    std::vector<uint32_t> order_;
};

}  // namespace

bool remove_faces_at_inside_vertices(Mesh& m) {
    const uint32_t v = m.vertex_count;
    try {
        VertexIncidence faces_of;
        if (!faces_of.build(v, m.face_count,
                            [&](uint32_t i, uint32_t e[3]) { return face_ends(m, i, e); }))
            return false;
        const SideIndex sides(m);
        for (uint32_t vi = 0; vi < v; ++vi) {
            if (!inside(m, vi)) continue;
            for (uint32_t f : faces_of.of(vi)) {
                Face& face = m.faces[f];
                if (!uses(face, vi)) continue;  // already taken by an earlier vertex
                if (sides.any_collided_side(face)) break;
                face = {vi, vi, vi};
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    remove_degenerate_faces(m);
    return true;
}

}  // namespace quelmar
