/*
 * Checks the triangle fillers by drawing the same triangles twice, once with the code under test
 * and once with a slow per-pixel reference, and comparing the surfaces. A test builds its
 * triangles with corner or random_tri; fill sends them to the chosen filler, and reference_fill
 * works out the same pixels from the edge and span rules. Other tests use pixels counted by hand,
 * or compare one way of cutting up the work with another: split polygons, screen regions, runs of
 * faces. A colour of 0 marks an untouched pixel, so tests that count coverage must draw in other
 * colours.
 */
#include "raster/triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/guarded_surface.h"
#include "platform/buffer.h"
#include "raster/depth.h"
#include "raster/screen_vertex.h"

namespace quelmar {
namespace {

// FlatPoints and GouraudPoints: the same fillers with their corners given
// as the frame's screen points.
enum class Filler { Flat, Gouraud, FloatZ, FlatPoints, GouraudPoints };

const char* filler_name(Filler f) {
    switch (f) {
        case Filler::Flat:
            return "Flat";
        case Filler::Gouraud:
            return "Gouraud";
        case Filler::FloatZ:
            return "FloatZ";
        case Filler::FlatPoints:
            return "FlatPoints";
        case Filler::GouraudPoints:
            return "GouraudPoints";
    }
    return "?";
}

// The clear value must suit the filler's comparison: float for FloatZ, signed integer for the
// others. Read as a float, the fixed-point word 0x13880000 is about 3.4e-27, so a positive float
// depth would lose against it and nothing would be drawn.
uint32_t far_word(Filler f) {
    return f == Filler::FloatZ ? FAR_FLOAT_DEPTH_WORD : FAR_FIXED_DEPTH_WORD;
}

using Surface = GuardedSurface;

// Pixels whose colour differs from zero.
int covered(const Surface& s) {
    int n = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) n += s.colour(x, y) != 0;
    }
    return n;
}

// One depth argument feeds both depth forms, so a scene can serve all the fillers. The float is
// depth16 / 8 + 1 / 16, which keeps the order: 99, 100 and 101 become 12.4375, 12.5625 and
// 12.6875. Coordinates and depth must fit in 16 signed bits. Channels default to 0, which the
// Gouraud fillers draw as an untouched-looking black.
ScreenVertex corner(int x, int y, int depth16, uint16_t b = 0, uint16_t g = 0, uint16_t r = 0) {
    ScreenVertex v;
    v.x = int16_t(x);
    v.y = int16_t(y);
    v.depth16 = int16_t(depth16);
    v.z = float(depth16) * 0.125f + 0.0625f;
    v.light = {b, g, r, uint16_t(depth16)};
    return v;
}

// The colour is for the flat fillers; the Gouraud ones ignore it and blend the light of the
// corners.
struct Tri {
    ScreenVertex a, b, c;
    uint32_t colour = 0xFF336699u;
};

// A region lists rows before columns, and its upper limits are exclusive.
DrawRegion whole(const Surface& s) {
    return {0, s.height, 0, s.width};
}

// The screen point a corner is made from; byte 3 of the light texel is
// set, as the light map's texels have it, and must be ignored.
ScreenPoint point_of(const ScreenVertex& v) {
    // Channels are packed without masking, so they must stay within 0..255 here: a blue of 300
    // would spill into green. The vertex's float depth is not carried over.
    return {v.x, v.y, v.depth16, {},
            0xFF000000u | uint32_t(v.light.b) | uint32_t(v.light.g) << 8 |
                uint32_t(v.light.r) << 16};
}

void fill(Filler f, const Tri& t, const DrawRegion& region, Surface& s) {
    switch (f) {
        case Filler::FlatPoints:
            fill_flat_points(point_of(t.a), point_of(t.b), point_of(t.c), t.colour, region,
                             s.target());
            break;
        case Filler::GouraudPoints:
            fill_gouraud_points(point_of(t.a), point_of(t.b), point_of(t.c), region, s.target());
            break;
        case Filler::Flat:
            fill_flat_triangle(t.a, t.b, t.c, t.colour, region, s.target());
            break;
        case Filler::Gouraud:
            fill_gouraud_triangle(t.a, t.b, t.c, region, s.target());
            break;
        case Filler::FloatZ:
            fill_flat_triangle_float_z(t.a, t.b, t.c, t.colour, region, s.target());
            break;
    }
}

// ---------------------------------------------------------------------------
// Reference: every pixel evaluated on its own from the edge and span rules,
// values at a row or column computed in closed form from the upper corner
// and the left span end (64-bit, floor divisions written out). Only the
// float filler's depths, which are sums of rounded floats, are accumulated.

