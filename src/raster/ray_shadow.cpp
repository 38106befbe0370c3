#include "raster/ray_shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include <xmmintrin.h>

#include "platform/workers.h"
#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"
#include "raster/segment_triangle.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

constexpr uint32_t LEAF_FACES = 4;
// The deepest a leaf lies; the queries' stack holds three entries a level.
constexpr int MAX_DEPTH = 90;

// Double-precision vector for the error bound in build(), so that the bound is not itself blurred
// by the float rounding it measures.
struct D3 {
    double x, y, z;
};
inline D3 d3(const Vec3& v) {
    return {double(v.x), double(v.y), double(v.z)};
}
inline D3 sub(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline D3 cross(const D3& a, const D3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double length(const D3& a) {
    return std::sqrt(dot(a, a));
}
inline bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// True when a - b is (0, 0, 0) in floats.
inline bool same_point(const Vec3& a, const Vec3& b) {
    // Subtracts as the hit test does when it forms its sides. Two equal infinite coordinates give
    // NaN here, not 0, so such a face is not skipped and ends up in the always list.
    return a.x - b.x == 0.0f && a.y - b.y == 0.0f && a.z - b.z == 0.0f;
}

inline float down(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
inline float up(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// The parameter range [t0, t1] of the segment O + t D, 0 <= t <= length,
// inside the box; false when it is empty. `entry` receives t0.
inline bool segment_meets_box(const float lo[3], const float hi[3], const float o[3],
                              const float inv[3], const bool zero[3], float length,
                              float& entry) {
    float t0 = 0.0f, t1 = length;
    for (int a = 0; a < 3; ++a) {
        if (zero[a]) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        float ta = (lo[a] - o[a]) * inv[a], tb = (hi[a] - o[a]) * inv[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return false;
    }
    entry = t0;
    return true;
}

inline float half_area(const float lo[3], const float hi[3]) {
    const float x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
    return x * y + y * z + z * x;
}

// A box as four lanes (x, y, z and one left over) of lower and upper
// bounds; the unions are the plain minima and maxima.
struct Bounds {
    __m128 lo = _mm_set1_ps(INFINITY);
    __m128 hi = _mm_set1_ps(-INFINITY);

    void add(__m128 l, __m128 h) {
        lo = _mm_min_ps(lo, l);
        hi = _mm_max_ps(hi, h);
    }
    void add(const Bounds& b) { add(b.lo, b.hi); }
    float low(int ax) const { return lane(lo, ax); }
    float high(int ax) const { return lane(hi, ax); }
    float area() const {
        const float x = high(0) - low(0), y = high(1) - low(1), z = high(2) - low(2);
        return low(0) <= high(0) ? x * y + y * z + z * x : 0.0f;
    }
    static float lane(__m128 v, int ax) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        return f[ax];
    }
};

// One face of the hierarchy under construction: its padded box (lo x, y,
// z, hi x, y, z), the box's centre and the face. The items of a node lie
// side by side, so that each level reads and reorders them in one sweep.
struct Item {
    float box[6];
    float centre[3];
    uint32_t face;

    // Lanes x, y, z of the box's bounds and of the centre (the fourth lane
    // holds whatever follows).
    __m128 low() const { return _mm_loadu_ps(box); }
    __m128 high() const { return _mm_loadu_ps(box + 3); }
    __m128 middle() const { return _mm_loadu_ps(centre); }
};

// The boxes and the centres of a range of items.
struct ItemBounds {
    Bounds box, centre;

    void add(const Item& item) {
        box.add(item.low(), item.high());
        centre.add(item.middle(), item.middle());
    }
    void add(const ItemBounds& b) {
        box.add(b.box);
        centre.add(b.centre);
    }
};

// The binned surface-area split of the items [begin, end): the axis and the
// bin after which the items go to the second child, the cost (sum of child
// areas times their face counts) and the bounds of the two sides.
struct Split {
    int axis = -1;
    int bin = 0;
    float cost = INFINITY;
    ItemBounds side[2];
};
constexpr int BINS = 16;

inline int bin_of(float centre, float lo, float scale) {
    return std::clamp(int((centre - lo) * scale), 0, BINS - 1);
}

Split best_split(const Item* items, uint32_t begin, uint32_t end, const Bounds& centres) {
    Split best;
    // Large ranges are split along their widest axis only (a third of the
    // binning, where most of the building time goes).
    int widest = 0;
    for (int ax = 1; ax < 3; ++ax)
        if (centres.high(ax) - centres.low(ax) > centres.high(widest) - centres.low(widest))
            widest = ax;
    const bool one_axis = end - begin > 4096;
    ItemBounds bins[3][BINS];
    for (int ax = 0; ax < 3; ++ax) {
        const float lo = centres.low(ax), extent = centres.high(ax) - lo;
        if (!(extent > 0.0f) || (one_axis && ax != widest)) continue;
        const float scale = float(BINS) / extent;
        ItemBounds* bin = bins[ax];
        uint32_t counts[BINS] = {};
        for (uint32_t i = begin; i < end; ++i) {
            const int b = bin_of(items[i].centre[ax], lo, scale);
            bin[b].add(items[i]);
            ++counts[b];
        }
        float right_area[BINS];
        uint32_t right_count[BINS];
        Bounds acc;
        uint32_t n = 0;
        for (int b = BINS - 1; b > 0; --b) {
            acc.add(bin[b].box);
            n += counts[b];
            right_area[b] = acc.area();
            right_count[b] = n;
        }
        acc = Bounds{};
        n = 0;
        for (int b = 0; b + 1 < BINS; ++b) {
            acc.add(bin[b].box);
            n += counts[b];
            if (n == 0 || right_count[b + 1] == 0) continue;
            const float cost = acc.area() * float(n) + right_area[b + 1] * float(right_count[b + 1]);
            if (cost < best.cost) best.axis = ax, best.bin = b, best.cost = cost;
        }
    }
    if (best.axis >= 0) {
        for (int b = 0; b < BINS; ++b) best.side[b <= best.bin ? 0 : 1].add(bins[best.axis][b]);
    }
    return best;
}

}  // namespace

// Keeps the face and vertex pointers and copies only the lights, so both arrays must outlive the
// caster. Vertices changed after build() leave its boxes out of date.
ShadowCaster::ShadowCaster(const Face* faces, uint32_t face_count, const Vec3* vertices,
                           const Vec3 light_positions[3])
    : faces_(faces), face_count_(face_count), vertices_(vertices) {
    for (int k = 0; k < 3; ++k) lights_[k] = light_positions[k];
}

// Scan and tree both come through here, so a given face gets the same answer on either path.
bool ShadowCaster::hits_face(int k, const Vec3& direction, float len, uint32_t face) const {
    const Face& f = faces_[face];
    return segment_hits_triangle(lights_[k], direction, len, vertices_[f.a], vertices_[f.b],
                                 vertices_[f.c], SegmentMode::Segment)
        .hit;
}

bool ShadowCaster::blocked_by_scan(int k, const Vec3& direction, float len,
                                   uint32_t own_face) const {
    for (uint32_t j = 0; j < face_count_; ++j) {
        if (j != own_face && hits_face(k, direction, len, j)) return true;
    }
    return false;
}

namespace {

// How far from a face the test can place a hit. The test works on T = O -
// V0 and the sides E1, E2 as floats; with R the largest distance from the
// light to a corner, L = |E1| + |E2|, sin = |E1 x E2| / (|E1| |E2|), s the
// distance of the light from the face's plane and u = 2^-24, each rounded
// product and sum is off by at most a few u times the magnitudes, so the
// determinant |E1| |E2| sin |D . n^| (|D . n^| >= s / 1.1 R for a segment
// that passes within 0.1 R of the face) and the numerators of u, v and t
// are off by at most 6u times theirs. To first order a reported hit then
// has its barycentric point within 6u (2R + 3L) 1.1 R / (sin s) + 6u L and
// its distance within 6u (2.1 R) 1.1 R / (sin s) + 2.2u R of the exact
// crossing: together at most 6.6u R (4.1 R + 3L) / (sin s) + 6u L + 2.2u R.
// The pad is twice that (for the second-order terms) plus the 0.0001 bands
// (3e-4 L), the rounding of O - V0 and of the sides (2u R + u L) and a
// margin for the box test's own rounding (0.001 + 1e-5 G, G the size of the
// scene). A pad of 0.1 R or more (a sliver, or a plane through or near the
// light) is not used: the face is then tested by every segment of that
// light (its bit in `always`); its box in the hierarchy takes the largest
// pad of the other lights. Returns that pad, negative when every light
// tests the face.
double face_pad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3 lights[3], double g,
                uint8_t& always) {
    const double eps = 1.0 / 16777216.0;
    double pad = -1.0;
    always = 0;
    // What does not depend on the light.
    const bool corners = finite(a) && finite(b) && finite(c);
    const D3 v0 = d3(a), e1 = sub(d3(b), v0), e2 = sub(d3(c), v0);
    const D3 n = cross(e1, e2);
    const double l1 = length(e1), l2 = length(e2), ln = length(n);
    const double sine = l1 > 0.0 && l2 > 0.0 ? ln / (l1 * l2) : 0.0;
    for (int k = 0; k < 3; ++k) {
        double own = std::numeric_limits<double>::infinity(), r = 0.0;
        if (corners && finite(lights[k])) {
            const D3 l = d3(lights[k]);
            r = std::max({length(sub(v0, l)), length(sub(d3(b), l)), length(sub(d3(c), l))});
            const double s = ln > 0.0 ? std::abs(dot(n, sub(l, v0))) / ln : 0.0;
            if (sine > 1e-6 && s > 0.0) {
                const double sides = l1 + l2;
                const double first = 6.6 * eps * r * (4.1 * r + 3.0 * sides) / (sine * s) +
                                     6.0 * eps * sides + 2.2 * eps * r;
                own = 2.0 * first + 3e-4 * sides + 2.0 * eps * r + eps * sides + 1e-3 + 1e-5 * g;
            }
        }
        if (own < 0.1 * r && own < 0.25 * g)
            pad = std::max(pad, own);
        else
            always |= uint8_t(1u << k);
    }
    return pad;
}

// The faces are prepared in ranges of this many, one job each.
constexpr uint32_t RANGE_FACES = 16384;

// What the jobs of one range of faces found: the bounds of their corners,
// then how many go into the hierarchy and how many each light tests always,
// then where the range's first of each is written.
struct FaceRange {
    double lo[3], hi[3];
    uint32_t items, always[3];
};

void run_on(WorkerPool* pool, uint32_t threads, uint32_t stages,
            const std::function<uint32_t(uint32_t)>& jobs,
            const std::function<void(uint32_t, uint32_t)>& job,
            const std::function<void(uint32_t)>& after) {
    if (pool != nullptr)
        pool->run_stages(threads, stages, jobs, job, after);
    else
        run_job_stages(threads, stages, jobs, job, after);
}

// One node of the hierarchy under construction: its items [begin, end),
// its depth, and `free`, the first of the 2 (end - begin - 1) node numbers
// its descendants may take (a left child of m items takes 2 (m - 1) after
// its own two), so subtrees can be built side by side.
// `bounded` says that `bounds` holds its items' bounds (a child of a binned
// split), else they are found from the items.
struct Pending {
    uint32_t node, begin, end, free;
    int depth;
    bool bounded;
    ItemBounds bounds;
};

struct HierarchyInput {
    Item* items;  // reordered into leaf order
    ShadowCaster::Node* nodes;
};

// Sets the node's box and either makes it a leaf or splits its items by
// the surface-area heuristic (a leaf when splitting costs more than testing
// its faces, at most MAX_LEAF faces, at most MAX_DEPTH levels). Returns the
// number of children (0 or 2), written to `kids`.
int split_node(const HierarchyInput& in, const Pending& p, Pending kids[2]) {
    constexpr uint32_t MAX_LEAF = 8;
    ShadowCaster::Node& node = in.nodes[p.node];
    ItemBounds bounds = p.bounds;
    if (!p.bounded) {
        bounds = ItemBounds{};
        for (uint32_t i = p.begin; i < p.end; ++i) bounds.add(in.items[i]);
    }
    const Bounds& box = bounds.box;
    for (int ax = 0; ax < 3; ++ax) node.lo[ax] = box.low(ax), node.hi[ax] = box.high(ax);
    const uint32_t n = p.end - p.begin;
    uint32_t mid = p.end;
    bool binned = false;
    Split split;
    if (n > LEAF_FACES && p.depth < MAX_DEPTH) {
        split = best_split(in.items, p.begin, p.end, bounds.centre);
        // Testing a box costs about as much as testing a face.
        const bool worth = split.axis >= 0 && split.cost < (float(n) - 1.0f) * box.area();
        if (worth || (split.axis >= 0 && n > MAX_LEAF)) {
            const int ax = split.axis;
            const float lo = bounds.centre.low(ax);
            const float scale = float(BINS) / (bounds.centre.high(ax) - lo);
            mid = uint32_t(std::partition(in.items + p.begin, in.items + p.end,
                                          [&](const Item& item) {
                                              return bin_of(item.centre[ax], lo, scale) <=
                                                     split.bin;
                                          }) -
                           in.items);
            binned = true;
        } else if (n > MAX_LEAF) {
            mid = p.begin + n / 2;  // all centres alike: halves in any order
        }
    }
    if (mid == p.end || mid == p.begin) {
        node.first = p.begin;
        node.count = n;
        return 0;
    }
    node.first = p.free;
    node.count = 0;
    kids[0] = {p.free, p.begin, mid, p.free + 2, p.depth + 1, binned, split.side[0]};
    kids[1] = {p.free + 1, mid,           p.end, p.free + 2 + 2 * (mid - p.begin - 1),
               p.depth + 1, binned,       split.side[1]};
    return 2;
}

// The whole subtree under `root`, depth first.
void build_subtree(const HierarchyInput& in, const Pending& root) {
    Pending stack[MAX_DEPTH + 4];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
        const Pending p = stack[--top];
        Pending kids[2];
        if (split_node(in, p, kids) == 0) continue;
        stack[top++] = kids[1];
        stack[top++] = kids[0];
    }
}

// The hierarchy over `count` items into `nodes` (2 count - 1 of them): the
// first levels breadth first, a stage a level with a job a node, until
// there are enough subtrees for the threads; then the subtrees, a job
// each. `done(begin, end)` is called once for every range of items whose
// order is final (a leaf made among the first levels, or a subtree).
bool build_nodes(Item* items, uint32_t count, ShadowCaster::Node* nodes, uint32_t threads,
                 WorkerPool* pool, const std::function<void(uint32_t, uint32_t)>& done) {
    constexpr uint32_t TOP_STAGES = 12;
    const HierarchyInput in{items, nodes};
    const size_t want = threads <= 1 ? 1 : size_t(threads) * 8;
    std::vector<Pending> level{{0, 0, count, 1, 0, false, {}}}, next, subtrees;
    std::vector<Pending> kids;
    std::vector<int> made;
    try {
        // A level never holds more than twice the subtrees wanted.
        level.reserve(2 * want + 2);
        next.reserve(2 * want + 2);
        subtrees.reserve(4 * want + 4);
        kids.reserve(4 * want + 4);
        made.reserve(2 * want + 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto close_top = [&] {
        subtrees.insert(subtrees.end(), level.begin(), level.end());
        level.clear();
    };
    if (level.size() + subtrees.size() >= want) close_top();
    run_on(
        pool, threads, TOP_STAGES + 1,
        [&](uint32_t stage) {
            if (stage < TOP_STAGES) {
                kids.resize(2 * level.size());
                made.resize(level.size());
                return uint32_t(level.size());
            }
            return uint32_t(subtrees.size());
        },
        [&](uint32_t stage, uint32_t j) {
            if (stage == TOP_STAGES) {
                build_subtree(in, subtrees[j]);
                done(subtrees[j].begin, subtrees[j].end);
                return;
            }
            const Pending& p = level[j];
            // Small ranges are not worth a level of their own.
            if (p.end - p.begin < 4096) {
                made[j] = -1;
                return;
            }
            made[j] = split_node(in, p, &kids[2 * size_t(j)]);
            if (made[j] == 0) done(p.begin, p.end);
        },
        [&](uint32_t stage) {
            if (stage >= TOP_STAGES || level.empty()) return;
            next.clear();
            for (size_t j = 0; j < level.size(); ++j) {
                if (made[j] < 0) subtrees.push_back(level[j]);
                if (made[j] == 2) next.insert(next.end(), &kids[2 * j], &kids[2 * j] + 2);
            }
            level.swap(next);
            if (level.size() + subtrees.size() >= want || stage + 1 == TOP_STAGES) close_top();
        });
    return true;
}

}  // namespace

bool ShadowCaster::build(uint32_t workers, WorkerPool* pool) {
    accelerated_ = false;
    node_count_ = wide_count_ = 0;
    for (uint32_t& n : always_count_) n = 0;
    const uint32_t threads = std::max(workers, 1u);
    const uint32_t ranges = (face_count_ + RANGE_FACES - 1) / RANGE_FACES;
    Buffer<FaceRange> range;
    Buffer<float> pads;
    Buffer<uint8_t> always;
    if (!range.allocate_count(std::max(ranges, 1u)) || !pads.allocate_count(face_count_) ||
        !always.allocate_count(face_count_))
        return false;
    double g = 1.0;
    Buffer<Item> items;
    uint32_t item_count = 0;
    bool placed = true;
    auto corners = [this](uint32_t j, const Vec3*& a, const Vec3*& b, const Vec3*& c) {
        const Face& f = faces_[j];
        a = &vertices_[f.a], b = &vertices_[f.b], c = &vertices_[f.c];
    };
    auto prepare = [&](uint32_t stage, uint32_t r) {
        const uint32_t begin = r * RANGE_FACES, end = std::min(face_count_, begin + RANGE_FACES);
        FaceRange& fr = range[r];
        const Vec3 *a, *b, *c;
        if (stage == 0) {  // the bounds of the corners
            for (int ax = 0; ax < 3; ++ax)
                fr.lo[ax] = std::numeric_limits<double>::infinity(), fr.hi[ax] = -fr.lo[ax];
            auto extend = [&fr](const Vec3& v) {
                if (!finite(v)) return;
                const double p[3] = {v.x, v.y, v.z};
                for (int ax = 0; ax < 3; ++ax)
                    fr.lo[ax] = std::min(fr.lo[ax], p[ax]), fr.hi[ax] = std::max(fr.hi[ax], p[ax]);
            };
            for (uint32_t j = begin; j < end; ++j) {
                corners(j, a, b, c);
                extend(*a), extend(*b), extend(*c);
            }
            return;
        }
        if (stage == 1) {  // the pads and the counts
            fr.items = 0;
            for (uint32_t& n : fr.always) n = 0;
            for (uint32_t j = begin; j < end; ++j) {
                corners(j, a, b, c);
                // A face whose second or third corner is the first one exactly
                // has a side of (0, 0, 0) in the test, which then divides 0 by
                // 0 or by a zero determinant and never reports a hit.
                if (same_point(*b, *a) || same_point(*c, *a)) {
                    pads[j] = -1.0f, always[j] = 0;
                    continue;
                }
                pads[j] = up(face_pad(*a, *b, *c, lights_, g, always[j]));
                fr.items += pads[j] >= 0.0f;
                for (int k = 0; k < 3; ++k) fr.always[k] += always[j] >> k & 1;
            }
            return;
        }
        // The items and the faces tested always, at the range's places.
        uint32_t at = fr.items, at_always[3] = {fr.always[0], fr.always[1], fr.always[2]};
        for (uint32_t j = begin; j < end; ++j) {
            for (int k = 0; k < 3; ++k)
                if (always[j] >> k & 1) always_[k][at_always[k]++] = j;
            if (!(pads[j] >= 0.0f)) continue;
            corners(j, a, b, c);
            const double pad = pads[j];
            Item& item = items[at++];
            float* box = item.box;
            box[0] = down(std::min({double(a->x), double(b->x), double(c->x)}) - pad);
            box[1] = down(std::min({double(a->y), double(b->y), double(c->y)}) - pad);
            box[2] = down(std::min({double(a->z), double(b->z), double(c->z)}) - pad);
            box[3] = up(std::max({double(a->x), double(b->x), double(c->x)}) + pad);
            box[4] = up(std::max({double(a->y), double(b->y), double(c->y)}) + pad);
            box[5] = up(std::max({double(a->z), double(b->z), double(c->z)}) + pad);
            for (int ax = 0; ax < 3; ++ax) item.centre[ax] = 0.5f * (box[ax] + box[3 + ax]);
            item.face = j;
        }
    };
    auto between = [&](uint32_t stage) {
        if (stage == 0) {
            double lo[3], hi[3];
            for (int ax = 0; ax < 3; ++ax)
                lo[ax] = std::numeric_limits<double>::infinity(), hi[ax] = -lo[ax];
            for (uint32_t r = 0; r < ranges; ++r) {
                for (int ax = 0; ax < 3; ++ax)
                    lo[ax] = std::min(lo[ax], range[r].lo[ax]),
                    hi[ax] = std::max(hi[ax], range[r].hi[ax]);
            }
            for (const Vec3& l : lights_) {
                if (!finite(l)) continue;
                const double p[3] = {l.x, l.y, l.z};
                for (int ax = 0; ax < 3; ++ax)
                    lo[ax] = std::min(lo[ax], p[ax]), hi[ax] = std::max(hi[ax], p[ax]);
            }
            if (lo[0] <= hi[0])
                g = std::max(g, length({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}));
            return;
        }
        if (stage != 1) return;
        uint32_t n = 0, n_always[3] = {0, 0, 0};
        for (uint32_t r = 0; r < ranges; ++r) {
            FaceRange& fr = range[r];
            const uint32_t here = fr.items;
            fr.items = n, n += here;
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = fr.always[k];
                fr.always[k] = n_always[k], n_always[k] += a;
            }
        }
        item_count = n;
        for (int k = 0; k < 3; ++k) {
            always_count_[k] = n_always[k];
            placed = placed && always_[k].reserve(n_always[k]);
        }
        placed = placed && items.allocate_count(std::max(n, 1u));
    };
    run_on(
        pool, threads, 3, [&](uint32_t stage) { return stage == 2 && !placed ? 0 : ranges; },
        prepare, between);
    if (!placed) return false;

    if (item_count > 0) {
        node_count_ = 2 * item_count - 1;
        if (!nodes_.reserve(node_count_) || !entries_.reserve(item_count)) return false;
        const Item* leaf_order = items.data();
        const bool built = build_nodes(
            items.data(), item_count, nodes_.data(), threads, pool,
            [this, leaf_order](uint32_t begin, uint32_t end) {
                for (uint32_t i = begin; i < end; ++i) entries_[i] = entry_of(leaf_order[i].face);
            });
        if (!built || !widen()) return false;
    }
    items.release();
    nodes_.release();
    entries_.release();
    for (int k = 0; k < 3; ++k) {
        // The faces every segment of light k tests, then their groups.
        const uint32_t n = always_count_[k];
        Buffer<Entry> listed;
        if (!listed.allocate_count(n) || !always_groups_[k].reserve((n + 3) / 4)) return false;
        for (uint32_t i = 0; i < n; ++i) listed[i] = entry_of(always_[k][i]);
        always_count_[k] = group(listed.data(), n, always_groups_[k].data());
        always_[k].release();
    }
    accelerated_ = true;
    return true;
}

// Face j with its sides as the segment test makes them.
ShadowCaster::Entry ShadowCaster::entry_of(uint32_t j) const {
    const Face& f = faces_[j];
    const Vec3& a = vertices_[f.a];
    const Vec3& b = vertices_[f.b];
    const Vec3& c = vertices_[f.c];
    return {a, {b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z}, j};
}

uint32_t ShadowCaster::group(const Entry* entries, uint32_t count, Group* at) const {
    const uint32_t groups = (count + 3) / 4;
    for (uint32_t g = 0; g < groups; ++g) {
        Group& out = at[g];
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t e = g * 4 + i;
            const Entry none{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, ~0u};
            const Entry& from = e < count ? entries[e] : none;
            const float v0[3] = {from.v0.x, from.v0.y, from.v0.z};
            const float e1[3] = {from.e1.x, from.e1.y, from.e1.z};
            const float e2[3] = {from.e2.x, from.e2.y, from.e2.z};
            for (int ax = 0; ax < 3; ++ax) {
                out.sides.v0[ax][i] = v0[ax];
                out.sides.e1[ax][i] = e1[ax];
                out.sides.e2[ax][i] = e2[ax];
            }
            out.face[i] = from.face;
        }
    }
    return groups;
}

namespace {

// True when a face of the groups other than `own_face` blocks the segment.
inline bool groups_block(const ShadowCaster::Group* groups, uint32_t count, const __m128 o[3],
                         const __m128 d[3], __m128 length, uint32_t own_face) {
    for (uint32_t g = 0; g < count; ++g) {
        for (int hits = segment_hits_four(o, d, length, groups[g].sides); hits != 0;
             hits &= hits - 1) {
            if (groups[g].face[std::countr_zero(unsigned(hits))] != own_face) return true;
        }
    }
    return false;
}

}  // namespace

bool ShadowCaster::blocked(int k, const Vec3& direction, float len, uint32_t own_face) const {
    if (!accelerated_) return blocked_by_scan(k, direction, len, own_face);
    if (!(len > 0.000001f)) return false;  // no distance t can pass 0.000001 < t <= len
    const Vec3& l = lights_[k];
    const __m128 o[3] = {_mm_set1_ps(l.x), _mm_set1_ps(l.y), _mm_set1_ps(l.z)};
    const __m128 d[3] = {_mm_set1_ps(direction.x), _mm_set1_ps(direction.y),
                         _mm_set1_ps(direction.z)};
    if (groups_block(always_groups_[k].data(), always_count_[k], o, d, _mm_set1_ps(len),
                     own_face))
        return true;
    return wide_count_ > 0 && blocked_in_tree(l, direction, len, own_face, 0);
}

// Four children per node: each node takes its two children and, while it
// has fewer than four, replaces the inner one of largest area by its two.
bool ShadowCaster::widen() {
    Buffer<uint32_t> stack;  // pairs: binary node, wide node
    if (!stack.allocate_count(size_t(node_count_) * 2)) return false;
    // Each wide node stands for at least one inner node (or the root leaf).
    size_t top = 0, inner = 0, groups = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        if (n.count > 0) {
            groups += (n.count + 3) / 4;
            continue;
        }
        ++inner;
        stack[top++] = n.first;
        stack[top++] = n.first + 1;
    }
    if (!wide_.reserve(inner + 1) || !groups_.reserve(groups)) return false;
    wide_count_ = 1;
    group_count_ = 0;
    stack[top++] = 0;
    stack[top++] = 0;
    while (top > 0) {
        const uint32_t wide = stack[--top], node = stack[--top];
        uint32_t kids[4];
        uint32_t n = 0;
        const Node& parent = nodes_[node];
        if (parent.count > 0) {
            kids[n++] = node;  // the root alone is a leaf
        } else {
            kids[n++] = parent.first;
            kids[n++] = parent.first + 1;
        }
        while (n < 4) {
            int widest = -1;
            float area = -1.0f;
            for (uint32_t i = 0; i < n; ++i) {
                const Node& c = nodes_[kids[i]];
                if (c.count > 0) continue;
                const float a = half_area(c.lo, c.hi);
                if (a > area) area = a, widest = int(i);
            }
            if (widest < 0) break;
            const uint32_t split = kids[widest];
            kids[widest] = nodes_[split].first;
            kids[n++] = nodes_[split].first + 1;
        }
        Node4& w = wide_[wide];
        w.lanes = n;
        for (uint32_t i = 0; i < 4; ++i) {
            if (i >= n) {
                for (int b = 0; b < 6; ++b) w.box[b][i] = 0.0f;
                w.child[i] = 0;
                w.count[i] = 0;
                continue;
            }
            const Node& c = nodes_[kids[i]];
            for (int ax = 0; ax < 3; ++ax) w.box[ax][i] = c.lo[ax], w.box[3 + ax][i] = c.hi[ax];
            if (c.count > 0) {
                w.child[i] = group_count_;
                w.count[i] = group(&entries_[c.first], c.count, &groups_[group_count_]);
                group_count_ += w.count[i];
            } else {
                w.count[i] = 0;
                w.child[i] = wide_count_++;
                stack[top++] = kids[i];
                stack[top++] = w.child[i];
            }
        }
    }
    return true;
}

