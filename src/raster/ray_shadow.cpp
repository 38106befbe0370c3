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
// inside the box; false when it is empty.
inline bool segment_meets_box(const float lo[3], const float hi[3], const float o[3],
                              const float inv[3], const bool zero[3], float length) {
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
    return true;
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

// How far from a face the test can place a hit. With E1, E2 the face's
// sides from V0, n = E1 x E2, sin = |n| / (|E1| |E2|), G the size of the
// scene (lights included) and eps the float rounding unit: every computed
// product of the test is off by at most a few eps times the magnitudes, so
// a reported hit has its u, v and t within 24 eps (3G) / (sin |D . n^|) of
// the exact solution in length, and the exact solution's plane distance s
// of the light gives |D . n^| >= (s - 16 eps G / sin) / G. A face whose
// bound is not finite or not small is tested by every segment of the light.
bool ShadowCaster::build() {
    accelerated_ = false;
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

    Buffer<float> boxes;      // six bounds per face
    Buffer<float> centroids;  // three per face
    if (!boxes.allocate_count(size_t(face_count_) * 6) ||
        !centroids.allocate_count(size_t(face_count_) * 3)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        Tree& tree = trees_[k];
        tree.node_count = tree.always_count = 0;
        if (!tree.faces.reserve(face_count_) || !tree.always.reserve(face_count_) ||
            !tree.nodes.reserve(size_t(face_count_) * 2 + 1)) {
            return false;
        }
        const D3 light = d3(lights_[k]);
        uint32_t items = 0;
        for (uint32_t j = 0; j < face_count_; ++j) {
            const Face& f = faces_[j];
            const Vec3& a = vertices_[f.a];
            const Vec3& b = vertices_[f.b];
            const Vec3& c = vertices_[f.c];
            // A face whose second or third corner is the first one exactly
            // has a side of (0, 0, 0) in the test, which then divides 0 by 0
            // or by a zero determinant and never reports a hit.
            if (same_point(b, a) || same_point(c, a)) continue;
            double pad = std::numeric_limits<double>::infinity();
            if (finite(a) && finite(b) && finite(c) && finite(lights_[k])) {
                const D3 v0 = d3(a), e1 = sub(d3(b), v0), e2 = sub(d3(c), v0);
                const D3 n = cross(e1, e2);
                const double l1 = length(e1), l2 = length(e2), ln = length(n);
                const double sine = l1 > 0.0 && l2 > 0.0 ? ln / (l1 * l2) : 0.0;
                if (sine > 1e-6) {
                    const double s = std::abs(dot(n, sub(light, v0))) / ln;
                    const double facing = (s - 16.0 * eps * g / sine) / g;
                    if (facing > 1e-9) {
                        pad = 4.0 * (72.0 * eps * g / (sine * facing)) + 3e-4 * (l1 + l2) + 1e-3 +
                              1e-5 * g;
                    }
                }
            }
            if (!(pad < 0.25 * g)) {
                tree.always[tree.always_count++] = j;
                continue;
            }
            float* box = &boxes[size_t(items) * 6];
            box[0] = down(std::min({double(a.x), double(b.x), double(c.x)}) - pad);
            box[1] = down(std::min({double(a.y), double(b.y), double(c.y)}) - pad);
            box[2] = down(std::min({double(a.z), double(b.z), double(c.z)}) - pad);
            box[3] = up(std::max({double(a.x), double(b.x), double(c.x)}) + pad);
            box[4] = up(std::max({double(a.y), double(b.y), double(c.y)}) + pad);
            box[5] = up(std::max({double(a.z), double(b.z), double(c.z)}) + pad);
            float* centre = &centroids[size_t(items) * 3];
            for (int ax = 0; ax < 3; ++ax) centre[ax] = 0.5f * (box[ax] + box[3 + ax]);
            tree.faces[items++] = j;
        }
        if (items == 0) continue;

        // Entries are item numbers while building, face indices afterwards.
        Buffer<uint32_t> order;
        if (!order.allocate_count(items)) return false;
        for (uint32_t i = 0; i < items; ++i) order[i] = i;
        struct Pending {
            uint32_t node, begin, end;
        };
        Pending stack[96];
        int top = 0;
        tree.node_count = 1;
        stack[top++] = {0, 0, items};
        while (top > 0) {
            const Pending p = stack[--top];
            Node& node = tree.nodes[p.node];
            float clo[3] = {INFINITY, INFINITY, INFINITY},
                  chi[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (int ax = 0; ax < 3; ++ax) node.lo[ax] = INFINITY, node.hi[ax] = -INFINITY;
            for (uint32_t i = p.begin; i < p.end; ++i) {
                const float* box = &boxes[size_t(order[i]) * 6];
                const float* centre = &centroids[size_t(order[i]) * 3];
                for (int ax = 0; ax < 3; ++ax) {
                    node.lo[ax] = std::min(node.lo[ax], box[ax]);
                    node.hi[ax] = std::max(node.hi[ax], box[3 + ax]);
                    clo[ax] = std::min(clo[ax], centre[ax]);
                    chi[ax] = std::max(chi[ax], centre[ax]);
                }
            }
            if (p.end - p.begin <= LEAF_FACES || top + 2 > 96) {
                node.first = p.begin;
                node.count = p.end - p.begin;
                continue;
            }
            int axis = 0;
            for (int ax = 1; ax < 3; ++ax)
                if (chi[ax] - clo[ax] > chi[axis] - clo[axis]) axis = ax;
            const uint32_t mid = p.begin + (p.end - p.begin) / 2;
            std::nth_element(order.data() + p.begin, order.data() + mid, order.data() + p.end,
                             [&](uint32_t x, uint32_t y) {
                                 return centroids[size_t(x) * 3 + axis] <
                                        centroids[size_t(y) * 3 + axis];
                             });
            node.first = tree.node_count;
            node.count = 0;
            tree.node_count += 2;
            stack[top++] = {node.first + 1, mid, p.end};
            stack[top++] = {node.first, p.begin, mid};
        }
        // Item numbers to face indices, in leaf order.
        Buffer<uint32_t> leaf_faces;
        if (!leaf_faces.allocate_count(items)) return false;
        for (uint32_t i = 0; i < items; ++i) leaf_faces[i] = tree.faces[order[i]];
        tree.faces.swap(leaf_faces);
    }
    accelerated_ = true;
    return true;
}

bool ShadowCaster::blocked(int k, const Vec3& direction, float len, uint32_t own_face) const {
    if (!accelerated_) return blocked_by_scan(k, direction, len, own_face);
    if (!(len > 0.000001f)) return false;  // no distance t can pass 0.000001 < t <= len
    const Tree& tree = trees_[k];
    for (uint32_t i = 0; i < tree.always_count; ++i) {
        const uint32_t j = tree.always[i];
        if (j != own_face && hits_face(k, direction, len, j)) return true;
    }
    if (tree.node_count == 0) return false;
    const float o[3] = {lights_[k].x, lights_[k].y, lights_[k].z};
    const float d[3] = {direction.x, direction.y, direction.z};
    float inv[3];
    bool zero[3];
    for (int a = 0; a < 3; ++a) {
        zero[a] = d[a] == 0.0f;
        inv[a] = zero[a] ? 0.0f : 1.0f / d[a];
    }
    uint32_t stack[96];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = tree.nodes[stack[--top]];
        if (!segment_meets_box(node.lo, node.hi, o, inv, zero, len)) continue;
        if (node.count > 0) {
            for (uint32_t i = node.first; i < node.first + node.count; ++i) {
                const uint32_t j = tree.faces[i];
                if (j != own_face && hits_face(k, direction, len, j)) return true;
            }
        } else {
            stack[top++] = node.first + 1;
            stack[top++] = node.first;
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
