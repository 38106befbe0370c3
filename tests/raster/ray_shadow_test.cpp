#include "raster/ray_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "attribute_reference.h"
#include "filler_scenes.h"
#include "raster/depth.h"
#include "raster/depth_only.h"
#include "raster/segment_triangle.h"

namespace quelmar {
namespace {

using namespace filler_test;
namespace ref = reference;

// A mesh in screen space with a normal per vertex.
struct ScreenMesh {
    // Parallel arrays: entry i of both belongs to vertex i. Adding vertices through add() alone
    // keeps them the same length.
    std::vector<Vec3> vertices, normals;
    std::vector<Face> faces;

    uint32_t add(const Vec3& p, const Vec3& n) {
        vertices.push_back(p);
        normals.push_back(n);
        return uint32_t(vertices.size() - 1);
    }
    void face(uint32_t a, uint32_t b, uint32_t c) { faces.push_back({a, b, c}); }
    // Only x and y are rounded to whole pixels; depth stays a float. Shadow segments are tested
    // against the unrounded vertices instead, so the drawn outline of a face and the outline that
    // casts its shadow can differ by a fraction of a pixel.
    ScreenVertex corner(uint32_t v) const {
        ScreenVertex s;
        s.x = round_to_int16(vertices[v].x);
        s.y = round_to_int16(vertices[v].y);
        s.z = vertices[v].z;
        s.normal = normals[v];
        return s;
    }
};

struct Scene3 {
    // Index k means the same light in both arrays below: the positions feed the caster and the
    // segment tests, the other array supplies the colours.
    ScreenMesh mesh;
    Vec3 light_positions[3];
    PhongLight lights[3];
};

// The image as the frame makes it: the depth-only pass over all faces, then
// every face in order, region by region.
// Face by face, or (`kept`) the front pixels of each region kept and then
// shaded with their rays in packets.
void draw(const Scene3& s, const ShadowCaster& caster, Surface& out,
          const std::vector<DrawRegion>& regions, bool kept = false) {
    const ScreenMesh& m = s.mesh;
    for (const Face& f : m.faces) {
        fill_depth_only(m.corner(f.a), m.corner(f.b), m.corner(f.c), out.target().depth, out.stride,
                        out.height, {0, out.height, 0, out.width});
    }
    for (const DrawRegion& r : regions) {
        RayPixels pixels;
        ASSERT_TRUE(pixels.reset(r, out.width, out.height));
        for (uint32_t j = 0; j < m.faces.size(); ++j) {
            const Face& f = m.faces[j];
            if (kept)
                keep_ray_shadow_triangle(m.corner(f.a), m.corner(f.b), m.corner(f.c), j, r,
                                         out.target(), pixels);
            else
                fill_ray_shadow_triangle(m.corner(f.a), m.corner(f.b), m.corner(f.c), j, r,
                                         caster, s.lights, out.target());
        }
        if (kept) shade_ray_pixels(pixels, caster, s.lights, out.target());
    }
}

// From the step tables: front test, three lights, every other face tested
// in face order with the shared segment test.
void reference_draw(const Scene3& s, Surface& out) {
    const ScreenMesh& m = s.mesh;
    for (const Face& f : m.faces) {
        fill_depth_only(m.corner(f.a), m.corner(f.b), m.corner(f.c), out.target().depth, out.stride,
                        out.height, {0, out.height, 0, out.width});
    }
    const ref::Walk w{ref::EdgeX::Truncated, ref::Steps::Reciprocal, ref::UV::None};
    for (uint32_t j = 0; j < m.faces.size(); ++j) {
        const Face& f = m.faces[j];
        // The walk calls the lambda for the pixels of the face, with the interpolated depth in
        // v[0]; the normal is taken from the same values and brought to unit length.
        ref::walk(w, m.corner(f.a), m.corner(f.b), m.corner(f.c), {0, out.height, 0, out.width},
                  out.width, out.height, [&](int x, int y, const ref::Values& v) {
                      const float z = v[0], stored = out.z(x, y);
                      // The band is open below and closed above: for z = 50 a stored depth of 49
                      // is refused and 51 is accepted. Written as a negated conjunction, it also
                      // refuses a NaN, since every comparison with one is false.
                      if (!(z - 1.0f < stored && stored <= z + 1.0f)) return;
                      const auto n = ref::unit(v);
                      float c[3] = {0.0f, 0.0f, 0.0f};
                      for (int k = 0; k < 3; ++k) {
                          const Vec3& l = s.light_positions[k];
                          // The vector runs from the light to the surface point, so the light is
                          // the segment's origin and the shading below has to negate the
                          // direction.
                          const float d[3] = {float(x) - l.x, float(y) - l.y, z - l.z};
                          // Float addition is not associative, so the brackets are part of the
                          // expected result: another grouping could change the last bit and, after
                          // rounding, a colour.
                          const float dist =
                              std::sqrt((d[0] * d[0] + d[1] * d[1]) + (d[2] * d[2] + 0.0f));
                          // A light exactly on the point has no direction; dividing would give
                          // 0/0, a NaN that spoils the colour. Such a light adds nothing.
                          if (dist == 0.0f) continue;
                          const Vec3 dir{d[0] / dist, d[1] / dist, d[2] / dist};
                          bool blocked = false;
                          for (uint32_t i = 0; i < m.faces.size() && !blocked; ++i) {
                              // A face never blocks its own pixels.
                              if (i == j) continue;
                              const Face& g = m.faces[i];
                              // The segment stops one unit before the surface point, so that faces
                              // touching or nearly touching it there cast no shadow on it. With
                              // dist = 10 the length is 9, and a face met at 9.5 does not block.
                              blocked = segment_hits_triangle(l, dir, dist - 1.0f, m.vertices[g.a],
                                                              m.vertices[g.b], m.vertices[g.c])
                                            .hit;
                          }
                          if (blocked) continue;
                          const float dd = (n[0] * -dir.x + n[1] * -dir.y) + (n[2] * -dir.z + 0.0f);
                          // The fourth power comes from squaring twice: dd = 0.5 gives 0.25 and
                          // then 0.0625.
                          const float d4 = (dd * dd) * (dd * dd);
                          for (int ch = 0; ch < 3; ++ch) {
                              // Lights are not summed: each channel keeps the brightest single
                              // light, capped at 255. The running value starts at 0, so a negative
                              // sum, as from a diffuse term on a face turned away, leaves it
                              // unchanged.
                              c[ch] = std::max(c[ch], std::min(dd * s.lights[k].diffuse[ch] +
                                                                   d4 * s.lights[k].specular[ch],
                                                               255.0f));
                          }
                      }
                      // Channel 0 lands in the lowest byte: {200, 150, 100} packs to 0x006496C8.
                      uint32_t px = 0;
                      for (int ch = 0; ch < 3; ++ch)
                          px |= uint32_t(ref::round_even(c[ch])) << (8 * ch);
                      // The pixel is overwritten, not blended, so where two faces both pass the
                      // front test the later one in face order wins. The drawing under test must
                      // therefore keep that order too.
                      out.colour(x, y) = px;
                  });
    }
}

// The mesh is left empty for the caller. All three lights sit at negative depth, in front of the
// faces the tests add at larger depths.
Scene3 base_scene() {
    Scene3 s;
    const Vec3 positions[3] = {
        {20.0f, 10.0f, -120.0f}, {60.0f, 40.0f, -90.0f}, {-30.0f, 50.0f, -60.0f}};
    for (int k = 0; k < 3; ++k) {
        s.light_positions[k] = positions[k];
        s.lights[k] = lights()[k];
    }
    return s;
}

// A random soup of triangles in front of a ground of two triangles.
Scene3 soup(uint32_t seed, int count) {
    Scene3 s = base_scene();
    std::mt19937 rng(seed);
    // Centres reach 10 pixels past the image on every side, so some triangles are cut by its
    // border or miss it.
    std::uniform_real_distribution<float> x(-10.0f, float(W) + 10.0f), y(-10.0f, float(H) + 10.0f),
        z(0.0f, 90.0f), tilt(-0.8f, 0.8f);
    ScreenMesh& m = s.mesh;
    const Vec3 up{0.0f, 0.0f, -1.0f};
    // The last corner lies at 104 instead of 100, so the second ground triangle is slightly tilted
    // while the first is flat. These two are faces 0 and 1.
    const uint32_t g0 = m.add({-5.0f, -5.0f, 100.0f}, up), g1 = m.add({70.0f, -5.0f, 100.0f}, up),
                   g2 = m.add({-5.0f, 55.0f, 100.0f}, up), g3 = m.add({70.0f, 55.0f, 104.0f}, up);
    m.face(g0, g1, g2);
    m.face(g2, g1, g3);
    for (int i = 0; i < count; ++i) {
        const float cx = x(rng), cy = y(rng), cz = z(rng);
        uint32_t v[3];
        for (uint32_t& vi : v) {
            // Corners stray at most 9.6 pixels sideways and 8 in depth from the centre, which
            // keeps the soup nearer than the ground. The normals are not of unit length, but their
            // fixed z of -1 means they are never zero.
            vi = m.add({cx + tilt(rng) * 12.0f, cy + tilt(rng) * 12.0f, cz + tilt(rng) * 10.0f},
                       {tilt(rng), tilt(rng), -1.0f});
        }
        m.face(v[0], v[1], v[2]);
    }
    return s;
}

ShadowCaster caster_of(const Scene3& s, bool accelerated, uint32_t workers = 1) {
    ShadowCaster c(s.mesh.faces.data(), uint32_t(s.mesh.faces.size()), s.mesh.vertices.data(),
                   s.light_positions);
    if (accelerated) {
        EXPECT_TRUE(c.build(workers));
    }
    return c;
}

const std::vector<DrawRegion> TILE_LIST(std::begin(TILES), std::end(TILES));

// Face by face and with the pixels kept first, by the scan and by the
// hierarchy, over the tiles and the whole surface.
TEST(RayShadowTriangle, MatchesTheReferenceByScanAndByHierarchy) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const Scene3 s = soup(seed, 25);
        Surface want(W, H, FAR_FLOAT_DEPTH_WORD), scan(W, H, FAR_FLOAT_DEPTH_WORD),
            fast(W, H, FAR_FLOAT_DEPTH_WORD), whole(W, H, FAR_FLOAT_DEPTH_WORD),
            kept(W, H, FAR_FLOAT_DEPTH_WORD), kept_scan(W, H, FAR_FLOAT_DEPTH_WORD);
        reference_draw(s, want);
        draw(s, caster_of(s, false), scan, TILE_LIST);
        draw(s, caster_of(s, true), fast, TILE_LIST);
        draw(s, caster_of(s, true), whole, {WHOLE});
        draw(s, caster_of(s, true), kept, TILE_LIST, true);
        draw(s, caster_of(s, false), kept_scan, {WHOLE}, true);
        EXPECT_TRUE(same_pixels(scan, want)) << "seed " << seed;
        EXPECT_TRUE(same_pixels(fast, want)) << "seed " << seed;
        EXPECT_TRUE(same_pixels(whole, want)) << "seed " << seed;
        EXPECT_TRUE(same_pixels(kept, want)) << "seed " << seed;
        EXPECT_TRUE(same_pixels(kept_scan, want)) << "seed " << seed;
        int lit = 0;
        for (int yy = 0; yy < H; ++yy)
            for (int xx = 0; xx < W; ++xx) lit += want.colour(xx, yy) != 0;
        EXPECT_GT(lit, 100);
    }
}

