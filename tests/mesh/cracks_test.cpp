#include "mesh/cracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../support/refine_reference.h"
#include "mesh/health.h"
#include "data/heart_table.h"
#include "mesh/cleanup.h"
#include "mesh/subdivide.h"
#include "refine_fixtures.h"

namespace quelmar {
namespace {

using namespace refine_test;

// Triangle (0, 1, 2) above the x axis; below it two finer faces meet at
// vertex 3, the midpoint of edge (0, 1).
Mesh t_junction() {
    return make_mesh({{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 0, 0}, {1, -2, 0}},
                     {{0, 1, 2}, {0, 4, 3}, {3, 4, 1}});
}

TEST(RemoveCracks, SplitsTheCoarseFaceAtTheMidpointVertex) {
    for (auto pass : {remove_cracks, reference::remove_cracks}) {
        Mesh m = t_junction();
        RecordingReport report;
        const CrackResult r = pass(m, report);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.added, 1u);
        // (3, 2, 1) is turned to agree with the normal of (0, 1, 2).
        EXPECT_EQ(faces_of(m), (std::vector<Face>{{3, 2, 0}, {0, 4, 3}, {3, 4, 1}, {2, 3, 1}}));
        EXPECT_EQ(report.said, (std::vector<std::string>{"status:Remove cracks ..", "clear"}));
        // Every inner edge is now shared by two faces.
        const auto uses = edge_uses(m);
        EXPECT_EQ(uses.at({0, 3}), 2);
        EXPECT_EQ(uses.at({1, 3}), 2);
        EXPECT_EQ(uses.at({2, 3}), 2);
        EXPECT_EQ(uses.count({0, 1}), 0u);
    }
}

// The box is half open: a vertex exactly at M - tolerance counts, one at
// M + tolerance does not; the lowest-numbered vertex in the box wins.
TEST(RemoveCracks, MidpointBoxIsHalfOpenAndTakesTheLowestVertex) {
    struct Case {
        const char* name;
        std::vector<Vec3> extra;  // vertices 3, 4, ...
        uint32_t expected_m;      // NONE: nothing changes
    };
    const float t = CRACK_TOLERANCE;
    const Case cases[] = {
        {"below the lower bound", {{1.0f - 2 * t, 0, 0}}, ~0u},
        {"at the upper bound", {{1.0f + t, 0, 0}}, ~0u},
        {"at the lower bound", {{1.0f - t, 0, 0}}, 3},
        {"inside on y and z", {{1.0f, 0.4f * t, -0.4f * t}}, 3},
        {"outside on z", {{1.0f, 0, t}}, ~0u},
        {"two inside, lowest wins", {{5, 5, 5}, {1.0f, 0.1f * t, 0}, {1.0f, 0, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vec3> v = {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}};
        v.insert(v.end(), c.extra.begin(), c.extra.end());
        for (auto pass : {remove_cracks, reference::remove_cracks}) {
            Mesh m = make_mesh(v, {{0, 1, 2}});
            SilentReport report;
            pass(m, report);
            if (c.expected_m == ~0u) {
                EXPECT_EQ(faces_of(m), (std::vector<Face>{{0, 1, 2}}));
            } else {
                ASSERT_EQ(m.face_count, 2u);
                EXPECT_EQ(m.faces[0].a == c.expected_m || m.faces[0].b == c.expected_m, true);
            }
        }
    }
}

// A face rewritten for one edge is found by a later one through the vertex
// it gained: face 0 = (0, 1, 3) becomes (2, 3, 0) for edge (0, 1) (vertex 2 at
// its midpoint); edge (2, 3), also used by face 3 out of the plane, has vertex
// 6 at its midpoint, and face 0 is the first face holding 2 and 3 now.
TEST(RemoveCracks, RewrittenFacesAreVisibleToLaterEdges) {
    const std::vector<Vec3> v = {{0, 0, 0},  {2, 0, 0}, {1, 0, 0}, {1, 2, 0},
                                 {1, -2, 0}, {1, 1, 1}, {1, 1, 0}};
    const std::vector<Face> f = {{0, 1, 3}, {0, 4, 2}, {2, 4, 1}, {2, 5, 3}};
    std::vector<Face> result[2];
    int i = 0;
    for (auto pass : {remove_cracks, reference::remove_cracks}) {
        Mesh m = make_mesh(v, f);
        SilentReport report;
        EXPECT_EQ(pass(m, report).added, 2u);
        result[i++] = faces_of(m);
    }
    EXPECT_EQ(result[0], result[1]);
    const Face first = result[0][0];
    EXPECT_TRUE(first.a == 6 || first.b == 6) << first.a << " " << first.b << " " << first.c;
    EXPECT_EQ(result[0][3], (Face{2, 5, 3}));
}

TEST(RemoveCracks, HeartHasNoCracks) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    for (const auto& p : HEART_VERTICES) v.push_back({float(p[0]), float(p[1]), float(p[2])});
    for (const auto& q : HEART_FACES) f.push_back({q[0], q[1], q[2]});
    Mesh m = make_mesh(v, f);
    fit_to_unit_cube(m.vertices.data(), m.vertex_count);
    ASSERT_TRUE(compute_face_normals(m));
    SilentReport report;
    const CrackResult r = remove_cracks(m, report);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.added, 0u);
    EXPECT_EQ(faces_of(m), f);
}

// The face normals of the pass come from face_normals; an array too small
// for the faces (the faces grew since) is recomputed instead of read past.
TEST(RemoveCracks, RecomputesFaceNormalsThatDoNotCoverTheFaces) {
    Mesh m = t_junction();
    m.face_normals.release();
    ASSERT_TRUE(m.face_normals.allocate_count(1));
    SilentReport report;
    remove_cracks(m, report);
    EXPECT_EQ(faces_of(m), (std::vector<Face>{{3, 2, 0}, {0, 4, 3}, {3, 4, 1}, {2, 3, 1}}));
}

// The repair first drops deleted faces; the faces behind them move down and
// must not be turned by the normals of the faces that were in their place
// (here a deleted face facing -z ahead of the T face, which faces +z).
TEST(RemoveCracks, RepairAfterDroppedFacesTurnsByTheRightNormals) {
    Mesh m = t_junction();
    for (uint32_t i = m.face_count; i > 0; --i) {
        m.faces[i] = m.faces[i - 1];
        m.face_normals[i] = m.face_normals[i - 1];
    }
    m.faces[0] = Face{DELETED_FACE, DELETED_FACE, DELETED_FACE};
    m.face_normals[0] = Vec3{0, 0, -1};
    m.face_count += 1;
    SilentReport report;
    const CrackResult r = repair_split_border(m, report);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.added, 1u);
    EXPECT_EQ(faces_of(m), (std::vector<Face>{{3, 2, 0}, {0, 4, 3}, {3, 4, 1}, {2, 3, 1}}));
}