// The segment against the four boxes of a node at once: the same products,
// minima and maxima as segment_meets_box, lane by lane. A lane whose
// segment meets its box gets its bit in the result and its entry in t0.
// Axes along which the direction is zero are left to the caller.
namespace {
inline int meet_four(const ShadowCaster::Node4& n, const __m128 o[3], const __m128 inv[3],
                     __m128 length, __m128& t0) {
    __m128 lo = _mm_setzero_ps(), hi = length;
    for (int ax = 0; ax < 3; ++ax) {
        const __m128 ta = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[ax]), o[ax]), inv[ax]);
        const __m128 tb = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[3 + ax]), o[ax]), inv[ax]);
        lo = _mm_max_ps(lo, _mm_min_ps(ta, tb));
        hi = _mm_min_ps(hi, _mm_max_ps(ta, tb));
    }
    t0 = lo;
    return _mm_movemask_ps(_mm_cmple_ps(lo, hi)) & ((1 << n.lanes) - 1);
}

// The lanes set in `mask` into `order`, nearest entry t first; returns
// how many.
inline uint32_t nearest_first(int mask, const float t[4], uint32_t order[4]) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!(mask >> i & 1)) continue;
        uint32_t at = count++;
        while (at > 0 && t[order[at - 1]] > t[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    return count;
}
}  // namespace

