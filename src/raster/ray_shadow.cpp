#include "raster/ray_shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "raster/attribute_walk.h"
#include "raster/pixel_light.h"
#include "raster/segment_triangle.h"
#include "raster/triangle.h"

namespace quelmar {

namespace {

constexpr uint32_t LEAF_FACES = 4;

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

struct Bounds {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    void add(const float* box) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], box[a]);
            hi[a] = std::max(hi[a], box[3 + a]);
        }
    }
    void add(const Bounds& b) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
    float area() const { return lo[0] <= hi[0] ? half_area(lo, hi) : 0.0f; }
};

// The binned surface-area split of the items [begin, end) of `order`: the
// axis and the bin after which the items go to the second child, and the
// cost (sum of child areas times their face counts). Boxes are six floats
// per item, centres three.
struct Split {
    int axis = -1;
    int bin = 0;
    float cost = INFINITY;
};
constexpr int BINS = 16;

inline int bin_of(float centre, float lo, float scale) {
    return std::clamp(int((centre - lo) * scale), 0, BINS - 1);
}

Split best_split(const uint32_t* order, uint32_t begin, uint32_t end, const float* boxes,
                 const float* centres, const float clo[3], const float chi[3]) {
    Split best;
    for (int ax = 0; ax < 3; ++ax) {
        const float extent = chi[ax] - clo[ax];
        if (!(extent > 0.0f)) continue;
        const float scale = float(BINS) / extent;
        Bounds bins[BINS];
        uint32_t counts[BINS] = {};
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t item = order[i];
            const int b = bin_of(centres[size_t(item) * 3 + ax], clo[ax], scale);
            bins[b].add(&boxes[size_t(item) * 6]);
            ++counts[b];
        }
        float right_area[BINS];
        uint32_t right_count[BINS];
        Bounds acc;
        uint32_t n = 0;
        for (int b = BINS - 1; b > 0; --b) {
            acc.add(bins[b]);
            n += counts[b];
            right_area[b] = acc.area();
            right_count[b] = n;
        }
        acc = Bounds{};
        n = 0;
        for (int b = 0; b + 1 < BINS; ++b) {
            acc.add(bins[b]);
            n += counts[b];
            if (n == 0 || right_count[b + 1] == 0) continue;
            const float cost = acc.area() * float(n) + right_area[b + 1] * float(right_count[b + 1]);
            if (cost < best.cost) best = {ax, b, cost};
        }
    }
    return best;
}

}  // namespace

