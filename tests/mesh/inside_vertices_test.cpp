#include "mesh/inside_vertices.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/analysis_reference.h"
#include "../support/refine_reference.h"
#include "../support/test_data.h"
#include "analysis_fixtures.h"
#include "files/model_file.h"
#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/report.h"
#include "mesh/visibility.h"

namespace quelmar {
namespace {

using fixtures::Soup;

class InsideVertices : public testing::Test {
protected:
    InsideVertices() { build_sine_table(sine_); }
    float sine_[512];
};

bool seen(const Buffer<uint8_t>& bits, uint32_t v) {
    return bits[v / 8] >> (v % 8) & 1;
}

std::vector<bool> bits_of(const Buffer<uint8_t>& bits, uint32_t n) {
    std::vector<bool> out;
    for (uint32_t v = 0; v < n; ++v) out.push_back(seen(bits, v));
    return out;
}

TEST_F(InsideVertices, NestedCubesMarkTheInnerVertices) {
    Soup s = fixtures::cube({0, 0, 0}, 0.6f);
    s.add(fixtures::cube({0.05f, 0.0f, -0.05f}, 0.3f));
    // A vertex at the centre, used by a small triangle inside.
    Soup inner;
    inner.vertices = {{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}};
    inner.faces = {{0, 1, 2}};
    s.add(inner);
    Mesh m;
    fixtures::load(m, s);
    RecordingReport report;
    ASSERT_TRUE(mark_inside_vertices(m, sine_, 3, report));
    EXPECT_EQ(report.said, (std::vector<std::string>{"status:Mark inside vertices ..", "clear"}));
    EXPECT_EQ(m.inside_vertex_count, 11u);
    for (uint32_t v = 0; v < m.vertex_count; ++v)
        EXPECT_EQ(seen(m.inside_vertex_bits, v), v < 8) << v;
    EXPECT_EQ(m.inside_vertex_bits.capacity(), (size_t(m.vertex_count) + 7) / 8);
}

TEST_F(InsideVertices, AClosedConvexMeshHasNone) {
    Mesh m;
    fixtures::load(m, fixtures::sphere({0, 0, 0}, 0.7f, 8, 12));
    RecordingReport report;
    ASSERT_TRUE(mark_inside_vertices(m, sine_, 16, report));
    EXPECT_EQ(m.inside_vertex_count, 0u);
}

// The meshes the marking is compared on.
Soup overlapping_pieces() {
    Soup s = fixtures::sphere({-0.15f, 0.0f, 0.0f}, 0.4f, 8, 11);
    s.add(fixtures::sphere({0.2f, 0.05f, 0.0f}, 0.35f, 7, 10));
    s.add(fixtures::cube({0.0f, 0.0f, 0.05f}, 0.1f));
    // Reaching past the sample grid in some views, so that windows wrap.
    s.add(fixtures::sphere({0.95f, 0.0f, 0.0f}, 0.3f, 5, 8));
    return s;
}

Soup closed_spheres() {
    Soup s;
    for (int i = 0; i < 4; ++i)
        s.add(fixtures::sphere({i & 1 ? 0.4f : -0.4f, i & 2 ? 0.4f : -0.4f, 0.1f * i}, 0.3f,
                               6 + i, 9));
    return s;
}

// Faces of a few pixels in the views, where the faces near a window are
// told from the rest finely.
Soup fine_spheres() {
    Soup s = fixtures::sphere({-0.2f, 0.0f, 0.0f}, 0.45f, 60, 120);
    s.add(fixtures::sphere({0.25f, 0.05f, 0.1f}, 0.35f, 50, 100));
    return s;
}

// Faces of four samples or so, which the views draw against finer cells.
Soup small_face_spheres() {
    Soup s = fixtures::sphere({-0.15f, 0.0f, 0.0f}, 0.3f, 110, 220);
    s.add(fixtures::sphere({0.2f, 0.05f, 0.05f}, 0.25f, 90, 180));
    return s;
}

Soup nested_cubes() {
    Soup s = fixtures::cube({0, 0, 0}, 0.7f);
    s.add(fixtures::cube({0.1f, -0.05f, 0.0f}, 0.4f));
    s.add(fixtures::cube({0.1f, 0.0f, 0.05f}, 0.15f));
    return s;
}

void load_real_model(Mesh& m) {
    std::vector<uint8_t> image;
    FileKind kind;
    std::string error;
    ASSERT_TRUE(read_model_file(test::test_data("models/3ds/fels.3ds").string(), image, kind,
                                error))
        << error;
    RecordingReport report;
    Mesh current;
    MeshCounts added;
    ASSERT_TRUE(load_model_image(current, false, image, kind, m, added, report));
}

// One shared map over views taken in the spread order by any number of
// workers, clearing only what was written, skipping vertices already seen
// and faces that cannot matter, whole views or vertex by vertex, gives the
// plain loop's bits, and the bits of
// the old split (each worker its own map over its own run of views). A part
// of the 4913 views keeps the plain loop's time down: every ninth (every
// 23rd on the real model, every 97th on the fine and the small-face
// spheres), and those of a = 256 (the a = 0 views again) among them.
TEST_F(InsideVertices, MarkingMatchesTheStraightforwardLoop) {
    struct Case {
        const char* name;
        uint32_t every;
        int32_t inside;  // the inside vertices, -1 for some but fewer than half
    };
    for (const Case& c : {Case{"overlapping pieces", 9, -1}, Case{"closed spheres", 9, 0},
                          Case{"nested cubes", 9, 16}, Case{"fels.3ds", 23, 0},
                          Case{"fine spheres", 97, -1}, Case{"small-face spheres", 97, -1}}) {
        SCOPED_TRACE(c.name);
        Mesh m;
        const std::string name = c.name;
        if (name == "fels.3ds") {
            load_real_model(m);
            if (HasFatalFailure()) return;
        } else {
            fixtures::load(m, name == "overlapping pieces" ? overlapping_pieces()
                              : name == "closed spheres"   ? closed_spheres()
                              : name == "fine spheres"     ? fine_spheres()
                              : name == "small-face spheres" ? small_face_spheres()
                                                             : nested_cubes());
        }
        const std::vector<Orientation> all = inside_vertex_orientations();
        ASSERT_EQ(all.size(), 4913u);
        std::vector<Orientation> part;
        for (size_t i = 0; i < all.size(); ++i)
            if (i % c.every == 0 || (all[i].a == 256 && i % c.every == 4)) part.push_back(all[i]);
        const Buffer<uint8_t> plain = reference::mark_inside_vertices(m, sine_, part);
        ASSERT_TRUE(plain);
        uint32_t inside = 0;
        for (uint32_t v = 0; v < m.vertex_count; ++v) inside += !seen(plain, v);
        if (c.inside < 0) {
            EXPECT_GE(inside, 8u);                  // the small cube, at least
            EXPECT_LT(inside, m.vertex_count / 2);  // but not everything
        } else {
            EXPECT_EQ(inside, uint32_t(c.inside));  // nested: both inner cubes
        }
        const Buffer<uint8_t> split = reference::mark_inside_vertices_per_worker(m, sine_, part, 3);
        ASSERT_TRUE(split);
        EXPECT_EQ(bits_of(split, m.vertex_count), bits_of(plain, m.vertex_count));
        // Each view in full until a few vertices are left (the default on
        // small meshes), and vertex by vertex from the first view on.
        for (uint32_t vertex_by_vertex : {0u, m.vertex_count}) {
            for (uint32_t workers : {1u, 2u, 5u, 16u}) {
                RecordingReport report;
                ASSERT_TRUE(
                    mark_inside_vertices(m, sine_, part, workers, report, vertex_by_vertex));
                EXPECT_EQ(bits_of(m.inside_vertex_bits, m.vertex_count),
                          bits_of(plain, m.vertex_count))
                    << workers << " workers, " << vertex_by_vertex;
                EXPECT_EQ(m.inside_vertex_count, inside);
                ASSERT_FALSE(report.progress_said.empty());
                EXPECT_EQ(report.progress_said.back(), 100);
            }
        }
    }
}

// A mesh whose every vertex is seen early ends the run long before the
// last view: the whole set of 4913 views on a closed sphere is done in a
// handful, with any number of workers.
TEST_F(InsideVertices, EveryVertexSeenEndsTheRun) {
    Mesh m;
    fixtures::load(m, fixtures::sphere({0, 0, 0}, 0.7f, 12, 16));
    for (uint32_t workers : {1u, 2u, 5u, 16u}) {
        RecordingReport report;
        ASSERT_TRUE(mark_inside_vertices(m, sine_, workers, report));
        EXPECT_EQ(m.inside_vertex_count, 0u) << workers;
        for (uint32_t v = 0; v < m.vertex_count; ++v) ASSERT_TRUE(seen(m.inside_vertex_bits, v));
    }
}

// Asked to stop, the marking makes nothing and says no failure.
TEST_F(InsideVertices, ACancelledMarkingMakesNothing) {
    class Stopping final : public Report {
    public:
        void show_status(std::string_view t) override { said.push_back(std::string(t)); }
        void clear_status() override { said.push_back("clear"); }
        void memory_fail() override { said.push_back("memory fail"); }
        void failure(std::string_view) override { said.push_back("failure"); }
        bool cancel_requested() override { return true; }
        std::vector<std::string> said;
    };
    Mesh m;
    fixtures::load(m, nested_cubes());
    m.inside_vertex_count = 5;
    Stopping report;
    EXPECT_FALSE(mark_inside_vertices(m, sine_, 4, report));
    EXPECT_EQ(report.said, (std::vector<std::string>{"Mark inside vertices ..", "clear"}));
    EXPECT_FALSE(m.inside_vertex_bits);
    EXPECT_EQ(m.inside_vertex_count, 0u);
    EXPECT_FALSE(inside_vertices_current(m));
}

// Bitmaps in the mesh: every vertex seen but `inside`, every edge clear but
// the collided ones (given by their ends).
void set_bits(Mesh& m, const std::vector<uint32_t>& inside, const std::vector<Edge>& collided) {
    m.inside_vertex_bits.allocate_bits(m.vertex_count);
    for (uint32_t v = 0; v < m.vertex_count; ++v)
        m.inside_vertex_bits[v / 8] |= uint8_t(1 << v % 8);
    for (uint32_t v : inside) m.inside_vertex_bits[v / 8] &= uint8_t(~(1 << v % 8));
    m.inside_vertex_count = uint32_t(inside.size());
    m.collided_edge_bits.allocate_bits(m.edge_count);
    for (uint32_t k = 0; k < m.edge_count; ++k) {
        for (const Edge& e : collided) {
            if (m.edges[k] == e) m.collided_edge_bits[k / 8] |= uint8_t(1 << k % 8);
        }
    }
    m.collided_edge_count = uint32_t(collided.size());
    m.collided_edges_made_for = m.inside_vertices_made_for = sizes_of(m);
}

// A square of two faces; vertex 0 is inside and its edge (0, 2), the shared
// diagonal, is collided. Both faces are split, and the midpoint of the
// diagonal is made once.
TEST(Tessellation, AroundAnInsideVertexOnACollidedEdge) {
    Soup s;
    s.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 4, 4}};
    s.faces = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};
    Mesh m;
    fixtures::load(m, s);
    set_bits(m, {0}, {{0, 2}});
    RecordingReport report;
    ASSERT_TRUE(tessellate_at_collided_edges(m, report));
    EXPECT_EQ(report.said, (std::vector<std::string>{
                               "status:Teslating triangles with inner vertices ..", "clear"}));
    // New vertices: m01 = 5, m12 = 6, m20 = 7 (face 0); m23 = 8, m30 = 9 (face 1).
    const std::vector<Vec3> vertices = fixtures::vertices_of(m);
    EXPECT_EQ(std::vector<Vec3>(vertices.begin() + 5, vertices.begin() + 10),
              (std::vector<Vec3>{{1, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 1, 0}}));
    // Face 2 uses 2, so it is split as well; the midpoint of its side (2, 1)
    // is face 0's m12 (6), reused; m14 = 10 and m42 = 11 are new.
    const std::vector<Face> faces = fixtures::faces_of(m);
    ASSERT_EQ(faces.size(), 12u);
    EXPECT_EQ(faces[0], (Face{5, 6, 7}));
    EXPECT_EQ(faces[1], (Face{7, 8, 9}));
    EXPECT_EQ(
        std::vector<Face>(faces.begin() + 3, faces.begin() + 9),
        (std::vector<Face>{{6, 5, 1}, {5, 7, 0}, {7, 6, 2}, {8, 7, 2}, {7, 9, 0}, {9, 8, 3}}));
    EXPECT_EQ(faces[2], (Face{10, 11, 6}));
    EXPECT_EQ(m.vertex_count, 12u);
    EXPECT_TRUE(m.faces.holds(12));
    EXPECT_TRUE(m.vertices.holds(12));
}