// The hierarchy answers every segment as the plain scan does, also for
// faces whose plane runs through a light, slivers and segments ending on
// vertices or sides.
TEST(ShadowCaster, HierarchyAnswersEverySegmentAsTheScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int scene = 0; scene < 6; ++scene) {
        Scene3 s = soup(100 + uint32_t(scene), 60);
        ScreenMesh& m = s.mesh;
        const Vec3 l = s.light_positions[0];
        for (int i = 0; i < 8; ++i) {
            const Vec3 p{30.0f + 20.0f * u(rng), 20.0f + 20.0f * u(rng), 40.0f + 30.0f * u(rng)};
            const Vec3 q{p.x + 8.0f * u(rng), p.y + 8.0f * u(rng), p.z + 8.0f * u(rng)};
            // The light, p and this point lie on one line, so the face below has light 0 as a
            // corner and a plane through it. A segment from that light can meet the plane only at
            // its start or run within it.
            const Vec3 along{l.x + (p.x - l.x) * 1.3f, l.y + (p.y - l.y) * 1.3f,
                             l.z + (p.z - l.z) * 1.3f};
            m.face(m.add(l, {0, 0, -1}), m.add(q, {0, 0, -1}), m.add(along, {0, 0, -1}));
            // q is the midpoint between p and this point, so the three corners are collinear and
            // the face has no area beyond rounding.
            const Vec3 far_on_line{p.x + (q.x - p.x) * 2.0f, p.y + (q.y - p.y) * 2.0f,
                                   p.z + (q.z - p.z) * 2.0f};
            m.face(m.add(p, {0, 0, -1}), m.add(q, {0, 0, -1}), m.add(far_on_line, {0, 0, -1}));
            // Faces with a corner twice, in each of the three places.
            m.face(m.add(p, {0, 0, -1}), m.add(p, {0, 0, -1}), m.add(q, {0, 0, -1}));
            m.face(m.add(q, {0, 0, -1}), m.add(p, {0, 0, -1}), m.add(q, {0, 0, -1}));
            m.face(m.add(q, {0, 0, -1}), m.add(p, {0, 0, -1}), m.add(p, {0, 0, -1}));
        }
        // Built only now, after the last face is in: 62 from the soup and five in each of eight
        // rounds, 102 in all.
        const ShadowCaster fast = caster_of(s, true), scan = caster_of(s, false);
        int hits = 0;
        for (int i = 0; i < 4000; ++i) {
            // The remainders by 3, 4 and 5 pick the light, the kind of target and the length. They
            // share no factor, so each combination comes round once in 60 steps.
            const int k = i % 3;
            const Vec3& o = s.light_positions[k];
            const Face& f = m.faces[rng() % m.faces.size()];
            const Vec3 &a = m.vertices[f.a], &b = m.vertices[f.b], &c = m.vertices[f.c];
            // Scaling the second weight by what the first leaves keeps their sum at 1 or below,
            // and so the target within the face: with wa = 0.6, wb is at most 0.4.
            const float wa = std::abs(u(rng)), wb = std::abs(u(rng)) * (1.0f - wa);
            Vec3 target;
            switch (i % 4) {
                case 0:  // a vertex
                    target = a;
                    break;
                case 1:  // inside a face
                    target = {a.x + wa * (b.x - a.x) + wb * (c.x - a.x),
                              a.y + wa * (b.y - a.y) + wb * (c.y - a.y),
                              a.z + wa * (b.z - a.z) + wb * (c.z - a.z)};
                    break;
                case 2:  // on the line of a side, beyond it
                    target = {a.x + (b.x - a.x) * 1.5f, a.y + (b.y - a.y) * 1.5f,
                              a.z + (b.z - a.z) * 1.5f};
                    break;
                default:
                    target = {40.0f * u(rng) + 30.0f, 40.0f * u(rng) + 25.0f,
                              60.0f * u(rng) + 50.0f};
            }
            const float d[3] = {target.x - o.x, target.y - o.y, target.z - o.z};
            const float dist = std::sqrt((d[0] * d[0] + d[1] * d[1]) + (d[2] * d[2] + 0.0f));
            // This does happen: the faces built on light 0 have it as their first corner, which is
            // a possible target for a segment from that same light.
            if (dist == 0.0f) continue;
            const Vec3 dir{d[0] / dist, d[1] / dist, d[2] / dist};
            // Every fifth segment reaches its target, so its end falls on the face itself; the
            // others stop one unit short, as the shading does.
            const float len = dist - (i % 5 == 0 ? 0.0f : 1.0f);
            // The extra value, equal to the face count, matches no face, so nothing is left out
            // for that segment.
            const uint32_t own = uint32_t(rng() % (m.faces.size() + 1));
            const bool want = scan.blocked(k, dir, len, own);
            ASSERT_EQ(fast.blocked(k, dir, len, own), want)
                << "scene " << scene << ", segment " << i;
            hits += want;
        }
        // Both answers must be common in every scene, so that neither blocked nor free segments go
        // nearly untested.
        EXPECT_GT(hits, 400);
        EXPECT_LT(hits, 3600);
    }
}

