/*
 * Runs the rebuild and refresh chains on small meshes and checks the counts, arrays and status
 * texts they leave behind. A test loads vertices and faces into the fixture's one mesh, runs a
 * chain on it, then reads the mesh or the texts gathered by the fixture's report. Chunk commands
 * work in two stages: the command edits the mesh and returns a change, and finish runs the chain
 * that change names, then its last step if it has one. Mesh and report carry over between the runs
 * of one test, so the order of loading, clearing and running matters.
 */
#include "mesh/chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data/heart_table.h"
#include "mesh/chunks.h"
#include "mesh/cleanup.h"
#include "mesh/mesh.h"
#include "mesh/normals.h"
#include "mesh/report.h"

namespace quelmar {
namespace {

using Tri = std::array<uint32_t, 3>;
// The order of the indices is kept, so a comparison also checks the winding: {3, 4, 5} and {4, 3,
// 5} are different results.
Tri tri(const Face& f) {
    return {f.a, f.b, f.c};
}

// GoogleTest builds a new fixture object for each test, so no mesh or text passes from one test to
// another.
class ChainTest : public testing::Test {
protected:
    void load(const std::vector<Vec3>& vertices, const std::vector<Face>& faces) {
        Mesh& m = mesh_;
        // The counts go in before the allocation, which is handed the mesh and no sizes of its
        // own.
        m.vertex_count = uint32_t(vertices.size());
        m.face_count = uint32_t(faces.size());
        // A failed assertion returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(allocate_mesh_buffers(m, MeshAllocation::ReplaceAll, report_));
        std::copy(vertices.begin(), vertices.end(), m.vertices.data());
        std::copy(faces.begin(), faces.end(), m.faces.data());
    }

    void load_tetrahedron() {
        std::vector<Vec3> v;
        std::vector<Face> f;
        for (const auto& p : TETRAHEDRON_VERTICES) v.push_back({p[0], p[1], p[2]});
        for (const auto& q : TETRAHEDRON_FACES) f.push_back({q[0], q[1], q[2]});
        load(v, f);
    }

    // The bounding box is centred at the origin and its longest side is 2.
    void expect_fitted() {
        // The box starts from vertex 0, so the mesh needs at least one vertex, and a mesh with all
        // its points in one place cannot pass the side check. Since lo + hi is twice the centre, a
        // sum near zero means a centred box. For example, x from 1 to 4 must have become -1 to 1:
        // sum 0, side 2.
        const Mesh& m = mesh_;
        Vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (uint32_t i = 1; i < m.vertex_count; ++i) {
            const Vec3& p = m.vertices[i];
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        EXPECT_NEAR(lo.x + hi.x, 0.0f, 1e-6f);
        EXPECT_NEAR(lo.y + hi.y, 0.0f, 1e-6f);
        EXPECT_NEAR(lo.z + hi.z, 0.0f, 1e-6f);
        EXPECT_NEAR(std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}), 2.0f, 1e-6f);
    }

    void expect_finite_normals() {
        const Mesh& m = mesh_;
        for (uint32_t i = 0; i < m.face_count; ++i) {
            // One test covers three components: a NaN or an infinity in any of them leaves the sum
            // NaN or infinite, even when two infinities have opposite signs.
            EXPECT_TRUE(
                std::isfinite(m.face_normals[i].x + m.face_normals[i].y + m.face_normals[i].z));
        }
        for (uint32_t i = 0; i < m.vertex_count; ++i) {
            EXPECT_TRUE(std::isfinite(m.vertex_normals[i].x + m.vertex_normals[i].y +
                                      m.vertex_normals[i].z));
        }
    }

    void expect_edges_sorted_and_valid() {
        const Mesh& m = mesh_;
        for (uint32_t i = 0; i < m.edge_count; ++i) {
            const Edge& e = m.edges[i];
            // With lo strictly below hi, an edge from a vertex to itself fails, and the bound on
            // hi then covers lo as well.
            EXPECT_LT(e.lo, e.hi);
            EXPECT_LT(e.hi, m.vertex_count);
            if (i > 0) {
                const Edge& p = m.edges[i - 1];
                // The order is strict, by lo and then by hi, so duplicates fail too: (0, 1), (0,
                // 2), (1, 2) passes, while (0, 2) twice in a row does not.
                EXPECT_TRUE(p.lo < e.lo || (p.lo == e.lo && p.hi < e.hi));
            }
        }
    }

