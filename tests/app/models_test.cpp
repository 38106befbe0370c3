// The tea set and the long pipe in the running program: builds, the control
// net, dragging control points, the curve editor and "calc".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/scratch_dir.h"
#include "../support/headless_options.h"
#include "app/app.h"
#include "app/model_commands.h"
#include "app/window.h"
#include "app/workbench.h"
#include "mesh/normals.h"
#include "platform/headless.h"

namespace quelmar {
namespace {

constexpr uint32_t YELLOW = 0x00FFFF00;
constexpr uint32_t GREEN = 0x0000FF00;
constexpr uint32_t WHITE = 0x00FFFFFF;

// A chunk file with one mesh: a strip of `quads` unit squares.
std::string strip_file(int quads) {
    auto u16 = [](std::string& s, uint32_t v) { s.append({char(v & 0xFF), char(v >> 8 & 0xFF)}); };
    auto chunk = [&](uint16_t id, const std::string& body) {
        std::string s;
        u16(s, id);
        const uint32_t size = uint32_t(body.size() + 6);
        u16(s, size & 0xFFFF);
        u16(s, size >> 16);
        return s + body;
    };
    std::string verts, faces;
    u16(verts, uint32_t(2 * quads + 2));
    for (int i = 0; i <= quads; ++i) {
        for (int j = 0; j < 2; ++j) {
            const float p[3] = {float(i), float(j), 0.0f};
            verts.append(reinterpret_cast<const char*>(p), 12);
        }
    }
    u16(faces, uint32_t(2 * quads));
    for (int i = 0; i < quads; ++i) {
        const uint32_t a = uint32_t(2 * i);
        for (uint32_t v : {a, a + 2, a + 1, 0u, a + 1, a + 2, a + 3, 0u}) u16(faces, v);
    }
    const std::string object =
        chunk(0x4000,
              std::string("obj\0", 4) + chunk(0x4100, chunk(0x4110, verts) + chunk(0x4120, faces)));
    return chunk(0x4D4D, chunk(0x3D3D, object));
}

class Models : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        std::ofstream(dir.file("strip.3ds"), std::ios::binary) << strip_file(3);  // 8 V, 6 F
        std::ofstream(dir.file("wide.3ds"), std::ios::binary) << strip_file(40);
        platform = std::make_unique<HeadlessPlatform>(1024, 768);
        wb = std::make_unique<Workbench>(*platform);
        StartOptions o = headless_options();
        o.model_file = dir.file("strip.3ds");
        ASSERT_EQ(start_up(*wb, o), -1);
        ASSERT_EQ(wb->mesh.vertex_count, 8u);
        key(0x7A);  // F11: stop the rotation
        ASSERT_TRUE(wb->controls.is(CTL_RUN_STOP, "stop"));
    }
    void key(uint32_t k) { window_procedure(*wb, {MsgKind::KeyDown, k}); }
    void send(MsgKind kind, int x, int y) { window_procedure(*wb, {kind, 0, x, y}); }
    void frame() { main_loop_pass(*wb); }
    // Cycles a control with its key until it shows `option`.
    void set(uint16_t id, std::string_view option) {
        const ControlRecord& c = wb->controls[id];
        auto shows = [&] {
            return std::string_view(c.option_list[c.current_option], 4) == option;
        };
        for (int i = 0; i < 16 && !shows(); ++i)
            wb->controls.set_option(id, uint8_t((c.current_option + 1) % c.option_count));
        ASSERT_TRUE(shows()) << option;
    }
    int width() const { return wb->layout.viewport_width; }
    int height() const { return wb->layout.viewport_height; }
    uint32_t colour_at(int x, int y) const {
        return wb->buffers.colour_buffer[size_t(y) * size_t(width()) + size_t(x)];
    }
    uint32_t id_at(int x, int y) const {
        return wb->buffers.id_buffer[size_t(y) * size_t(width()) + size_t(x)];
    }
    // A viewport pixel inside an unobstructed 6 x 6 marker (all yellow, all
    // one id); false when there is none.
    bool find_whole_marker(int& x, int& y, uint32_t& id) const {
        for (int cy = 4; cy < height() - 4; ++cy) {
            for (int cx = 4; cx < width() - 4; ++cx) {
                if (colour_at(cx, cy) != YELLOW) continue;
                const uint32_t k = id_at(cx, cy);
                bool whole = true;
                for (int r = cy; r < cy + 6 && whole; ++r)
                    for (int c = cx; c < cx + 6 && whole; ++c)
                        whole = colour_at(c, r) == YELLOW && id_at(c, r) == k;
                // And no other marker touches it.
                for (int r = cy - 1; r <= cy + 6 && whole; ++r)
                    for (int c = cx - 1; c <= cx + 6 && whole; ++c)
                        if (r == cy - 1 || r == cy + 6 || c == cx - 1 || c == cx + 6)
                            whole = colour_at(c, r) != YELLOW;
                if (whole) {
                    x = cx + 3;
                    y = cy + 3;
                    id = k;
                    return true;
                }
            }
        }
        return false;
    }
    std::vector<Vec3> table(TeaSetPiece piece) const {
        const BezierModel& m = wb->models.tea_set[piece];
        return std::vector<Vec3>(m.control_points.data(), m.control_points.data() + m.point_count);
    }
    std::vector<Vec3> mesh_vertices() const {
        return std::vector<Vec3>(wb->mesh.vertices.data(),
                                 wb->mesh.vertices.data() + wb->mesh.vertex_count);
    }
    // Every array holds at least its count of records.
    void expect_arrays_fit() const {
        const Mesh& m = wb->mesh;
        EXPECT_GE(m.vertices.capacity(), m.vertex_count);
        EXPECT_GE(m.view_vertices.capacity(), m.vertex_count);
        EXPECT_GE(m.vertex_normals.capacity(), m.vertex_count);
        EXPECT_GE(m.view_vertex_normals.capacity(), m.vertex_count);
        EXPECT_GE(m.tex_coords.capacity(), m.vertex_count);
        EXPECT_GE(m.faces.capacity(), m.face_count);
        EXPECT_GE(m.face_normals.capacity(), m.face_count);
        EXPECT_GE(m.view_face_normals.capacity(), m.face_count);
        EXPECT_GE(m.edges.capacity(), m.edge_count);
        for (uint32_t f = 0; f < m.face_count; ++f) {
            ASSERT_LT(m.faces[f].a, m.vertex_count);
            ASSERT_LT(m.faces[f].b, m.vertex_count);
            ASSERT_LT(m.faces[f].c, m.vertex_count);
        }
    }

