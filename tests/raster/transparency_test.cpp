#include "raster/transparency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "attribute_reference.h"
#include "filler_scenes.h"
#include "mesh/report.h"
#include "raster/depth.h"
#include "render/fragment_store.h"

namespace quelmar {
namespace {

using namespace filler_test;
namespace ref = reference;

// Both references walk triangles with this one setting, in gathering depths and in shading, so a
// fragment has the same depth in both passes and can be found again by it.
constexpr ref::Walk LAYER_WALK = {ref::EdgeX::Truncated, ref::Steps::Divide, ref::UV::Tex};

// Every fragment depth of every pixel of a w x h target, in face order.
std::vector<std::vector<float>> fragments(const std::vector<Tri>& tris, int w, int h) {
    // One list per pixel, row by row without stride padding, so the index is y x w + x.
    std::vector<std::vector<float>> out(size_t(w) * size_t(h));
    for (const Tri& t : tris) {
        ref::walk(
            LAYER_WALK, t.a, t.b, t.c, {0, h, 0, w}, w, h,
            [&](int x, int y, const ref::Values& v) { out[size_t(y) * w + x].push_back(v[0]); });
    }
    return out;
}

// The nearest `n` depths, ascending, padded with the clear value.
std::vector<float> nearest(std::vector<float> depths, size_t n) {
    // Sorting has to come before the resize, which cuts off the far end or pads it: depths 30 and
    // 10 with n = 4 give 10, 30, far, far. The list is a copy, so the caller's order is untouched.
    std::sort(depths.begin(), depths.end());
    depths.resize(n, FAR_FLOAT_DEPTH);
    return depths;
}

// min(l x t x w, 65535) rounded >> 8 per channel, with the light of the
// step tables: highlight_only gives d^16 x specular + ambient, otherwise
// max(0, d) x diffuse + ambient, plus d^16 x specular when `highlight_too`.
uint32_t reference_contribution(const ref::Values& v, const PhongLight* l, bool highlight_only,
                                bool highlight_too, float w, const uint32_t* image) {
    const auto n = ref::unit(v);
    float c[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const float d = ref::light_dot(l[k], n);
        const float d16 = ref::pow2k(d, 4);
        for (int j = 0; j < 3; ++j) {
            float ck;
            if (highlight_only) {
                ck = d16 * l[k].specular[j] + l[k].ambient[j];
            } else {
                ck = std::max(0.0f, d) * l[k].diffuse[j] + l[k].ambient[j];
                if (highlight_too) ck = ck + d16 * l[k].specular[j];
            }
            // The brightest light wins in each channel; the three lights are not added up.
            c[j] = std::max(c[j], ck);
        }
    }
    uint32_t out = 0;
    for (int j = 0; j < 3; ++j) {
        const float lit = std::min(c[j], 255.0f);
        // The limit of 65535 keeps the shifted result within a byte, so no channel spills into the
        // next. Light 107 on a texel of 128 at weight 0.8 gives 10956.8, rounded to 10957, and >>
        // 8 that is 42.
        const float sum = std::min(lit * ref::bilinear(image, v[4], v[5], j) * w, 65535.0f);
        out |= uint32_t(ref::round_even(sum) >> 8) << (8 * j);
    }
    return out;
}

// --- "Weighted transparency" ----------------------------------------------

Surface weighted_surface(int w = W, int h = H) {
    // Each pixel carries four extra words for its nearest depths, cleared to the bits of the far
    // depth, so an unused layer reads as far.
    return Surface(w, h, FAR_FLOAT_DEPTH_WORD, 4, FAR_FLOAT_DEPTH_WORD);
}

// The frame of the mode: the layer pass (region by region), then the
// colour pass tile by tile.
void draw_weighted(const std::vector<Tri>& tris, Surface& s, const PhongLight* l = lights(),
                   const uint32_t* image = texture()) {
    // The layers must be complete before the first colour is added: a face drawn later can still
    // push an earlier depth to a higher layer and so change its weight.
    for (const DrawRegion& tile : TILES)
        for (const Tri& t : tris)
            record_nearest_layers(t.a, t.b, t.c, tile, s.extra(), s.width, s.height, s.stride);
    for (const DrawRegion& tile : TILES)
        for (const Tri& t : tris)
            fill_weighted_layer_triangle(t.a, t.b, t.c, tile, image, l, s.target(), s.extra());
}

void reference_weighted(const std::vector<Tri>& tris, Surface& s, const PhongLight* l = lights()) {
    const auto all = fragments(tris, s.width, s.height);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const std::vector<float> four = nearest(all[size_t(y) * s.width + x], 4);
            // The depths are stored as the bits of the floats, the form in which the layer pass
            // keeps them, so the surfaces can be compared word for word.
            for (int k = 0; k < 4; ++k) s.extra(x, y, k) = std::bit_cast<uint32_t>(four[k]);
        }
    }
    static constexpr float ONE_LAYER[4] = {0.8f, 0.5f, 0.3f, 0.2f};
    for (const Tri& t : tris) {
        ref::walk(
            LAYER_WALK, t.a, t.b, t.c, WHOLE, s.width, s.height,
            [&](int x, int y, const ref::Values& v) {
                // Bit k is set when the fragment's depth matches layer k. The match has some
                // tolerance, so close layers can set several bits.
                unsigned mask = 0;
                for (int k = 0; k < 4; ++k)
                    mask |= unsigned(ref::matches(v[0], std::bit_cast<float>(s.extra(x, y, k))))
                            << k;
                // The weight for a fragment that matches no layer, being behind the four, or more
                // than one. A mask with a single bit takes the weight of that layer: mask 4 is
                // layer 2, weight 0.3.
                float w = 0.1f;
                for (int k = 0; k < 4; ++k)
                    if (mask == 1u << k) w = ONE_LAYER[k];
                // A fragment that matches the nearest layer alone gets the highlight and ambient
                // light without the diffuse part. The addition saturates per pixel, so the order
                // of faces does not matter.
                s.colour(x, y) = ref::add_saturated(
                    s.colour(x, y), reference_contribution(v, l, mask == 1u, false, w, texture()));
            });
    }
}