TEST(RemoveCracks, SkipsEdgesNamingVerticesBeyondTheCount) {
    Mesh m = t_junction();
    m.edges[0] = Edge{0xFFFFFFFFu, 0xFFFFFFFFu};  // was (0, 1)
    m.edges[1] = Edge{1, 77};
    SilentReport report;
    const CrackResult r = remove_cracks(m, report);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.added, 0u);
}

// A random partial split of a mesh whose vertices and faces are numbered at
// random, with decoy vertices at some edge midpoints and right at the box
// bounds, so that "lowest vertex" and "first face" decide.
Mesh random_partial_split(std::mt19937& rng, uint32_t rings, uint32_t segments, bool dense) {
    Mesh base = torus(rings, segments);
    // Renumber vertices and faces at random.
    std::vector<uint32_t> vp(base.vertex_count), fp(base.face_count);
    std::iota(vp.begin(), vp.end(), 0u);
    std::iota(fp.begin(), fp.end(), 0u);
    std::shuffle(vp.begin(), vp.end(), rng);
    std::shuffle(fp.begin(), fp.end(), rng);
    std::vector<Vec3> v(base.vertex_count);
    std::vector<Face> f(base.face_count);
    for (uint32_t i = 0; i < base.vertex_count; ++i) v[vp[i]] = base.vertices[i];
    for (uint32_t i = 0; i < base.face_count; ++i) {
        const Face& q = base.faces[i];
        f[fp[i]] = {vp[q.a], vp[q.b], vp[q.c]};
    }
    Mesh m = make_mesh(v, f);
    // Two rounds of splitting in random rectangles leave cracks of one and
    // two levels.
    for (int round = 0; round < 2; ++round) {
        identity_view(m, 100.0f, 0.0f, 0.0f);
        std::uniform_real_distribution<float> corner(-90.0f, 90.0f);
        SubdivideSettings s;
        s.target_area_only = true;
        s.target_area[0] = corner(rng);
        s.target_area[1] = corner(rng);
        s.target_area[2] = corner(rng);
        s.target_area[3] = corner(rng);
        s.model_from_view[0][0] = s.model_from_view[1][1] = s.model_from_view[2][2] = 0.01f;
        SilentReport report;
        EXPECT_EQ(subdivide_faces(m, s, report), SubdivideResult::Done);
        remove_unused_vertices(m);
        Mesh next = make_mesh(vertices_of(m), faces_of(m));
        m = std::move(next);
    }
    // Decoys: unused vertices at some midpoints, at the box bounds and just
    // inside them, spread over the numbering by a second shuffle.
    // With `dense`, a third of all edges get one, so that most faces are
    // rewritten several times and later edges find rewritten faces.
    std::vector<Vec3> decoys;
    std::uniform_int_distribution<uint32_t> pick(0, m.edge_count - 1);
    const float t = CRACK_TOLERANCE;
    const uint32_t count = dense ? m.edge_count / 3 : 40;
    for (uint32_t i = 0; i < count; ++i) {
        const Edge e = m.edges[pick(rng)];
        const Vec3 a = m.vertices[e.lo], b = m.vertices[e.hi];
        const Vec3 mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
        const float offsets[] = {0.0f, t, -t, 0.5f * t, -0.99f * t};
        const float d = offsets[i % 5];
        decoys.push_back({mid.x + d, mid.y, mid.z - d});
    }
    std::vector<Vec3> all = vertices_of(m);
    all.insert(all.end(), decoys.begin(), decoys.end());
    std::vector<uint32_t> order(all.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Vec3> renumbered(all.size());
    for (size_t i = 0; i < all.size(); ++i) renumbered[order[i]] = all[i];
    std::vector<Face> faces = faces_of(m);
    for (Face& q : faces) q = {order[q.a], order[q.b], order[q.c]};
    return make_mesh(renumbered, faces);
}

TEST(RemoveCracks, FastPassMatchesTheReferenceOnRandomPartialSplits) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Mesh m = random_partial_split(rng, 6 + trial % 5, 9 + trial % 7, trial % 2 == 1);
        Mesh fast = copy_of(m);
        Mesh slow = copy_of(m);
        SilentReport report;
        // Two passes over the same (stale) edge list, as the follow-up of a
        // partial split runs them.
        for (int pass = 0; pass < 2; ++pass) {
            const CrackResult a = remove_cracks(fast, report);
            const CrackResult b = reference::remove_cracks(slow, report);
            EXPECT_EQ(a.added, b.added);
            ASSERT_EQ(faces_of(fast), faces_of(slow));
            if (pass == 0) {
                EXPECT_GT(a.added, 0u);
            }
            for (Mesh* x : {&fast, &slow}) {
                ASSERT_TRUE(remove_unused_vertices_keeping_edges(*x, report));
                remove_degenerate_faces(*x);
                ASSERT_TRUE(refresh_face_normals(*x));
            }
        }
    }
}