    ScratchDir dir;
    std::unique_ptr<HeadlessPlatform> platform;
    std::unique_ptr<Workbench> wb;
};

// --- The post-build chain ------------------------------------------------

// The counts the post-build chain must reach, from a straightforward walk:
// every vertex merged into the first earlier-numbered survivor within the
// tolerance on all axes, collapsed faces dropped, unused vertices dropped,
// edges as unordered pairs, chunks as classes of faces sharing a vertex.
struct ChainCounts {
    uint32_t vertices, faces, edges, chunks;
};
ChainCounts reference_chain(const std::vector<Vec3>& v, const std::vector<Face>& f, float t) {
    const uint32_t n = uint32_t(v.size());
    std::vector<uint32_t> into(n);
    std::iota(into.begin(), into.end(), 0u);
    std::vector<bool> done(n, false);
    auto close = [t](const Vec3& p, const Vec3& q) {
        return p.x - t <= q.x && q.x < p.x + t && p.y - t <= q.y && q.y < p.y + t &&
               p.z - t <= q.z && q.z < p.z + t;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (done[i]) continue;
        for (uint32_t j = 0; j < n; ++j) {
            if (j == i || done[j] || !close(v[i], v[j])) continue;
            into[j] = i;
            done[j] = true;
        }
    }
    std::vector<Face> kept;
    for (const Face& face : f) {
        const Face g{into[face.a], into[face.b], into[face.c]};
        if (g.a != g.b && g.b != g.c && g.a != g.c) kept.push_back(g);
    }
    std::set<uint32_t> used;
    std::set<std::pair<uint32_t, uint32_t>> edges;
    for (const Face& g : kept) {
        for (uint32_t i : {g.a, g.b, g.c}) used.insert(i);
        for (auto [p, q] : {std::pair{g.a, g.b}, std::pair{g.b, g.c}, std::pair{g.c, g.a}})
            edges.insert({std::min(p, q), std::max(p, q)});
    }
    std::map<uint32_t, uint32_t> parent;
    for (uint32_t i : used) parent[i] = i;
    auto root = [&](uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const Face& g : kept) {
        parent[root(g.b)] = root(g.a);
        parent[root(g.c)] = root(g.a);
    }
    std::set<uint32_t> roots;
    for (uint32_t i : used) roots.insert(root(i));
    return {uint32_t(used.size()), uint32_t(kept.size()), uint32_t(edges.size()),
            uint32_t(roots.size())};
}