// A fragment is lit with the same bits whether it is shaded among four at
// once (a triangle of many pixels) or alone (a region of one pixel), with
// lights of every weight, zero normals and a normal that is not a number.
TEST(WeightedLayerTriangle, FragmentsLitFourAtOnceEqualFragmentsLitAlone) {
    std::mt19937 rng(34);
    for (int scene = 0; scene < 6; ++scene) {
        const RandomLights light(rng);
        const std::vector<Tri> tris = lighting_scene(rng, scene % 2 ? 4 : 40);
        Surface quads = weighted_surface(), alone = weighted_surface();
        for (Surface* s : {&quads, &alone})
            for (const Tri& t : tris)
                record_nearest_layers(t.a, t.b, t.c, WHOLE, s->extra(), W, H, s->stride);
        for (const Tri& t : tris) {
            fill_weighted_layer_triangle(t.a, t.b, t.c, WHOLE, texture(), light.l, quads.target(),
                                         quads.extra());
            for_each_pixel_region(W, H, [&](const DrawRegion& r) {
                fill_weighted_layer_triangle(t.a, t.b, t.c, r, texture(), light.l, alone.target(),
                                             alone.extra());
            });
        }
        ASSERT_TRUE(same_surface(quads, alone)) << "scene " << scene;
    }
}

class WeightedScenes : public testing::TestWithParam<Scene> {};

TEST_P(WeightedScenes, MatchReference) {
    Surface got = weighted_surface(), want = weighted_surface();
    draw_weighted(GetParam().tris, got);
    reference_weighted(GetParam().tris, want);
    EXPECT_TRUE(same_surface(got, want));
}

INSTANTIATE_TEST_SUITE_P(Weighted, WeightedScenes, testing::ValuesIn(scenes()), scene_name);

// --- "Depth peeling transparency" -----------------------------------------