bool ShadowCaster::blocked_in_tree(const Vec3& light, const Vec3& direction, float len,
                                   uint32_t own_face, uint32_t root) const {
    const float o[3] = {light.x, light.y, light.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    float inv[3];
    bool zero[3];
    for (int a = 0; a < 3; ++a) {
        zero[a] = d[a] == 0.0f;
        inv[a] = zero[a] ? 0.0f : 1.0f / d[a];
    }
    const bool any_zero = zero[0] || zero[1] || zero[2];
    const __m128 vo[3] = {_mm_set1_ps(o[0]), _mm_set1_ps(o[1]), _mm_set1_ps(o[2])};
    const __m128 vinv[3] = {_mm_set1_ps(inv[0]), _mm_set1_ps(inv[1]), _mm_set1_ps(inv[2])};
    const __m128 vlen = _mm_set1_ps(len);
    const __m128 vd[3] = {_mm_set1_ps(d[0]), _mm_set1_ps(d[1]), _mm_set1_ps(d[2])};
    auto leaf_blocks = [&](uint32_t first, uint32_t count) {
        return groups_block(groups_.data() + first, count, vo, vd, vlen, own_face);
    };
    // Every node on the stack has a box the segment meets; the nearest
    // child is taken first.
    uint32_t stack[3 * MAX_DEPTH + 8];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
        const Node4& n = wide_[stack[--top]];
        alignas(16) float t[4];
        int mask;
        if (!any_zero) {
            __m128 t0;
            mask = meet_four(n, vo, vinv, vlen, t0);
            _mm_store_ps(t, t0);
        } else {
            mask = 0;
            for (uint32_t i = 0; i < n.lanes; ++i) {
                const float lo[3] = {n.box[0][i], n.box[1][i], n.box[2][i]};
                const float hi[3] = {n.box[3][i], n.box[4][i], n.box[5][i]};
                if (segment_meets_box(lo, hi, o, inv, zero, len, t[i])) mask |= 1 << i;
            }
        }
        if (mask == 0) continue;
        uint32_t order[4];
        const uint32_t count = nearest_first(mask, t, order);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t i = order[j];
            if (n.count[i] > 0 && leaf_blocks(n.child[i], n.count[i])) return true;
        }
        for (uint32_t j = count; j-- > 0;) {
            const uint32_t i = order[j];
            if (n.count[i] == 0) stack[top++] = n.child[i];
        }
    }
    return false;
}