struct PieceCase {
    const char* name;
    TeaSetPiece piece;
    int presses;  // of B from "off "
    ChainCounts before;
    ChainCounts after;
};

class PostBuildChain : public Models, public testing::WithParamInterface<PieceCase> {};

TEST_P(PostBuildChain, CountsBeforeAndAfter) {
    const PieceCase& pc = GetParam();
    // Before: the raw tessellation of the fitted table.
    BezierModel& model = wb->models.tea_set[pc.piece];
    std::vector<Vec3> fitted = table(pc.piece);
    fitted.resize(fitted.size() + 2);
    fit_to_unit_cube(fitted.data(), model.point_count);
    BezierModel copy;
    ASSERT_TRUE(copy.control_points.allocate_count(fitted.size()));
    std::copy(fitted.begin(), fitted.end(), copy.control_points.data());
    copy.patch_indices.swap(model.patch_indices);  // borrowed for the copy
    copy.point_count = model.point_count;
    copy.patch_count = model.patch_count;
    Mesh raw;
    ASSERT_TRUE(raw.vertices.allocate_count(81 * copy.patch_count));
    ASSERT_TRUE(raw.faces.allocate_count(128 * copy.patch_count));
    ASSERT_TRUE(tessellate_bezier_model(copy, std::nullopt, raw));
    copy.patch_indices.swap(model.patch_indices);
    EXPECT_EQ(raw.vertex_count, pc.before.vertices);
    EXPECT_EQ(raw.face_count, pc.before.faces);
    const ChainCounts want = reference_chain(
        std::vector<Vec3>(raw.vertices.data(), raw.vertices.data() + raw.vertex_count),
        std::vector<Face>(raw.faces.data(), raw.faces.data() + raw.face_count),
        BEZIER_WELD_TOLERANCE);

    for (int i = 0; i < pc.presses; ++i) key('B');
    const Mesh& m = wb->mesh;
    EXPECT_EQ(m.vertex_count, pc.after.vertices);
    EXPECT_EQ(m.face_count, pc.after.faces);
    EXPECT_EQ(m.edge_count, pc.after.edges);
    EXPECT_EQ(m.chunk_count, pc.after.chunks);
    EXPECT_EQ(m.vertex_count, want.vertices);
    EXPECT_EQ(m.face_count, want.faces);
    EXPECT_EQ(m.edge_count, want.edges);
    EXPECT_EQ(m.chunk_count, want.chunks);
    expect_arrays_fit();
    // The surface went through the fit: longest side 2 around the origin.
    Vec3 lo = m.vertices[0], hi = m.vertices[0];
    for (uint32_t i = 1; i < m.vertex_count; ++i) {
        lo = {std::min(lo.x, m.vertices[i].x), std::min(lo.y, m.vertices[i].y),
              std::min(lo.z, m.vertices[i].z)};
        hi = {std::max(hi.x, m.vertices[i].x), std::max(hi.y, m.vertices[i].y),
              std::max(hi.z, m.vertices[i].z)};
    }
    EXPECT_NEAR(std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}), 2.0f, 1e-5f);
    // The tail of an earlier merge stays; there was none.
    EXPECT_EQ(m.tail_vertex_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PostBuildChain,
    testing::Values(
        PieceCase{"Teapot", TeaSetPiece::Teapot, 1, {2592, 4096, 0, 0}, {2081, 4032, 6112, 3}},
        PieceCase{"Teacup", TeaSetPiece::Teacup, 2, {2106, 3328, 0, 0}, {1711, 3328, 5040, 1}},
        PieceCase{"Teaspoon", TeaSetPiece::Teaspoon, 3, {1296, 2048, 0, 0}, {1023, 2033, 3055, 1}}),
    [](const testing::TestParamInfo<PieceCase>& c) { return std::string(c.param.name); });