int64_t floor_div(int64_t a, int64_t b) {
    // Integer division in C++ cuts towards zero, while the rules being modelled round down. For -7
    // and 4 this gives -((7 + 3) / 4) = -2, where plain division gives -1. The divisor must be
    // positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Value of a fixed-point edge attribute at row y: start * 2^frac plus
// (y - upper row) steps of floor(delta * (one / dy) / 2^shift).
int64_t fixed_edge_at(int64_t start, int64_t end, int dy, int rows, int frac, int64_t one,
                      int shift) {
    // The quotient one / dy is cut to an integer before the multiplication, and that loss is part
    // of the rule. With one = 65536, shift = 6 and an edge moving 3 columns in 3 rows, the step is
    // floor(3 * 21845 / 64) = 1023, not 1024, so the next row is still in column 0. If dy is
    // greater than one, the step is 0 and the edge stays upright. The result has frac fraction
    // bits only if one equals 2^(frac + shift).
    const int64_t step = dy == 0 ? 0 : floor_div((end - start) * (one / dy), int64_t(1) << shift);
    return start * (int64_t(1) << frac) + rows * step;
}

uint32_t clamp_channel(int64_t value) {
    return uint32_t(std::clamp<int64_t>(value, 0, 255));
}

void reference_fill(Filler f, const Tri& t, const DrawRegion& region, Surface& s) {
    if (f == Filler::FlatPoints) f = Filler::Flat;
    if (f == Filler::GouraudPoints) f = Filler::Gouraud;
    std::array<ScreenVertex, 3> v = {t.a, t.b, t.c};
    // The sort must be stable: corners on equal rows keep their argument order, the rule that
    // SortKeepsEqualRowsInOrder checks for sort_by_row.
    std::stable_sort(v.begin(), v.end(),
                     [](const ScreenVertex& p, const ScreenVertex& q) { return p.y < q.y; });
    // The bottom corner's row is left out, so triangles stacked on a common row do not both draw
    // it. Clipping to the surface as well as the region keeps pixel access in bounds for a region
    // larger than the target.
    const int y_first = std::max({int(v[0].y), region.y_min, 0});
    const int y_end = std::min({int(v[2].y), region.y_max, s.height});
    const int x_lo = std::max(region.x_min, 0);
    const int x_hi = std::min(region.x_max, s.width);

    for (int y = y_first; y < y_end; ++y) {
        // The two edges of row y: long top-bottom, short top-middle or middle-bottom.
        const ScreenVertex* e[2][2] = {{&v[0], &v[2]}, {&v[0], &v[1]}};
        // Starting the lower edge on the middle row itself keeps level edges out of the
        // arithmetic. With a flat top the switch happens on the first row, and with a flat bottom
        // the loop ends before the middle row, so the chosen edges have dy > 0.
        if (y >= v[1].y) {
            e[1][0] = &v[1];
            e[1][1] = &v[2];
        }
        // Per edge: x (pixel), depth, three channels, float depth.
        int64_t ex[2], ez[2], ec[2][3];
        float fz[2];
        for (int k = 0; k < 2; ++k) {
            const ScreenVertex& u = *e[k][0];
            const ScreenVertex& w = *e[k][1];
            const int dy = w.y - u.y;
            // Rows are counted from the corner, not from the first visible row. A corner at row
            // -100 has rows = 100 at row 0, so clipping cannot change a slope.
            const int rows = y - u.y;
            if (f == Filler::Flat) {
                ex[k] = floor_div(fixed_edge_at(u.x, w.x, dy, rows, 10, 65536, 6), 1024);
                ez[k] = fixed_edge_at(u.depth16, w.depth16, dy, rows, 10, 65536, 6);
            } else if (f == Filler::Gouraud) {
                ex[k] = floor_div(fixed_edge_at(u.x, w.x, dy, rows, 8, 32768, 7), 256);
                ez[k] = fixed_edge_at(u.depth16, w.depth16, dy, rows, 8, 32768, 7);
                const int uc[3] = {u.light.b, u.light.g, u.light.r};
                const int wc[3] = {w.light.b, w.light.g, w.light.r};
                for (int j = 0; j < 3; ++j) {
                    // Channels lose their fraction here, at the span ends, whereas depth keeps its
                    // eight fraction bits into the span.
                    ec[k][j] = floor_div(fixed_edge_at(uc[j], wc[j], dy, rows, 8, 32768, 7), 256);
                }
            } else {
                const float inv = dy == 0 ? 0.0f : 1.0f / float(dy);
                // This filler rounds its edge step to nearest where Flat rounds down. For 2
                // columns in 3 rows, 2048 / 3 = 682.67 becomes 683 here and 682 in Flat.
                const int64_t step = std::lrintf(float((w.x - u.x) * 1024) * inv);
                ex[k] = floor_div(int64_t(u.x) * 1024 + rows * step, 1024);
                const float zstep = dy == 0 ? 0.0f : (w.z - u.z) * inv;
                fz[k] = u.z;
                // Repeated addition is deliberate: u.z + rows * zstep would round differently, and
                // the depths are compared by their exact bits.
                for (int i = 0; i < rows; ++i) fz[k] += zstep;
            }
        }
        // An empty span draws nothing, and skipping it keeps n from being 0 in the divisions
        // below.
        if (ex[0] == ex[1]) continue;
        // Left and right are settled per row from the x values, so the direction in which the
        // corners go round does not matter.
        const int L = ex[0] < ex[1] ? 0 : 1;  // edge at the left end
        const int R = 1 - L;
        // The length n comes from the unclipped ends, and only from and to are cut. Steps derived
        // from the cut length would change with the region and break the match between tiles and a
        // whole render.
        const int64_t l = ex[L], r = ex[R], n = r - l;
        const int64_t from = std::max<int64_t>(l, x_lo), to = std::min<int64_t>(r, x_hi);

        float fstep = 0.0f, fstart = 0.0f;
        if (f == Filler::FloatZ) {
            fstep = (fz[R] - fz[L]) * (1.0f / float(n));
            // A span starting left of the target reaches column 0 by one multiplication, then goes
            // on by additions. With l = -20 the value at column 0 is fz[L] + 20 * fstep, and
            // column 3 adds fstep three times more.
            fstart = l < 0 ? fz[L] + fstep * float(-l) : fz[L];
        }
        for (int64_t x = from; x < to; ++x) {
            const int64_t i = x - l;
            uint32_t depth = 0, colour = t.colour;
            bool nearer = false;
            if (f == Filler::Flat) {
                // The flat step is cut towards zero, unlike the floored Gouraud step: a difference
                // of -7 over 2 pixels gives -3, not -4.
                depth = uint32_t(ez[L] + i * ((ez[R] - ez[L]) / n));
                // The words are compared as signed numbers because depths may be negative.
                // Unsigned, a depth of -50 would seem farther than the clear value.
                nearer = int32_t(depth) < int32_t(s.depth(int(x), y));
            } else if (f == Filler::Gouraud) {
                // The reciprocal is cut to an integer too: 32768 / 7 = 4681. For spans wider than
                // 32768 it is 0, so depth and channels stay constant along the row.
                const int64_t reciprocal = 32768 / n;
                depth = uint32_t(ez[L] + i * floor_div((ez[R] - ez[L]) * reciprocal, 32768));
                colour = 0;
                for (int j = 0; j < 3; ++j) {
                    // The end channels are whole numbers, so dividing by 128 instead of 32768
                    // gives the step eight fraction bits, matching the start value scaled by 256.
                    const int64_t c =
                        ec[L][j] * 256 + i * floor_div((ec[R][j] - ec[L][j]) * reciprocal, 128);
                    colour |= clamp_channel(floor_div(c, 256)) << (8 * j);
                }
                nearer = int32_t(depth) < int32_t(s.depth(int(x), y));
            } else {
                float z = fstart;
                // The sum starts at the span's first column on the target, not at the region's
                // left side, so a pixel gets the same rounded depth whichever tile draws it.
                for (int64_t k = std::max<int64_t>(l, 0); k < x; ++k) z += fstep;
                depth = std::bit_cast<uint32_t>(z);
                // A comparison with NaN is false, so a NaN depth leaves the pixel alone.
                nearer = z < std::bit_cast<float>(s.depth(int(x), y));
            }
            if (nearer) {
                s.depth(int(x), y) = depth;
                s.colour(int(x), y) = colour;
            }
        }
    }
}

// Draws `tris` with the filler under test and with the reference, both over
// `regions` in turn, and compares the two results pixel for pixel.
testing::AssertionResult matches_reference(Filler f, const std::vector<Tri>& tris, int w, int h,
                                           const std::vector<DrawRegion>& regions) {
    Surface got(w, h, far_word(f)), want(w, h, far_word(f));
    // The regions form the outer loop, so within a region the triangles keep their order and the
    // first one wins at equal depth.
    for (const DrawRegion& region : regions) {
        for (const Tri& t : tris) {
            fill(f, t, region, got);
            reference_fill(f, t, region, want);
        }
    }
    return same_pixels(got, want);
}

constexpr int W = 48;
constexpr int H = 36;

struct Scene {
    const char* name;
    std::vector<Tri> tris;
    DrawRegion region = {0, H, 0, W};
};

std::vector<Scene> scenes() {
    // No expected pixels are listed, since the reference supplies them. Even collinear corners may
    // draw something: in Flat, the long edge from (2, 2) to (22, 22) has the step floor(20 * 3276
    // / 64) = 1023, so on row 12 it lies at floor((2048 + 10230) / 1024) = 11, while the lower
    // short edge starts at 12. Column 11 is then covered, and the filler must agree.
    return {
        {"FlatTop",
         {{corner(2, 3, 10, 0, 128, 255), corner(30, 3, 200, 255, 0, 20),
           corner(12, 30, -50, 30, 255, 0)}}},
        {"FlatTopReversed",
         {{corner(12, 30, -50, 30, 255, 0), corner(30, 3, 200, 255, 0, 20),
           corner(2, 3, 10, 0, 128, 255)}}},
        {"FlatBottom",
         {{corner(20, 1, 5, 10, 20, 30), corner(2, 25, 300, 200, 100, 0),
           corner(44, 25, -7, 0, 255, 90)}}},
        {"General",
         {{corner(3, 1, 0, 1, 2, 3), corner(45, 14, 999, 250, 128, 7),
           corner(9, 33, -999, 60, 0, 255)}}},
        {"Thin",
         {{corner(5, 2, 0, 255, 255, 255), corner(6, 34, 80, 0, 0, 0),
           corner(5, 34, 40, 128, 64, 32)}}},
        {"OneRow",
         {{corner(3, 5, 0, 9, 9, 9), corner(40, 5, 100, 90, 90, 90),
           corner(4, 6, 50, 200, 10, 1)}}},
        {"PastLeft",
         {{corner(-20, 3, 10, 0, 50, 255), corner(14, 9, 90, 255, 50, 0),
           corner(-3, 30, 40, 128, 128, 128)}}},
        {"PastRight",
         {{corner(W - 6, 2, 0, 10, 200, 30), corner(W + 25, 12, 60, 250, 10, 90),
           corner(W - 1, 31, -60, 0, 0, 255)}}},
        {"PastTop",
         {{corner(8, -15, -100, 0, 0, 0), corner(40, 9, 100, 255, 255, 255),
           corner(-4, 20, 0, 100, 0, 200)}}},
        {"PastBottom",
         {{corner(6, H - 5, 0, 0, 90, 0), corner(43, H + 16, 500, 90, 0, 9),
           corner(1, H + 4, 250, 1, 1, 1)}}},
        {"PastEveryBorder",
         {{corner(-40, -25, 1000, 255, 0, 0), corner(W + 50, H / 2, 0, 0, 255, 0),
           corner(-8, H + 30, -1000, 0, 0, 255)}}},
        {"Extremes",
         {{corner(-32768, -32768, -32768, 0, 0, 0), corner(32767, 3, 32767, 255, 255, 255),
           corner(2, 32767, 0, 128, 128, 128)}}},
        {"Degenerate",
         {{corner(4, 4, 0), corner(30, 4, 0), corner(12, 4, 0)},
          {corner(4, 4, 0), corner(4, 4, 0), corner(4, 4, 0)},
          {corner(2, 2, 0), corner(12, 12, 5), corner(22, 22, 10)},
          {corner(9, 2, 0), corner(9, 20, 5), corner(9, 30, 10)}}},
        {"Overlapping",
         {{corner(2, 2, 100, 255, 0, 0), corner(40, 6, 100, 255, 0, 0),
           corner(10, 30, 100, 255, 0, 0), 0xFFFF0000u},
          {corner(30, 1, -80, 0, 255, 0), corner(36, 33, 400, 0, 255, 0),
           corner(0, 20, 150, 0, 255, 0), 0xFF00FF00u},
          {corner(5, 10, 100, 0, 0, 255), corner(44, 12, 100, 0, 0, 255),
           corner(20, 35, 100, 0, 0, 255), 0xFF0000FFu}}},
        // No corner in rows 12..19 of the region.
        {"TallerThanRegion",
         {{corner(4, -6, 0, 10, 20, 30), corner(40, 3, 90, 200, 30, 10),
           corner(22, 50, 20, 0, 90, 250)}},
         {12, 20, 0, W}},
        {"Tile",
         {{corner(-5, -3, 10, 50, 60, 70), corner(W + 4, 10, 90, 0, 0, 0),
           corner(20, H + 2, -40, 255, 255, 255)}},
         {H / 2, H, W / 2, W}},
        {"RegionPastTarget",
         {{corner(-5, -3, 10, 50, 60, 70), corner(W + 4, 10, 90, 0, 0, 0),
           corner(20, H + 2, -40, 255, 255, 255)}},
         {-10, H + 10, -10, W + 10}},
    };
}

class FillerScenes : public testing::TestWithParam<std::tuple<Filler, Scene>> {};

TEST_P(FillerScenes, MatchReference) {
    const auto& [f, scene] = GetParam();
    EXPECT_TRUE(matches_reference(f, scene.tris, W, H, {scene.region}));
}

INSTANTIATE_TEST_SUITE_P(Triangles, FillerScenes,
                         testing::Combine(testing::Values(Filler::Flat, Filler::Gouraud,
                                                          Filler::FloatZ, Filler::FlatPoints,
                                                          Filler::GouraudPoints),
                                          testing::ValuesIn(scenes())),
                         [](const testing::TestParamInfo<std::tuple<Filler, Scene>>& p) {
                             // The test framework needs unique names made of letters, digits and
                             // underscores, so scene names must follow that too.
                             return std::string(filler_name(std::get<0>(p.param))) + "_" +
                                    std::get<1>(p.param).name;
                         });

class EveryFiller : public testing::TestWithParam<Filler> {};

INSTANTIATE_TEST_SUITE_P(Triangles, EveryFiller,
                         testing::Values(Filler::Flat, Filler::Gouraud, Filler::FloatZ,
                                         Filler::FlatPoints, Filler::GouraudPoints),
                         [](const testing::TestParamInfo<Filler>& p) {
                             return std::string(filler_name(p.param));
                         });

// Columns covered in each row, counted by hand from the walk.
TEST_P(EveryFiller, RightTrianglesCoverTheExpectedPixels) {
    struct Case {
        const char* name;
        int x[3], y[3];
        bool (*inside)(int x, int y);
    };
    const Case cases[] = {
        // Flat top: the right end runs from column 8 back to 1; rows 0..7.
        {"FlatTop", {0, 8, 0}, {0, 0, 8}, [](int x, int y) { return x < 8 - y; }},
        // Flat bottom: row 0 is empty, row y covers columns 0 .. y - 1.
        {"FlatBottom", {0, 0, 8}, {0, 8, 8}, [](int x, int y) { return y < 8 && x < y; }},
    };
    // These are the six orders of three corners. Coverage must not depend on which one the caller
    // passes.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const Case& c : cases) {
        for (const auto& o : orders) {
            Surface s(12, 12, far_word(GetParam()));
            // Equal, nonzero light at the corners keeps Gouraud pixels apart from the untouched 0.
            Tri t{corner(c.x[o[0]], c.y[o[0]], 7, 9, 9, 9),
                  corner(c.x[o[1]], c.y[o[1]], 7, 9, 9, 9),
                  corner(c.x[o[2]], c.y[o[2]], 7, 9, 9, 9)};
            fill(GetParam(), t, whole(s), s);
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) {
                    ASSERT_EQ(s.colour(x, y) != 0, c.inside(x, y))
                        << c.name << " order " << o[0] << o[1] << o[2] << " at " << x << "," << y;
                }
            }
            EXPECT_TRUE(s.guard_intact());
        }
    }
}