int ShadowCaster::blocked4(int k, const Vec3 direction[4], const float length[4],
                           const uint32_t own_face[4], int active) const {
    int blocked = 0;
    if (!accelerated_) {
        for (int i = 0; i < 4; ++i) {
            if ((active >> i & 1) && blocked_by_scan(k, direction[i], length[i], own_face[i]))
                blocked |= 1 << i;
        }
        return blocked;
    }
    const Vec3& l = lights_[k];
    const __m128 o[3] = {_mm_set1_ps(l.x), _mm_set1_ps(l.y), _mm_set1_ps(l.z)};
    for (int i = 0; i < 4; ++i) {
        if (!(active >> i & 1)) continue;
        // No distance t can pass 0.000001 < t <= length.
        if (!(length[i] > 0.000001f)) {
            active &= ~(1 << i);
            continue;
        }
        const __m128 d[3] = {_mm_set1_ps(direction[i].x), _mm_set1_ps(direction[i].y),
                             _mm_set1_ps(direction[i].z)};
        if (groups_block(always_groups_[k].data(), always_count_[k], o, d, _mm_set1_ps(length[i]),
                         own_face[i]))
            blocked |= 1 << i;
    }
    active &= ~blocked;
    if (active != 0 && wide_count_ > 0)
        blocked |= packet_in_tree(l, direction, length, own_face, active);
    return blocked;
}