TEST_F(Models, BCyclesThePiecesAndOffGoesBackToTheObject) {
    key('B');
    EXPECT_TRUE(wb->controls.is(CTL_BEZIER_SURFACE, "pot "));
    const std::vector<Vec3> first = mesh_vertices();
    // Building the same piece again fits the fitted table again: the same
    // counts, positions equal up to rounding.
    key('B');
    key('B');
    key('B');
    EXPECT_TRUE(wb->controls.is(CTL_BEZIER_SURFACE, "off "));
    EXPECT_EQ(wb->mesh.vertex_count, 8u);  // the file's strip
    EXPECT_EQ(wb->mesh.face_count, 6u);
    EXPECT_EQ(wb->frame.bezier_control_points, nullptr);
    key('B');
    const std::vector<Vec3> second = mesh_vertices();
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NEAR(second[i].x, first[i].x, 1e-6f);
        EXPECT_NEAR(second[i].y, first[i].y, 1e-6f);
        EXPECT_NEAR(second[i].z, first[i].z, 1e-6f);
    }
    // Every drawing mode draws it.
    for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
        wb->controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
        frame();
    }
}

// --- The control net -----------------------------------------------------

TEST_F(Models, ControlNetShowsEveryPointWithItsNumber) {
    key('B');
    key('E');
    ASSERT_TRUE(wb->controls.is(CTL_BEZIER_EDIT, "on  "));
    frame();
    EXPECT_TRUE(wb->overlay_ids.control_net);
    const BezierModel& pot = wb->models.tea_set[TeaSetPiece::Teapot];
    auto centre = [&](uint32_t k) {
        return std::pair{int(std::nearbyint(wb->frame.bezier_screen_points[k].x)),
                         int(std::nearbyint(wb->frame.bezier_screen_points[k].y))};
    };
    int yellow = 0, green = 0;
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            const uint32_t c = colour_at(x, y), id = id_at(x, y);
            green += c == GREEN;
            if (c != YELLOW) {
                EXPECT_EQ(id, 0u) << x << "," << y;  // 0 wherever no marker lies
                continue;
            }
            ++yellow;
            ASSERT_LT(id, pot.point_count);
            const auto [mx, my] = centre(id);
            EXPECT_TRUE(mx - 3 <= x && x <= mx + 2 && my - 3 <= y && y <= my + 2)
                << "pixel " << x << "," << y << " holds " << id;
        }
    }
    EXPECT_GT(yellow, 36 * 50);
    EXPECT_GT(green, 1000);
    // Every point inside the limits shows at its centre, unless a marker
    // drawn later overlaps it there.
    for (uint32_t k = 0; k < pot.point_count; ++k) {
        const auto [x, y] = centre(k);
        if (!(5 < x && x <= width() - 4 && 5 < y && y <= height() - 4)) continue;
        const uint32_t shown = id_at(x, y);
        const auto [sx, sy] = centre(shown);
        EXPECT_TRUE(shown == k || (std::abs(sx - x) <= 5 && std::abs(sy - y) <= 5)) << k;
    }
    // Off again: no net, and nothing to pick.
    key('E');
    frame();
    EXPECT_FALSE(wb->overlay_ids.control_net);
    int x = 0, y = 0;
    uint32_t id = 0;
    EXPECT_FALSE(find_whole_marker(x, y, id));
}

// --- Dragging a control point --------------------------------------------

class Drag : public Models {
protected:
    void SetUp() override {
        Models::SetUp();
        key('B');
        key('E');
        frame();
        ASSERT_TRUE(find_whole_marker(mx, my, point));
        cy = my + VIEWPORT_TOP;
    }
    // The model-space step of a screen drag (dx, dy): the inverse view
    // matrix applied to the drag alone.
    Vec3 model_step(int dx, int dy) const {
        Mat3 inv;
        EXPECT_TRUE(invert_matrix3(wb->frame.view_matrix, inv));
        return {dx * inv.m[0][0] + dy * inv.m[1][0], dx * inv.m[0][1] + dy * inv.m[1][1],
                dx * inv.m[0][2] + dy * inv.m[1][2]};
    }
    int mx = 0, my = 0, cy = 0;
    uint32_t point = 0;
};