// Pixels covered by each triangle of a split polygon, drawn one per surface.
std::vector<int> coverage_counts(Filler f, const std::vector<Tri>& tris, int w, int h) {
    std::vector<int> count(size_t(w) * h, 0);
    // A fresh surface per triangle lets overlaps show. On a shared one, the second triangle would
    // fail the depth test at equal depth and a doubly covered pixel would count once.
    for (const Tri& t : tris) {
        Surface s(w, h, far_word(f));
        fill(f, t, whole(s), s);
        // This has to be EXPECT: the framework's ASSERT macros return without a value and do not
        // compile in a function that returns a vector.
        EXPECT_TRUE(s.guard_intact());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) count[size_t(y) * w + x] += s.colour(x, y) != 0;
        }
    }
    return count;
}

TEST_P(EveryFiller, SquareSplitAlongItsDiagonalIsCoveredOnce) {
    const Filler f = GetParam();
    const auto p = [](int x, int y) { return corner(x, y, 0, 1, 1, 1); };
    for (const std::vector<Tri>& split :
         {std::vector<Tri>{{p(0, 0), p(16, 0), p(16, 16)}, {p(0, 0), p(16, 16), p(0, 16)}},
          std::vector<Tri>{{p(16, 0), p(0, 16), p(0, 0)}, {p(16, 16), p(0, 16), p(16, 0)}}}) {
        const std::vector<int> count = coverage_counts(f, split, 20, 20);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // The square's right and bottom edges, column 16 and row 16, are excluded. The 20
                // x 20 target leaves a margin where pixels drawn too far would be counted.
                ASSERT_EQ(count[size_t(y) * 20 + x], x < 16 && y < 16 ? 1 : 0) << x << "," << y;
            }
        }
    }
}

