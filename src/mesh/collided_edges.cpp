/*
 * Looks for the first face each mesh edge pierces, then either marks the piercing edges in a
 * bitmap or moves one end of each next to the face. The search builds a FaceTree from the face
 * boxes, after which worker threads only read it. They claim blocks of edges from a shared counter
 * and write each result into the edge's own entry, so they need no lock. Both users of the search
 * give up on a cancel or a failed allocation, and only the latter reports a memory failure.
 */
#include "mesh/collided_edges.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "mesh/bitset.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "platform/polled_threads.h"
#include "platform/workers.h"
#include "raster/segment_triangle.h"

namespace quelmar {

namespace {

// An edge as a ray from its hi end, with length as its extent. Only an out-of-range vertex clears
// valid; a zero-length edge keeps it set, but its direction is NaN (0 times infinity).
struct Segment {
    Vec3 origin, direction;
    float length;
    bool valid;
};

// For lo = (0, 0, 0) and hi = (3, 4, 0), d is (-3, -4, 0), length 5 and direction (-0.6, -0.8, 0),
// so origin + direction * 5 arrives back at lo.
Segment edge_segment(const Mesh& m, const Edge& e) {
    const uint32_t v = m.vertex_count;
    if (e.lo >= v || e.hi >= v) return {{}, {}, 0.0f, false};
    const Vec3& lo = m.vertices[e.lo];
    const Vec3& hi = m.vertices[e.hi];
    const Vec3 d{lo.x - hi.x, lo.y - hi.y, lo.z - hi.z};
    const float length = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    const float inv = 1.0f / length;
    return {hi, {d.x * inv, d.y * inv, d.z * inv}, length, true};
}

bool face_valid(const Face& f, uint32_t v) {
    return f.a < v && f.b < v && f.c < v;
}

// Used to skip faces that share an end with the edge, since they touch it there without being
// pierced.
bool uses(const Face& f, uint32_t i) {
    return f.a == i || f.b == i || f.c == i;
}

// Infinite bounds pass; only NaN is refused, because it would make the comparisons in merge and
// split depend on argument order.
bool box_is_number(const Box& b) {
    return !(std::isnan(b.lo.x) || std::isnan(b.lo.y) || std::isnan(b.lo.z) || std::isnan(b.hi.x) ||
             std::isnan(b.hi.y) || std::isnan(b.hi.z));
}

Box merge(const Box& a, const Box& b) {
    return {{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
            {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)}};
}

// A bounding-volume hierarchy over face boxes. A node's box holds the boxes
// of all faces below it, so a segment box that meets a face's box meets the
// boxes of all the nodes above it: the query misses no face the plain scan
// would test.
class FaceTree {
public:
    // boxes_ is indexed by face number, with entries for skipped faces too, while order_ lists
    // just the usable faces. Only faces in order_ can become candidates.
    bool build(const Mesh& m) {
        const uint32_t f = m.face_count, v = m.vertex_count;
        try {
            boxes_.resize(f);
            order_.clear();
            order_.reserve(f);
            for (uint32_t i = 0; i < f; ++i) {
                const Face& face = m.faces[i];
                if (!face_valid(face, v)) continue;
                boxes_[i] =
                    triangle_box(m.vertices[face.a], m.vertices[face.b], m.vertices[face.c]);
                if (box_is_number(boxes_[i])) order_.push_back(i);
            }
            nodes_.clear();
            // A first guess, not a limit: 10 faces reserve 6 nodes but split into leaves of 2, 3,
            // 2 and 3, which takes 7 nodes.
            nodes_.reserve(order_.empty() ? 1 : 2 * (order_.size() / LEAF + 1));
            if (!order_.empty()) split(0, uint32_t(order_.size()));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Faces whose box meets `query`, ascending.
    void candidates(const Box& query, std::vector<uint32_t>& out) const {
        out.clear();
        // Without a usable face there is no root node to start from.
        if (nodes_.empty()) return;
        // Visiting an inner node pops one entry and pushes two, so the stack grows by at most one
        // per level of the tree.
        uint32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes_[stack[--top]];
            if (!boxes_overlap(query, n.box)) continue;
            if (n.count > 0) {
                for (uint32_t k = n.first; k < n.first + n.count; ++k) {
                    const uint32_t face = order_[k];
                    // A leaf's box covers up to LEAF faces and may meet the query where a single
                    // face's box does not.
                    if (boxes_overlap(query, boxes_[face])) out.push_back(face);
                }
            } else {
                stack[top++] = n.first;      // left child
                stack[top++] = n.first + 1;  // right child
            }
        }
        // The tree yields faces in spatial order; edge_hits stops at the first hit and relies on
        // ascending numbers to make that the lowest face.
        std::sort(out.begin(), out.end());
    }

private:
    static constexpr uint32_t LEAF = 4;

    struct Node {
        Box box;
        uint32_t first;  // leaf: first entry of order_; inner: the left child (right follows)
        uint32_t count;  // faces of a leaf, 0 for an inner node
    };

    // Splits order_[begin, end) at the median of the box centres along the
    // widest axis; children are stored next to each other. Depth stays
    // below log2(F / LEAF) + 2, far inside the query stack.
    void split(uint32_t begin, uint32_t end) {
        struct Job {
            uint32_t node, begin, end;
        };
        // An explicit job list replaces recursion. Ranges are never empty: one with more than LEAF
        // faces is halved, which leaves at least 2 on each side.
        std::vector<Job> jobs;
        nodes_.push_back({});
        jobs.push_back({0, begin, end});
        while (!jobs.empty()) {
            const Job j = jobs.back();
            jobs.pop_back();
            Box box = boxes_[order_[j.begin]];
            for (uint32_t k = j.begin + 1; k < j.end; ++k) box = merge(box, boxes_[order_[k]]);
            nodes_[j.node].box = box;
            if (j.end - j.begin <= LEAF) {
                nodes_[j.node].first = j.begin;
                nodes_[j.node].count = j.end - j.begin;
                continue;
            }
            const float ex = box.hi.x - box.lo.x, ey = box.hi.y - box.lo.y,
                        ez = box.hi.z - box.lo.z;
            const int axis = ex >= ey && ex >= ez ? 0 : (ey >= ez ? 1 : 2);
            auto centre = [&](uint32_t face) {
                const Box& b = boxes_[face];
                // Twice the centre, which sorts the same as the centre itself.
                const float c = axis == 0   ? b.lo.x + b.hi.x
                                : axis == 1 ? b.lo.y + b.hi.y
                                            : b.lo.z + b.hi.z;
                return std::isnan(c) ? 0.0f : c;  // infinite bounds on both sides
            };
            // Splitting by count rather than by position keeps the tree balanced even when many
            // centres coincide: 9 faces give 4 and 5.
            const uint32_t mid = j.begin + (j.end - j.begin) / 2;
            std::nth_element(order_.begin() + j.begin, order_.begin() + mid, order_.begin() + j.end,
                             [&](uint32_t a, uint32_t b) {
                                 const float ca = centre(a), cb = centre(b);
                                 // The face number breaks ties, so no two faces compare equal.
                                 return ca < cb || (ca == cb && a < b);
                             });
            // Nodes are addressed by index throughout, because these push_backs may move the array
            // and leave a reference dangling.
            const uint32_t left = uint32_t(nodes_.size());
            nodes_.push_back({});
            nodes_.push_back({});
            nodes_[j.node].first = left;
            nodes_[j.node].count = 0;
            jobs.push_back({left, j.begin, mid});
            jobs.push_back({left + 1, mid, j.end});
        }
    }

    std::vector<Box> boxes_;
    std::vector<uint32_t> order_;  // faces with a box that is a number
    std::vector<Node> nodes_;
};

bool allocate_hits(const Mesh& m, Buffer<EdgeHit>& hits) {
    return hits.allocate_count(m.edge_count);
}

// Summed in the same order as the length in edge_segment; regrouping the terms could change the
// rounding.
inline float dot(const Vec3& a, const Vec3& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

}  // namespace

// The hits are complete only when this returns true; after a failure or a stop some entries may
// never have been written.
bool edge_hits(const Mesh& m, uint32_t workers, Buffer<EdgeHit>& hits,
               const std::function<void(int)>& progress, const std::function<bool()>& stop) {
    FaceTree tree;
    if (!allocate_hits(m, hits) || !tree.build(m)) return false;
    const uint32_t e = m.edge_count;
    constexpr uint32_t CHUNK = 1024;
    // With 2500 edges the claims start at 0, 1024 and 2048; the next gets 3072, which is past the
    // end, and that worker leaves.
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};
    auto work = [&](uint32_t) {
        std::vector<uint32_t> candidates;
        try {
            candidates.reserve(256);
            for (;;) {
                // Checked once per block, so a worker finishes the block in hand before it obeys a
                // stop.
                if (stopped.load(std::memory_order_relaxed)) break;
                const uint32_t begin = next.fetch_add(CHUNK);
                if (begin >= e) break;
                const uint32_t end = std::min(e, begin + CHUNK);
                for (uint32_t k = begin; k < end; ++k) {
                    const Edge& edge = m.edges[k];
                    const Segment s = edge_segment(m, edge);
                    // Written before the validity test, so that a skipped edge still reads as
                    // having no hit.
                    hits[k] = {NO_HIT, 0.0f};
                    if (!s.valid) continue;
                    tree.candidates(segment_box(s.origin, s.direction, s.length), candidates);
                    for (uint32_t f : candidates) {
                        const Face& face = m.faces[f];
                        if (uses(face, edge.lo) || uses(face, edge.hi)) continue;
                        // The boxes are known to meet: the rest of the box mode.
                        const SegmentHit h = segment_hits_triangle(
                            s.origin, s.direction, s.length, m.vertices[face.a], m.vertices[face.b],
                            m.vertices[face.c], SegmentMode::Segment);
                        if (h.hit) {
                            hits[k] = {f, h.t};
                            // The lowest-numbered face wins, even if another face is pierced
                            // nearer to the origin.
                            break;
                        }
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    // No more workers than there are blocks to claim, and at least one even when 0 is passed or
    // the mesh has no edges.
    workers = std::max<uint32_t>(1, std::min<uint32_t>(workers, e / CHUNK + 1));
    if (!progress && workers == 1) {
        work(0);
    } else {
        // A block taken is nearly done: the share lags by the blocks in hand.
        run_threads_polled(workers, work, [&] {
            // The counter runs past e once the blocks are used up, hence the clamp.
            if (progress) progress(share_done(std::min(next.load(std::memory_order_relaxed), e), e));
            if (stop && stop()) stopped = true;
        });
    }
    return !failed && !stopped;
}

bool detect_collided_edges(Mesh& m, uint32_t workers, Report& report) {
    report.show_status("Collided edges detecting ..");
    // The old marks go first, so a failed or cancelled run leaves none behind.
    m.collided_edge_bits.release();
    m.collided_edge_count = 0;
    Buffer<EdgeHit> hits;
    // The order matters: a cancel that is already pending skips both the allocation and the
    // search.
    const bool made =
        !report.cancel_requested() && m.collided_edge_bits.allocate_bits(m.edge_count) &&
        edge_hits(m, workers, hits, [&report](int percent) { report.progress(percent); },
                  [&report] { return report.cancel_requested(); });
    report.progress(100);
    // Asked again after the search, so a cancel that arrives at its very end still discards the
    // result.
    const bool stopped = report.cancel_requested();
    const bool ok = made && !stopped;
    if (ok) {
        uint32_t count = 0;
        for (uint32_t k = 0; k < m.edge_count; ++k) {
            if (hits[k].face == NO_HIT) continue;
            set_bit(m.collided_edge_bits.data(), k);
            ++count;
        }
        m.collided_edge_count = count;
        m.collided_edges_made_for = sizes_of(m);
    } else {
        m.collided_edge_bits.release();
    }
    report.clear_status();
    if (!ok && !stopped) report.memory_fail();
    return ok;
}

void apply_edge_hits(Mesh& m, const EdgeHit* hits) {
    constexpr float STOP_SHORT = 0.008889f;
    const bool normals = m.face_normals.capacity() >= m.face_count;
    // Every proposal is computed from the positions before the pass, so the
    // moves wait until all edges are done; later edges overwrite earlier ones.
    std::vector<std::pair<uint32_t, Vec3>> moves;
    for (uint32_t k = 0; k < m.edge_count; ++k) {
        const EdgeHit& h = hits[k];
        if (h.face == NO_HIT) continue;
        const Edge& edge = m.edges[k];
        const Segment s = edge_segment(m, edge);
        const Vec3& o = s.origin;
        const Vec3& d = s.direction;
        const Vec3 x{o.x + d.x * h.t, o.y + d.y * h.t, o.z + d.z * h.t};
        const Vec3& lo = m.vertices[edge.lo];
        // Without enough normals n is zero, side is never negative and the lo end is the one that
        // moves.
        const Vec3 n = normals ? m.face_normals[h.face] : Vec3{0.0f, 0.0f, 0.0f};
        // Take lo = (0, 0, -1), hi = (0, 0, 3) and a face in the plane z = 0 with n = (0, 0, 1).
        // Then t = 3, x = (0, 0, 0) and side = 1, so lo moves to z = -0.008889. With n reversed,
        // side = -1 and hi moves to z = 0.008889. The end behind the face is the one pulled in,
        // and it stays on its own side.
        const float side = dot({x.x - lo.x, x.y - lo.y, x.z - lo.z}, n);
        if (side < 0.0f) {
            moves.push_back(
                {edge.hi,
                 {x.x - d.x * STOP_SHORT, x.y - d.y * STOP_SHORT, x.z - d.z * STOP_SHORT}});
        } else {
            moves.push_back(
                {edge.lo,
                 {x.x + d.x * STOP_SHORT, x.y + d.y * STOP_SHORT, x.z + d.z * STOP_SHORT}});
        }
    }
    // Only the list building above can run out of memory, so an exception there leaves the mesh
    // unmoved.
    for (const auto& [vertex, position] : moves) m.vertices[vertex] = position;
}

bool smooth_inside_edges(Mesh& m, uint32_t workers, Report& report) {
    report.show_status("Smooth inside edges..");
    Buffer<EdgeHit> hits;
    const bool made =
        !report.cancel_requested() &&
        edge_hits(m, workers, hits, [&report](int percent) { report.progress(percent); },
                  [&report] { return report.cancel_requested(); });
    report.progress(100);
    // Settled before anything moves; once the moves begin, a cancel no longer affects the result.
    const bool stopped = report.cancel_requested();
    bool ok = made && !stopped;
    if (ok) {
        try {
            apply_edge_hits(m, hits.data());
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    report.clear_status();
    if (!ok && !stopped) report.memory_fail();
    return ok;
}

}  // namespace quelmar