// The rays of a packet share each node's box test and its order until
// only one of them is left in a subtree, which then goes on alone. A ray
// meets exactly the nodes it meets alone and tests the faces of the same
// leaves, so it is blocked exactly when it is blocked alone.
int ShadowCaster::packet_in_tree(const Vec3& light, const Vec3 direction[4],
                                 const float length[4], const uint32_t own_face[4],
                                 int active) const {
    int blocked = 0;
    __m128 vd[4][3], vinv[4][3], vlen[4];
    for (int i = 0; i < 4; ++i) {
        if (!(active >> i & 1)) continue;
        const float d[3] = {direction[i].x, direction[i].y, direction[i].z};
        // A direction along a plane of the axes takes the single walk, whose
        // box test minds the zero.
        if (d[0] == 0.0f || d[1] == 0.0f || d[2] == 0.0f) {
            if (blocked_in_tree(light, direction[i], length[i], own_face[i], 0)) blocked |= 1 << i;
            active &= ~(1 << i);
            continue;
        }
        for (int ax = 0; ax < 3; ++ax) {
            vd[i][ax] = _mm_set1_ps(d[ax]);
            vinv[i][ax] = _mm_set1_ps(1.0f / d[ax]);
        }
        vlen[i] = _mm_set1_ps(length[i]);
    }
    const __m128 vo[3] = {_mm_set1_ps(light.x), _mm_set1_ps(light.y), _mm_set1_ps(light.z)};
    uint32_t stack[3 * MAX_DEPTH + 8];
    int rays[3 * MAX_DEPTH + 8];
    int top = 0;
    if (active != 0) stack[top] = 0, rays[top++] = active;
    while (top > 0) {
        --top;
        const uint32_t node = stack[top];
        const int here = rays[top] & ~blocked;
        if (here == 0) continue;
        if ((here & (here - 1)) == 0) {  // one ray left: on its own from here
            const int i = std::countr_zero(unsigned(here));
            if (blocked_in_tree(light, direction[i], length[i], own_face[i], node))
                blocked |= here;
            continue;
        }
        const Node4& n = wide_[node];
        int met[4] = {0, 0, 0, 0};
        float nearest[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
        for (int i = 0; i < 4; ++i) {
            if (!(here >> i & 1)) continue;
            __m128 t0;
            const int mask = meet_four(n, vo, vinv[i], vlen[i], t0);
            if (mask == 0) continue;
            alignas(16) float t[4];
            _mm_store_ps(t, t0);
            for (int c = 0; c < 4; ++c) {
                if (!(mask >> c & 1)) continue;
                met[c] |= 1 << i;
                nearest[c] = std::min(nearest[c], t[c]);
            }
        }
        uint32_t order[4];
        const uint32_t count = nearest_first((met[0] != 0) | (met[1] != 0) << 1 |
                                                 (met[2] != 0) << 2 | (met[3] != 0) << 3,
                                             nearest, order);
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t c = order[j];
            if (n.count[c] == 0) continue;
            for (int left = met[c] & ~blocked; left != 0; left &= left - 1) {
                const int i = std::countr_zero(unsigned(left));
                if (groups_block(groups_.data() + n.child[c], n.count[c], vo, vd[i], vlen[i],
                                 own_face[i]))
                    blocked |= 1 << i;
            }
        }
        if ((active & ~blocked) == 0) break;
        for (uint32_t j = count; j-- > 0;) {
            const uint32_t c = order[j];
            if (n.count[c] == 0 && (met[c] & ~blocked) != 0)
                stack[top] = n.child[c], rays[top++] = met[c] & ~blocked;
        }
    }
    return blocked;
}