ShadowCaster::ShadowCaster(const Face* faces, uint32_t face_count, const Vec3* vertices,
                           const Vec3 light_positions[3])
    : faces_(faces), face_count_(face_count), vertices_(vertices) {
    for (int k = 0; k < 3; ++k) lights_[k] = light_positions[k];
}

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
// light; its box in the hierarchy takes the largest pad of the other lights.
bool ShadowCaster::build() {
    accelerated_ = false;
    node_count_ = 0;
    double lo[3] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    auto extend = [&](const Vec3& v) {
        if (!finite(v)) return;
        const double c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    };
    for (uint32_t j = 0; j < face_count_; ++j) {
        extend(vertices_[faces_[j].a]);
        extend(vertices_[faces_[j].b]);
        extend(vertices_[faces_[j].c]);
    }
    for (const Vec3& l : lights_) extend(l);
    double g = 1.0;
    if (lo[0] <= hi[0]) g = std::max(g, length({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}));
    const double eps = 1.0 / 16777216.0;

    Buffer<float> boxes;       // six bounds per item
    Buffer<float> centres;     // three per item
    Buffer<uint32_t> item_of;  // the face of each item
    if (!boxes.allocate_count(size_t(face_count_) * 6) ||
        !centres.allocate_count(size_t(face_count_) * 3) || !item_of.allocate_count(face_count_)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        always_count_[k] = 0;
        if (!always_[k].reserve(face_count_)) return false;
    }
    uint32_t items = 0;
    for (uint32_t j = 0; j < face_count_; ++j) {
        const Face& f = faces_[j];
        const Vec3& a = vertices_[f.a];
        const Vec3& b = vertices_[f.b];
        const Vec3& c = vertices_[f.c];
        // A face whose second or third corner is the first one exactly has a
        // side of (0, 0, 0) in the test, which then divides 0 by 0 or by a
        // zero determinant and never reports a hit.
        if (same_point(b, a) || same_point(c, a)) continue;
        double pad = -1.0;
        for (int k = 0; k < 3; ++k) {
            double own = std::numeric_limits<double>::infinity(), r = 0.0;
            if (finite(a) && finite(b) && finite(c) && finite(lights_[k])) {
                const D3 l = d3(lights_[k]), v0 = d3(a), e1 = sub(d3(b), v0), e2 = sub(d3(c), v0);
                const D3 n = cross(e1, e2);
                const double l1 = length(e1), l2 = length(e2), ln = length(n);
                const double sine = l1 > 0.0 && l2 > 0.0 ? ln / (l1 * l2) : 0.0;
                r = std::max({length(sub(v0, l)), length(sub(d3(b), l)), length(sub(d3(c), l))});
                const double s = ln > 0.0 ? std::abs(dot(n, sub(l, v0))) / ln : 0.0;
                if (sine > 1e-6 && s > 0.0) {
                    const double sides = l1 + l2;
                    const double first = 6.6 * eps * r * (4.1 * r + 3.0 * sides) / (sine * s) +
                                         6.0 * eps * sides + 2.2 * eps * r;
                    own = 2.0 * first + 3e-4 * sides + 2.0 * eps * r + eps * sides + 1e-3 +
                          1e-5 * g;
                }
            }
            if (own < 0.1 * r && own < 0.25 * g)
                pad = std::max(pad, own);
            else
                always_[k][always_count_[k]++] = j;
        }
        if (pad < 0.0) continue;  // tested by every segment of every light
        float* box = &boxes[size_t(items) * 6];
        box[0] = down(std::min({double(a.x), double(b.x), double(c.x)}) - pad);
        box[1] = down(std::min({double(a.y), double(b.y), double(c.y)}) - pad);
        box[2] = down(std::min({double(a.z), double(b.z), double(c.z)}) - pad);
        box[3] = up(std::max({double(a.x), double(b.x), double(c.x)}) + pad);
        box[4] = up(std::max({double(a.y), double(b.y), double(c.y)}) + pad);
        box[5] = up(std::max({double(a.z), double(b.z), double(c.z)}) + pad);
        float* centre = &centres[size_t(items) * 3];
        for (int ax = 0; ax < 3; ++ax) centre[ax] = 0.5f * (box[ax] + box[3 + ax]);
        item_of[items++] = j;
    }
    if (items > 0 && !build_hierarchy(items, boxes.data(), centres.data(), item_of.data()))
        return false;
    accelerated_ = true;
    return true;
}

// Splits the items by the surface-area heuristic (a leaf when splitting
// costs more than testing its faces, at most MAX_LEAF faces, at most
// MAX_DEPTH levels), then stores each leaf's faces with their sides.
bool ShadowCaster::build_hierarchy(uint32_t items, const float* boxes, const float* centres,
                                   const uint32_t* item_of) {
    constexpr uint32_t MAX_LEAF = 8;
    constexpr int MAX_DEPTH = 90;
    Buffer<uint32_t> order;
    if (!nodes_.reserve(size_t(items) * 2 + 1) || !entries_.reserve(items) ||
        !order.allocate_count(items)) {
        return false;
    }
    for (uint32_t i = 0; i < items; ++i) order[i] = i;
    struct Pending {
        uint32_t node, begin, end;
        int depth;
    };
    Pending stack[MAX_DEPTH + 4];
    int top = 0;
    node_count_ = 1;
    stack[top++] = {0, 0, items, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        Node& node = nodes_[p.node];
        Bounds box, centre;
        for (uint32_t i = p.begin; i < p.end; ++i) {
            box.add(&boxes[size_t(order[i]) * 6]);
            const float* c = &centres[size_t(order[i]) * 3];
            const float twice[6] = {c[0], c[1], c[2], c[0], c[1], c[2]};
            centre.add(twice);
        }
        for (int ax = 0; ax < 3; ++ax) node.lo[ax] = box.lo[ax], node.hi[ax] = box.hi[ax];
        const uint32_t n = p.end - p.begin;
        uint32_t mid = p.end;
        if (n > LEAF_FACES && p.depth < MAX_DEPTH) {
            const Split split =
                best_split(order.data(), p.begin, p.end, boxes, centres, centre.lo, centre.hi);
            // Testing a box costs about as much as testing a face.
            const bool worth = split.axis >= 0 && split.cost < (float(n) - 1.0f) * box.area();
            if (worth || (split.axis >= 0 && n > MAX_LEAF)) {
                const int ax = split.axis;
                const float scale = float(BINS) / (centre.hi[ax] - centre.lo[ax]);
                mid = uint32_t(std::partition(order.data() + p.begin, order.data() + p.end,
                                              [&](uint32_t item) {
                                                  return bin_of(centres[size_t(item) * 3 + ax],
                                                                centre.lo[ax],
                                                                scale) <= split.bin;
                                              }) -
                               order.data());
            } else if (n > MAX_LEAF) {
                mid = p.begin + n / 2;  // all centres alike: halves in any order
            }
        }
        if (mid == p.end || mid == p.begin) {
            node.first = p.begin;
            node.count = n;
            continue;
        }
        node.first = node_count_;
        node.count = 0;
        node_count_ += 2;
        stack[top++] = {node.first + 1, mid, p.end, p.depth + 1};
        stack[top++] = {node.first, p.begin, mid, p.depth + 1};
    }
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t j = item_of[order[i]];
        const Face& f = faces_[j];
        const Vec3& a = vertices_[f.a];
        const Vec3& b = vertices_[f.b];
        const Vec3& c = vertices_[f.c];
        entries_[i] = {a, {b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z}, j};
    }
    return true;
}

