/*
 * Runs the fit into the unit cube, the normals, the texture coordinates and the edge list on
 * hand-built input whose results can be worked out on paper. make_mesh supplies the arrays; the
 * vertex normal tests then detect chunks if incidence is wanted, compute face normals and only
 * after that vertex normals, which are built from them. The fit works on bare point arrays and is
 * also compared bit for bit with plain_fit, a one-pass reference kept here.
 */
#include "mesh/normals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "mesh/chunks.h"
#include "mesh/mesh.h"
#include "mesh/vecmath.h"

namespace quelmar {
namespace {

// Allocates just the arrays these tests use and leaves the normals and texture coordinates
// uncomputed. The checks are EXPECT because a fatal assertion can't be used in a function that
// returns a value. An empty face list is allowed, so allocating a count of zero has to succeed
// too.
Mesh make_mesh(const std::vector<Vec3>& vertices, const std::vector<Face>& faces) {
    Mesh m;
    m.vertex_count = uint32_t(vertices.size());
    m.face_count = uint32_t(faces.size());
    EXPECT_TRUE(m.vertices.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.faces.allocate_count(m.face_count));
    EXPECT_TRUE(m.face_normals.allocate_count(m.face_count));
    EXPECT_TRUE(m.vertex_normals.allocate_count(m.vertex_count));
    EXPECT_TRUE(m.tex_coords.allocate_count(m.vertex_count));
    for (uint32_t i = 0; i < m.vertex_count; ++i) m.vertices[i] = vertices[i];
    for (uint32_t i = 0; i < m.face_count; ++i) m.faces[i] = faces[i];
    return m;
}

float length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void expect_near(const Vec3& got, const Vec3& want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// An octahedron with outward winding.
Mesh octahedron() {
    // Vertex 4 (+z) is shared by faces 0 to 3 and vertex 5 (-z) by faces 4 to 7. Each vertex
    // touches four faces, one in each octant on its side, which gives the expected normals below.
    return make_mesh(
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
        {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// x runs from 2 to 6, so its half extent 2 is the largest, the scale is 1 / 2 and the centre is
// (4, 0.5, 0.5). The third point (4, 0.5, 0.25) then lands on (0, 0, -0.125).
TEST(FitToUnitCubeTest, CentresAndScalesByTheLargestHalfExtent) {
    std::vector<Vec3> p = {{2, 0, 0}, {6, 1, 1}, {4, 0.5f, 0.25f}};
    const FitResult r = fit_to_unit_cube(p.data(), uint32_t(p.size()));
    EXPECT_TRUE(r.fitted);
    EXPECT_FLOAT_EQ(r.scale, 0.5f);
    expect_near(p[0], {-1, -0.25f, -0.25f}, 1.0f / 4096);
    expect_near(p[1], {1, 0.25f, 0.25f}, 1.0f / 4096);
    expect_near(p[2], {0, 0, -0.125f}, 1.0f / 4096);
}

// The fit as one running min and max and one pass over the points, as it
// was first built.
FitResult plain_fit(Vec3* points, uint32_t count) {
    FitResult result{{0.0f, 0.0f, 0.0f}, 1.0f, false};
    if (count == 0) return result;
    __m128 lo = load_vec3(&points[0]);
    __m128 hi = lo;
    for (uint32_t i = 1; i < count; ++i) {
        // The running bound must be the first operand: these instructions return the second one
        // when either is NaN or both are zeros. So the later of two tied zeros wins, and a NaN is
        // taken over and then dropped at the next point.
        lo = _mm_min_ps(lo, load_vec3(&points[i]));
        hi = _mm_max_ps(hi, load_vec3(&points[i]));
    }
    const __m128 h = _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(0.5f));
    // The centre is taken as hi minus the half extent. Half of lo + hi is the same in exact
    // arithmetic but may round differently, and the results are compared by their bits.
    const __m128 m = _mm_sub_ps(hi, h);
    const Vec3 half = to_vec3(h);
    const float largest = std::max(std::max(half.x, half.y), half.z);
    result.centre = to_vec3(m);
    // The negated comparison also catches a NaN in largest, and isfinite catches an infinite
    // extent. On this return the centre is already set, while the scale stays 1 and the points are
    // untouched.
    if (!(largest > 0.0f) || !std::isfinite(largest)) return result;
    result.scale = 1.0f / largest;
    result.fitted = true;
    for (uint32_t i = 0; i < count; ++i)
        store_vec3(&points[i], _mm_mul_ps(_mm_sub_ps(load_vec3(&points[i]), m),
                                          _mm_set1_ps(result.scale)));
    return result;
}

// Large point sets, cut into ranges for the workers, fit bit for bit as
// one pass does: with ties of +0 and -0 at the bounds (the later one wins)
// and with a NaN first, inside or last (it resets the running bounds).
TEST(FitToUnitCubeTest, SharedRangesFitAsOnePass) {
    const uint32_t n = 300001;
    enum Kind { Random, SignedZeros, NanFirst, NanInside, NanLast };
    for (Kind kind : {Random, SignedZeros, NanFirst, NanInside, NanLast}) {
        SCOPED_TRACE(int(kind));
        std::vector<Vec3> p(n);
        uint32_t seed = 12345;
        auto next = [&seed] {
            // The seed wraps modulo 2^32, so every run gets the same points. The shift keeps the
            // upper 24 bits, which a float holds exactly, so the result lies in [0, 1).
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        // y is never below 0, so the zeros planted below tie for its lower bound. x runs from
        // about -3 to 5, so its zeros fall inside the range.
        for (Vec3& q : p) q = {next() * 8 - 3, next() * 2, next() - 7};
        if (kind == SignedZeros) {
            for (uint32_t i = 0; i < n; i += 997) {
                p[i].x = i % 2 ? -0.0f : 0.0f;
                p[i].y = i % 3 ? -0.0f : 0.0f;
            }
            p[n - 5].x = -0.0f;
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        if (kind == NanFirst) p[0].y = nan;
        if (kind == NanInside) p[n / 3].x = nan, p[2 * n / 3].z = nan;
        // No later point replaces this NaN, so the z bounds and centre end as NaN. x and y still
        // give plain_fit its scale, because std::max(a, b) returns a when b is NaN.
        if (kind == NanLast) p[n - 1].z = nan;
        // Both fits change their points in place, so the reference needs a copy taken before the
        // first one runs.
        std::vector<Vec3> q = p;
        const FitResult got = fit_to_unit_cube(p.data(), n);
        const FitResult want = plain_fit(q.data(), n);
        EXPECT_EQ(got.fitted, want.fitted);
        // Comparing bytes tells +0 from -0 and lets equal NaNs match; a comparison with == would
        // do the opposite in both cases.
        EXPECT_EQ(std::memcmp(&got.centre, &want.centre, sizeof(Vec3)), 0);
        EXPECT_EQ(std::memcmp(&got.scale, &want.scale, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(p.data(), q.data(), n * sizeof(Vec3)), 0);
    }
}

struct DegenerateFit {
    std::string name;
    std::vector<Vec3> points;
};

class FitToUnitCubeZeroExtentTest : public testing::TestWithParam<DegenerateFit> {};

// With no points, data() may be null, so the fit must not read a first point at count 0.
TEST_P(FitToUnitCubeZeroExtentTest, LeavesThePointsAlone) {
    std::vector<Vec3> p = GetParam().points;
    const FitResult r = fit_to_unit_cube(p.data(), uint32_t(p.size()));
    EXPECT_FALSE(r.fitted);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].x, GetParam().points[i].x);
        EXPECT_EQ(p[i].y, GetParam().points[i].y);
        EXPECT_EQ(p[i].z, GetParam().points[i].z);
    }
}

// The extent of one point or of equal points is 0, which would make the scale 1 / 0, and an
// infinite extent would give a scale of 0 and collapse the points. The names become part of the
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Points, FitToUnitCubeZeroExtentTest,
    testing::Values(DegenerateFit{"None", {}}, DegenerateFit{"One", {{3, 4, 5}}},
                    DegenerateFit{"AllAtOnePoint", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
                    DegenerateFit{"Infinite", {{0, 0, 0}, {INFINITY, 0, 0}}}),
    [](const testing::TestParamInfo<DegenerateFit>& c) { return c.param.name; });

TEST(FaceNormalsTest, FollowTheWindingAndHaveUnitLength) {
    Mesh m = octahedron();
    ASSERT_TRUE(compute_face_normals(m));
    const float s = 1.0f / std::sqrt(3.0f);
    // Face 0 has its corners on +x, +y and +z, and face 6 on -y, -x and -z, so their normals point
    // along opposite diagonals.
    expect_near(m.face_normals[0], {s, s, s}, 1e-6f);
    expect_near(m.face_normals[6], {-s, -s, -s}, 1e-6f);
    for (uint32_t i = 0; i < m.face_count; ++i) EXPECT_NEAR(length(m.face_normals[i]), 1.0f, 1e-6f);
}

// The exact comparison fixes the method: multiply by the reciprocal of the length. Dividing 21 by
// 21 would give exactly 1, while 21 * (1 / 21) may round to a neighbour of it.
TEST(FaceNormalsTest, NormalisationIsExact) {
    Mesh m = make_mesh({{0, 0, 0}, {3, 0, 0}, {3, 7, 0}}, {{0, 1, 2}});
    ASSERT_TRUE(compute_face_normals(m));
    // Cross product (3, 0, 0) x (0, 7, 0) = (0, 0, 21); 21 * (1 / 21) in float.
    EXPECT_EQ(m.face_normals[0].z, 21.0f * (1.0f / std::sqrt(441.0f)));
    EXPECT_EQ(m.face_normals[0].x, 0.0f);
}

// Face 0 has all three corners at (1, 1, 1), so its cross product is zero. Scaling that by 1 / 0
// would give NaN, which these comparisons would reject. The other two faces have area and are not
// checked.
TEST(FaceNormalsTest, FaceWithoutAreaGetsZeroNormal) {
    Mesh m = make_mesh({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}},
                       {{0, 1, 2}, {0, 3, 4}, {3, 4, 2}});
    ASSERT_TRUE(compute_face_normals(m));
    EXPECT_EQ(m.face_normals[0].x, 0.0f);
    EXPECT_EQ(m.face_normals[0].y, 0.0f);
    EXPECT_EQ(m.face_normals[0].z, 0.0f);
}

TEST(FaceNormalsTest, MissingArraysAreRefused) {
    Mesh m = octahedron();
    m.face_normals.release();
    EXPECT_FALSE(compute_face_normals(m));
}

// The parameter chooses the path: true computes the normals from the vertex-face pairs that chunk
// detection keeps in the mesh, false without them. Both paths have to meet the same expectations.
class VertexNormalsTest : public testing::TestWithParam<bool> {};

TEST_P(VertexNormalsTest, MeanOfTheSurroundingFaceNormals) {
    Mesh m = octahedron();
    const bool incidence = GetParam();
    if (incidence) {
        ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    }
    ASSERT_TRUE(compute_face_normals(m));
    ASSERT_TRUE(compute_vertex_normals(m, incidence));
    // The four faces around vertex 0 have normals (s, ±s, ±s) with s = 1 / sqrt(3). y and z cancel
    // and the mean is (s, 0, 0), so a result of length 1 shows that the mean is normalised.
    expect_near(m.vertex_normals[0], {1, 0, 0}, 1e-6f);
    expect_near(m.vertex_normals[4], {0, 0, 1}, 1e-6f);
    expect_near(m.vertex_normals[3], {0, -1, 0}, 1e-6f);
    // The pairs are gone after the call on either path, so a later step can't count on them.
    EXPECT_FALSE(m.vertex_face_pairs);
}

TEST_P(VertexNormalsTest, ThreeFacesAroundAVertex) {
    // A corner of a cube: vertex 0 shared by three faces in the three planes.
    Mesh m =
        make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {4, 5, 6}, {4, 6, 5}, {4, 5, 6}, {4, 6, 5}});
    const bool incidence = GetParam();
    if (incidence) {
        ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    }
    ASSERT_TRUE(compute_face_normals(m));
    ASSERT_TRUE(compute_vertex_normals(m, incidence));
    // The three faces at vertex 0 have the normals (0, 0, -1), (0, -1, 0) and (-1, 0, 0), whose
    // sum (-1, -1, -1) is normalised. The faces on vertices 4 to 6 must not affect it.
    const float s = 1.0f / std::sqrt(3.0f);
    expect_near(m.vertex_normals[0], {-s, -s, -s}, 1e-6f);
}

TEST_P(VertexNormalsTest, UnusedVertexGetsZeroNormal) {
    std::vector<Vec3> p = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {7, 7, 7}};
    std::vector<Face> f;
    // Two triangles, each listed four times and both facing +z, so their normals add up without
    // cancelling. Vertices 0 and 5 appear in neither.
    for (int i = 0; i < 8; ++i) f.push_back(i % 2 ? Face{2, 4, 3} : Face{1, 2, 3});
    Mesh m = make_mesh(p, f);
    const bool incidence = GetParam();
    if (incidence) {
        ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    }
    ASSERT_EQ(m.vertex_count, 6u);  // unused at both ends stay
    ASSERT_TRUE(compute_face_normals(m));
    ASSERT_TRUE(compute_vertex_normals(m, incidence));
    for (uint32_t v : {0u, 5u}) {
        EXPECT_EQ(m.vertex_normals[v].x, 0.0f);
        EXPECT_EQ(m.vertex_normals[v].y, 0.0f);
        EXPECT_EQ(m.vertex_normals[v].z, 0.0f);
    }
    expect_near(m.vertex_normals[1], {0, 0, 1}, 1e-6f);
}

// Every face has three vertices of its own, whereas a closed triangle mesh has about half as many
// vertices as faces. Working storage sized from the face count on that assumption would be too
// small here.
TEST_P(VertexNormalsTest, MoreVerticesThanTheFaceCountSuggests) {
    // 600 separate triangles: 1800 vertices, all referenced.
    std::vector<Vec3> p;
    std::vector<Face> f;
    for (uint32_t i = 0; i < 600; ++i) {
        const float x = float(i);
        p.insert(p.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 0, 1}});
        f.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    Mesh m = make_mesh(p, f);
    const bool incidence = GetParam();
    if (incidence) {
        ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    }
    ASSERT_TRUE(compute_face_normals(m));
    ASSERT_TRUE(compute_vertex_normals(m, incidence));
    for (uint32_t v = 0; v < 1800; ++v) expect_near(m.vertex_normals[v], {0, -1, 0}, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Paths, VertexNormalsTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& c) {
                             return c.param ? std::string("Incidence") : std::string("Search");
                         });