// Convex quads split along either diagonal, and polygons split into fans
// from a corner and from an inner point: no pixel is drawn twice and both
// splits cover the same pixels.
TEST_P(EveryFiller, SharedEdgesLeaveNoGapAndNoOverlap) {
    const Filler f = GetParam();
    std::mt19937 rng(2024);
    const int w = 64, h = 64;
    // Twice the signed area of p, q, r.
    const auto cross = [](const ScreenVertex& p, const ScreenVertex& q, const ScreenVertex& r) {
        // With rows growing downwards, a positive result means that p, q, r turn clockwise on the
        // screen, the direction in which the angles below increase. Zero means collinear or
        // repeated points, which the strict comparisons reject.
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    for (int round = 0; round < 60; ++round) {
        // A convex polygon around an inner point: points on an ellipse at
        // increasing angles, drawn again until the rounded points are
        // strictly convex around the centre.
        const int sides = 4 + round % 5;
        std::vector<ScreenVertex> poly;
        ScreenVertex centre;
        for (bool convex = false; !convex;) {
            const int cx = 28 + int(rng() % 9), cy = 28 + int(rng() % 9);
            // Radii run from 10 to 49 around a centre within 28..36, so some polygons reach past
            // the 64 x 64 target and their shared edges are clipped as well.
            const double rx = 10 + rng() % 40, ry = 10 + rng() % 40;
            centre = corner(cx, cy, 0, 1, 1, 1);
            poly.clear();
            for (int i = 0; i < sides; ++i) {
                // The random part is at most 0.495 of a side's angle, so the angles stay in
                // increasing order and the outline does not cross itself before rounding.
                const double a = (i + (rng() % 100) / 200.0) * 2 * 3.14159265358979 / sides;
                poly.push_back(corner(int(std::lround(cx + rx * std::cos(a))),
                                      int(std::lround(cy + ry * std::sin(a))), 0, 1, 1, 1));
            }
            convex = true;
            for (int i = 0; i < sides; ++i) {
                const ScreenVertex& p = poly[i];
                const ScreenVertex& q = poly[(i + 1) % sides];
                // The second product puts the centre strictly inside the edge p-q. A centre on or
                // outside an edge would make the fan fold over, and its overlaps would not be the
                // filler's doing.
                convex =
                    convex && cross(p, q, poly[(i + 2) % sides]) > 0 && cross(p, q, centre) > 0;
            }
        }
        std::vector<Tri> from_corner, from_centre;
        for (int i = 0; i < sides; ++i) {
            // A fan from a corner has sides - 2 triangles: for five sides, i runs over 1, 2 and 3.
            // The fan from the centre has one triangle per side.
            if (i >= 1 && i + 1 < sides) from_corner.push_back({poly[0], poly[i], poly[i + 1]});
            from_centre.push_back({centre, poly[i], poly[(i + 1) % sides]});
        }
        const std::vector<int> a = coverage_counts(f, from_corner, w, h);
        const std::vector<int> b = coverage_counts(f, from_centre, w, h);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_LE(a[i], 1) << "round " << round << " pixel " << i % w << "," << i / w;
            ASSERT_LE(b[i], 1) << "round " << round << " pixel " << i % w << "," << i / w;
            // Both fans have the same outer edges and differ only inside, so a difference here
            // means that an inner edge lost or added a pixel.
            ASSERT_EQ(a[i], b[i]) << "round " << round << " pixel " << i % w << "," << i / w;
        }
    }
}