    void rebuild() { rebuild_derived_data(mesh_, TEX_MAP_XY, report_); }
    // A change's chain and its last step, as the application runs them.
    void finish(const MeshChange& change) {
        run_chain(mesh_, change.chain, TEX_MAP_XY, report_);
        // The last step is optional, hence the test before the call. It comes after the chain and
        // so works on the refreshed mesh.
        if (change.after_chain) change.after_chain(mesh_, report_);
    }
    void refresh(RefreshMode mode) { refresh_derived_data(mesh_, mode, TEX_MAP_XY, report_); }

    Mesh mesh_;
    // Texts and percentages pile up here over the runs of a test, and load does not clear them; a
    // test that compares them clears the list first.
    RecordingReport report_;
};

TEST_F(ChainTest, RebuildOfTheTetrahedron) {
    load_tetrahedron();
    rebuild();
    const Mesh& m = mesh_;
    EXPECT_EQ(m.vertex_count, 4u);
    EXPECT_EQ(m.face_count, 4u);
    // Four faces have 12 sides, and each edge is shared by two faces, which leaves 6.
    EXPECT_EQ(m.edge_count, 6u);
    EXPECT_EQ(m.chunk_count, 1u);
    // The incidence is only a working array of the chain and is released by the time the chain
    // ends.
    EXPECT_FALSE(m.vertex_face_pairs);
    expect_fitted();
    expect_edges_sorted_and_valid();
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec3& n = m.vertex_normals[i];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
    }
}

// Asked to stop, every chain ends after the step under way: the normals
// and the edges are not made.
TEST_F(ChainTest, EveryChainStopsWhenAsked) {
    for (const Chain chain : {Chain::Rebuild, Chain::Refresh, Chain::RefreshKeepEdges,
                              Chain::DetectThenTakeIncidence}) {
        SCOPED_TRACE(int(chain));
        // Mesh and report are both replaced for each chain, so neither derived arrays nor texts of
        // the previous one remain.
        mesh_ = Mesh{};
        load_tetrahedron();
        report_ = RecordingReport{};
        // Has to follow the assignment above, which would otherwise put the default back.
        report_.stop_after = 0;
        run_chain(mesh_, chain, TEX_MAP_XY, report_);
        for (const std::string& said : report_.said) {
            EXPECT_NE(said, "status:Calculating normals ..");
            EXPECT_NE(said, "status:Calculating edges ..");
        }
    }
}

TEST_F(ChainTest, TheHeartKeepsItsCounts) {
    std::vector<Vec3> v;
    std::vector<Face> f;
    for (const auto& p : HEART_VERTICES) v.push_back({float(p[0]), float(p[1]), float(p[2])});
    for (const auto& q : HEART_FACES) f.push_back({q[0], q[1], q[2]});
    load(v, f);
    refresh(RefreshMode::Everything);
    // The counts are read after the refresh, so a cleaning step that dropped a vertex or a face of
    // the heart would show here.
    EXPECT_EQ(mesh_.vertex_count, 76u);
    EXPECT_EQ(mesh_.face_count, 112u);
    expect_fitted();
    expect_edges_sorted_and_valid();
}

TEST_F(ChainTest, RefreshWithHandedOverIncidence) {
    load_tetrahedron();
    // The detection must come first and keep its incidence, because this refresh mode takes the
    // pairs over instead of detecting. Afterwards the pairs are gone, while the chunk count found
    // here remains.
    ASSERT_TRUE(detect_chunks(mesh_, report_, ChunkDetection::NumberKeepIncidence));
    refresh(RefreshMode::TakeIncidence);
    EXPECT_FALSE(mesh_.vertex_face_pairs);
    EXPECT_EQ(mesh_.chunk_count, 1u);
    EXPECT_EQ(mesh_.edge_count, 6u);
    expect_fitted();
}