TEST_F(Drag, MovesExactlyOnePointOnceByTheDrag) {
    const std::vector<Vec3> before = table(TeaSetPiece::Teapot);
    const Vec3 screen_before = wb->frame.bezier_screen_points[point];
    send(MsgKind::LButtonDown, mx, cy);
    ASSERT_TRUE(wb->models.drag.grabbed);
    EXPECT_EQ(wb->models.drag.point, point);
    // Several moves, then back to +12, +5: only the last one counts.
    for (int step : {20, 3, 30}) {
        send(MsgKind::MouseMove, mx + step, cy + step);
        frame();
    }
    send(MsgKind::MouseMove, mx + 12, cy + 5);
    frame();
    // The preview sits where the pointer is.
    EXPECT_EQ(colour_at(mx + 12, my + 5), YELLOW);
    EXPECT_EQ(id_at(mx + 12, my + 5), point);
    EXPECT_EQ(table(TeaSetPiece::Teapot), before);  // nothing committed yet
    send(MsgKind::LButtonUp, mx + 12, cy + 5);
    EXPECT_FALSE(wb->models.drag.grabbed);

    const std::vector<Vec3> after = table(TeaSetPiece::Teapot);
    const Vec3 step = model_step(12, 5);
    for (uint32_t k = 0; k < after.size(); ++k) {
        if (k != point) {
            EXPECT_EQ(after[k], before[k]) << k;
            continue;
        }
        EXPECT_NEAR(after[k].x - before[k].x, step.x, 1e-5f);
        EXPECT_NEAR(after[k].y - before[k].y, step.y, 1e-5f);
        EXPECT_NEAR(after[k].z - before[k].z, step.z, 1e-5f);
    }
    // No drift: the committed point projects to where it was dropped.
    frame();
    EXPECT_NEAR(wb->frame.bezier_screen_points[point].x, screen_before.x + 12, 1e-3f);
    EXPECT_NEAR(wb->frame.bezier_screen_points[point].y, screen_before.y + 5, 1e-3f);
}

TEST_F(Drag, TheSurfaceAroundThePointFollowsEveryMove) {
    const BezierModel& pot = wb->models.tea_set[TeaSetPiece::Teapot];
    uint32_t patches = 0;
    for (uint32_t p = 0; p < pot.patch_count; ++p) {
        bool names = false;
        for (uint32_t k = 0; k < 16; ++k) names |= pot.patch_indices[16 * p + k] == point;
        patches += names;
    }
    const std::vector<Vec3> before = mesh_vertices();
    auto changed = [&](const std::vector<Vec3>& now) {
        std::set<std::tuple<float, float, float>> old;
        for (const Vec3& v : before) old.insert({v.x, v.y, v.z});
        uint32_t n = 0;
        for (const Vec3& v : now) n += !old.count({v.x, v.y, v.z});
        return n;
    };
    send(MsgKind::LButtonDown, mx, cy);
    send(MsgKind::MouseMove, mx + 3, cy - 2);
    const std::vector<Vec3> moved = mesh_vertices();
    const uint32_t n = changed(moved);
    // The patches that use the point move (not their far border), and
    // nothing else does.
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 81 * patches);
    EXPECT_EQ(wb->mesh.vertex_count, before.size());
    expect_arrays_fit();
    // Back to the press point: the surface is the one before the drag.
    send(MsgKind::MouseMove, mx, cy);
    EXPECT_EQ(changed(mesh_vertices()), 0u);
    send(MsgKind::LButtonUp, mx, cy);
}

TEST_F(Drag, ALoadOrACommandDuringTheDragLeavesArraysThatFit) {
    send(MsgKind::LButtonDown, mx, cy);
    // Meanwhile the mesh shrinks: another object, a wide file, then a clip.
    wb->dialog_answers.emplace_back(dir.file("strip.3ds"));
    key('N');
    ASSERT_EQ(wb->mesh.vertex_count, 8u);
    send(MsgKind::MouseMove, mx + 4, cy + 4);
    EXPECT_EQ(wb->mesh.face_count, 4032u);  // the teapot again, in fitted arrays
    expect_arrays_fit();
    key(0x71);  // F2: "cur object" -> heart
    ASSERT_EQ(wb->mesh.vertex_count, 76u);
    send(MsgKind::MouseMove, mx + 6, cy + 4);
    expect_arrays_fit();
    frame();
    send(MsgKind::MouseMove, mx + 7, cy + 4);
    expect_arrays_fit();
    for (int mode = 0; mode < DRAWING_MODE_COUNT; ++mode) {
        wb->controls.set_option(CTL_DRAWING_MODE, uint8_t(mode));
        frame();
    }
    send(MsgKind::LButtonUp, mx + 7, cy + 4);
}