Tri random_tri(std::mt19937& rng, int w, int h, int margin) {
    // Coordinates run from -margin to size + margin - 1. For size 48 and margin 8, a remainder of
    // 0..63 becomes -8..55, so corners fall on both sides of the borders.
    auto coord = [&](int size) { return int(rng() % uint32_t(size + 2 * margin)) - margin; };
    auto v = [&]() {
        ScreenVertex c = corner(coord(w), coord(h), int(rng() % 4001) - 2000, uint16_t(rng() % 256),
                                uint16_t(rng() % 256), uint16_t(rng() % 256));
        // This replaces the depth derived by corner, so float depths vary independently of the
        // 16-bit ones. They are multiples of 1/64 up to 1562.5 either way, which a float holds
        // exactly.
        c.z = float(int(rng() % 200001) - 100000) / 64.0f;
        return c;
    };
    Tri t{v(), v(), v()};
    t.colour = 0xFF000000u | (rng() & 0xFFFFFFu) | 1u;
    return t;
}

TEST_P(EveryFiller, RandomScenesMatchReference) {
    const Filler f = GetParam();
    std::mt19937 rng(99);
    for (int scene = 0; scene < 40; ++scene) {
        const int w = 8 + int(rng() % 57), h = 8 + int(rng() % 41);
        std::vector<Tri> tris;
        // Even scenes use a margin of 200, which gives mostly large, clipped triangles; odd ones
        // use 8 and stay close to the target.
        for (int i = 0; i < 25; ++i) tris.push_back(random_tri(rng, w, h, scene % 2 ? 8 : 200));
        // A region may stick out of the target or be empty. With h = 20, y_min can be 17 while
        // y_max is 10, and then neither side may draw anything.
        const DrawRegion region = {int(rng() % h) - 2, int(rng() % h) + h / 2, int(rng() % w) - 2,
                                   int(rng() % w) + w / 2};
        ASSERT_TRUE(matches_reference(f, tris, w, h, {region})) << "scene " << scene;
    }
}