// Segments that graze a finely divided sphere, where the faces along each
// light's terminator lie nearly edge-on to it and the floating-point test
// is least certain: the hierarchy still answers as the scan, light by
// light, for segments ending on, just before and just past the surface,
// and near the faces' corners and sides; and so does it for the same
// segments four at a time, in packets of any lanes, with segments along
// the planes of the axes and too short to reach anything among them.
TEST(ShadowCaster, GrazingSegmentsOnAFineSphereAnswerAsTheScan) {
    Scene3 s = base_scene();
    s.light_positions[0] = {-700.0f, 100.0f, -900.0f};
    s.light_positions[1] = {1400.0f, -300.0f, 200.0f};
    s.light_positions[2] = {300.0f, 1800.0f, -100.0f};
    ScreenMesh& m = s.mesh;
    const Vec3 centre{320.0f, 240.0f, 500.0f};
    const float radius = 180.0f;
    const uint32_t rings = 40, segments = 80;
    for (uint32_t r = 0; r <= rings; ++r) {
        for (uint32_t k = 0; k < segments; ++k) {
            const double th = 3.14159265358979 * r / rings, ph = 6.28318530717959 * k / segments;
            const Vec3 n{float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                         float(std::sin(th) * std::sin(ph))};
            m.add({centre.x + radius * n.x, centre.y + radius * n.y, centre.z + radius * n.z}, n);
        }
    }
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t k = 0; k < segments; ++k) {
            const uint32_t a = r * segments + k, b = r * segments + (k + 1) % segments;
            m.face(a, a + segments, b);
            m.face(b, a + segments, b + segments);
        }
    }
    // Hierarchies built on 1, 2, 5 and 16 threads.
    const ShadowCaster scan = caster_of(s, false);
    const ShadowCaster fast[4] = {caster_of(s, true, 1), caster_of(s, true, 2),
                                  caster_of(s, true, 5), caster_of(s, true, 16)};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0, tested = 0;
    struct Asked {
        Vec3 dir;
        float len;
        uint32_t own;
        bool want;
    };
    std::vector<Asked> asked[3];
    // Along the planes of the axes: to points level with the light in x,
    // in y, and in both.
    for (int k = 0; k < 3; ++k) {
        const Vec3& o = s.light_positions[k];
        const Vec3 to[3] = {{o.x, centre.y, centre.z}, {centre.x, o.y, centre.z}, {o.x, o.y, centre.z}};
        for (const Vec3& p : to) {
            const float v[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
            const float dist = std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
            const Vec3 dir{v[0] / dist, v[1] / dist, v[2] / dist};
            for (float len : {dist, 0.0000005f}) asked[k].push_back({dir, len, 0, scan.blocked(k, dir, len, 0)});
        }
    }
    for (int i = 0; i < 6000; ++i) {
        const int k = i % 3;
        const Vec3& o = s.light_positions[k];
        const Vec3 to{centre.x - o.x, centre.y - o.y, centre.z - o.z};
        // A surface point whose normal is nearly at right angles to the
        // light's direction.
        Vec3 n{u(rng), u(rng), u(rng)};
        const float along = (n.x * to.x + n.y * to.y + n.z * to.z) /
                            (to.x * to.x + to.y * to.y + to.z * to.z);
        n = {n.x - along * to.x, n.y - along * to.y, n.z - along * to.z};
        const float len_n = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len_n < 0.1f) continue;
        const float tilt = 0.05f * u(rng);
        const float tl = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        Vec3 d{n.x / len_n - tilt * to.x / tl, n.y / len_n - tilt * to.y / tl,
               n.z / len_n - tilt * to.z / tl};
        const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float lift = 1.0f + 0.01f * u(rng);
        Vec3 p{centre.x + radius * lift * d.x / dl, centre.y + radius * lift * d.y / dl,
               centre.z + radius * lift * d.z / dl};
        if (i % 4 != 0) {
            // Or a corner, or a point on a side's line just outside it, of
            // the face nearest to that point, where only the tolerance
            // bands make a hit.
            uint32_t nearest = 0;
            float best = INFINITY;
            for (uint32_t f = 0; f < m.faces.size(); ++f) {
                const Vec3& c = m.vertices[m.faces[f].a];
                const float e = std::abs(c.x - p.x) + std::abs(c.y - p.y) + std::abs(c.z - p.z);
                if (e < best) best = e, nearest = f;
            }
            const Face& f = m.faces[nearest];
            const Vec3 &a = m.vertices[f.a], &b = m.vertices[f.b], &c = m.vertices[f.c];
            // Beyond corner a, beyond side a-b, or on side a-b.
            const float w = i % 4 == 1 ? -0.00005f : 0.5f + 0.4f * u(rng);
            const float out = i % 4 == 2 ? 0.0f : -0.00006f;
            p = {a.x + w * (b.x - a.x) + out * (c.x - a.x), a.y + w * (b.y - a.y) + out * (c.y - a.y),
                 a.z + w * (b.z - a.z) + out * (c.z - a.z)};
        }
        const float v[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
        const float dist = std::sqrt((v[0] * v[0] + v[1] * v[1]) + (v[2] * v[2] + 0.0f));
        const Vec3 dir{v[0] / dist, v[1] / dist, v[2] / dist};
        for (float len : {dist - 1.0f, dist, dist + 40.0f}) {
            const uint32_t own = uint32_t(rng() % m.faces.size());
            const bool want = scan.blocked(k, dir, len, own);
            for (const ShadowCaster& f : fast) ASSERT_EQ(f.blocked(k, dir, len, own), want) << i;
            hits += want;
            ++tested;
            asked[k].push_back({dir, len, own, want});
        }
    }
    EXPECT_GT(hits, tested / 10);
    EXPECT_LT(hits, tested);
    for (int k = 0; k < 3; ++k) {
        std::shuffle(asked[k].begin() + 6, asked[k].end(), rng);
        for (size_t first = 0; first + 4 <= asked[k].size(); first += 4) {
            Vec3 dir[4];
            float len[4];
            uint32_t own[4];
            for (int i = 0; i < 4; ++i) {
                const Asked& a = asked[k][first + size_t(i)];
                dir[i] = a.dir, len[i] = a.len, own[i] = a.own;
            }
            const int active = first < 8 ? 15 : int(rng() % 16);
            int want = 0;
            for (int i = 0; i < 4; ++i)
                if ((active >> i & 1) && asked[k][first + size_t(i)].want) want |= 1 << i;
            ASSERT_EQ(scan.blocked4(k, dir, len, own, active), want) << first;
            for (const ShadowCaster& f : fast) ASSERT_EQ(f.blocked4(k, dir, len, own, active), want) << first;
        }
    }
}