// Vertices 1 and 4 are used by no face: the rest move down, and the edges
// follow them; an edge naming a removed vertex is dropped from the pass.
TEST(RemoveCracks, EdgesFollowTheRenumberingBetweenThePasses) {
    Mesh m = make_mesh({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {9, 9, 8}, {1, 1, 0}},
                       {{0, 2, 3}, {2, 5, 3}});
    m.edges[0] = Edge{1, 4};
    m.edges[1] = Edge{3, 5};
    m.edge_count = 2;
    SilentReport report;
    ASSERT_TRUE(remove_unused_vertices_keeping_edges(m, report));
    EXPECT_EQ(m.vertex_count, 4u);
    EXPECT_EQ(faces_of(m), (std::vector<Face>{{0, 1, 2}, {1, 3, 2}}));
    EXPECT_EQ(m.edges[0], (Edge{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(m.edges[1], (Edge{2, 3}));
}

// A partial split of a closed torus, then the repair that follows it: the
// mesh is closed again, every edge shared by two faces.
TEST(RemoveCracks, PartialSplitOfAClosedMeshIsClosedAgain) {
    std::mt19937 rng(7);
    uint32_t added = 0;
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Mesh m = torus(8, 12);
        identity_view(m, 100.0f, 0.0f, 0.0f);
        std::uniform_real_distribution<float> corner(-90.0f, 90.0f);
        SubdivideSettings s;
        s.target_area_only = true;
        for (float& c : s.target_area) c = corner(rng);
        s.model_from_view[0][0] = s.model_from_view[1][1] = s.model_from_view[2][2] = 0.01f;
        SilentReport report;
        uint32_t split = 0;
        ASSERT_EQ(subdivide_faces(m, s, report, &split), SubdivideResult::Done);
        remove_unused_vertices(m);
        m = make_mesh(vertices_of(m), faces_of(m));
        const uint32_t before = m.face_count;
        const CrackResult r = repair_split_border(m, report);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(m.face_count, before + r.added);
        added += r.added;
        remove_degenerate_faces(m);
        expect_closed(m);
    }
    EXPECT_GT(added, 0u);
}


// A latitude-longitude grid of rings x segments quads, each split in two;
// with `welded_poles` false every segment has its own vertex at each pole,
// so the quads there hold one face without area each and the pole rows are
// runs of coincident vertices joined by edges of no length.
Mesh grid_sphere(uint32_t rings, uint32_t segments, bool welded_poles) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    const double pi = 3.14159265358979;
    auto at = [&](uint32_t i, uint32_t j) {
        j %= segments;
        if (welded_poles && i == 0) return 0u;
        if (welded_poles && i == rings) return 1 + (rings - 1) * segments;
        return welded_poles ? 1 + (i - 1) * segments + j : i * segments + j;
    };
    for (uint32_t i = 0; i <= rings; ++i) {
        const bool pole = i == 0 || i == rings;
        for (uint32_t j = 0; j < (pole && welded_poles ? 1 : segments); ++j) {
            const double th = pi * i / rings, ph = 2 * pi * j / segments;
            v.push_back({float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                         float(std::sin(th) * std::sin(ph))});
        }
    }
    for (uint32_t i = 0; i < rings; ++i) {
        for (uint32_t j = 0; j < segments; ++j) {
            const Face a{at(i, j), at(i, j + 1), at(i + 1, j + 1)};
            const Face b{at(i, j), at(i + 1, j + 1), at(i + 1, j)};
            for (const Face& face : {a, b})
                if (face.a != face.b && face.b != face.c && face.a != face.c) f.push_back(face);
        }
    }
    return make_mesh(v, f);
}

uint32_t zero_area_faces(const Mesh& m) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m.face_count; ++i) n += !sound_crack_face(m, m.faces[i]);
    return n;
}