// The two bands of the face loop, and the four tiles, together draw exactly
// what one whole-viewport call draws.
TEST_P(EveryFiller, RegionsTogetherEqualOneWholeRender) {
    const Filler f = GetParam();
    std::mt19937 rng(7);
    // Odd sizes make the halves unequal: 23 and 24 rows, 30 and 31 columns.
    const int w = 61, h = 47;
    std::vector<Tri> tris;
    for (int i = 0; i < 150; ++i) tris.push_back(random_tri(rng, w, h, 30));
    const std::vector<std::vector<DrawRegion>> splits = {
        {{0, h / 2, 0, w}, {h / 2, h, 0, w}},
        {{0, h / 2, 0, w / 2}, {0, h / 2, w / 2, w}, {h / 2, h, 0, w / 2}, {h / 2, h, w / 2, w}},
    };
    Surface full(w, h, far_word(f));
    for (const Tri& t : tris) fill(f, t, {0, h, 0, w}, full);
    for (const auto& regions : splits) {
        Surface parts(w, h, far_word(f));
        for (const DrawRegion& region : regions) {
            for (const Tri& t : tris) fill(f, t, region, parts);
        }
        EXPECT_TRUE(same_pixels(parts, full)) << regions.size() << " regions";
    }
}

// A run of faces for the point fillers draws what one call per face draws
// for the faces the run names: listed ones as they stand, the others
// through culling (by the front bytes, else the face normals) and the
// region test, whatever the clip.
TEST(PointFaceRuns, DrawWhatOneCallPerFaceDraws) {
    std::mt19937 rng(31);
    const int w = 53, h = 41;
    std::vector<ScreenPoint> points;
    for (int i = 0; i < 60; ++i) points.push_back(point_of(random_tri(rng, w, h, 12).a));
    std::vector<Face> faces;
    std::vector<uint8_t> front;
    std::vector<Vec3> normals;
    for (int i = 0; i < 160; ++i) {
        // A face may name the same point twice, which gives a triangle without area; the run and
        // the single calls have to treat it alike.
        faces.push_back({uint32_t(rng() % 60), uint32_t(rng() % 60), uint32_t(rng() % 60)});
        front.push_back(uint8_t(rng() % 2));
        // Normals and front bytes are drawn independently of each other and of the faces' real
        // direction. A run that consulted the wrong one would pick different faces.
        normals.push_back({0.0f, 0.0f, rng() % 2 ? -1.0f : 1.0f});
    }
    std::vector<uint32_t> listed;
    // The list is ascending, with gaps of one to three faces.
    for (uint32_t f = 0; f < faces.size(); f += 1 + rng() % 3) listed.push_back(f);
    const DrawRegion whole_view{0, h, 0, w}, band{h / 2, h, 0, w}, tile{3, 20, 10, 30};
    struct Case {
        const char* name;
        bool listed, culling, by_front;
        // The touch region decides whether an unlisted face is drawn at all; region then clips its
        // pixels. They differ in one case, so swapping them would show.
        DrawRegion touch, region;
    };
    const Case cases[] = {
        {"every face", false, false, false, whole_view, whole_view},
        {"culled by bytes", false, true, true, band, band},
        {"culled by normals", false, true, false, tile, tile},
        {"wider test than clip", false, true, true, whole_view, tile},
        {"listed", true, true, true, tile, tile},
    };
    for (const bool gouraud : {false, true}) {
        for (const Case& c : cases) {
            // The run holds pointers into the vectors above, which must outlive it. Its count is
            // the length of the list when there is one, otherwise the number of faces. A null list
            // means faces 0 to count - 1, and null front bytes leave culling to the normals.
            const PointFaceRun run{points.data(),
                                   faces.data(),
                                   c.listed ? listed.data() : nullptr,
                                   uint32_t(c.listed ? listed.size() : faces.size()),
                                   c.culling,
                                   c.by_front ? front.data() : nullptr,
                                   normals.data(),
                                   c.touch};
            Surface got(w, h, FAR_FIXED_DEPTH_WORD), want(w, h, FAR_FIXED_DEPTH_WORD);
            if (gouraud) {
                fill_gouraud_point_faces(run, c.region, got.target());
            } else {
                fill_flat_point_faces(run, c.region, got.target());
            }
            int drawn = 0;
            for (uint32_t i = 0; i < run.count; ++i) {
                const uint32_t f = c.listed ? listed[i] : i;
                const ScreenPoint& a = points[faces[f].a];
                const ScreenPoint& b = points[faces[f].b];
                const ScreenPoint& p = points[faces[f].c];
                // Listed faces skip both tests. The "listed" case turns culling on all the same,
                // so a run that still culled them would differ.
                if (!c.listed) {
                    const bool kept = c.by_front ? front[f] != 0 : normals[f].z < 0.0f;
                    const int16_t xs[3] = {a.x, b.x, p.x}, ys[3] = {a.y, b.y, p.y};
                    if ((c.culling && !kept) || !face_touches_region(xs, ys, c.touch)) continue;
                }
                ++drawn;
                if (gouraud) {
                    fill_gouraud_points(a, b, p, c.region, want.target());
                } else {
                    fill_flat_points(a, b, p, flat_colour(a.light, b.light, p.light) | 0xFF000000u,
                                     c.region, want.target());
                }
            }
            // Two blank surfaces would compare equal, so enough faces must have got through the
            // tests.
            EXPECT_GT(drawn, 10) << c.name;
            EXPECT_TRUE(same_pixels(got, want)) << (gouraud ? "Gouraud, " : "flat, ") << c.name;
        }
    }
}