namespace {

// Calls fn(x, y, z, n) for every pixel of the face that is front against
// the depth pass, n its unit normal (four lanes).
template <typename Fn>
void each_front_pixel(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                      const DrawRegion& tile, const RasterTarget& target, Fn fn) {
    walk::walk_attributes<walk::EdgeX::Truncated, walk::Steps::Reciprocal>(
        sort_by_row(a, b, c), walk::clip_of(tile, target.width, target.height), walk::NoUV{},
        [&](walk::AttributeSpan sp) {
            const ptrdiff_t row = ptrdiff_t(sp.y) * target.stride;
            for (int32_t x = sp.l; x < sp.r; ++x, sp.n = _mm_add_ps(sp.n, sp.n_step)) {
                const float z = walk::depth_of(sp.n);
                const float nearest = std::bit_cast<float>(target.depth[row + x]);
                if (!(z - 1.0f < nearest && nearest <= z + 1.0f)) continue;
                alignas(16) float n[4];
                _mm_store_ps(n, pixel::unit_normal(sp.n));
                fn(x, sp.y, z, n);
            }
        });
}

// The ray from light position l to the point p: false for a point on the
// light, else its unit direction and the distance.
inline bool ray_to(const Vec3& l, const float p[3], Vec3& dir, float& dist) {
    const float v[3] = {p[0] - l.x, p[1] - l.y, p[2] - l.z};
    dist = std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
    if (!(dist > 0.0f)) return false;  // a light on the point lights nothing
    dir = {v[0] / dist, v[1] / dist, v[2] / dist};
    return true;
}

// Light k's share of the pixel of unit normal n it reaches along dir.
inline void add_light(const float n[4], const Vec3& dir, const PhongLight& light,
                      float colour[3]) {
    const float d = (n[0] * -dir.x + n[1] * -dir.y) + (n[2] * -dir.z + 0.0f);
    const float d2 = d * d, d4 = d2 * d2;
    for (int j = 0; j < 3; ++j) {
        const float ck = std::min(d * light.diffuse[j] + d4 * light.specular[j], 255.0f);
        colour[j] = std::max(colour[j], ck);
    }
}

inline uint32_t pixel_of(const float colour[3]) {
    uint32_t out = 0;
    for (int j = 0; j < 3; ++j) out |= uint32_t(walk::round_float(colour[j])) << (8 * j);
    return out;
}

}  // namespace

