#include "raster/attribute_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "filler_scenes.h"

namespace quelmar {
namespace {

using namespace filler_test;

// Every pixel a walk reaches, in order, with its depth's bits.
struct Reached {
    int32_t x, y;
    uint32_t depth;
    bool operator==(const Reached&) const = default;
};

template <walk::EdgeX X, walk::Steps S>
std::vector<Reached> by_attributes(const Tri& t, const walk::Clip& clip) {
    std::vector<Reached> out;
    walk::walk_attributes<X, S>(
        sort_by_row(t.a, t.b, t.c), clip, walk::TexUV{}, [&](walk::AttributeSpan sp) {
            for (int32_t x = sp.l; x < sp.r; ++x) {
                out.push_back({x, sp.y, std::bit_cast<uint32_t>(walk::depth_of(sp.n))});
                sp.n = _mm_add_ps(sp.n, sp.n_step);
            }
        });
    return out;
}

template <walk::EdgeX X, walk::Steps S>
std::vector<Reached> by_depth(const Tri& t, const walk::Clip& clip) {
    std::vector<Reached> out;
    walk::walk_depth<X, S>(sort_by_row(t.a, t.b, t.c), clip,
                           [&](int32_t y, int32_t l, int32_t r, float z, float z_step) {
                               for (int32_t x = l; x < r; ++x, z += z_step)
                                   out.push_back({x, y, std::bit_cast<uint32_t>(z)});
                           });
    return out;
}

template <walk::EdgeX X, walk::Steps S>
void expect_same_walks() {
    const DrawRegion regions[] = {WHOLE, TILES[0], TILES[1], TILES[2], TILES[3], {5, 9, 40, 41}};
    for (const Scene& scene : scenes()) {
        for (const DrawRegion& region : regions) {
            const walk::Clip clip = walk::clip_of(region, W, H);
            for (const Tri& t : scene.tris)
                EXPECT_EQ((by_depth<X, S>(t, clip)), (by_attributes<X, S>(t, clip))) << scene.name;
        }
    }
}

// The depth walk reaches the pixels of the attribute walk, in its order and
// with the very depth bits, for every edge and step rule and any region.
TEST(DepthWalk, ReachesThePixelsAndDepthsOfTheAttributeWalk) {
    expect_same_walks<walk::EdgeX::Truncated, walk::Steps::Divide>();
    expect_same_walks<walk::EdgeX::Truncated, walk::Steps::Reciprocal>();
    expect_same_walks<walk::EdgeX::Rounded, walk::Steps::Divide>();
    expect_same_walks<walk::EdgeX::Rounded, walk::Steps::Reciprocal>();
}

// Tiny faces of a fine mesh, every corner within a few pixels of the
// others, thin slivers among them, and faces crossing the clip's borders.
template <walk::EdgeX X>
void expect_may_draw_exactly_when_a_small_face_draws() {
    std::mt19937 rng(61);
    const DrawRegion regions[] = {WHOLE, TILES[0], TILES[3], {5, 9, 40, 41}, {20, 21, 0, W}};
    int drawn = 0, empty = 0;
    for (int i = 0; i < 4000; ++i) {
        const int x = int(rng() % (W + 8)) - 4, y = int(rng() % (H + 8)) - 4;
        const int reach = 1 + int(rng() % (i % 3 == 0 ? 6 : 2));
        auto near = [&] {
            return facing(x + int(rng() % (2 * reach + 1)) - reach,
                          y + int(rng() % (2 * reach + 1)) - reach, float(rng() % 9), 0.1f, 0.2f);
        };
        const Tri t{near(), near(), near()};
        const SortedCorners s = sort_by_row(t.a, t.b, t.c);
        const bool small = s.bottom->y - s.top->y <= walk::SMALL_FACE_ROWS;
        for (const DrawRegion& region : regions) {
            const walk::Clip clip = walk::clip_of(region, W, H);
            const bool walked = !by_attributes<X, walk::Steps::Divide>(t, clip).empty();
            ASSERT_EQ(walk::may_draw(s, clip), walked || !small) << "face " << i;
            if (small) (walked ? drawn : empty) += 1;
        }
    }
    EXPECT_GT(drawn, 1000);
    EXPECT_GT(empty, 1000);
}

// The integer look at a small face says whether the walk draws anything,
// for both edge rules; a taller face is always walked.
TEST(MayDraw, AgreesWithTheWalkOnSmallFaces) {
    expect_may_draw_exactly_when_a_small_face_draws<walk::EdgeX::Truncated>();
    expect_may_draw_exactly_when_a_small_face_draws<walk::EdgeX::Rounded>();
}

// Every span's first and last pixel (the bounds are intervals, so the
// pixels between them follow) lies in no clip corners_miss_clip says the
// triangle misses: not in the tightest clips around it, its row, its column
// and the pixel alone.
template <walk::EdgeX X>
void expect_pixels_inside_corner_bounds(const Tri& t, const walk::Clip& target, int& spans) {
    walk::walk_attributes<X, walk::Steps::Reciprocal>(
        sort_by_row(t.a, t.b, t.c), target, walk::NoUV{}, [&](const walk::AttributeSpan& sp) {
            ++spans;
            for (const int32_t x : {sp.l, sp.r - 1}) {
                const walk::Clip around[] = {{sp.y, sp.y + 1, target.left, target.right},
                                             {target.first_row, target.end_row, x, x + 1},
                                             {sp.y, sp.y + 1, x, x + 1}};
                for (const walk::Clip& clip : around)
                    EXPECT_FALSE(walk::corners_miss_clip(t.a, t.b, t.c, clip))
                        << "pixel " << x << ", " << sp.y << " of (" << t.a.x << ", " << t.a.y
                        << ") (" << t.b.x << ", " << t.b.y << ") (" << t.c.x << ", " << t.c.y
                        << ")";
            }
        });
}

// The corner bounds never leave out a pixel either edge rule walks: on the
// small scenes, and on long thin and wide triangles over a 1024 x 768
// target, where the rounded edge steps stray farthest from the true edges.
TEST(CornerBounds, HoldEveryPixelTheWalksReach) {
    int spans = 0;
    const walk::Clip small = walk::clip_of(WHOLE, W, H);
    for (const Scene& scene : scenes()) {
        for (const Tri& t : scene.tris) {
            expect_pixels_inside_corner_bounds<walk::EdgeX::Truncated>(t, small, spans);
            expect_pixels_inside_corner_bounds<walk::EdgeX::Rounded>(t, small, spans);
        }
    }
    const walk::Clip big{0, 768, 0, 1024};
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Tri t = random_tri(rng, 1024, 768, 2000);
        if (i % 3 == 0) {  // a sliver: two corners a column or two apart
            t.b.x = int16_t(t.a.x + int(rng() % 3));
            t.b.y = int16_t(std::min<int>(t.a.y + 700 + int(rng() % 60), 32000));
        }
        expect_pixels_inside_corner_bounds<walk::EdgeX::Truncated>(t, big, spans);
        expect_pixels_inside_corner_bounds<walk::EdgeX::Rounded>(t, big, spans);
    }
    EXPECT_GT(spans, 50000);
}

// Clips beyond the widened bounds are missed; clips touching the corners'
// own rows and columns are not.
TEST(CornerBounds, MissOnlyClipsBeyondTheWidenedBounds) {
    const Tri t{facing(100, 50, 1.0f, 0, 0), facing(110, 52, 1.0f, 0, 0),
                facing(104, 60, 1.0f, 0, 0)};  // rows 50 .. 59, margin 2
    struct Case {
        walk::Clip clip;
        bool missed;
    };
    const Case cases[] = {
        {{0, 768, 0, 1024}, false},  {{59, 60, 0, 1024}, false},  {{60, 61, 0, 1024}, true},
        {{0, 50, 0, 1024}, true},    {{0, 768, 97, 98}, true},    {{0, 768, 98, 99}, false},
        {{0, 768, 112, 113}, false}, {{0, 768, 113, 114}, true},  {{50, 60, 200, 200}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk::corners_miss_clip(t.a, t.b, t.c, c.clip), c.missed)
            << c.clip.first_row << ".." << c.clip.end_row << " x " << c.clip.left << ".."
            << c.clip.right;
    }
}

}  // namespace
}  // namespace quelmar