// Random meshes, bits and collisions: the incidence version equals the scans.
TEST(Tessellation, MatchesTheStraightforwardScans) {
    for (uint32_t seed : {5u, 6u, 7u}) {
        Soup s = fixtures::sphere({0, 0, 0}, 1.0f, 9, 12);
        s.add(fixtures::sphere({0.5f, 0, 0}, 0.7f, 6, 9));
        std::mt19937 rng(seed);
        Mesh fast, plain;
        fixtures::load(fast, s);
        fixtures::load(plain, s);
        std::vector<uint32_t> inside;
        for (uint32_t v = 0; v < fast.vertex_count; ++v)
            if (rng() % 5 == 0) inside.push_back(v);
        std::vector<Edge> collided;
        for (uint32_t k = 0; k < fast.edge_count; ++k)
            if (rng() % 4 == 0) collided.push_back(fast.edges[k]);
        set_bits(fast, inside, collided);
        set_bits(plain, inside, collided);
        RecordingReport report;
        ASSERT_TRUE(tessellate_at_collided_edges(fast, report));
        ASSERT_TRUE(reference::tessellate_at_collided_edges(plain));
        EXPECT_GT(fast.face_count, uint32_t(s.faces.size()) + 100) << seed;
        EXPECT_EQ(fixtures::faces_of(fast), fixtures::faces_of(plain)) << seed;
        EXPECT_EQ(fixtures::vertices_of(fast), fixtures::vertices_of(plain)) << seed;
    }
}