TEST_F(Drag, BDuringTheDragEndsTheGrab) {
    const std::vector<Vec3> pot = table(TeaSetPiece::Teapot);
    const std::vector<Vec3> cup = table(TeaSetPiece::Teacup);
    send(MsgKind::LButtonDown, mx, cy);
    send(MsgKind::MouseMove, mx + 5, cy);
    key('B');  // the teacup
    EXPECT_FALSE(wb->models.drag.grabbed);
    const uint32_t faces = wb->mesh.face_count;
    send(MsgKind::MouseMove, mx + 9, cy);
    EXPECT_EQ(wb->mesh.face_count, faces);  // no rebuild of either piece
    send(MsgKind::LButtonUp, mx + 9, cy);
    EXPECT_EQ(table(TeaSetPiece::Teapot), pot);
    // The cup's table was only fitted by its build.
    EXPECT_EQ(table(TeaSetPiece::Teacup).size(), cup.size());
    frame();
    EXPECT_TRUE(wb->overlay_ids.control_net);
}

TEST_F(Drag, ASingularViewIgnoresTheDrag) {
    const std::vector<Vec3> before = table(TeaSetPiece::Teapot);
    send(MsgKind::LButtonDown, mx, cy);
    const std::vector<Vec3> mesh_before = mesh_vertices();
    wb->frame.view_matrix = Mat3{};  // a projection scale of 0
    send(MsgKind::MouseMove, mx + 5, cy + 5);
    EXPECT_EQ(mesh_vertices(), mesh_before);
    send(MsgKind::LButtonUp, mx + 5, cy + 5);
    EXPECT_EQ(table(TeaSetPiece::Teapot), before);
    for (const Vec3& v : mesh_vertices()) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
}

// --- Only the control net picks control points ---------------------------

TEST_F(Drag, YellowThatIsNotTheNetGrabsNothing) {
    // A yellow pixel holding a number beyond the model's points.
    const size_t p = size_t(my) * size_t(width()) + size_t(mx);
    wb->buffers.id_buffer[p] = 306;
    send(MsgKind::LButtonDown, mx, cy);
    EXPECT_FALSE(wb->models.drag.grabbed);
    send(MsgKind::LButtonUp, mx, cy);

    // The edit markers replace the net's numbers.
    key('V');  // "edit mesh." -> vert
    ASSERT_TRUE(wb->controls.is(CTL_EDIT_MESH, "vert"));
    frame();
    EXPECT_FALSE(wb->overlay_ids.control_net);
    int x = 0, y = 0;
    uint32_t id = 0;
    ASSERT_TRUE(find_whole_marker(x, y, id));
    send(MsgKind::LButtonDown, x, y + VIEWPORT_TOP);
    EXPECT_FALSE(wb->models.drag.grabbed);
    send(MsgKind::LButtonUp, x, y + VIEWPORT_TOP);
    wb->controls.set_option(CTL_EDIT_MESH, 0);

    // The chunk markers are drawn after the net and replace its numbers.
    wb->controls.set_option(CTL_SHOW_CHUNK, 1);
    frame();
    EXPECT_FALSE(wb->overlay_ids.control_net);
    EXPECT_TRUE(wb->overlay_ids.chunks);
    wb->controls.set_option(CTL_SHOW_CHUNK, 0);

    // A target-area handle over a marker.
    frame();
    ASSERT_TRUE(find_whole_marker(x, y, id));
    wb->interaction.target_area[0] = float(x);
    wb->interaction.target_area[1] = float(y);
    set(CTL_SET_TARGET_AREA, "on  ");
    frame();
    ASSERT_EQ(colour_at(x, y), YELLOW);
    send(MsgKind::LButtonDown, x, y + VIEWPORT_TOP);
    EXPECT_FALSE(wb->models.drag.grabbed);
    send(MsgKind::LButtonUp, x, y + VIEWPORT_TOP);
}