// Light 0 alone (lights 1 and 2 dark).
Scene3 one_light_scene(const Vec3& light) {
    Scene3 s = base_scene();
    s.light_positions[0] = light;
    s.lights[0] = {{0, 0, -1, 0}, {200.0f, 150.0f, 100.0f, 0}, {}, {0, 0, 0, 0}};
    // These lights keep their base positions but have no colour to give, so a pixel that is not
    // black owes it to light 0.
    for (int k = 1; k < 3; ++k) s.lights[k] = {{0, 0, -1, 0}, {}, {}, {}};
    return s;
}

// How far inside the triangle the segment from l to p crosses it, in
// doubles (negative: outside, or no crossing).
double crossing_margin(const Vec3& l, const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    using V = std::array<double, 3>;
    auto sub = [](const Vec3& x, const Vec3& y) {
        return V{double(x.x) - y.x, double(x.y) - y.y, double(x.z) - y.z};
    };
    auto cross = [](const V& x, const V& y) {
        return V{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    };
    auto dot = [](const V& x, const V& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    // Solves l + s * d = a + u * e1 + v * e2 by Cramer's rule. As d is not normalised, s is the
    // fraction of the way from l to p, not a distance.
    const V d = sub(p, l), e1 = sub(b, a), e2 = sub(c, a), t = sub(l, a);
    const V pv = cross(d, e2);
    const double det = dot(e1, pv);
    // The segment is parallel to the plane, or the triangle has no area; the divisions below need
    // a determinant away from zero.
    if (std::abs(det) < 1e-12) return -1.0;
    const double u = dot(t, pv) / det;
    const V q = cross(t, e1);
    const double v = dot(d, q) / det, s = dot(e2, q) / det;
    // Crossings within 2% of either end count as none.
    if (s <= 0.02 || s >= 0.98) return -1.0;
    // The smallest barycentric weight is the distance from the nearest side in relative terms: u =
    // 0.2, v = 0.3 gives 0.2, while u = 0.7, v = 0.5 gives -0.2, outside.
    return std::min({u, v, 1.0 - u - v});
}

// A tetrahedron over a ground plane: the ground pixels whose segment to
// light 0 passes through the tetrahedron are black, the others lit.
TEST(RayShadowTriangle, TetrahedronCastsItsShadowWhereLightZeroIsBlocked) {
    Scene3 s = one_light_scene({20.0f, 12.0f, -150.0f});
    ScreenMesh& m = s.mesh;
    const Vec3 up{0.0f, 0.0f, -1.0f};
    const uint32_t g0 = m.add({-5.0f, -5.0f, 100.0f}, up), g1 = m.add({70.0f, -5.0f, 100.0f}, up),
                   g2 = m.add({-5.0f, 55.0f, 100.0f}, up), g3 = m.add({70.0f, 55.0f, 100.0f}, up);
    m.face(g0, g1, g2);
    m.face(g2, g1, g3);
    // The solid spans depths 20 to 40. Between the light at -150 and the ground at 100 that is
    // 0.68 to 0.76 of the way, well clear of the ends that crossing_margin() discards.
    const Vec3 t[4] = {
        {22.0f, 14.0f, 30.0f}, {34.0f, 16.0f, 40.0f}, {26.0f, 26.0f, 38.0f}, {28.0f, 19.0f, 20.0f}};
    uint32_t tv[4];
    for (int i = 0; i < 4; ++i) tv[i] = m.add(t[i], {0.3f, 0.2f, -1.0f});
    m.face(tv[0], tv[1], tv[2]);
    m.face(tv[0], tv[1], tv[3]);
    m.face(tv[1], tv[2], tv[3]);
    m.face(tv[0], tv[2], tv[3]);

    Surface fast(W, H, FAR_FLOAT_DEPTH_WORD), want(W, H, FAR_FLOAT_DEPTH_WORD);
    draw(s, caster_of(s, true), fast, TILE_LIST);
    reference_draw(s, want);
    ASSERT_TRUE(same_pixels(fast, want));
    int shadowed = 0, lit = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if (fast.z(x, y) < 99.0f) continue;  // the tetrahedron itself
            const Vec3 p{float(x), float(y), fast.z(x, y)};
            double margin = -1.0;
            // Faces 0 and 1 are the ground, so the search starts at 2. The largest margin decides,
            // since one face crossed well inside is enough to block.
            for (size_t f = 2; f < m.faces.size(); ++f) {
                const Face& face = m.faces[f];
                margin =
                    std::max(margin, crossing_margin(s.light_positions[0], p, m.vertices[face.a],
                                                     m.vertices[face.b], m.vertices[face.c]));
            }
            // Pixels with a margin within 0.02 of zero are left unjudged: their segments graze an
            // edge, where float rounding and the tolerances of the segment test may decide either
            // way.
            if (margin > 0.02) {
                EXPECT_EQ(fast.colour(x, y), 0u) << x << "," << y;
                ++shadowed;
            } else if (margin < -0.02) {
                EXPECT_NE(fast.colour(x, y), 0u) << x << "," << y;
                ++lit;
            }
        }
    }
    EXPECT_GT(shadowed, 50);
    EXPECT_GT(lit, 1000);
}