// A second triangle at exactly the same depth keeps the first one's pixels;
// one a step nearer replaces them.
TEST_P(EveryFiller, EqualDepthDoesNotOverwrite) {
    const Filler f = GetParam();
    Surface s(40, 30, far_word(f));
    // The blue channel and the low byte of the flat colour get the same number, for example 20 and
    // 0x14, so one check on the low byte identifies the triangle for flat and Gouraud fillers
    // alike.
    auto tri = [](int depth, uint16_t blue, uint32_t colour) {
        return Tri{corner(1, 1, depth, blue, 0, 0), corner(38, 9, depth, blue, 0, 0),
                   corner(7, 28, depth, blue, 0, 0), colour};
    };
    fill(f, tri(100, 10, 0xFF00000Au), whole(s), s);
    const int n = covered(s);
    ASSERT_GT(n, 300);
    fill(f, tri(100, 20, 0xFF000014u), whole(s), s);
    fill(f, tri(101, 30, 0xFF00001Eu), whole(s), s);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (s.colour(x, y) != 0) {
                ASSERT_EQ(s.colour(x, y) & 0xFF, 10u) << x << "," << y;
            }
        }
    }
    fill(f, tri(99, 40, 0xFF000028u), whole(s), s);
    int replaced = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) replaced += (s.colour(x, y) & 0xFF) == 40;
    }
    // The nearer triangle has the same corners and so covers the same pixels; fewer replacements
    // would mean that some depth comparisons failed.
    EXPECT_EQ(replaced, n);
}

TEST(GouraudTriangle, DepthAndChannelsFollowTheSpan) {
    // Row y covers columns 0 .. 7 - y, from depth 0 and red 0 on the left to
    // depth (8 - y) * 256 and red (8 - y) * 16 at the right end. The span
    // reciprocal 32768 / n is exact for n = 8, 4, 2, 1 (rows 0, 4, 6, 7);
    // for n = 7 (row 1) it is 4681, giving a depth step of
    // (1792 * 4681) >> 15 = 255 and a red step of (112 * 4681) >> 7 = 4095.
    Surface s(10, 10, FAR_FIXED_DEPTH_WORD);
    fill_gouraud_triangle(corner(0, 0, 0, 0, 0, 0), corner(8, 0, 8, 0, 0, 128),
                          corner(0, 8, 0, 0, 0, 0), whole(s), s.target());
    for (int y : {0, 4, 6, 7}) {
        for (int x = 0; x < 8 - y; ++x) {
            // Depth has eight fraction bits, so a rise of one unit per column adds 256.
            EXPECT_EQ(s.depth(x, y), uint32_t(256 * x)) << x << "," << y;
            EXPECT_EQ(s.colour(x, y) & 0xFFFFFF, uint32_t(16 * x) << 16) << x << "," << y;
        }
    }
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(s.depth(x, 1), uint32_t(255 * x)) << x;
        // The cut reciprocal shows at once: at x = 1 the red is 4095 >> 8 = 15, where exact
        // division would give 16.
        EXPECT_EQ(s.colour(x, 1) & 0xFFFFFF, uint32_t(4095 * x >> 8) << 16) << x;
    }
    EXPECT_EQ(s.colour(7, 1), 0u);
}

TEST(GouraudTriangle, ChannelsAreClamped) {
    Surface s(210, 4, FAR_FIXED_DEPTH_WORD);
    // One row from blue 1 at column 0 to blue 0 at column 200: the blue step
    // is ((0 - 1) * (32768 / 200)) >> 7 = -2, so the channel passes below 0
    // from column 129 on and must read 0 there, not 255.
    fill_gouraud_triangle(corner(0, 0, 0, 1, 0, 0), corner(200, 0, 0, 0, 0, 0),
                          corner(0, 1, 0, 0, 0, 0), whole(s), s.target());
    EXPECT_EQ(s.colour(0, 0) & 0xFFFFFF, 1u);
    // Column 1 is already 0 because its value, 256 - 2 = 254, is less than one whole unit.
    for (int x = 1; x < 200; ++x) ASSERT_EQ(s.colour(x, 0) & 0xFFFFFF, 0u) << x;
    EXPECT_EQ(s.depth(200, 0), FAR_FIXED_DEPTH_WORD);

    // Channels above 255 are written as 255.
    fill_gouraud_triangle(corner(0, 1, 0, 300, 256, 255), corner(50, 1, 0, 300, 256, 255),
                          corner(0, 3, 0, 300, 256, 255), whole(s), s.target());
    // Unclamped, a green of 256 would carry into red and a blue of 300 into green. The earlier
    // triangle covered row 0 only, so row 1 is still clear here.
    for (int x = 0; x < 50; ++x) ASSERT_EQ(s.colour(x, 1) & 0xFFFFFF, 0xFFFFFFu) << x;
    EXPECT_TRUE(s.guard_intact());
}

