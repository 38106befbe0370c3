/*
 * Checks the depth-only triangle filler by running it on small buffers and comparing what it
 * stored. Random triangles go both to the filler and to a scalar reference, and the two depth
 * buffers must agree bit for bit. Other tests compare the filler with itself under reversed face
 * order, with the flat filler, and between word and float buffers. The last ones use hand-made
 * triangles whose result follows from simple arithmetic. Fixed seeds start the random generators.
 */
#include "raster/depth_only.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "raster/depth.h"
#include "raster/screen_vertex.h"
#include "raster/triangle.h"

namespace quelmar {
namespace {

// A width x height float-depth target (row length = width) between two
// guard blocks of sentinel rows.
class DepthTarget {
public:
    static constexpr int GUARD_ROWS = 2;
    static constexpr uint32_t SENTINEL = 0xA5A5A5A5u;

    // The whole buffer starts as sentinels, then only the middle h rows are set to the far depth,
    // which leaves two untouched rows on either side.
    DepthTarget(int w, int h)
        : width(w), height(h), words_(size_t(w) * (h + 2 * GUARD_ROWS), SENTINEL) {
        std::fill_n(data(), size_t(w) * h, FAR_FLOAT_DEPTH_WORD);
    }
    void fill(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
        fill_depth_only(a, b, c, data(), width, height);
    }
    uint32_t* data() { return words_.data() + size_t(GUARD_ROWS) * width; }
    uint32_t& at(int x, int y) { return data()[size_t(y) * width + x]; }
    // Indexes words_ directly because data() is not const; row 0 of the target is row 2 of the
    // storage.
    uint32_t at(int x, int y) const { return words_[size_t(y + GUARD_ROWS) * width + size_t(x)]; }
    float z(int x, int y) const { return std::bit_cast<float>(at(x, y)); }
    // Catches stray writes up to two rows above or below the target. A write past the right border
    // lands in the next row instead, so only the pixel comparisons can show it.
    bool guard_intact() const {
        const size_t guard = size_t(GUARD_ROWS) * width;
        return std::all_of(words_.begin(), words_.begin() + guard,
                           [](uint32_t w) { return w == SENTINEL; }) &&
               std::all_of(words_.end() - guard, words_.end(),
                           [](uint32_t w) { return w == SENTINEL; });
    }
    // Compares raw words, guard rows included, so +0 and -0 count as different.
    bool operator==(const DepthTarget& o) const { return words_ == o.words_; }