void fill_ray_shadow_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              uint32_t face, const DrawRegion& tile, const ShadowCaster& caster,
                              const PhongLight lights[3], const RasterTarget& target) {
    each_front_pixel(a, b, c, tile, target, [&](int32_t x, int32_t y, float z, const float n[4]) {
        const float p[3] = {float(x), float(y), z};
        float colour[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            Vec3 dir;
            float dist;
            if (!ray_to(caster.light(k), p, dir, dist)) continue;
            if (caster.blocked(k, dir, dist - 1.0f, face)) continue;
            add_light(n, dir, lights[k], colour);
        }
        target.colour[ptrdiff_t(y) * target.stride + x] = pixel_of(colour);
    });
}

bool RayPixels::reset(const DrawRegion& tile, int32_t width, int32_t height) {
    const walk::Clip clip = walk::clip_of(tile, width, height);
    x0_ = clip.left, y0_ = clip.first_row;
    columns_ = std::max(clip.right - clip.left, 0);
    rows_ = std::max(clip.end_row - clip.first_row, 0);
    const size_t count = size_t(columns_) * size_t(rows_);
    if (pixels_.capacity() >= count && pixels_.data() != nullptr) {
        std::fill_n(pixels_.data(), count, Pixel{});
        return true;
    }
    return pixels_.allocate_count(count);
}