// A viewport's counts, slice indices and store, drawn as the frame does it:
// counting region by region, the store prepared, then per tile the
// insertion of every face and the shading of every face.
struct Peeling {
    // One byte per pixel, so a count stops at 255.
    std::vector<uint8_t> counts;
    // The index in store.depths where a pixel's slice begins; counts gives its length.
    std::vector<uint32_t> offsets;
    FragmentStore store;
    RecordingReport report;
    bool prepared = false;

    explicit Peeling(const Surface& s)
        : counts(size_t(s.stride) * s.height, 0), offsets(size_t(s.stride) * s.height, 0) {}

    // Bundles pointers into this object's vectors, so it is taken after the store has been
    // prepared and must not outlive the object.
    FragmentSlices slices(const Surface& s) {
        return fragment_slices(store, counts.data(), offsets.data(), s.stride);
    }
    uint32_t count(const Surface& s, int x, int y) const {
        return counts[size_t(y) * s.stride + x];
    }
    // Copies out the depths kept for one pixel. It needs a prepared store, since the offsets are
    // meaningless before that.
    std::vector<float> slice(const Surface& s, int x, int y) const {
        const size_t i = size_t(y) * s.stride + x;
        const float* p = store.depths.data() + offsets[i];
        return std::vector<float>(p, p + counts[i]);
    }
};

void draw_peeled(const std::vector<Tri>& tris, Surface& s, Peeling& p,
                 const PhongLight* l = lights(), const uint32_t* image = texture()) {
    // Counting covers the whole target first, because the place of each slice in the store depends
    // on the counts of the other pixels.
    for (const DrawRegion& tile : TILES)
        for (const Tri& t : tris)
            count_fragments(t.a, t.b, t.c, tile, p.counts.data(), s.width, s.height, s.stride);
    p.prepared = prepare_fragment_store(p.store, p.counts.data(), p.offsets.data(), p.counts.size(),
                                        p.report);
    // Without a store there is nowhere to put the depths, so the surface is left as it was.
    if (!p.prepared) return;
    const FragmentSlices slices = p.slices(s);
    // Within a tile the faces are inserted before the first is shaded, as the rank of a fragment
    // is known only when its slice is full. Tiles do not share pixels, so each can be finished
    // before the next.
    for (const DrawRegion& tile : TILES) {
        for (const Tri& t : tris)
            insert_fragment_depths(t.a, t.b, t.c, tile, s.width, s.height, slices);
        for (const Tri& t : tris)
            fill_peeled_layer_triangle(t.a, t.b, t.c, tile, image, l, s.target(), slices);
    }
}

// The frame's form: per region one walk that counts and enters the nearest
// layers, then the shading from them. The layers start as garbage (an
// earlier frame's), which nothing may read.
struct Layered {
    std::vector<uint8_t> counts;
    std::vector<float> layers;
    FragmentLayers view;

    explicit Layered(const Surface& s)
        : counts(size_t(s.stride) * s.height, 0),
          layers(PEELED_LAYERS * counts.size(), -7.5f),
          view{counts.data(), layers.data(), counts.size(), s.stride} {}

    // The kept layers of a pixel: min(count, PEELED_LAYERS) of them.
    std::vector<float> kept(const Surface& s, int x, int y) const {
        const size_t i = size_t(y) * s.stride + x;
        std::vector<float> out;
        for (uint32_t k = 0; k < std::min<uint32_t>(counts[i], PEELED_LAYERS); ++k)
            out.push_back(view.layer(i, k));
        return out;
    }
};

void draw_layered(const std::vector<Tri>& tris, Surface& s, Layered& p,
                  const PhongLight* l = lights(), const uint32_t* image = texture()) {
    // Tiles 0 and 1 shade their triangles one by one, 2 and 3 in one queue.
    for (const DrawRegion& tile : TILES) {
        for (const Tri& t : tris) enter_fragment_depths(t.a, t.b, t.c, tile, s.width, s.height, p.view);
        const RasterTarget target = s.target();
        if (tile.y_min == 0) {
            for (const Tri& t : tris)
                fill_peeled_layer_triangle(t.a, t.b, t.c, tile, image, l, target, p.view);
        } else {
            PeeledLayerShading shading(tile, image, l, target, p.view);
            for (const Tri& t : tris) shading.triangle(t.a, t.b, t.c);
        }
    }
}

