// The ray-cast shadow image: every front surface pixel lit by the three
// light positions, a light counting only when the segment from it to the
// pixel's surface point meets no other face.
//
// `ShadowCaster` answers "is this segment blocked?" either straightforwardly
// (every face in face order, the first hit ends the search) or through one
// bounding-volume hierarchy shared by the three lights, split by the
// surface-area heuristic. Both give the same answer for every segment, so
// the images are identical bit for bit: the hierarchy runs the same
// segment test (segment mode) on the same floats (origin, unit direction,
// length, the view vertices and the sides the test takes from them),
// excludes the own face by index, and stops at any hit, which for an "is
// there a hit" question is the same as the first hit in face order; it
// looks at the nearer child first, where a blocker is likelier. What it
// leaves out is only what cannot hit: each face's box is padded by a bound
// on how far from the face the floating-point test can place a hit, the
// largest over the lights. That bound is finite when the face is not a
// sliver and its plane stays clear of the light; a face for which it is not
// (slivers, non-finite corners, planes through or near a light) is tested
// by every segment of that light, as in the plain scan.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"
#include "raster/phong_light.h"
#include "raster/screen_vertex.h"
#include "raster/segment_triangle.h"

namespace quelmar {

class WorkerPool;

class ShadowCaster {
public:
    // The mesh in screen space (the view vertices of the frame) and the
    // three light positions. Without build() every query is the plain scan.
    ShadowCaster(const Face* faces, uint32_t face_count, const Vec3* vertices,
                 const Vec3 light_positions[3]);

    // Builds the hierarchy on `workers` threads (the calling one among
    // them): the kept workers of `pool` when given, else threads started
    // for it. False when a block could not be had; the caster then answers
    // by the plain scan.
    bool build(uint32_t workers = 1, WorkerPool* pool = nullptr);
    bool accelerated() const { return accelerated_; }

    // True when the segment from light k's position along the unit
    // `direction` over `length` meets a face other than `own_face`.
    bool blocked(int k, const Vec3& direction, float length, uint32_t own_face) const;
    // The same for up to four segments of light k at once, those whose bit
    // is set in `active`: bit i of the result is blocked(k, direction[i],
    // length[i], own_face[i]).
    int blocked4(int k, const Vec3 direction[4], const float length[4],
                 const uint32_t own_face[4], int active) const;
    // The same by the plain scan over every face.
    bool blocked_by_scan(int k, const Vec3& direction, float length, uint32_t own_face) const;

    const Vec3& light(int k) const { return lights_[k]; }

    struct Node {
        float lo[3], hi[3];
        uint32_t first;  // leaf: first entry of its faces; inner: the first of its two children
        uint32_t count;  // leaf: number of faces (> 0); inner: 0
    };
    // The hierarchy as the queries walk it: up to four children per node,
    // their boxes side by side (lo x, y, z, hi x, y, z, four lanes each).
    struct alignas(16) Node4 {
        float box[6][4];
        uint32_t child[4];  // leaf: its first group; inner: the node
        uint32_t count[4];  // leaf: number of groups (> 0); inner: 0
        uint32_t lanes;     // children in use
    };
    // A face as the test takes it: its first corner and its two sides
    // from it.
    struct Entry {
        Vec3 v0, e1, e2;
        uint32_t face;
    };
    // Up to four faces tested at once (the lanes of `sides` not in use hold
    // zero sides, which never meet a segment, and face ~0).
    struct Group {
        FourSides sides;
        uint32_t face[4];
    };

private:
    bool hits_face(int k, const Vec3& direction, float length, uint32_t face) const;
    bool widen();
    Entry entry_of(uint32_t face) const;
    // From the wide node `root` down.
    bool blocked_in_tree(const Vec3& light, const Vec3& direction, float length,
                         uint32_t own_face, uint32_t root) const;
    int packet_in_tree(const Vec3& light, const Vec3 direction[4], const float length[4],
                       const uint32_t own_face[4], int active) const;
    // Groups of entries[first ..] (count of them) from groups_[at ..];
    // returns the groups made.
    uint32_t group(const Entry* entries, uint32_t count, Group* at) const;

    const Face* faces_;
    uint32_t face_count_;
    const Vec3* vertices_;
    Vec3 lights_[3];
    bool accelerated_ = false;
    Buffer<Node> nodes_;  // while building
    Buffer<Node4> wide_;
    Buffer<Entry> entries_;  // in leaf order, while building
    Buffer<Group> groups_;
    uint32_t group_count_ = 0;
    uint32_t node_count_ = 0, wide_count_ = 0;
    // Per light: the faces every segment of it tests (their numbers while
    // building, then their groups); the count of faces, then of groups.
    Buffer<uint32_t> always_[3];
    Buffer<Group> always_groups_[3];
    uint32_t always_count_[3] = {0, 0, 0};
};

// One face of the image: corners x, y, z, normal; `face` its index. The
// walk is that of raster/attribute_walk.h with a 22.10 edge x stepped by
// (delta x x 1024) / dy and the other values by delta x (1 / n). A pixel
// whose depth z is front against the depth pass (z - 1.0 < D <= z + 1.0,
// D the float word of target.depth) becomes, with P = (column, row, z) and
// n the unit normal, per light k with V = P - L_k, dist = |V| and D = V /
// dist: unless the segment from L_k along D over dist - 1.0 is blocked,
// c_k = min(255, d x diffuse_k + d^4 x specular_k) with d = n . (-D); a
// light at distance 0 contributes nothing. The pixel is round(max(0, c_0,
// c_1, c_2)) per channel, byte 3 0. Other pixels are left as they are;
// nothing is written outside the region cut to the target.
void fill_ray_shadow_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              uint32_t face, const DrawRegion& tile, const ShadowCaster& caster,
                              const PhongLight lights[3], const RasterTarget& target);

// The same image in two steps, so that the rays of neighbouring pixels go
// together: keep_ray_shadow_triangle walks the face as above and keeps, for
// every front pixel, its depth, unit normal and face (a later face over an
// earlier one); shade_ray_pixels then lights every kept pixel as above and
// writes it. Faces kept in face order and then shaded give the pixels the
// faces filled one by one give.
class RayPixels {
public:
    struct Pixel {
        float n[4];
        float z;
        uint32_t face;
        uint32_t kept;
    };
    // Room for the pixels of `tile` cut to the target, none kept. False
    // when the block is refused.
    bool reset(const DrawRegion& tile, int32_t width, int32_t height);
    Pixel& at(int32_t x, int32_t y) { return pixels_[size_t(y - y0_) * size_t(columns_) + size_t(x - x0_)]; }
    const Pixel& local(int32_t dx, int32_t dy) const {
        return pixels_[size_t(dy) * size_t(columns_) + size_t(dx)];
    }
    int32_t left() const { return x0_; }
    int32_t top() const { return y0_; }
    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }

private:
    Buffer<Pixel> pixels_;
    int32_t x0_ = 0, y0_ = 0, columns_ = 0, rows_ = 0;
};

void keep_ray_shadow_triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                              uint32_t face, const DrawRegion& tile, const RasterTarget& target,
                              RayPixels& kept);
void shade_ray_pixels(const RayPixels& kept, const ShadowCaster& caster,
                      const PhongLight lights[3], const RasterTarget& target);

}  // namespace quelmar