TEST(VertexNormalsFallbackTest, StaleIncidenceIsNotUsed) {
    Mesh m = octahedron();
    ASSERT_TRUE(detect_chunks(m, ChunkDetection::NumberKeepIncidence));
    // The pairs were made for eight faces, 24 corners, and seven faces have 21. The call must
    // still succeed and drop the pairs. Vertex 4 uses only faces 0 to 3, so losing the last face
    // leaves its normal intact.
    m.face_count = 7;  // the pairs no longer describe the faces
    ASSERT_TRUE(compute_face_normals(m));
    ASSERT_TRUE(compute_vertex_normals(m, true));
    EXPECT_FALSE(m.vertex_face_pairs);
    EXPECT_NEAR(length(m.vertex_normals[4]), 1.0f, 1e-6f);
}

struct TexCase {
    std::string name;
    uint8_t mapping;
    Vec3 p;
    int16_t u, v;
};

class TexCoordsTest : public testing::TestWithParam<TexCase> {};

// One vertex without faces is enough, as the coordinates follow from the position alone. The ties
// tell the rounding modes apart: 128.5 must give 128, where rounding halves up gives 129, and
// 383.5 must give 384, where truncation gives 383.
TEST_P(TexCoordsTest, RoundsToNearestEven) {
    const TexCase& c = GetParam();
    Mesh m = make_mesh({c.p}, {});
    ASSERT_TRUE(compute_tex_coords(m, c.mapping, 255.0f));
    EXPECT_EQ(m.tex_coords[0].u, c.u);
    EXPECT_EQ(m.tex_coords[0].v, c.v);
}