Surface peeled_surface(int w = W, int h = H) {
    return Surface(w, h, FAR_FLOAT_DEPTH_WORD);
}

// The reference keeps, per pixel, the count (saturating at 255) and the
// 255 nearest depths, and shades from them.
void reference_peeled(const std::vector<Tri>& tris, Surface& s, const PhongLight* l = lights(),
                      std::vector<std::vector<float>>* slices = nullptr) {
    const auto all = fragments(tris, s.width, s.height);
    std::vector<std::vector<float>> kept(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        kept[i] = nearest(all[i], std::min<size_t>(all[i].size(), 255));
    for (const Tri& t : tris) {
        ref::walk(LAYER_WALK, t.a, t.b, t.c, WHOLE, s.width, s.height,
                  [&](int x, int y, const ref::Values& v) {
                      const std::vector<float>& slice = kept[size_t(y) * s.width + x];
                      const size_t c = slice.size();
                      // k becomes the rank of the first matching depth among the ten nearest, or
                      // the number searched if none matches.
                      size_t k = 0;
                      while (k < std::min<size_t>(c, 10) && !ref::matches(v[0], slice[k])) ++k;
                      // A fragment with no match is left out only when the pixel holds ten or more
                      // depths. With fewer, k equals the count and the weight stays above zero.
                      if (k == std::min<size_t>(c, 10) && c >= 10) return;
                      // Rank 0 weighs 1.0, rank 3 weighs 0.7 and rank 9 weighs 0.1. The product is
                      // formed in float because another form could round differently and change a
                      // colour.
                      const float w = float(10 - int(k)) * 0.1f;
                      s.colour(x, y) = ref::add_saturated(
                          s.colour(x, y),
                          reference_contribution(v, l, false, k == 0, w, texture()));
                  });
    }
    if (slices) *slices = kept;
}

class PeeledScenes : public testing::TestWithParam<Scene> {};

TEST_P(PeeledScenes, MatchReference) {
    Surface got = peeled_surface(), want = peeled_surface();
    Peeling p(got);
    draw_peeled(GetParam().tris, got, p);
    std::vector<std::vector<float>> slices;
    reference_peeled(GetParam().tris, want, lights(), &slices);
    if (!p.prepared) {
        // Nothing covered at all: the store is refused and nothing drawn.
        for (const auto& slice : slices) ASSERT_TRUE(slice.empty());
        EXPECT_EQ(p.report.said, std::vector<std::string>{"memory fail"});
    }
    EXPECT_TRUE(same_surface(got, want));
    for (int y = 0; y < H && p.prepared; ++y) {
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(p.slice(got, x, y), slices[size_t(y) * W + x]) << x << "," << y;
        }
    }
    // The frame's one walk keeps the same counts and the first layers of
    // the same slices, and shades alike.
    Surface layered = peeled_surface();
    Layered q(layered);
    draw_layered(GetParam().tris, layered, q);
    EXPECT_TRUE(same_surface(layered, want));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const std::vector<float>& slice = slices[size_t(y) * W + x];
            ASSERT_EQ(q.counts[size_t(y) * layered.stride + x], slice.size()) << x << "," << y;
            const std::vector<float> first(
                slice.begin(), slice.begin() + std::min<size_t>(slice.size(), PEELED_LAYERS));
            ASSERT_EQ(q.kept(layered, x, y), first) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peeled, PeeledScenes, testing::ValuesIn(scenes()), scene_name);

// --- Both modes ------------------------------------------------------------

enum class Mode { Weighted, Peeled };

void draw(Mode m, const std::vector<Tri>& tris, Surface& s, const PhongLight* l = lights(),
          const uint32_t* image = texture()) {
    if (m == Mode::Weighted) {
        draw_weighted(tris, s, l, image);
    } else {
        // A new Peeling for each draw, so the counts start from zero; old counts would enlarge the
        // slices.
        Peeling p(s);
        draw_peeled(tris, s, p, l, image);
    }
}