    const int width, height;

private:
    std::vector<uint32_t> words_;
};

// Coordinates are narrowed to 16 bits, so callers must stay within -32768 .. 32767.
ScreenVertex corner(int x, int y, float z) {
    ScreenVertex v;
    v.x = int16_t(x);
    v.y = int16_t(y);
    v.z = z;
    return v;
}

struct Tri {
    ScreenVertex a, b, c;
};

// Rounds towards minus infinity for b > 0, where plain division rounds towards zero: -1 / 1024
// gives -1 here, not 0, so an edge just left of column 0 stays left of it.
int64_t floor_div(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Reference from the rules: edge x in closed form, depths summed row by row
// and pixel by pixel as the walk sums them.
void reference_fill(const Tri& t, std::vector<float>& depth, int w, int h) {
    std::array<ScreenVertex, 3> v = {t.a, t.b, t.c};
    std::stable_sort(v.begin(), v.end(),
                     [](const ScreenVertex& p, const ScreenVertex& q) { return p.y < q.y; });
    // The bottom row is excluded, so a triangle with all corners on one row covers nothing.
    for (int y = std::max<int>(v[0].y, 0); y < std::min<int>(v[2].y, h); ++y) {
        const ScreenVertex* e[2][2] = {{&v[0], &v[2]}, {&v[0], &v[1]}};
        if (y >= v[1].y) e[1][0] = &v[1], e[1][1] = &v[2];
        int64_t ex[2];
        float ez[2];
        for (int j = 0; j < 2; ++j) {
            const ScreenVertex& p = *e[j][0];
            const ScreenVertex& q = *e[j][1];
            const int dy = q.y - p.y, rows = y - p.y;
            const float inv = dy == 0 ? 0.0f : 1.0f / float(dy);
            // The reciprocal is taken first and the product rounded to nearest. An edge going 2
            // columns in 3 rows steps 683 (2048 / 3 = 682.67), and after 2 rows 1366 / 1024 puts
            // it in column 1.
            const int64_t x_step = std::lrint(float(int64_t(q.x - p.x) * 1024) * inv);
            ex[j] = floor_div(int64_t(p.x) * 1024 + rows * x_step, 1024);
            const float z_step = dy == 0 ? 0.0f : (q.z - p.z) * inv;
            ez[j] = p.z;
            // Repeated addition gathers rounding errors that rows * z_step would not, and the
            // results are compared bit for bit.
            for (int r = 0; r < rows; ++r) ez[j] += z_step;
        }
        // An empty span draws nothing, and skipping it keeps r - l from being zero in the division
        // below.
        if (ex[0] == ex[1]) continue;
        const int L = ex[0] < ex[1] ? 0 : 1, R = 1 - L;
        const int64_t l = ex[L], r = ex[R];
        const float step = (ez[R] - ez[L]) * (1.0f / float(r - l));
        float z = ez[L];
        int64_t x = l;
        // The hidden columns are skipped with one multiplication: a span starting at -3 begins at
        // column 0 with z + step * 3.
        if (x < 0) {
            z = z + step * float(-x);
            x = 0;
        }
        for (; x < std::min<int64_t>(r, w); ++x, z += step) {
            float& d = depth[size_t(y) * w + size_t(x)];
            if (z < d) d = z;
        }
    }
}

// Coordinates run from -margin to size + margin - 1, so size 80 with margin 40 gives -40 .. 119.
// The order in which a corner's arguments draw from rng is up to the compiler, so one seed may
// give different triangles elsewhere.
Tri random_tri(std::mt19937& rng, int w, int h, int margin) {
    auto coord = [&](int size) { return int(rng() % uint32_t(size + 2 * margin)) - margin; };
    std::uniform_real_distribution<float> depth(-500.0f, 500.0f);
    return {corner(coord(w), coord(h), depth(rng)), corner(coord(w), coord(h), depth(rng)),
            corner(coord(w), coord(h), depth(rng))};
}

TEST(DepthOnlyPass, RandomScenesMatchReference) {
    std::mt19937 rng(31);
    for (int scene = 0; scene < 40; ++scene) {
        const int w = 4 + int(rng() % 70), h = 4 + int(rng() % 50);
        DepthTarget got(w, h);
        std::vector<float> want(size_t(w) * h, FAR_FLOAT_DEPTH);
        // Cycles through corners far outside the target, corners somewhat outside, and corners all
        // inside.
        const int margin = scene % 3 == 0 ? 2000 : scene % 3 == 1 ? 30 : 0;
        for (int i = 0; i < 30; ++i) {
            const Tri t = random_tri(rng, w, h, margin);
            got.fill(t.a, t.b, t.c);
            reference_fill(t, want, w, h);
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(got.at(x, y), std::bit_cast<uint32_t>(want[size_t(y) * w + x]))
                    << "scene " << scene << " at " << x << "," << y;
            }
        }
        ASSERT_TRUE(got.guard_intact()) << "scene " << scene;
    }
}

// The pass keeps the nearest depth, so the order of the faces does not
// matter; and it writes the depths the float-depth flat filler writes.
TEST(DepthOnlyPass, NearestOfAllFacesInAnyOrderAndAsTheFloatDepthFiller) {
    std::mt19937 rng(5);
    const int w = 80, h = 60;
    std::vector<Tri> tris;
    for (int i = 0; i < 120; ++i) tris.push_back(random_tri(rng, w, h, 40));
    std::vector<uint32_t> forward(w * h, FAR_FLOAT_DEPTH_WORD), backward = forward;
    std::vector<uint32_t> flat_depth = forward, flat_colour(w * h, 0);
    for (const Tri& t : tris) fill_depth_only(t.a, t.b, t.c, forward.data(), w, h);
    for (auto t = tris.rbegin(); t != tris.rend(); ++t)
        fill_depth_only(t->a, t->b, t->c, backward.data(), w, h);
    const RasterTarget target{flat_colour.data(), flat_depth.data(), w, h, w};
    for (const Tri& t : tris) fill_flat_triangle_float_z(t.a, t.b, t.c, 1, {0, h, 0, w}, target);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward, flat_depth);
    // More than 2400 of the 4800 pixels must be covered, so the equalities above cannot pass on
    // empty buffers.
    EXPECT_GT(std::count_if(forward.begin(), forward.end(),
                            [](uint32_t d) { return d != FAR_FLOAT_DEPTH_WORD; }),
              w * h / 2);
}

TEST(DepthOnlyPass, FloatAndWordTargetsAgree) {
    std::mt19937 rng(6);
    const int w = 50, h = 40;
    std::vector<uint32_t> words(w * h, FAR_FLOAT_DEPTH_WORD);
    std::vector<float> floats(w * h, FAR_FLOAT_DEPTH);
    for (int i = 0; i < 60; ++i) {
        const Tri t = random_tri(rng, w, h, 20);
        fill_depth_only(t.a, t.b, t.c, words.data(), w, h);
        fill_depth_only(t.a, t.b, t.c, floats.data(), w, h);
    }
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(words[i], std::bit_cast<uint32_t>(floats[i])) << i;
}

// Strict less-than: a depth of -0 does not replace a stored +0, which it
// equals; a NaN depth is never stored.
TEST(DepthOnlyPass, EqualAndUnorderedDepthsAreNotStored) {
    DepthTarget t(20, 20);
    t.fill(corner(1, 1, 0.0f), corner(18, 2, 0.0f), corner(3, 18, 0.0f));
    const DepthTarget after_first = t;
    t.fill(corner(1, 1, -0.0f), corner(18, 2, -0.0f), corner(3, 18, -0.0f));
    EXPECT_TRUE(t == after_first);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DepthTarget u(20, 20);
    // One NaN corner is enough: it is the top one, where the long edge starts, so the NaN spreads
    // through every span's depths.
    u.fill(corner(1, 1, nan), corner(18, 2, 5.0f), corner(3, 18, 5.0f));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(u.at(x, y), FAR_FLOAT_DEPTH_WORD) << x << "," << y;
    // Shows that a nearer depth does replace the stored zeros; equal corner depths make the step
    // zero, so the value is exactly -1.
    t.fill(corner(1, 1, -1.0f), corner(18, 2, -1.0f), corner(3, 18, -1.0f));
    EXPECT_EQ(t.z(5, 5), -1.0f);
}

// The mesh analyses' 1000 x 1000 buffers: a face far beyond every border is
// clipped to rows 0 .. 999 and columns 0 .. 999 and fills them all.
TEST(DepthOnlyPass, LargeAnalysisBufferIsClippedOnEverySide) {
    const int n = 1000;
    // One extra float on each side reveals a write just before or just after the buffer.
    std::vector<float> block(size_t(n) * n + 2, -7.0f);
    float* depth = block.data() + 1;
    std::fill(depth, depth + size_t(n) * n, FAR_FLOAT_DEPTH);
    fill_depth_only(corner(-5000, -3000, 1.0f), corner(9000, -2000, 1.0f), corner(500, 12000, 1.0f),
                    depth, n, n);
    EXPECT_EQ(block.front(), -7.0f);
    EXPECT_EQ(block.back(), -7.0f);
    EXPECT_EQ(std::count(depth, depth + size_t(n) * n, 1.0f), n * n);
}

// A triangle with its top far above the target reaches row 0 with the
// slopes of the whole edge.
TEST(DepthOnlyPass, CornerAboveTheTargetKeepsItsSlopes) {
    std::vector<uint32_t> depth(150 * 60, FAR_FLOAT_DEPTH_WORD);
    // The left edge stays at column 0 and the right one moves one column per row, reaching column
    // 100 at row 0. Depth grows by 2 / 200 = 0.01 per row, giving 2.0 at row 0 and 2.5 at row 50,
    // within the rounding of the sums.
    fill_depth_only(corner(0, -100, 1.0f), corner(0, 100, 3.0f), corner(200, 100, 3.0f),
                    depth.data(), 150, 60);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 150; ++x) {
            ASSERT_EQ(depth[y * 150 + x] != FAR_FLOAT_DEPTH_WORD, x < y + 100) << x << "," << y;
        }
    }
    EXPECT_NEAR(std::bit_cast<float>(depth[0]), 2.0f, 1e-5f);
    EXPECT_NEAR(std::bit_cast<float>(depth[50 * 150]), 2.5f, 1e-5f);
}

}  // namespace
}  // namespace quelmar