// On the sphere, +x has the angle pi/2, a quarter turn, so u = 64 + 256 = 320. Straight up gives v
// = 320 and not 384, because the angle is atan2(y, length), which is pi/4 for (0, 1, 0).
INSTANTIATE_TEST_SUITE_P(Mappings, TexCoordsTest,
                         testing::Values(
                             // u from y (-127.5 + 256 = 128.5 -> 128), v from z (383.5 -> 384).
                             TexCase{"PlaneXZ", TEX_MAP_XZ, {0.5f, -1, 1}, 128, 384},
                             TexCase{
                                 "PlaneXY", TEX_MAP_XY, {0.5f, -1, 1}, 320, 128},  // 319.75, 128.5
                             TexCase{"PlaneYZ", TEX_MAP_YZ, {0.5f, -1, 1}, 384, 128},
                             TexCase{"SphereOrigin", TEX_MAP_SPHERE, {0, 0, 0}, 256, 256},
                             TexCase{"SpherePlusX", TEX_MAP_SPHERE, {1, 0, 0}, 320, 256},
                             TexCase{"SphereMinusZ", TEX_MAP_SPHERE, {0, 0, -1}, 384, 256},
                             TexCase{"SphereUp", TEX_MAP_SPHERE, {0, 1, 0}, 256, 320}),
                         [](const testing::TestParamInfo<TexCase>& c) { return c.param.name; });