Surface surface(Mode m) {
    return m == Mode::Weighted ? weighted_surface() : peeled_surface();
}

class BothModes : public testing::TestWithParam<Mode> {};

INSTANTIATE_TEST_SUITE_P(Transparency, BothModes, testing::Values(Mode::Weighted, Mode::Peeled),
                         [](const testing::TestParamInfo<Mode>& p) {
                             return std::string(p.param == Mode::Weighted ? "Weighted" : "Peeled");
                         });

// The face order and the tile split do not change the frame: every pass
// sees the same depths wherever it is cut, and the additions saturate.
TEST_P(BothModes, FaceOrderAndTilesDoNotChangeTheFrame) {
    std::mt19937 rng(8);
    std::vector<Tri> tris;
    for (int i = 0; i < 40; ++i) tris.push_back(random_tri(rng, W, H, 10));
    Surface forward = surface(GetParam()), backward = surface(GetParam());
    draw(GetParam(), tris, forward);
    std::vector<Tri> reversed(tris.rbegin(), tris.rend());
    draw(GetParam(), reversed, backward);
    EXPECT_TRUE(same_surface(forward, backward));
    // Two blank frames would be equal too, so this asks for a sign that something was drawn.
    EXPECT_GT(forward.drawn_count() + int(forward.colour(W / 2, H / 2) != 0), 0);
}

// A 512 x 512 texture of one grey, so a lit channel l gives l x 128 x w.
const uint32_t* grey_texture() {
    // A constant texture makes the bilinear sample 128 wherever it is taken, so texture
    // coordinates drop out of the expected colours.
    static const std::vector<uint32_t> t(512 * 512, 0x00808080u);
    return t.data();
}

// A single light along the view axis, the other two dark and facing away.
struct OneLight {
    PhongLight l[3] = {};
    // With a normal of (0, 0, -1) the first light gives d = 1 and the other two d = -1. Those have
    // no colour either, so the brightest light is the first.
    OneLight(float diffuse, float ambient, float specular) {
        l[0] = {{0.0f, 0.0f, -1.0f, 0.0f},
                {diffuse, diffuse, diffuse, 0.0f},
                {ambient, ambient, ambient, 0.0f},
                {specular, specular, specular, 0.0f}};
        for (int k = 1; k < 3; ++k) l[k] = {{0.0f, 0.0f, 1.0f, 0.0f}, {}, {}, {}};
    }
};

// Repeats one value in three channels; v must not exceed 255, or it would run into the next one.
uint32_t grey(uint32_t v) {
    return v | v << 8 | v << 16;
}

// round(lit x 128 x w) >> 8.
uint32_t share(float lit, float w) {
    // The shift is applied to each layer before the sum, as the fillers do: 107 at 0.8 and 47 at
    // 0.5 give 42 + 11 = 53. Adding first and shifting once could come out one higher.
    return uint32_t(std::nearbyint(lit * 128.0f * w)) >> 8;
}

std::vector<Tri> head_on(std::vector<Tri> tris) {
    // Replaces the normals in its own copy of the list, so the lighting is the same over the whole
    // triangle.
    for (Tri& t : tris)
        for (ScreenVertex* p : {&t.a, &t.b, &t.c}) p->normal = {0.0f, 0.0f, -1.0f};
    return tris;
}