// One inside vertex on a collided edge splits every face of both ends: far
// more than the six entries per inside vertex the fixed stores had room for.
TEST(Tessellation, StoresGrowPastSixEntriesPerSplit) {
    Soup s = fixtures::sphere({0, 0, 0}, 1.0f, 4, 40);  // poles with 40 faces each
    Mesh m;
    fixtures::load(m, s);
    set_bits(m, {0}, {{0, 1}});
    const uint32_t f = m.face_count;
    uint32_t around = 0;
    for (const Face& face : s.faces) {
        around += face.a <= 1 || face.b <= 1 || face.c <= 1;
    }
    ASSERT_GT(around, 40u);
    RecordingReport report;
    ASSERT_TRUE(tessellate_at_collided_edges(m, report));
    EXPECT_EQ(m.face_count, f + 3 * around);
}

// Vertex 4 is inside; its faces in order are 0, 1, 2, 3. Face 2 has the
// collided side (4, 7): faces 0 and 1 go, 2 and 3 stay. Vertex 9, also
// inside, touches no collided edge: all its faces go.
TEST(RemoveFacesAtInsideVertices, StopsAtTheFirstCollidedSide) {
    Soup s;
    for (int i = 0; i < 12; ++i) s.vertices.push_back({float(i), float(i * i % 7), float(i % 3)});
    s.faces = {{4, 0, 1}, {1, 2, 4}, {4, 2, 7}, {7, 8, 4}, {9, 10, 11}, {0, 1, 2}, {11, 10, 9}};
    Mesh m;
    fixtures::load(m, s);
    set_bits(m, {4, 9}, {{4, 7}});
    Mesh plain;
    fixtures::load(plain, s);
    set_bits(plain, {4, 9}, {{4, 7}});
    ASSERT_TRUE(remove_faces_at_inside_vertices(m));
    reference::remove_faces_at_inside_vertices(plain);
    EXPECT_EQ(fixtures::faces_of(m), (std::vector<Face>{{4, 2, 7}, {7, 8, 4}, {0, 1, 2}}));
    EXPECT_EQ(fixtures::faces_of(plain), fixtures::faces_of(m));
}