bool ShadowCaster::blocked(int k, const Vec3& direction, float len, uint32_t own_face) const {
    if (!accelerated_) return blocked_by_scan(k, direction, len, own_face);
    if (!(len > 0.000001f)) return false;  // no distance t can pass 0.000001 < t <= len
    for (uint32_t i = 0; i < always_count_[k]; ++i) {
        const uint32_t j = always_[k][i];
        if (j != own_face && hits_face(k, direction, len, j)) return true;
    }
    if (node_count_ == 0) return false;
    const Vec3& light = lights_[k];
    const float o[3] = {light.x, light.y, light.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    float inv[3];
    bool zero[3];
    for (int a = 0; a < 3; ++a) {
        zero[a] = d[a] == 0.0f;
        inv[a] = zero[a] ? 0.0f : 1.0f / d[a];
    }
    float entry;
    if (!segment_meets_box(nodes_[0].lo, nodes_[0].hi, o, inv, zero, len, entry)) return false;
    // Every node on the stack meets the segment; the nearer child goes on
    // top.
    uint32_t stack[96];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes_[stack[--top]];
        if (node.count > 0) {
            for (uint32_t i = node.first; i < node.first + node.count; ++i) {
                const Entry& e = entries_[i];
                if (e.face != own_face &&
                    segment_hits_sides(light, direction, len, e.v0, e.e1, e.e2).hit)
                    return true;
            }
            continue;
        }
        const Node& a = nodes_[node.first];
        const Node& b = nodes_[node.first + 1];
        float ta, tb;
        const bool in_a = segment_meets_box(a.lo, a.hi, o, inv, zero, len, ta);
        const bool in_b = segment_meets_box(b.lo, b.hi, o, inv, zero, len, tb);
        if (in_a && in_b) {
            const bool a_first = ta <= tb;
            stack[top++] = a_first ? node.first + 1 : node.first;
            stack[top++] = a_first ? node.first : node.first + 1;
        } else if (in_a) {
            stack[top++] = node.first;
        } else if (in_b) {
            stack[top++] = node.first + 1;
        }
    }
    return false;
}

void fill_ray_shadow_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              uint32_t face, const DrawRegion& tile, const ShadowCaster& caster,
                              const PhongLight lights[3], const RasterTarget& target) {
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
                const float p[3] = {float(x), float(sp.y), z};
                float colour[3] = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 3; ++k) {
                    const Vec3& l = caster.light(k);
                    const float v[3] = {p[0] - l.x, p[1] - l.y, p[2] - l.z};
                    const float dist =
                        std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
                    if (!(dist > 0.0f)) continue;  // a light on the point lights nothing
                    const Vec3 dir{v[0] / dist, v[1] / dist, v[2] / dist};
                    if (caster.blocked(k, dir, dist - 1.0f, face)) continue;
                    const float d = (n[0] * -dir.x + n[1] * -dir.y) + (n[2] * -dir.z + 0.0f);
                    const float d2 = d * d, d4 = d2 * d2;
                    for (int j = 0; j < 3; ++j) {
                        const float ck =
                            std::min(d * lights[k].diffuse[j] + d4 * lights[k].specular[j], 255.0f);
                        colour[j] = std::max(colour[j], ck);
                    }
                }
                uint32_t out = 0;
                for (int j = 0; j < 3; ++j)
                    out |= uint32_t(walk::round_float(colour[j])) << (8 * j);
                target.colour[row + x] = out;
            }
        });
}

}  // namespace quelmar