// Edges between coincident pole vertices (exactly at the north pole, within
// float noise at the south) have a vertex at their midpoint (a pole vertex,
// maybe one of their own ends): splitting there would add faces without
// area or copies of the faces split. Neither sphere has a crack, so both
// passes leave each as it is.
TEST(RemoveCracks, SpheresWithCoincidentPolesGainNothing) {
    for (bool welded : {true, false}) {
        SCOPED_TRACE(welded ? "welded poles" : "a vertex per segment at the poles");
        for (auto pass : {remove_cracks, reference::remove_cracks}) {
            Mesh m = grid_sphere(24, 36, welded);
            const std::vector<Face> before = faces_of(m);
            const uint32_t flat = zero_area_faces(m);
            EXPECT_EQ(flat == 0, welded);
            SilentReport report;
            const CrackResult r = pass(m, report);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.added, 0u);
            EXPECT_EQ(faces_of(m), before);
            EXPECT_EQ(zero_area_faces(m), flat);
        }
    }
}

// A real crack next to a coincident pair: the T-junction is closed, the
// edge between the coincident vertices 5 and 6 (whose midpoint box holds 5)
// is left alone, and no face of the result lacks area or repeats another.
TEST(RemoveCracks, ClosesTheRealCrackBesideCoincidentVertices) {
    for (auto pass : {remove_cracks, reference::remove_cracks}) {
        Mesh m = make_mesh(
            {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 0, 0}, {1, -2, 0}, {3, 2, 0}, {3, 2, 0}},
            {{0, 1, 2}, {0, 4, 3}, {3, 4, 1}, {1, 5, 2}, {1, 6, 5}});
        SilentReport report;
        const CrackResult r = pass(m, report);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.added, 1u);
        const MeshHealth h = mesh_health(m);
        EXPECT_EQ(h.duplicate_faces, 0u);
        EXPECT_EQ(h.degenerate_faces, 1u);  // (1, 6, 5), which was there before
    }
}

}  // namespace
}  // namespace quelmar