TEST(RemoveFacesAtInsideVertices, MatchesTheStraightforwardScans) {
    for (uint32_t seed : {8u, 9u}) {
        const Soup s = fixtures::sphere({0, 0, 0}, 1.0f, 10, 14);
        std::mt19937 rng(seed);
        Mesh fast, plain;
        fixtures::load(fast, s);
        fixtures::load(plain, s);
        std::vector<uint32_t> inside;
        for (uint32_t v = 0; v < fast.vertex_count; ++v)
            if (rng() % 3 == 0) inside.push_back(v);
        std::vector<Edge> collided;
        for (uint32_t k = 0; k < fast.edge_count; ++k)
            if (rng() % 6 == 0) collided.push_back(fast.edges[k]);
        set_bits(fast, inside, collided);
        set_bits(plain, inside, collided);
        ASSERT_TRUE(remove_faces_at_inside_vertices(fast));
        reference::remove_faces_at_inside_vertices(plain);
        EXPECT_LT(fast.face_count, uint32_t(s.faces.size())) << seed;
        EXPECT_GT(fast.face_count, 0u) << seed;
        EXPECT_EQ(fixtures::faces_of(fast), fixtures::faces_of(plain)) << seed;
    }
}

// Bitmaps made for other mesh sizes are not read: after a face went, both
// repairs leave the mesh as it is.
TEST(Repairs, IgnoreResultsMadeForAnotherMesh) {
    const Soup s = fixtures::sphere({0, 0, 0}, 1.0f, 6, 8);
    for (int repair = 0; repair < 2; ++repair) {
        Mesh m;
        fixtures::load(m, s);
        std::vector<uint32_t> inside;
        for (uint32_t v = 0; v < m.vertex_count; v += 2) inside.push_back(v);
        set_bits(m, inside, {m.edges[0], m.edges[5]});
        m.face_count -= 1;
        const std::vector<Face> before = fixtures::faces_of(m);
        const uint32_t v = m.vertex_count;
        RecordingReport report;
        if (repair == 0)
            ASSERT_TRUE(tessellate_at_collided_edges(m, report));
        else
            ASSERT_TRUE(remove_faces_at_inside_vertices(m));
        EXPECT_EQ(fixtures::faces_of(m), before) << repair;
        EXPECT_EQ(m.vertex_count, v) << repair;
    }
}

}  // namespace
}  // namespace quelmar