// One triangle facing the lights: every front pixel takes the best of the
// three lights (a face never shadows itself); hidden pixels and the
// background keep their colour; a light on the surface point lights nothing.
TEST(RayShadowTriangle, SingleFaceHiddenPixelsAndALightOnThePoint) {
    Scene3 s = base_scene();
    ScreenMesh& m = s.mesh;
    const Vec3 up{0.0f, 0.0f, -1.0f};
    m.face(m.add({0.0f, 0.0f, 50.0f}, up), m.add({60.0f, 0.0f, 50.0f}, up),
           m.add({0.0f, 45.0f, 50.0f}, up));
    // A face behind it, hidden by it.
    m.face(m.add({2.0f, 2.0f, 80.0f}, up), m.add({20.0f, 2.0f, 80.0f}, up),
           m.add({2.0f, 20.0f, 80.0f}, up));
    Surface got(W, H, FAR_FLOAT_DEPTH_WORD);
    // This pixel lies outside both faces. The mark is set before drawing so that any write to the
    // background would show.
    got.colour(63, 47) = 0x123456u;
    draw(s, caster_of(s, true), got, TILE_LIST);
    EXPECT_EQ(got.colour(63, 47), 0x123456u);
    for (int y = 1; y < 40; y += 7) {
        // Keeping x + y below 40 keeps the samples inside the face, whose long side runs from (60,
        // 0) to (0, 45).
        for (int x = 1; x < 40 - y; x += 5) {
            const Vec3 p{float(x), float(y), 50.0f};
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const Vec3& l = s.light_positions[k];
                const float d[3] = {p.x - l.x, p.y - l.y, p.z - l.z};
                const float dist = std::sqrt((d[0] * d[0] + d[1] * d[1]) + (d[2] * d[2] + 0.0f));
                // The dot product with the normal (0, 0, -1), written out with its zero terms in
                // the same grouping as the reference so that it rounds alike. No blocker is looked
                // for: the only other face lies behind this one.
                const float towards = (0.0f * -(d[0] / dist) + 0.0f * -(d[1] / dist)) +
                                      (-1.0f * -(d[2] / dist) + 0.0f);
                const float d4 = (towards * towards) * (towards * towards);
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = std::max(c[ch], std::min(towards * s.lights[k].diffuse[ch] +
                                                         d4 * s.lights[k].specular[ch],
                                                     255.0f));
            }
            uint32_t want = 0;
            // nearbyint follows the current rounding mode, by default halves to even, so 100.5
            // becomes 100.
            for (int ch = 0; ch < 3; ++ch) want |= uint32_t(std::nearbyint(c[ch])) << (8 * ch);
            EXPECT_EQ(got.colour(x, y), want) << x << "," << y;
        }
    }

    // Light 0 exactly on pixel (10, 10) of a plane at depth 50, lights 1
    // and 2 dark: that pixel gets nothing from it, and no NaN.
    Scene3 on = one_light_scene({10.0f, 10.0f, 50.0f});
    on.mesh.face(on.mesh.add({0.0f, 0.0f, 50.0f}, up), on.mesh.add({60.0f, 0.0f, 50.0f}, up),
                 on.mesh.add({0.0f, 45.0f, 50.0f}, up));
    Surface flat(W, H, FAR_FLOAT_DEPTH_WORD);
    // Starting from white tells a pixel written as black from one never written.
    flat.colour(10, 10) = 0x00FFFFFFu;
    draw(on, caster_of(on, true), flat, TILE_LIST);
    EXPECT_EQ(flat.colour(10, 10), 0u);
}

}  // namespace
}  // namespace quelmar
