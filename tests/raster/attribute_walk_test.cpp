#include "raster/attribute_walk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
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

}  // namespace
}  // namespace quelmar