TEST_F(ChainTest, RefreshKeepingTheEdgesLeavesTheEdgeList) {
    load_tetrahedron();
    refresh(RefreshMode::Everything);
    mesh_.edge_count = 1;  // a marker the chain must not overwrite
    refresh(RefreshMode::KeepEdges);
    EXPECT_EQ(mesh_.edge_count, 1u);
    // A full refresh replaces the marker, which shows that the 1 survived because of the mode and
    // not because the edges are never rebuilt.
    refresh(RefreshMode::Everything);
    EXPECT_EQ(mesh_.edge_count, 6u);
}

TEST_F(ChainTest, CleansDegenerateFacesAndInnerGaps) {
    // Vertex 2 unused; face 1 uses a vertex twice; face 2 is deleted.
    load({{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}, {0, 0, 1}},
         {{0, 1, 3}, {1, 1, 4}, {DELETED_FACE, DELETED_FACE, DELETED_FACE}, {0, 3, 4}});
    rebuild();
    const Mesh& m = mesh_;
    EXPECT_EQ(m.vertex_count, 4u);
    ASSERT_EQ(m.face_count, 2u);
    // Vertex 2 lies inside the used range 0 to 4, so it is removed and the later ones move down: 3
    // becomes 2 and 4 becomes 3. Face {0, 1, 3} thus reads {0, 1, 2}, and {0, 3, 4} reads {0, 2,
    // 3}.
    EXPECT_EQ(tri(m.faces[0]), (Tri{0, 1, 2}));
    EXPECT_EQ(tri(m.faces[1]), (Tri{0, 2, 3}));
    // Two triangles have six sides, and the side from 0 to 2 is common to both.
    EXPECT_EQ(m.edge_count, 5u);
}

struct DegenerateMesh {
    // Becomes part of the test's name, so it must be unique among the meshes and hold only letters
    // and digits.
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    bool zero_extent;  // nothing to fit: the positions must stay as they are
};

// The chain fixture supplies the mesh and the helpers, the parameter interface supplies GetParam.
class DegenerateChainTest : public ChainTest, public testing::WithParamInterface<DegenerateMesh> {};