TEST_F(Drag, ChunkClicksNeedTheChunkOverlay) {
    // "Del. chunk" on with chunks detected, but the id buffer holds the net.
    ASSERT_GT(wb->mesh.chunk_count, 0u);
    wb->controls.set_option(CTL_DELETE_CHUNK, 1);
    wb->controls.set_option(CTL_BEZIER_EDIT, 1);  // off: no grab either
    frame();
    const uint32_t faces = wb->mesh.face_count;
    std::fill_n(wb->buffers.id_buffer.data(), size_t(width()) * size_t(height()), 1u);
    send(MsgKind::LButtonDown, mx, cy);
    send(MsgKind::LButtonUp, mx, cy);
    EXPECT_EQ(wb->mesh.face_count, faces);
    // After a frame with the chunk overlay the click deletes.
    wb->controls.set_option(CTL_SHOW_CHUNK, 1);
    frame();
    int x = 0, y = 0;
    bool found = false;
    for (y = 0; y < height() && !found; ++y)
        for (x = 0; x < width() && !found; ++x) found = id_at(x, y) != 0xFFFFFFFFu;
    ASSERT_TRUE(found);
    send(MsgKind::LButtonDown, x - 1, y - 1 + VIEWPORT_TOP);
    EXPECT_LT(wb->mesh.face_count, faces);
}

// --- The long pipe ---------------------------------------------------------

TEST_F(Models, EditorDrawsTheCurveAndKeepsTheMeshCounts) {
    key('P');
    ASSERT_TRUE(wb->controls.is(CTL_LONG_PIPE, "edit"));
    frame();
    const PipeEditor& pe = wb->models.pipe;
    EXPECT_EQ(pe.sampling.count, 96u);  // 12 samples on each of 8 segments
    EXPECT_EQ(pe.screen_point_count, 25u);
    EXPECT_EQ(wb->mesh.vertex_count, 8u);  // the editor's counts are its own
    EXPECT_EQ(wb->mesh.face_count, 6u);
    int white = 0, green = 0, yellow = 0;
    std::set<uint32_t> ids;
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            const uint32_t c = colour_at(x, y);
            white += c == WHITE;
            green += c == GREEN;
            if (c == YELLOW) {
                ++yellow;
                ids.insert(id_at(x, y));
            } else {
                EXPECT_EQ(id_at(x, y), 0xFFFFFFFFu);
            }
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(green, 100);
    // Every point whose marker fits shows its number; points 1 and 25
    // coincide on the circle and the later one is on top.
    std::set<uint32_t> want;
    for (uint32_t k = 0; k < 25; ++k) {
        const int x = int(std::nearbyint(pe.screen_points[k].x));
        const int y = int(std::nearbyint(pe.screen_points[k].y));
        if (4 <= x && x < width() - 4 && 4 <= y && y < height() - 4 && k != 1) want.insert(k);
    }
    EXPECT_GT(want.size(), 8u);
    EXPECT_EQ(ids, want);
    // Q and F8 on the file's mesh while the editor is shown.
    const ScratchDir out;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(out.path());
    key('Q');
    key(0x77);  // F8
    std::filesystem::current_path(cwd);
    frame();
    EXPECT_EQ(wb->mesh.face_count, 6u);
    expect_arrays_fit();
}

TEST_F(Models, EditorDragMovesOneControlPointParallelToTheScreen) {
    key('P');
    frame();
    PipeEditor& pe = wb->models.pipe;
    const std::vector<Vec3> before(pe.control_points.data(), pe.control_points.data() + 25);
    int x = 0, y = 0;
    uint32_t id = 0;
    ASSERT_TRUE(find_whole_marker(x, y, id));
    const Vec3 screen = pe.screen_points[id];
    // Towards the middle of the viewport, so the marker stays in view.
    const int dx = screen.x < width() / 2 ? 15 : -15;
    const int dy = screen.y < height() / 2 ? 10 : -10;
    // The press picks the pixel left of the pointer; the drag runs from the
    // pointer itself.
    send(MsgKind::LButtonDown, x + 1, y + VIEWPORT_TOP);
    ASSERT_EQ(pe.picked, id);
    send(MsgKind::MouseMove, x + 1 + dx, y + dy + VIEWPORT_TOP);
    frame();
    EXPECT_NEAR(pe.screen_points[id].x, screen.x + dx, 1e-4f);
    EXPECT_NEAR(pe.screen_points[id].y, screen.y + dy, 1e-4f);
    EXPECT_EQ(colour_at(x + dx, y + dy), YELLOW);
    send(MsgKind::LButtonUp, x + 1 + dx, y + dy + VIEWPORT_TOP);
    EXPECT_EQ(pe.picked, NO_PICK);
    for (uint32_t k = 0; k < 25; ++k) {
        if (k == id) continue;
        EXPECT_EQ(pe.control_points[k], before[k]) << k;
    }
    frame();
    EXPECT_NEAR(pe.screen_points[id].x, screen.x + dx, 1e-3f);
    EXPECT_NEAR(pe.screen_points[id].y, screen.y + dy, 1e-3f);
    EXPECT_NEAR(pe.screen_points[id].z, screen.z, 1e-3f);  // depth kept
}