// d = 1 everywhere: highlight 100, diffuse 40, ambient 7.
TEST(Transparency, TwoOverlappingTrianglesInEitherOrder) {
    // The arguments are diffuse, ambient, specular. Hence the three light values below: 107 is
    // highlight and ambient, 47 diffuse and ambient, and 147 all three.
    const OneLight light(40.0f, 7.0f, 100.0f);
    for (bool reversed : {false, true}) {
        std::vector<Tri> tris = head_on(overlapping_pair());
        if (reversed) std::reverse(tris.begin(), tris.end());
        Surface w = weighted_surface(), p = peeled_surface();
        draw(Mode::Weighted, tris, w, light.l, grey_texture());
        draw(Mode::Peeled, tris, p, light.l, grey_texture());
        // Weighted: the front (only layer 0) has specular and ambient light
        // at 0.8, the back behind it (only layer 1) diffuse and ambient at 0.5.
        EXPECT_EQ(w.colour(5, 5), grey(share(107.0f, 0.8f))) << "front only";
        EXPECT_EQ(w.colour(55, 14), grey(share(107.0f, 0.8f))) << "back only";
        EXPECT_EQ(w.colour(22, 15), grey(share(107.0f, 0.8f) + share(47.0f, 0.5f))) << "both";
        // Peeled: the front layer weighs 1.0 with its highlight, the next 0.9.
        const float w9 = float(9) * 0.1f;
        EXPECT_EQ(p.colour(5, 5), grey(share(147.0f, 1.0f))) << "front only";
        EXPECT_EQ(p.colour(55, 14), grey(share(147.0f, 1.0f))) << "back only";
        EXPECT_EQ(p.colour(22, 15), grey(share(147.0f, 1.0f) + share(47.0f, w9))) << "both";
        // No triangle reaches this corner, so it keeps the cleared colour.
        EXPECT_EQ(w.colour(63, 47), 0u);
        EXPECT_EQ(p.colour(63, 47), 0u);
    }
}

// A flat right triangle at one depth with 30-pixel legs, so a stack of them puts one fragment per
// layer on pixel (3, 3).
Tri layer(float z) {
    return {corner(0, 0, z, 0, 0, -1.0f), corner(30, 0, z, 0, 0, -1.0f),
            corner(0, 30, z, 0, 0, -1.0f)};
}

TEST(WeightedLayerTriangle, AFragmentMatchingTwoLayersWeighsOneTenth) {
    const OneLight light(40.0f, 7.0f, 100.0f);
    Surface s = weighted_surface();
    // The expected value is 2 x (602 >> 8) + (1805 >> 8) = 2 x 2 + 7 = 11.
    draw(Mode::Weighted, {layer(10.0f), layer(10.5f), layer(30.0f)}, s, light.l, grey_texture());
    // 10 and 10.5 each match layers 0 and 1; 30 matches layer 2 alone.
    EXPECT_EQ(s.colour(3, 3), grey(2 * share(47.0f, 0.1f) + share(47.0f, 0.3f)));
    // Three fragments leave the fourth layer at its cleared depth.
    EXPECT_EQ(std::bit_cast<float>(s.extra(3, 3, 3)), FAR_FLOAT_DEPTH);
}

// Stacked layers 10, 20, 30, ... in a scrambled face order.
std::vector<Tri> stack(int layers) {
    std::vector<Tri> tris;
    for (int i = 0; i < layers; ++i) tris.push_back(layer(10.0f * float(i + 1)));
    // Seeded with the number of layers, so a stack of a given height comes in the same order in
    // each run.
    std::mt19937 rng{uint32_t(layers)};
    std::shuffle(tris.begin(), tris.end(), rng);
    return tris;
}

TEST(PeeledLayerTriangle, OnlyTheTenNearestOfTwelveLayersCount) {
    const OneLight light(40.0f, 7.0f, 100.0f);
    Surface s = peeled_surface();
    Peeling p(s);
    draw_peeled(stack(12), s, p, light.l, grey_texture());
    ASSERT_TRUE(p.prepared);
    // The count covers the whole pile; the limit of ten applies to shading, not to what is stored.
    EXPECT_EQ(p.count(s, 3, 3), 12u);
    std::vector<float> want;
    for (int i = 0; i < 12; ++i) want.push_back(10.0f * float(i + 1));
    EXPECT_EQ(p.slice(s, 3, 3), want);
    // The front layer brings its highlight and the nine behind it fall in steps of a tenth. The
    // sum is 175, below 255, so saturation does not hide an error.
    uint32_t sum = share(147.0f, 1.0f);
    for (int k = 1; k < 10; ++k) sum += share(47.0f, float(10 - k) * 0.1f);
    EXPECT_EQ(s.colour(3, 3), grey(sum));
    // Ten layers alone give the same colour, so the two at 110 and 120 added nothing.
    Surface ten = peeled_surface();
    draw(Mode::Peeled, stack(10), ten, light.l, grey_texture());
    EXPECT_EQ(ten.colour(3, 3), s.colour(3, 3));
}