TEST(TexCoordsScaleTest, SphereFollowsItsFormulaAndIgnoresTheScale) {
    const Vec3 p = {0.3f, -0.7f, 0.2f};
    Mesh m = make_mesh({p}, {});
    ASSERT_TRUE(compute_tex_coords(m, TEX_MAP_SPHERE, 17.0f));
    // Widened from the floats in p, so the expected values start from the same input as the mesh.
    // Neither result lies near a half, so it doesn't matter that lround rounds ties away from
    // zero.
    const double x = p.x, y = p.y, z = p.z, pi = std::numbers::pi;
    EXPECT_EQ(m.tex_coords[0].u, std::lround(std::atan2(x, z) / (2 * pi) * 256 + 256));
    EXPECT_EQ(m.tex_coords[0].v,
              std::lround(std::atan2(y, std::sqrt(x * x + y * y + z * z)) / pi * 256 + 256));
}

// The scale is 306, of which a coordinate of 1 gets half: 256 + 153 = 409 for x and 256 - 153 =
// 103 for y = -1.
TEST(TexCoordsScaleTest, PlanarScaleAppliesToBothCoordinates) {
    Mesh m = make_mesh({{1, -1, 0}}, {});
    ASSERT_TRUE(compute_tex_coords(m, TEX_MAP_XY, 255.0f * 1.2f));
    EXPECT_EQ(m.tex_coords[0].u, 409);  // 153 + 256
    EXPECT_EQ(m.tex_coords[0].v, 103);
}