// One-row spans of 1 .. 17 pixels at every alignment, over a depth buffer in
// which every third pixel is nearer than the span: the four-pixel groups give
// the depth z_l + i * step of the one-pixel rule at every pixel.
TEST(FlatTriangle, FourPixelGroupsEqualOnePixelAtATime) {
    // The widths include spans shorter than a group of four, whole groups, and groups with one to
    // three pixels left over.
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 17}) {
        for (int start = 0; start < 4; ++start) {
            Surface s(32, 3, FAR_FIXED_DEPTH_WORD);
            // The wrapped value reads as -5000 in the signed comparison, nearer than the span's
            // smallest depth of 5 * 1024 = 5120.
            for (int x = 0; x < s.width; x += 3) s.depth(x, 1) = uint32_t(-5000);
            const int z0 = 5, z1 = 100;
            // The lower corner is on row 2, which is excluded, so row 1 is the only row drawn. It
            // lies at the upper ends of both edges, so the lower corner's depth has no influence.
            fill_flat_triangle(corner(start, 1, z0), corner(start + width, 1, z1),
                               corner(start, 2, 0), 0xFF123456u, whole(s), s.target());
            // The division drops the remainder: for width 3 the step is 95 * 1024 / 3 = 32426, and
            // column start + 1 holds 5120 + 32426 = 37546.
            const int32_t step = (z1 - z0) * 1024 / width;
            for (int x = 0; x < s.width; ++x) {
                const bool near_before = x % 3 == 0;
                const bool in_span = x >= start && x < start + width;
                const uint32_t want_depth = near_before ? uint32_t(-5000)
                                            : in_span   ? uint32_t(z0 * 1024 + (x - start) * step)
                                                        : FAR_FIXED_DEPTH_WORD;
                ASSERT_EQ(s.depth(x, 1), want_depth) << width << " from " << start << " at " << x;
                ASSERT_EQ(s.colour(x, 1), in_span && !near_before ? 0xFF123456u : 0u)
                    << width << " from " << start << " at " << x;
            }
            EXPECT_TRUE(s.guard_intact());
        }
    }
}

TEST(FloatDepthTriangle, CornerAboveTheViewportKeepsItsSlopes) {
    // The long edge runs from (0, -100) to (200, 100): one column per row,
    // so row y covers columns 0 .. y + 99 (cut at the width).
    Surface s(150, 60, FAR_FLOAT_DEPTH_WORD);
    ScreenVertex top = corner(0, -100, 0), left = corner(0, 100, 0), right = corner(200, 100, 0);
    top.z = 1.0f;
    left.z = 3.0f;
    right.z = 3.0f;
    fill_flat_triangle_float_z(top, left, right, 0x00ABCDEFu, whole(s), s.target());
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            ASSERT_EQ(s.colour(x, y), x < y + 100 ? 0x00ABCDEFu : 0u) << x << "," << y;
        }
    }
    // Depth 1 + (y + 100) / 100 along the left edge.
    EXPECT_NEAR(std::bit_cast<float>(s.depth(0, 0)), 2.0f, 1e-5f);
    // The tolerance is needed because the depth is a sum of rounded steps, here 150 rows of about
    // 0.01 from the top corner.
    EXPECT_NEAR(std::bit_cast<float>(s.depth(0, 50)), 2.5f, 1e-5f);
    EXPECT_TRUE(s.guard_intact());
}

TEST(FloatDepthTriangle, NanDepthIsNeverWritten) {
    Surface s(20, 20, FAR_FLOAT_DEPTH_WORD);
    ScreenVertex a = corner(1, 1, 0), b = corner(18, 2, 0), c = corner(4, 18, 0);
    // This corner is the top one, and its edge to the bottom corner forms the left end of the
    // spans, so they start from NaN. A NaN at the right end alone would, by the reference rule,
    // leave the first pixel of a span with a valid depth.
    a.z = std::numeric_limits<float>::quiet_NaN();
    fill_flat_triangle_float_z(a, b, c, 0x00FFFFFFu, whole(s), s.target());
    EXPECT_EQ(covered(s), 0);
}

TEST(TriangleWalk, SortKeepsEqualRowsInOrder) {
    const ScreenVertex a = corner(1, 5, 0), b = corner(2, 5, 0), c = corner(3, 1, 0);
    // The result points at the arguments themselves, so they must outlive it; hence named corners
    // and not temporaries.
    const SortedCorners s = sort_by_row(a, b, c);
    EXPECT_EQ(s.top, &c);
    EXPECT_EQ(s.middle, &a);
    EXPECT_EQ(s.bottom, &b);
    // With b passed before a, the tie on row 5 is settled the other way round.
    const SortedCorners t = sort_by_row(b, c, a);
    EXPECT_EQ(t.top, &c);
    EXPECT_EQ(t.middle, &b);
    EXPECT_EQ(t.bottom, &a);
}

TEST(ScreenVertexRounding, RoundsToNearestEvenAndSaturates) {
    // Halves go to the even neighbour, so 1.5 and 2.5 both give 2. By that rule 32767.5 would
    // become 32768, which does not fit and is held at 32767. NaN gives the lower limit, -32768.
    const struct {
        float in;
        int16_t out;
    } cases[] = {
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-0.5f, 0},
        {-1.5f, -2},
        {-2.4f, -2},
        {7.6f, 8},
        {32767.4f, 32767},
        {32767.5f, 32767},
        {40000.0f, 32767},
        {1e20f, 32767},
        {-32768.5f, -32768},
        {-1e20f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), -32768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to_int16(c.in), c.out) << c.in;
        EXPECT_EQ(to_depth16(c.in), c.out) << c.in;
    }
}

TEST(DepthConstants, ClearValuesAreFartherThanAnyWrittenDepth) {
    EXPECT_EQ(FAR_FIXED_DEPTH_WORD, 0x13880000u);
    EXPECT_EQ(std::bit_cast<float>(FAR_FLOAT_DEPTH_WORD), 60000.1f);
    // If a written depth could reach the clear value, the strict comparison would drop that pixel
    // on an empty surface.
    EXPECT_GT(FAR_FIXED_DEPTH, 32767 * FLAT_DEPTH_SCALE);
}

}  // namespace
}  // namespace quelmar