TEST(PeeledLayerTriangle, TheCountSaturatesAndTheNearestLayersKeepTheirPlaces) {
    const OneLight light(40.0f, 7.0f, 100.0f);
    Surface s = peeled_surface(), ten = peeled_surface();
    Peeling p(s);
    draw_peeled(stack(256), s, p, light.l, grey_texture());
    ASSERT_TRUE(p.prepared);
    EXPECT_EQ(p.count(s, 3, 3), 255u);
    const std::vector<float> slice = p.slice(s, 3, 3);
    ASSERT_EQ(slice.size(), 255u);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(slice[size_t(i)], 10.0f * float(i + 1)) << i;
    draw(Mode::Peeled, stack(10), ten, light.l, grey_texture());
    EXPECT_EQ(s.colour(3, 3), ten.colour(3, 3));
    EXPECT_TRUE(same_surface(s, ten));
    Surface layered = peeled_surface();
    Layered q(layered);
    draw_layered(stack(256), layered, q, light.l, grey_texture());
    EXPECT_EQ(q.counts[3 * layered.stride + 3], 255u);
    EXPECT_EQ(q.kept(layered, 3, 3), std::vector<float>(slice.begin(), slice.begin() + 10));
    EXPECT_TRUE(same_surface(layered, ten));
}

// The first row and column are inside the half-open ranges, so a loop or test that starts at 1
// would leave them black.
TEST(PeeledLayerTriangle, RowAndColumnZeroAreDrawn) {
    Surface s = peeled_surface();
    draw(Mode::Peeled, {layer(5.0f)}, s);
    EXPECT_NE(s.colour(0, 0), 0u);
    EXPECT_NE(s.colour(0, 20), 0u);
    EXPECT_NE(s.colour(20, 0), 0u);
}

// Depth stacks at one pixel, entered in the order given: the kept layers
// are the first of what the plain slice keeps, whatever lies beyond the
// clear depth, is NaN or ties.
TEST(PeeledLayers, KeepTheFirstEntriesOfThePlainSlice) {
    const float far = FAR_FLOAT_DEPTH, nan = std::nanf("");
    const float above = std::nextafter(far, 1e9f), below = std::nextafter(far, 0.0f);
    const std::vector<std::vector<float>> stacks = {
        {5.0f},
        {far},
        {above, 3.0f},
        {nan, 2.0f, nan},
        {below, far, above, 1.0f},
        {-0.0f, 0.0f, -0.0f, 4.0f, 4.0f},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, far, nan, -1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 2},
        {above, above, above, above, above, above, above, above, above, above, above, 3.0f},
    };
    for (const std::vector<float>& stack : stacks) {
        SCOPED_TRACE(testing::PrintToString(stack));
        std::vector<Tri> tris;
        for (const float z : stack) tris.push_back(layer(z));
        Surface plain = peeled_surface(), frame = peeled_surface();
        Peeling p(plain);
        draw_peeled(tris, plain, p);
        Layered q(frame);
        draw_layered(tris, frame, q);
        ASSERT_TRUE(p.prepared);
        EXPECT_EQ(q.counts[3 * frame.stride + 3], p.count(plain, 3, 3));
        std::vector<float> slice = p.slice(plain, 3, 3);
        slice.resize(std::min<size_t>(slice.size(), PEELED_LAYERS));
        const std::vector<float> kept = q.kept(frame, 3, 3);
        ASSERT_EQ(kept.size(), slice.size());
        for (size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(kept[k]), std::bit_cast<uint32_t>(slice[k])) << k;
        EXPECT_TRUE(same_surface(frame, plain));
    }
}

}  // namespace
}  // namespace quelmar