void keep_ray_shadow_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              uint32_t face, const DrawRegion& tile, const RasterTarget& target,
                              RayPixels& kept) {
    each_front_pixel(a, b, c, tile, target, [&](int32_t x, int32_t y, float z, const float n[4]) {
        RayPixels::Pixel& px = kept.at(x, y);
        for (int i = 0; i < 4; ++i) px.n[i] = n[i];
        px.z = z;
        px.face = face;
        px.kept = 1;
    });
}

// Pixel quads of two rows and two columns; per light the quad's rays go
// through the hierarchy together.
void shade_ray_pixels(const RayPixels& kept, const ShadowCaster& caster,
                      const PhongLight lights[3], const RasterTarget& target) {
    for (int32_t qy = 0; qy < kept.rows(); qy += 2) {
        for (int32_t qx = 0; qx < kept.columns(); qx += 2) {
            const RayPixels::Pixel* quad[4];
            int32_t xs[4], ys[4];
            int count = 0;
            for (int i = 0; i < 4; ++i) {
                const int32_t dx = qx + (i & 1), dy = qy + (i >> 1);
                if (dx >= kept.columns() || dy >= kept.rows()) continue;
                const RayPixels::Pixel& px = kept.local(dx, dy);
                if (!px.kept) continue;
                quad[count] = &px;
                xs[count] = kept.left() + dx, ys[count] = kept.top() + dy;
                ++count;
            }
            if (count == 0) continue;
            float colour[4][3] = {};
            for (int k = 0; k < 3; ++k) {
                Vec3 dir[4];
                float length[4];
                uint32_t own[4];
                int active = 0;
                for (int i = 0; i < count; ++i) {
                    const float p[3] = {float(xs[i]), float(ys[i]), quad[i]->z};
                    float dist;
                    if (!ray_to(caster.light(k), p, dir[i], dist)) continue;
                    length[i] = dist - 1.0f;
                    own[i] = quad[i]->face;
                    active |= 1 << i;
                }
                const int blocked = caster.blocked4(k, dir, length, own, active);
                for (int i = 0; i < count; ++i) {
                    if ((active & ~blocked) >> i & 1) add_light(quad[i]->n, dir[i], lights[k], colour[i]);
                }
            }
            for (int i = 0; i < count; ++i)
                target.colour[ptrdiff_t(ys[i]) * target.stride + xs[i]] = pixel_of(colour[i]);
        }
    }
}

}  // namespace quelmar
