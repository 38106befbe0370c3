/*
 * Checks broken_mesh_invariant, which returns null for a sound mesh and otherwise the text of the
 * rule that fails. Sound meshes come from the tetrahedron and heart models, tested before and
 * after their chains. Each broken case damages a fresh tetrahedron in one way, so the text
 * returned can be compared with the rule expected. The last test checks that check_mesh_invariants
 * stops a debug build with the same text.
 */
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "mesh/chains.h"
#include "mesh/report.h"
#include "models/heart.h"

namespace quelmar {
namespace {

// The tetrahedron with every array allocated, before its chain.
void make_tetrahedron_mesh(Mesh& mesh) {
    // A fatal assertion returns from the function it stands in, so this helper must return void; a
    // failure here ends the helper but not the test that called it.
    SilentReport report;
    ASSERT_TRUE(make_tetrahedron(mesh, report));
}

TEST(MeshInvariants, HoldAfterTheModelsAndTheirChains) {
    for (bool heart : {false, true}) {
        SCOPED_TRACE(heart ? "heart" : "tetrahedron");
        RecordingReport report;
        Mesh mesh;
        ASSERT_TRUE(heart ? make_heart(mesh, report) : make_tetrahedron(mesh, report));
        EXPECT_EQ(broken_mesh_invariant(mesh), nullptr);
        rebuild_derived_data(mesh, 0, report);
        EXPECT_EQ(broken_mesh_invariant(mesh), nullptr);
        refresh_derived_data(mesh, RefreshMode::Everything, 3, report);
        EXPECT_EQ(broken_mesh_invariant(mesh), nullptr);
    }
}

TEST(MeshInvariants, NameTheFirstBrokenRule) {
    struct Case {
        const char* rule;
        std::function<void(Mesh&)> break_it;
    } cases[] = {
        {"every face index below V", [](Mesh& m) { m.faces[2].c = m.vertex_count; }},
        {"vertices hold their count and slack", [](Mesh& m) { m.vertices.allocate_count(3); }},
        {"vertices hold their count and slack", [](Mesh& m) { m.vertices.release(); }},
        {"faces hold their count and slack", [](Mesh& m) { m.faces.allocate_count(3); }},
        {"edges hold their count and slack",
         [](Mesh& m) {
             // Six is the true edge count of a tetrahedron, so the missing array alone breaks the
             // rule.
             m.edges.release();
             m.edge_count = 6;
         }},
        {"face normals hold F and slack", [](Mesh& m) { m.view_face_normals.allocate_count(3); }},
        {"vertex arrays hold V and slack", [](Mesh& m) { m.view_vertices.allocate_count(3); }},
        {"texture coordinates hold V and slack", [](Mesh& m) { m.tex_coords.allocate_count(3); }},
        {"chunk numbers hold F and slack", [](Mesh& m) { m.chunk_count = 1; }},
        {"the appended part lies within the mesh", [](Mesh& m) { m.tail_face_count = 5; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        Mesh mesh;
        make_tetrahedron_mesh(mesh);
        // The damage is done on a mesh made anew for this case, so no earlier case can be the one
        // reported.
        k.break_it(mesh);
        const char* broken = broken_mesh_invariant(mesh);
        ASSERT_NE(broken, nullptr);
        EXPECT_STREQ(broken, k.rule);
    }
}

TEST(MeshInvariants, ADerivedArrayLeftOutByAFailedAllocationIsAllowed) {
    Mesh mesh;
    make_tetrahedron_mesh(mesh);
    mesh.vertex_normals.release();
    mesh.tex_coords.release();
    EXPECT_EQ(broken_mesh_invariant(mesh), nullptr);
}

TEST(MeshInvariantsDeathTest, ABrokenMeshStopsDebugBuilds) {
    Mesh mesh;
    make_tetrahedron_mesh(mesh);
    // Without NDEBUG the macro expects the statement to die with this text; with NDEBUG it only
    // runs the statement.
    mesh.faces[0].a = 99;
    EXPECT_DEBUG_DEATH(check_mesh_invariants(mesh), "every face index below V");
}

}  // namespace
}  // namespace quelmar