struct EdgeCase {
    std::string name;
    uint32_t vertex_count;
    std::vector<Face> faces;
    std::vector<Edge> edges;
};

class EdgeListTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeListTest, EveryEdgeOnceSorted) {
    const EdgeCase& c = GetParam();
    // All positions are equal, since the edges come from the face indices alone.
    Mesh m = make_mesh(std::vector<Vec3>(c.vertex_count, Vec3{0, 0, 0}), c.faces);
    ASSERT_TRUE(build_edge_list(m));
    // A fatal check, because the loop below indexes the expected edges up to the mesh's own count.
    ASSERT_EQ(m.edge_count, c.edges.size());
    for (uint32_t i = 0; i < m.edge_count; ++i) {
        EXPECT_EQ(m.edges[i].lo, c.edges[i].lo) << i;
        EXPECT_EQ(m.edges[i].hi, c.edges[i].hi) << i;
    }
}

// A mesh without faces must succeed with no edges. Two triangles have six sides, but 1-2 is run
// once each way and must be listed once, as lo 1 and hi 2, leaving five.
INSTANTIATE_TEST_SUITE_P(Meshes, EdgeListTest,
                         testing::Values(EdgeCase{"NoFaces", 3, {}, {}},
                                         EdgeCase{"TwoTrianglesSharingAnEdge",
                                                  4,
                                                  {{0, 1, 2}, {2, 1, 3}},
                                                  {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}},
                                         EdgeCase{
                                             "Tetrahedron",
                                             4,
                                             {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}},
                                             {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}}),
                         [](const testing::TestParamInfo<EdgeCase>& c) { return c.param.name; });

// Eight faces have 24 sides, and on a closed surface each edge takes two of them.
TEST(EdgeListCountTest, ClosedOctahedronHasTwelve) {
    Mesh m = octahedron();
    ASSERT_TRUE(build_edge_list(m));
    EXPECT_EQ(m.edge_count, 12u);
}

TEST(EdgeListCountTest, LargeFanSortsLongRuns) {
    // One hub shared by 3000 faces of a fan: a run of 6000 pairs with lo 0.
    std::vector<Face> f;
    // The rim is numbered downwards, from {0, 3001, 3000} to {0, 2, 1}, so the hub's pairs arrive
    // in falling order. The 2999 inner spokes occur twice and the two outer ones once, which makes
    // the 6000.
    for (uint32_t i = 1; i <= 3000; ++i) f.push_back({0, 3001 - i + 1, 3001 - i});
    Mesh m = make_mesh(std::vector<Vec3>(3002, Vec3{0, 0, 0}), f);
    ASSERT_TRUE(build_edge_list(m));
    // 3001 spokes from the hub and 3000 rim edges, each counted once.
    EXPECT_EQ(m.edge_count, 3001u + 3000u);
    for (uint32_t i = 1; i < m.edge_count; ++i) {
        const Edge& p = m.edges[i - 1];
        const Edge& q = m.edges[i];
        // Strictly rising order rules out duplicates as well as misplaced edges.
        ASSERT_TRUE(p.lo < q.lo || (p.lo == q.lo && p.hi < q.hi)) << i;
        ASSERT_LT(q.lo, q.hi);
    }
}

}  // namespace
}  // namespace quelmar