TEST_F(Models, EditorRightDragTurnsTheView) {
    key('P');
    frame();
    const Vec3 first = wb->models.pipe.screen_points[3];
    send(MsgKind::RButtonDown, 300, 300);
    send(MsgKind::MouseMove, 340, 310);
    send(MsgKind::RButtonUp, 340, 310);
    frame();
    EXPECT_EQ(wb->frame.rotation_angles[0], 10);  // vertical distance
    EXPECT_EQ(wb->frame.rotation_angles[1], 40);  // horizontal distance
    frame();
    EXPECT_NE(wb->models.pipe.screen_points[3], first);
    // Released: further moves leave the view alone.
    send(MsgKind::MouseMove, 400, 400);
    frame();
    EXPECT_EQ(wb->frame.rotation_angles[1], 40);
}

struct TubeCase {
    const char* name;
    const char* segments;  // "Lp segs cn"
    const char* curve;     // "Lp Bez/Bsp"
    uint32_t samples, vertices, faces;
};

class Tube : public Models, public testing::WithParamInterface<TubeCase> {};

TEST_P(Tube, CalcBuildsTheTubeAndOffGoesBack) {
    const TubeCase& tc = GetParam();
    set(CTL_PIPE_SEGMENTS, tc.segments);
    pipe_segments_command(*wb);
    set(CTL_PIPE_CURVE, tc.curve);
    key('P');
    frame();
    EXPECT_EQ(wb->models.pipe.sampling.count, tc.samples);
    key('P');
    ASSERT_TRUE(wb->controls.is(CTL_LONG_PIPE, "calc"));
    EXPECT_EQ(wb->mesh.vertex_count, tc.vertices);
    EXPECT_EQ(wb->mesh.face_count, tc.faces);
    EXPECT_EQ(wb->mesh.chunk_count, 0u);  // the analysis is dropped last
    expect_arrays_fit();
    for (uint32_t v = 0; v < wb->mesh.vertex_count; ++v)
        EXPECT_TRUE(std::isfinite(wb->mesh.vertices[v].x + wb->mesh.vertices[v].y +
                                  wb->mesh.vertices[v].z));
    frame();
    key('P');
    ASSERT_TRUE(wb->controls.is(CTL_LONG_PIPE, "off "));
    EXPECT_EQ(wb->mesh.vertex_count, 8u);
    EXPECT_EQ(wb->mesh.face_count, 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Tube,
    testing::Values(TubeCase{"Default", " 8  ", "Bezr", 96, 336, 656},
                    TubeCase{"Bspline", " 8  ", "Bspl", 264, 1048, 2080},
                    TubeCase{"TwoSegments", " 2  ", "Bezr", 24, 48, 80},
                    TubeCase{"SixteenSegments", " 16 ", "Bezr", 192, 720, 1424},
                    TubeCase{"SixteenSegmentsBspline", " 16 ", "Bspl", 552, 2200, 4384}),
    [](const testing::TestParamInfo<TubeCase>& c) { return std::string(c.param.name); });

TEST_F(Models, CalcUsesTheSamplesWithTheSettingsTheyWereTakenWith) {
    key('P');
    frame();
    ASSERT_EQ(wb->models.pipe.sampling.count, 96u);
    // More segments and samples before "calc", without an editor frame.
    set(CTL_PIPE_QUALITY, "4   ");
    pipe_quality_command(*wb);
    set(CTL_PIPE_SEGMENTS, " 16 ");
    pipe_segments_command(*wb);
    key('P');
    EXPECT_EQ(wb->mesh.vertex_count, 336u);
    EXPECT_EQ(wb->mesh.face_count, 656u);
    expect_arrays_fit();
}

}  // namespace
}  // namespace quelmar