TEST_P(DegenerateChainTest, BothChainsKeepTheMesh) {
    const DegenerateMesh& c = GetParam();
    for (int chain = 0; chain < 2; ++chain) {
        // Loaded anew for each chain, since the first one may have moved the vertices to fit them.
        load(c.vertices, c.faces);
        if (chain == 0)
            rebuild();
        else
            refresh(RefreshMode::Everything);
        const Mesh& m = mesh_;
        // Vertices that no face uses count as well: NoFaces must still have its two.
        EXPECT_EQ(m.vertex_count, c.vertices.size());
        if (c.zero_extent) {
            for (uint32_t i = 0; i < m.vertex_count; ++i) {
                // Compared exactly, not within a tolerance: with no extent there is no scale to
                // apply, and the points must not even be moved to the origin.
                EXPECT_EQ(m.vertices[i].x, c.vertices[i].x);
                EXPECT_EQ(m.vertices[i].y, c.vertices[i].y);
                EXPECT_EQ(m.vertices[i].z, c.vertices[i].z);
            }
        } else {
            expect_fitted();
        }
        // In AllAtOnePoint every face has zero area, so its cross product is zero and has no
        // length to divide by; the normals must come out finite all the same.
        expect_finite_normals();
        expect_edges_sorted_and_valid();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, DegenerateChainTest,
    testing::Values(DegenerateMesh{"NoFaces", {{1, 2, 3}, {4, 5, 6}}, {}, false},
                    DegenerateMesh{"OneVertex", {{1, 2, 3}}, {}, true},
                    DegenerateMesh{"AllAtOnePoint",
                                   {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
                                   {{0, 1, 2},
                                    {1, 3, 2},
                                    {0, 2, 3},
                                    {3, 1, 0},
                                    {0, 1, 3},
                                    {1, 2, 3},
                                    {2, 0, 1},
                                    {3, 2, 0}},
                                   true},
                    DegenerateMesh{"NothingAtAll", {}, {}, true}),
    [](const testing::TestParamInfo<DegenerateMesh>& c) { return c.param.name; });

// The tests start from a rebuilt mesh with two chunks. Chunk numbers begin at 1, so face 0 is in
// chunk 1 and face 1 in chunk 2.
class ChunkCommandTest : public ChainTest {
protected:
    // Two separate triangles.
    void load_two_chunks() {
        load({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {3, 1, 0}},
             {{0, 1, 2}, {3, 4, 5}});
        rebuild();
        ASSERT_EQ(mesh_.chunk_count, 2u);
        // Drops the texts of the rebuild, so that a test sees just those of its command.
        report_.said.clear();
    }
};

TEST_F(ChunkCommandTest, SearchChunksNumbersWithoutKeepingTheIncidence) {
    load_two_chunks();
    // The numbers left by the rebuild are thrown away, so the ones checked below can come only
    // from the search.
    mesh_.chunk_ids.release();
    mesh_.chunk_count = 0;
    finish(search_chunks(mesh_, report_));
    EXPECT_EQ(mesh_.chunk_count, 2u);
    EXPECT_EQ(mesh_.chunk_ids[1], 2);
    EXPECT_FALSE(mesh_.vertex_face_pairs);
    EXPECT_EQ(report_.said, (std::vector<std::string>{"status:Chunks detecting ..",
                                                      "status:Chunks detecting ..", "clear"}));
}

TEST_F(ChunkCommandTest, DeleteRemovesTheChunkAndRenumbers) {
    load_two_chunks();
    finish(remove_chunk(mesh_, 1));
    const Mesh& m = mesh_;
    ASSERT_EQ(m.face_count, 1u);
    EXPECT_EQ(m.chunk_count, 1u);
    // The remaining triangle was chunk 2; the chain numbers the chunks afresh, so it is now chunk
    // 1.
    EXPECT_EQ(m.chunk_ids[0], 1);
    // Rebuilt over the remaining triangle: vertices 3..5 are still there
    // (unused ones outside the used range stay) and the face keeps them.
    EXPECT_EQ(tri(m.faces[0]), (Tri{3, 4, 5}));
}

TEST_F(ChunkCommandTest, InvertTwiceRestoresTheWinding) {
    load_two_chunks();
    // A copy and not a reference, because the chain writes the normals again.
    const Vec3 before = mesh_.face_normals[1];
    finish(turn_chunk(mesh_, 2));
    // Turning swaps the first two indices, which reverses the winding and with it the normal. The
    // triangle lies in a plane of constant z, so the z component alone shows the flip.
    EXPECT_EQ(tri(mesh_.faces[1]), (Tri{4, 3, 5}));
    EXPECT_EQ(mesh_.face_normals[1].z, -before.z);
    EXPECT_EQ(mesh_.chunk_count, 2u);
    finish(turn_chunk(mesh_, 2));
    EXPECT_EQ(tri(mesh_.faces[1]), (Tri{3, 4, 5}));
    EXPECT_EQ(mesh_.face_normals[1].z, before.z);
}

TEST_F(ChunkCommandTest, ClipFacesKeepsWhatLiesInTheTargetArea) {
    load_two_chunks();
    // View positions of the last frame: the first triangle inside, the
    // second outside.
    for (uint32_t i = 0; i < 6; ++i) mesh_.view_vertices[i] = {i < 3 ? 20.0f : 90.0f, 20.0f, 0};
    // Both triangles have y = 20, so x decides: 20 lies between 0 and 60, 90 does not.
    const float target_area[4] = {60.0f, 60.0f, 0.0f, 0.0f};
    finish(clip_faces(mesh_, target_area, report_));
    EXPECT_EQ(mesh_.face_count, 1u);
    // Vertices 3 to 5 are gone along with their face, whereas removing a chunk leaves unused
    // vertices at the ends of the numbering in place.
    EXPECT_EQ(mesh_.vertex_count, 3u);
    EXPECT_EQ(mesh_.chunk_count, 1u);
    EXPECT_EQ(mesh_.edge_count, 3u);
}

// A change's chain is the chain of that name: the same mesh and the same
// status texts as calling it.
TEST_F(ChainTest, EveryChainOfAChangeRunsItsRoutine) {
    // Each case runs twice on the same input, first by calling the routine directly and then
    // through run_chain, and the two results are compared.
    const struct {
        const char* name;
        Chain chain;
        void (*direct)(Mesh&, Report&);
    } cases[] = {
        {"none", Chain::None, [](Mesh&, Report&) {}},
        {"rebuild", Chain::Rebuild,
         [](Mesh& m, Report& r) { rebuild_derived_data(m, TEX_MAP_XY, r); }},
        {"refresh", Chain::Refresh,
         [](Mesh& m, Report& r) {
             refresh_derived_data(m, RefreshMode::Everything, TEX_MAP_XY, r);
         }},
        {"keep edges", Chain::RefreshKeepEdges,
         [](Mesh& m, Report& r) {
             refresh_derived_data(m, RefreshMode::KeepEdges, TEX_MAP_XY, r);
         }},
        {"detect then take", Chain::DetectThenTakeIncidence,
         [](Mesh& m, Report& r) {
             // Uses the overload that takes the report, since the texts of this detection are part
             // of what run_chain must say.
             detect_chunks(m, r, ChunkDetection::NumberKeepIncidence);
             refresh_derived_data(m, RefreshMode::TakeIncidence, TEX_MAP_XY, r);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Vertex 2 unused, a face using a vertex twice: what the chains clean.
        const std::vector<Vec3> v = {{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}, {0, 0, 1}};
        const std::vector<Face> f = {{0, 1, 3}, {1, 1, 4}, {0, 3, 4}};
        load(v, f);
        // Set after each load, so a chain that leaves the edges alone ends with 1 in both runs and
        // not with the count of an earlier case.
        mesh_.edge_count = 1;
        c.direct(mesh_, report_);
        // Kept as a copy, because the report is cleared before the second run.
        const std::vector<std::string> said = report_.said;
        const uint32_t counts[4] = {mesh_.vertex_count, mesh_.face_count, mesh_.edge_count,
                                    mesh_.chunk_count};
        load(v, f);
        mesh_.edge_count = 1;
        report_.said.clear();
        run_chain(mesh_, c.chain, TEX_MAP_XY, report_);
        EXPECT_EQ(report_.said, said);
        EXPECT_EQ(mesh_.vertex_count, counts[0]);
        EXPECT_EQ(mesh_.face_count, counts[1]);
        EXPECT_EQ(mesh_.edge_count, counts[2]);
        EXPECT_EQ(mesh_.chunk_count, counts[3]);
        report_.said.clear();
    }
    // The chain that takes over an incidence detects nothing itself.
    load_tetrahedron();
    // This overload is given no report, so the list compared below holds the texts of the chain
    // alone.
    ASSERT_TRUE(detect_chunks(mesh_, ChunkDetection::NumberKeepIncidence));
    run_chain(mesh_, Chain::RefreshTakeIncidence, TEX_MAP_XY, report_);
    EXPECT_EQ(report_.said, (std::vector<std::string>{"status:Calculating normals ..", "clear",
                                                      "status:Calculating normals ..", "clear",
                                                      "status:Calculating edges ..", "clear"}));
    EXPECT_EQ(mesh_.chunk_count, 1u);
}

// What an undo step would have to keep of a change: the operation's own
// arrays, and what its chain and its dropped analyses write.
TEST(MeshChangeParts, NameWhatTheOperationAndItsChainWrite) {
    // The expected parts are a union of bits: those the operation names and those its chain and
    // analyses add. Vertices bring in the marks and chunk numbers even with no chain, texture
    // coordinates bring in nothing more, and keeping the edges takes just that one part out of the
    // full set.
    const struct {
        const char* name;
        MeshChange change;
        uint8_t parts;
    } cases[] = {
        {"nothing", NO_CHANGE, 0},
        {"positions only", {Chain::None, Analyses::Kept, Redraw::None, PART_VERTICES},
         PART_VERTICES | PART_MARKS | PART_CHUNK_IDS},
        {"texture coordinates only", {Chain::None, Analyses::Kept, Redraw::None, PART_TEX_COORDS},
         PART_TEX_COORDS},
        {"rebuild", {Chain::Rebuild, Analyses::Kept, Redraw::None, PART_FACES}, PART_ALL},
        {"edges kept",
         {Chain::RefreshKeepEdges, Analyses::Kept, Redraw::None, PART_VERTICES},
         PART_ALL & ~PART_EDGES},
        {"analyses dropped",
         {Chain::None, Analyses::DropAfter, Redraw::None, 0}, PART_MARKS | PART_CHUNK_IDS},
    };
    for (const auto& c : cases) EXPECT_EQ(parts_written(c.change), c.parts) << c.name;
}

// What the chains say, in order: the window shows these on its status line.
TEST_F(ChainTest, StatusTextsComeInTheOrderOfTheSteps) {
    load_tetrahedron();
    const std::vector<std::string> normals_and_edges = {
        "status:Calculating normals ..", "clear", "status:Calculating normals ..", "clear",
        "status:Calculating edges ..",   "clear"};
    std::vector<std::string> detect = {"status:Chunks detecting ..", "status:Chunks detecting ..",
                                       "clear"};
    // The first list is taken by value, so appending to it leaves detect unchanged for its second
    // use below.
    auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    rebuild();
    EXPECT_EQ(report_.said, concat(detect, normals_and_edges));
    report_.said.clear();
    // The rebuild has already released its incidence, so this refresh finds none to take, and
    // still its texts name no detection.
    refresh(RefreshMode::TakeIncidence);
    EXPECT_EQ(report_.said, normals_and_edges);
    report_.said.clear();
    refresh(RefreshMode::KeepEdges);
    EXPECT_EQ(report_.said, concat(detect, {"status:Calculating normals ..", "clear",
                                            "status:Calculating normals ..", "clear"}));
    report_.said.clear();
    remove_unused_vertices(mesh_, report_);
    EXPECT_EQ(report_.said,
              (std::vector<std::string>{"status:Remove unused vertices ..", "clear"}));
}

// A big mesh's chains say how far they have got: a few rising percentages,
// the last one 100. A small mesh's chains say nothing of it.
TEST_F(ChainTest, BigChainsReportRisingProgressEndingAt100) {
    // A grid of 260 x 260 squares: 135200 faces.
    constexpr uint32_t SIDE = 261;
    std::vector<Vec3> v;
    std::vector<Face> f;
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x) v.push_back({float(x), float(y), float((x * y) % 7)});
    for (uint32_t y = 0; y + 1 < SIDE; ++y) {
        for (uint32_t x = 0; x + 1 < SIDE; ++x) {
            // The square's lowest corner. Its two triangles share the diagonal from a + 1 to a +
            // SIDE: for a = 0 they are {0, 1, 261} and {1, 262, 261}.
            const uint32_t a = y * SIDE + x;
            f.push_back({a, a + 1, a + SIDE});
            f.push_back({a + 1, a + SIDE + 1, a + SIDE});
        }
    }
    const struct {
        const char* name;
        std::optional<RefreshMode> mode;  // none: the rebuild
    } chains[] = {{"rebuild", std::nullopt},
                  {"refresh everything", RefreshMode::Everything},
                  {"refresh keeping the edges", RefreshMode::KeepEdges},
                  {"refresh taking the incidence", RefreshMode::TakeIncidence}};
    for (const auto& c : chains) {
        SCOPED_TRACE(c.name);
        load(v, f);
        // Only this mode depends on an earlier detection. It runs before the lists are cleared, so
        // nothing it reports is counted as the chain's.
        if (c.mode == RefreshMode::TakeIncidence) {
            ASSERT_TRUE(detect_chunks(mesh_, ChunkDetection::NumberKeepIncidence));
        }
        report_.progress_said.clear();
        report_.said.clear();
        if (!c.mode)
            rebuild();
        else
            refresh(*c.mode);
        const std::vector<int>& p = report_.progress_said;
        // Also guards the calls to front and back below, which need a list that is not empty.
        ASSERT_GE(p.size(), 3u);
        EXPECT_GT(p.front(), 0);
        // Strictly rising, so no percentage may be said twice.
        for (size_t k = 1; k < p.size(); ++k) EXPECT_LT(p[k - 1], p[k]) << k;
        EXPECT_EQ(p.back(), 100);
        EXPECT_EQ(mesh_.face_count, 135200u);
    }
    load_tetrahedron();
    // Without this the percentages of the last big chain would still be in the list and fail the
    // check for an empty one.
    report_.progress_said.clear();
    refresh(RefreshMode::Everything);
    rebuild();
    EXPECT_TRUE(report_.progress_said.empty());
}

}  // namespace
}  // namespace quelmar
