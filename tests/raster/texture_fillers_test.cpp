/*
 * Checks six triangle fillers pixel by pixel against a slow reference that works from the corner
 * values in 64-bit integers. A scene goes through two paths, fill() into one surface and
 * reference_fill() into another, and the two results are then compared. The reference takes its
 * rounding from a table of step rules per filler, so a changed rule has to be changed in both
 * places. Parameterised suites run the six kinds over named scenes and seeded random ones, while
 * the remaining tests pin down single rules with values worked out by hand. The shared images are
 * built once and stay constant, so a test that needs a special bump map builds its own.
 */
#include "raster/texture_fillers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../support/guarded_surface.h"
#include "raster/depth.h"
#include "raster/screen_vertex.h"

namespace quelmar {
namespace {

enum class Kind { Environment, Texture, Bump, Lit, Double, BumpTextured };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Environment:
            return "Environment";
        case Kind::Texture:
            return "Texture";
        case Kind::Bump:
            return "Bump";
        case Kind::Lit:
            return "Lit";
        case Kind::Double:
            return "Double";
        case Kind::BumpTextured:
            return "BumpTextured";
    }
    return "?";
}

// The parameterised suites and the depth test loop over this list, so a new filler is covered by
// them once it is added here and in the switches over Kind.
const Kind ALL_KINDS[] = {Kind::Environment, Kind::Texture, Kind::Bump,
                          Kind::Lit,         Kind::Double,  Kind::BumpTextured};

// The filler tests' surface, cleared to the far depth of these fillers.
class Surface : public GuardedSurface {
public:
    Surface(int w, int h) : GuardedSurface(w, h, FAR_FIXED_DEPTH_WORD) {}
};

// Signed 64-bit, so that texel offsets below zero stay negative until positive_mod wraps them.
constexpr int64_t TEXELS = 512 * 512;

// The three 512 x 512 images, each between two guard bands of zeros. Every
// byte of an image texel is at least 128, so a read from a guard band would
// change any pixel it reaches.
class Images {
public:
    // Counted in elements, not bytes: four image rows of 512 on either side, enough to catch a
    // look-up that strays by a few rows.
    static constexpr size_t GUARD = 2048;

    // The generator is seeded by the caller, so the same seed gives the same images and a failure
    // can be repeated.
    explicit Images(uint32_t seed) {
        std::mt19937 rng(seed);
        // The two colour vectors start as zeros over their whole length, and the loop below fills
        // the middle part, which leaves the bands at zero.
        texture_.assign(TEXELS + 2 * GUARD, 0);
        environment_ = texture_;
        bump_.assign(TEXELS + 2 * GUARD, 0);
        for (size_t i = 0; i < TEXELS; ++i) {
            // Setting the top bit of each byte also keeps products visible: the smallest, 128 x
            // 128 >> 8, is 64, so a zero byte in a product points to a guard read.
            texture_[GUARD + i] = rng() | 0x80808080u;
            environment_[GUARD + i] = rng() | 0x80808080u;
            // Heights run from 1 to 255. Zero is left to the guard bands, so a stray read changes
            // a height difference.
            bump_[GUARD + i] = uint8_t(1 + rng() % 255);
        }
    }
    // Index 0 is the first texel, GUARD elements into the vector, so small negative indices still
    // land in owned memory. The pointer is good for as long as this object lives.
    uint32_t* texture() { return texture_.data() + GUARD; }
    uint32_t* environment() { return environment_.data() + GUARD; }
    uint8_t* bump() { return bump_.data() + GUARD; }
    const uint32_t* texture() const { return texture_.data() + GUARD; }
    const uint32_t* environment() const { return environment_.data() + GUARD; }
    const uint8_t* bump() const { return bump_.data() + GUARD; }

private:
    std::vector<uint32_t> texture_, environment_;
    std::vector<uint8_t> bump_;
};

// Takes plain ints and narrows them to the 16-bit fields, so callers must stay in range: -32768 to
// 32767 for position, depth and coordinates. The light arguments come in the order blue, green,
// red, matching the byte order of a pixel from the lowest byte up, and default to full white.
ScreenVertex corner(int x, int y, int depth16, int tu, int tv, int su, int sv, int lb = 255,
                    int lg = 255, int lr = 255) {
    ScreenVertex v;
    v.x = int16_t(x);
    v.y = int16_t(y);
    v.depth16 = int16_t(depth16);
    v.tex = {int16_t(tu), int16_t(tv)};
    v.sphere_coords = {int16_t(su), int16_t(sv)};
    v.light = {uint16_t(lb), uint16_t(lg), uint16_t(lr), uint16_t(depth16)};
    return v;
}

// The corners may come in any vertical order and winding; reference_fill sorts them itself.
struct Tri {
    ScreenVertex a, b, c;
};

// Calls the filler under test for one triangle. Environment and Texture share one function and
// differ in the coordinate set and the image passed, so a mix-up of the two sets shows as wrong
// texels.
void fill(Kind k, const Tri& t, const DrawRegion& region, const Images& im, Surface& s) {
    switch (k) {
        case Kind::Environment:
            fill_textured_triangle(t.a, t.b, t.c, ImageCoords::Sphere, im.environment(), region,
                                   s.target());
            break;
        case Kind::Texture:
            fill_textured_triangle(t.a, t.b, t.c, ImageCoords::Tex, im.texture(), region,
                                   s.target());
            break;
        case Kind::Bump:
            fill_bump_triangle(t.a, t.b, t.c, im.environment(), im.bump(), region, s.target());
            break;
        case Kind::Lit:
            fill_lit_textured_triangle(t.a, t.b, t.c, im.texture(), region, s.target());
            break;
        case Kind::Double:
            fill_double_textured_triangle(t.a, t.b, t.c, im.texture(), im.environment(), region,
                                          s.target());
            break;
        case Kind::BumpTextured:
            fill_bump_textured_triangle(t.a, t.b, t.c, im.environment(), im.bump(), im.texture(),
                                        region, s.target());
            break;
    }
}

// ---------------------------------------------------------------------------
// Reference: each pixel on its own, in 64 bits, from the corner values:
// the edge value at a row is start x 256 + rows x edge step, the span value
// at a column is the left value + (column - l) x span step.

int64_t floor_div(int64_t a, int64_t b) {
    // Rounds towards minus infinity, where C++ division rounds towards zero; b must be positive.
    // With b = 256, a = -1 gives -((1 + 255) / 256) = -1, while plain division would give 0 and
    // make column 0 twice as wide.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t positive_mod(int64_t a, int64_t m) {
    // The second addition lifts a negative remainder into 0..m-1: with m = 262144, a = -1 becomes
    // 262143, the last texel of the image.
    return ((a % m) + m) % m;
}

int64_t round_even(float v) {
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 358.5 gives 358 and 359.5 gives 360.
    return int64_t(std::nearbyint(v));
}

// Ways to turn a difference into a step per row or per column. Truncated and Gouraud serve both
// directions, Round255 and Round256 belong to edges, and the last two belong to spans.
enum class Step { Truncated, Gouraud, Round255, Round256, RoundReciprocal, RoundQuotient };

// Returns the change per row in 1/256 units for a corner difference in whole units. A horizontal
// edge has no rows to step over, so it gets zero instead of a division by zero.
int64_t edge_step(Step rule, int64_t delta, int64_t dy) {
    if (dy == 0) return 0;
    switch (rule) {
        case Step::Truncated:
            return delta * 256 / dy;
        case Step::Gouraud:
            // Uses a truncated integer reciprocal, which can lose a unit: for delta 3 and dy 3,
            // 32768 / 3 = 10922, times 3 is 32766, and over 128 that floors to 255 instead of 256.
            // For dy above 32768 the reciprocal is 0 and the edge does not move.
            return floor_div(delta * (32768 / dy), 128);
        case Step::Round255:
            // The scale here is 255, although the start value is scaled by 256, so an edge stops
            // slightly short of its end corner. A delta of 21 over 15 rows gives 5355 / 15 = 357
            // per row instead of 358.4. The float arithmetic is part of the rule, since it decides
            // the rounding.
            return round_even(float(delta * 255) * (1.0f / float(dy)));
        case Step::Round256:
            return round_even(float(delta * 256) * (1.0f / float(dy)));
        default:
            break;
    }
    // Reached when a span rule is put in an edge column of the table. The failure is recorded and
    // the test runs on with a zero step.
    ADD_FAILURE() << "not an edge rule";
    return 0;
}

// Returns the change per column. diff is already in 1/256 units, so unlike edge_step it needs no
// scaling. n must be above zero, which the caller ensures by skipping empty spans.
int64_t span_step(Step rule, int64_t diff, int64_t n) {
    switch (rule) {
        case Step::Truncated:
            return diff / n;
        case Step::Gouraud:
            // Floors, so a negative step leans away from zero: diff -1 over 3 columns gives -10922
            // / 32768, which floors to -1, where Truncated gives 0.
            return floor_div(diff * (32768 / n), 32768);
        case Step::RoundReciprocal:
            // Rounds twice, once for the reciprocal and once for the product, so a tie can fall
            // differently from the single division of RoundQuotient. SpanStepsUseATrueDivision
            // tells the two apart.
            return round_even(float(diff) * (1.0f / float(n)));
        case Step::RoundQuotient:
            return round_even(float(diff) / float(n));
        default:
            break;
    }
    ADD_FAILURE() << "not a span rule";
    return 0;
}

// The step table of the fillers.
struct Rules {
    // edge_xz is for x and depth, edge_coords for the image coordinates and the light. Across a
    // span, depth has its own rule, and x needs none because it is the column itself.
    Step edge_xz, edge_coords, span_coords, span_z;
};

// A row here must agree with the arithmetic of the filler it stands for. The rules often differ by
// one unit in a step, which adds up along a span until another texel is read.
Rules rules_of(Kind k) {
    switch (k) {
        case Kind::Environment:
        case Kind::Texture:
            return {Step::Truncated, Step::Truncated, Step::Truncated, Step::Truncated};
        case Kind::Lit:
            return {Step::Gouraud, Step::Gouraud, Step::Gouraud, Step::Gouraud};
        case Kind::Double:
            return {Step::Truncated, Step::Round255, Step::RoundReciprocal, Step::Truncated};
        case Kind::Bump:
            return {Step::Truncated, Step::Round255, Step::RoundQuotient, Step::Truncated};
        case Kind::BumpTextured:
            return {Step::Round256, Step::Round256, Step::RoundReciprocal, Step::RoundReciprocal};
    }
    return {};
}

// Slots: x, depth, tex u, tex v, sphere u, sphere v, light blue, green, red.
constexpr int SLOTS = 9;
using Values = std::array<int64_t, SLOTS>;

// Whole units; the scaling by 256 happens in reference_fill. The light goes in as blue, green,
// red, so slot 6 + j belongs to byte j of the pixel.
Values corner_values(const ScreenVertex& v) {
    return {v.x,       v.depth16, v.tex.u,  v.tex.v, v.sphere_coords.u, v.sphere_coords.v,
            v.light.b, v.light.g, v.light.r};
}

// Takes column and row in 1/256 units and returns an offset in the image. The wrap is over the
// whole image and not per row: column 512 of row 0 is texel 512, the first of row 1, and column -1
// of row 0 is the last texel, 262143.
int64_t texel(int64_t column, int64_t row) {
    return positive_mod(floor_div(column, 256) + 512 * floor_div(row, 256), TEXELS);
}

// Multiplies two pixels byte by byte, the top byte included. The shift by 8 divides by 256 and not
// 255, so 255 x 255 gives 65025 >> 8 = 254 and full white darkens slightly.
uint32_t product_bytes(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        out |= ((((a >> (8 * k)) & 0xFF) * ((b >> (8 * k)) & 0xFF)) >> 8) << (8 * k);
    }
    return out;
}

// Environment column and row of the bump rule.
void bump_position(const Images& im, const Values& v, int64_t& column, int64_t& row) {
    // The texture coordinates choose the bump texel. The sphere pair is used crosswise: its second
    // value gives the column and its first the row.
    const int64_t b = texel(v[2], v[3]);
    // Neighbours wrap over the whole map, so the texel left of column 0 is the last one of the row
    // above.
    const auto h = [&](int64_t i) { return int64_t(im.bump()[positive_mod(i, TEXELS)]); };
    // The height difference moves the look-up by whole texels: heights 50 on the left and 10 on
    // the right shift the column by 40. The result may lie outside the image, and each caller
    // deals with that in its own way.
    column = floor_div(v[5], 256) + h(b - 1) - h(b + 1);
    row = floor_div(v[4], 256) + h(b - 512) - h(b + 512);
}

// Returns the pixel for one set of interpolated values, all of them in 1/256 units. It depends on
// nothing from neighbouring pixels, which is what makes it usable as a reference.
uint32_t reference_colour(Kind k, const Values& v, const Images& im) {
    switch (k) {
        case Kind::Environment:
            return im.environment()[texel(v[4], v[5])];
        case Kind::Texture:
            return im.texture()[texel(v[2], v[3])];
        case Kind::Lit: {
            const uint32_t t = im.texture()[texel(v[2], v[3])];
            uint32_t out = 0;
            for (int j = 0; j < 3; ++j) {
                // Brings the light back to whole units and limits it to 0..255, since corner
                // lights are 16-bit and can exceed a byte. Without the limit the product would
                // spill into the next channel.
                const int64_t light = std::clamp<int64_t>(floor_div(v[6 + j], 256), 0, 255);
                out |= uint32_t(((int64_t(t >> (8 * j)) & 0xFF) * light) >> 8) << (8 * j);
            }
            // Three channels are filled, so the top byte of a lit pixel is zero whatever the texel
            // holds there.
            return out;
        }
        case Kind::Double:
            return product_bytes(im.texture()[texel(v[2], v[3])],
                                 im.environment()[texel(v[4], v[5])]);
        case Kind::Bump: {
            int64_t column, row;
            bump_position(im, v, column, row);
            // Off the image the pixel turns black but still counts as drawn: the caller has
            // already written its depth. Column and row are tested separately, so column 530 is
            // black although its offset would lie inside the image.
            if (column < 0 || column > 511 || row < 0 || row > 511) return 0;
            return im.environment()[column + 512 * row];
        }
        case Kind::BumpTextured: {
            int64_t column, row;
            bump_position(im, v, column, row);
            // Here the same stray position wraps over the whole image: column 530 of row 100 reads
            // column 18 of row 101.
            return product_bytes(im.environment()[positive_mod(column + 512 * row, TEXELS)],
                                 im.texture()[texel(v[2], v[3])]);
        }
    }
    return 0;
}

// Draws one triangle the slow way: sort by y, evaluate both edges afresh at each row, then
// evaluate the span values afresh at each column. As nothing is accumulated from row to row,
// clipping cannot change a value.
void reference_fill(Kind k, const Tri& t, const DrawRegion& region, const Images& im, Surface& s) {
    std::array<ScreenVertex, 3> v = {t.a, t.b, t.c};
    // These two fillers drop the whole triangle if one corner leaves 0..511, and they look only at
    // the coordinate set they use. The other kinds go on and wrap.
    if (k == Kind::Environment || k == Kind::Texture) {
        for (const ScreenVertex& p : v) {
            const TexCoord c = k == Kind::Environment ? p.sphere_coords : p.tex;
            if (c.u < 0 || c.u > 511 || c.v < 0 || c.v > 511) return;
        }
    }
    // The sort must be stable. For corners on the same row the argument order decides which one
    // ends the long edge, and the rounding of the spans follows from that.
    std::stable_sort(v.begin(), v.end(),
                     [](const ScreenVertex& p, const ScreenVertex& q) { return p.y < q.y; });
    const Rules rules = rules_of(k);
    // Rows run from the top corner up to but not including the bottom one, cut to the region and
    // the target. Triangles that share a horizontal edge therefore do not both draw that row.
    const int y_first = std::max({int(v[0].y), region.y_min, 0});
    const int y_end = std::min({int(v[2].y), region.y_max, s.height});
    const int x_lo = std::max(region.x_min, 0), x_hi = std::min(region.x_max, s.width);
    for (int y = y_first; y < y_end; ++y) {
        // Edge 0 is the long one from top to bottom. Edge 1 is the upper short edge until the row
        // of the middle corner, which already belongs to the lower one; the edge in use therefore
        // has at least one row, even with a flat top.
        const ScreenVertex* e[2][2] = {{&v[0], &v[2]}, {&v[0], &v[1]}};
        if (y >= v[1].y) e[1][0] = &v[1], e[1][1] = &v[2];
        Values at[2];
        for (int j = 0; j < 2; ++j) {
            const Values from = corner_values(*e[j][0]), to = corner_values(*e[j][1]);
            const int64_t dy = e[j][1]->y - e[j][0]->y, rows = y - e[j][0]->y;
            for (int i = 0; i < SLOTS; ++i) {
                const Step rule = i < 2 ? rules.edge_xz : rules.edge_coords;
                // Multiplying instead of adding step by step gives the same integers, because the
                // step is already rounded. A row far below the start costs no more than the first.
                at[j][i] = from[i] * 256 + rows * edge_step(rule, to[i] - from[i], dy);
            }
        }
        const int64_t x0 = floor_div(at[0][0], 256), x1 = floor_div(at[1][0], 256);
        // A span of no width draws nothing, and its width of 0 would be a divisor in span_step.
        if (x0 == x1) continue;
        // Which edge is on the left is decided per row, so both windings work.
        const Values& left = x0 < x1 ? at[0] : at[1];
        const Values& right = x0 < x1 ? at[1] : at[0];
        const int64_t l = std::min(x0, x1), n = std::max(x0, x1) - l;
        Values step{};
        // Starts at 1 because slot 0 holds x, which is not interpolated along the span.
        for (int i = 1; i < SLOTS; ++i) {
            step[i] = span_step(i == 1 ? rules.span_z : rules.span_coords, right[i] - left[i], n);
        }
        // The loop is clipped, but the values still count from the unclipped left end l. A span
        // from -40 enters column 0 with 40 steps already taken, and restarting there would shift
        // the image.
        for (int64_t x = std::max<int64_t>(l, x_lo); x < std::min<int64_t>(l + n, x_hi); ++x) {
            Values p;
            for (int i = 1; i < SLOTS; ++i) p[i] = left[i] + (x - l) * step[i];
            // The stored word is read as signed, since depths below zero are allowed. The strict
            // comparison lets the earlier pixel win at equal depth.
            if (p[1] < int64_t(int32_t(s.depth(int(x), y)))) {
                s.depth(int(x), y) = uint32_t(int32_t(p[1]));
                s.colour(int(x), y) = reference_colour(k, p, im);
            }
        }
    }
}

// Draws the whole list into both surfaces before comparing, so the depth left by one triangle
// takes part in testing the next.
testing::AssertionResult matches_reference(Kind k, const std::vector<Tri>& tris, int w, int h,
                                           const DrawRegion& region, const Images& im) {
    Surface got(w, h), want(w, h);
    for (const Tri& t : tris) {
        fill(k, t, region, im, got);
        reference_fill(k, t, region, im, want);
    }
    return same_pixels(got, want);
}

// Built on the first call and shared by the tests, because filling three images of 262144 texels
// for each case would be slow.
const Images& images() {
    static const Images im(5);
    return im;
}

constexpr int W = 56;
constexpr int H = 40;

// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. The region lists rows before columns and covers the whole target unless a scene
// sets its own.
struct Scene {
    const char* name;
    std::vector<Tri> tris;
    DrawRegion region = {0, H, 0, W};
};

std::vector<Scene> scenes() {
    return {
        {"General",
         {{corner(3, 1, 0, 10, 20, 30, 400, 10, 20, 30),
           corner(52, 14, 999, 300, 40, 500, 100, 250, 128, 7),
           corner(9, 37, -999, 100, 480, 200, 250, 60, 0, 255)}}},
        {"FlatTop",
         {{corner(2, 3, 10, 0, 0, 0, 0), corner(40, 3, 200, 511, 0, 510, 0),
           corner(12, 35, -50, 0, 511, 0, 510, 30, 255, 0)}}},
        {"FlatBottom",
         {{corner(20, 1, 5, 256, 3, 255, 255), corner(2, 30, 300, 3, 500, 5, 505),
           corner(50, 30, -7, 500, 500, 505, 505, 0, 99, 200)}}},
        {"Thin",
         {{corner(5, 2, 0, 1, 2, 3, 4), corner(6, 38, 80, 400, 401, 402, 403),
           corner(5, 38, 40, 100, 200, 300, 400)}}},
        {"Steep",
         {{corner(30, 0, 0, 511, 0, 0, 510), corner(31, 39, 0, 0, 511, 510, 0),
           corner(0, 20, 300, 250, 250, 250, 250)}}},
        {"PastLeft",
         {{corner(-40, 3, 10, 0, 50, 100, 0), corner(14, 9, 90, 511, 50, 0, 510),
           corner(-3, 36, 40, 128, 511, 300, 300)}}},
        {"PastRight",
         {{corner(W - 6, 2, 0, 10, 200, 30, 40), corner(W + 60, 12, 60, 250, 10, 90, 500),
           corner(W - 1, 38, -60, 0, 0, 255, 2)}}},
        {"PastTop",
         {{corner(8, -25, -100, 0, 0, 0, 0), corner(50, 9, 100, 511, 511, 510, 510),
           corner(-4, 30, 0, 100, 0, 200, 7)}}},
        {"PastBottom",
         {{corner(6, H - 5, 0, 0, 90, 0, 1), corner(43, H + 26, 500, 90, 0, 9, 2),
           corner(1, H + 4, 250, 1, 1, 1, 3)}}},
        {"PastEveryBorder",
         {{corner(-90, -55, 1000, 0, 0, 510, 0), corner(W + 80, H / 2, 0, 511, 256, 0, 510),
           corner(-18, H + 70, -1000, 3, 511, 255, 255)}}},
        // Coordinates outside the image: the texture and environment fillers
        // skip the triangle, the others wrap.
        {"CoordinatesOutside",
         {{corner(2, 2, 0, -300, 700, 900, -40), corner(50, 6, 50, 1400, -900, -512, 1023),
           corner(20, 38, 100, 32767, -32768, 300, 300)}}},
        {"Extremes",
         {{corner(-32768, -32768, -32768, -32768, 32767, 0, 510, 0, 0, 0),
           corner(32767, 3, 32767, 32767, -32768, 510, 0, 255, 255, 255),
           corner(2, 32767, 0, 0, 0, 255, 255, 128, 128, 128)}}},
        {"Degenerate",
         {{corner(4, 4, 0, 1, 1, 1, 1), corner(30, 4, 0, 2, 2, 2, 2), corner(12, 4, 0, 3, 3, 3, 3)},
          {corner(4, 4, 0, 1, 1, 1, 1), corner(4, 4, 0, 1, 1, 1, 1), corner(4, 4, 0, 1, 1, 1, 1)},
          {corner(9, 2, 0, 5, 5, 5, 5), corner(9, 20, 5, 6, 6, 6, 6),
           corner(9, 30, 10, 7, 7, 7, 7)}}},
        {"Overlapping",
         {{corner(2, 2, 100, 0, 0, 0, 0), corner(40, 6, 100, 300, 0, 300, 0),
           corner(10, 30, 100, 0, 300, 0, 300)},
          {corner(30, 1, -80, 500, 500, 500, 500), corner(36, 38, 400, 0, 500, 0, 500),
           corner(0, 20, 150, 500, 0, 500, 0)},
          {corner(5, 10, 100, 7, 8, 9, 10), corner(50, 12, 100, 400, 8, 400, 10),
           corner(20, 39, 100, 7, 400, 9, 400)}}},
        // No corner in rows 12..19 of the region.
        {"TallerThanRegion",
         {{corner(4, -6, 0, 0, 0, 0, 0), corner(50, 3, 90, 511, 40, 510, 40),
           corner(22, 60, 20, 100, 511, 100, 510)}},
         {12, 20, 0, W}},
        {"RegionPastTarget",
         {{corner(-5, -3, 10, 50, 60, 70, 80), corner(W + 4, 10, 90, 300, 0, 0, 300),
           corner(20, H + 2, -40, 255, 255, 255, 255)}},
         {-10, H + 10, -10, W + 10}},
    };
}

class ImageFillerScenes : public testing::TestWithParam<std::tuple<Kind, Scene>> {};

// Runs once for each pair of kind and scene, under a name such as Bump_FlatTop.
TEST_P(ImageFillerScenes, MatchReference) {
    const auto& [k, scene] = GetParam();
    EXPECT_TRUE(matches_reference(k, scene.tris, W, H, scene.region, images()));
}

INSTANTIATE_TEST_SUITE_P(ImageFillers, ImageFillerScenes,
                         testing::Combine(testing::ValuesIn(ALL_KINDS),
                                          testing::ValuesIn(scenes())),
                         [](const testing::TestParamInfo<std::tuple<Kind, Scene>>& p) {
                             return std::string(kind_name(std::get<0>(p.param))) + "_" +
                                    std::get<1>(p.param).name;
                         });

class EveryImageFiller : public testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(ImageFillers, EveryImageFiller, testing::ValuesIn(ALL_KINDS),
                         [](const testing::TestParamInfo<Kind>& p) {
                             return std::string(kind_name(p.param));
                         });

// Corners around a w x h target; image coordinates mostly inside the image,
// and with `wild` anywhere in the 16-bit range.
Tri random_tri(std::mt19937& rng, int w, int h, int margin, bool wild) {
    // Gives -margin to size + margin - 1; size 64 with margin 30 gives -30 to 93, so corners fall
    // on both sides of a border.
    auto coord = [&](int size) { return int(rng() % uint32_t(size + 2 * margin)) - margin; };
    auto image = [&](int limit) {
        // When wild, about one coordinate in three is an arbitrary 16-bit value. Otherwise the
        // test stops at the first operand and takes no extra random number.
        if (wild && rng() % 3 == 0) return int(int16_t(rng()));
        return int(rng() % uint32_t(limit));
    };
    auto v = [&]() {
        return corner(coord(w), coord(h), int(rng() % 8001) - 4000, image(512), image(512),
                      image(511), image(511), int(rng() % 256), int(rng() % 256), int(rng() % 256));
    };
    return {v(), v(), v()};
}

TEST_P(EveryImageFiller, RandomScenesMatchReference) {
    std::mt19937 rng(11);
    // The scene number picks the mix: odd scenes keep corners near the target, even ones spread
    // them 200 pixels around it, and scenes 2 and 3 of each four have wild coordinates.
    for (int scene = 0; scene < 40; ++scene) {
        const int w = 8 + int(rng() % 57), h = 8 + int(rng() % 41);
        std::vector<Tri> tris;
        for (int i = 0; i < 25; ++i) {
            tris.push_back(random_tri(rng, w, h, scene % 2 ? 8 : 200, scene % 4 >= 2));
        }
        // The lower bounds start at -2 and the upper ones can pass the target, so regions overhang
        // the borders. Some come out empty, where neither side may draw.
        const DrawRegion region = {int(rng() % h) - 2, int(rng() % h) + h / 2, int(rng() % w) - 2,
                                   int(rng() % w) + w / 2};
        ASSERT_TRUE(matches_reference(GetParam(), tris, w, h, region, images()))
            << "scene " << scene;
    }
}

// The two bands of the face loop together draw exactly what one
// whole-viewport call draws.
TEST_P(EveryImageFiller, BandsTogetherEqualOneWholeRender) {
    std::mt19937 rng(3);
    // The bands meet at row 24, which only the second draws because the end of a region is
    // exclusive. Each band goes through the whole list in the same order, so ties in depth are
    // settled as in the whole render.
    const int w = 64, h = 48;
    std::vector<Tri> tris;
    for (int i = 0; i < 150; ++i) tris.push_back(random_tri(rng, w, h, 30, i % 3 == 0));
    Surface whole(w, h), bands(w, h);
    for (const Tri& t : tris) fill(GetParam(), t, {0, h, 0, w}, images(), whole);
    for (const DrawRegion& band : {DrawRegion{0, h / 2, 0, w}, DrawRegion{h / 2, h, 0, w}}) {
        for (const Tri& t : tris) fill(GetParam(), t, band, images(), bands);
    }
    // Two blank surfaces would also match, so more than half of the 3072 pixels must have been
    // drawn.
    EXPECT_GT(whole.drawn_count(), w * h / 2);
    EXPECT_TRUE(same_pixels(bands, whole));
}

// A second triangle at the same depth keeps the first one's pixels; one a
// step nearer replaces them all.
TEST_P(EveryImageFiller, EqualDepthDoesNotOverwrite) {
    const Kind k = GetParam();
    Surface s(40, 30);
    // One depth at all three corners keeps the triangle flat, so rounding plays no part. The shift
    // moves both sets of image coordinates; at most it gives 200 + 90 = 290, inside the image, so
    // no filler skips the triangle.
    const auto tri = [](int depth, int shift) {
        return Tri{corner(1, 1, depth, 10 + shift, 10, 10 + shift, 10),
                   corner(38, 9, depth, 200 + shift, 30, 200 + shift, 30),
                   corner(7, 28, depth, 40 + shift, 250, 40 + shift, 250)};
    };
    fill(k, tri(100, 0), {0, 30, 0, 40}, images(), s);
    // A copy taken before the second draw, which uses other texels at the same depth, so that an
    // overwritten pixel would show.
    const Surface first = s;
    ASSERT_GT(s.drawn_count(), 300);
    fill(k, tri(100, 90), {0, 30, 0, 40}, images(), s);
    EXPECT_TRUE(same_pixels(s, first));
    fill(k, tri(99, 90), {0, 30, 0, 40}, images(), s);
    // Drawing the nearer triangle alone gives the expected result: if the surfaces match, nothing
    // of the first triangle is left.
    Surface nearer(40, 30);
    fill(k, tri(99, 90), {0, 30, 0, 40}, images(), nearer);
    EXPECT_TRUE(same_pixels(s, nearer));
}

TEST(TexturedTriangle, CoordinateOutsideTheImageSkipsTheTriangle) {
    const Images& im = images();
    // One step past each of the four sides, and a pair at the limits of 16 bits.
    for (const TexCoord bad : {TexCoord{512, 3}, TexCoord{3, 512}, TexCoord{-1, 3}, TexCoord{3, -1},
                               TexCoord{-32768, 32767}}) {
        for (const Kind k : {Kind::Texture, Kind::Environment}) {
            Tri t{corner(1, 1, 0, 5, 5, 5, 5), corner(30, 4, 0, 300, 5, 300, 5),
                  corner(8, 25, 0, 5, 300, 5, 300)};
            (k == Kind::Texture ? t.b.tex : t.b.sphere_coords) = bad;
            Surface s(32, 28);
            fill(k, t, {0, 28, 0, 32}, im, s);
            EXPECT_EQ(s.drawn_count(), 0) << kind_name(k) << " " << bad.u << "," << bad.v;
            EXPECT_TRUE(s.guard_intact());
            // The other coordinate set does not matter.
            (k == Kind::Texture ? t.b.sphere_coords : t.b.tex) = bad;
            (k == Kind::Texture ? t.b.tex : t.b.sphere_coords) = {511, 0};
            // The surface is reused because the skipped triangle left it clear. The coordinate
            // that matters is now 511, 0, on the last allowed column, so the triangle must appear.
            fill(k, t, {0, 28, 0, 32}, im, s);
            EXPECT_GT(s.drawn_count(), 200) << kind_name(k);
        }
        // The lit texture filler draws it with wrapped texels.
        Tri t{corner(1, 1, 0, 5, 5, 5, 5), corner(30, 4, 0, 300, 5, 300, 5),
              corner(8, 25, 0, 5, 300, 5, 300)};
        t.b.tex = bad;
        EXPECT_TRUE(matches_reference(Kind::Lit, {t}, 32, 28, {0, 28, 0, 32}, im));
        Surface s(32, 28);
        fill(Kind::Lit, t, {0, 28, 0, 32}, im, s);
        EXPECT_GT(s.drawn_count(), 200);
    }
}

// Constant image coordinates over a triangle give exactly those texels.
Tri constant_tri(int tu, int tv, int su, int sv) {
    // With equal corners the coordinate steps are zero under every step rule. Row y covers 20 - y
    // pixels, and 20 + 19 + ... + 1 = 210, the count the tests below expect.
    return {corner(0, 0, 0, tu, tv, su, sv), corner(20, 0, 0, tu, tv, su, sv),
            corner(0, 20, 0, tu, tv, su, sv)};
}

TEST(BumpTriangle, FlatBumpMapShowsTheEnvironmentTransposed) {
    Images im(8);
    // With all heights equal both differences cancel, so the look-up is exactly the sphere
    // position, with row and column exchanged.
    std::fill(im.bump(), im.bump() + TEXELS, uint8_t(77));
    for (const auto& [su, sv] :
         {std::pair{3, 400}, std::pair{510, 0}, std::pair{0, 510}, std::pair{255, 255}}) {
        Surface bump(24, 24), env(24, 24);
        fill(Kind::Bump, constant_tri(100, 200, su, sv), {0, 24, 0, 24}, im, bump);
        fill(Kind::Environment, constant_tri(100, 200, su, sv), {0, 24, 0, 24}, im, env);
        ASSERT_EQ(bump.drawn_count(), 210);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                if (!bump.drawn(x, y)) continue;
                // The row comes from su here and from sv in the environment filler below. The
                // pairs with su different from sv would expose a missing exchange.
                ASSERT_EQ(bump.colour(x, y), im.environment()[sv + 512 * su]) << su << "," << sv;
                ASSERT_EQ(env.colour(x, y), im.environment()[su + 512 * sv]) << su << "," << sv;
            }
        }
    }
}

// Row 1 of this triangle is a 14-pixel span whose first sphere coordinate
// runs from 0 to 21 x 256 - 357 = 5019: the true quotient 358.5 rounds to
// the even 358, so pixel 5 reads environment row (5 x 358) >> 8 = 6, where
// a step through the reciprocal (359) would read row 7.
TEST(BumpTriangle, SpanStepsUseATrueDivision) {
    Images im(10);
    // A flat map again, so the row depends on the span step alone.
    std::fill(im.bump(), im.bump() + TEXELS, uint8_t(3));
    Surface s(20, 20);
    fill(Kind::Bump,
         {corner(0, 0, 0, 50, 50, 0, 100), corner(15, 0, 0, 50, 50, 21, 100),
          corner(0, 15, 0, 50, 50, 0, 100)},
         {0, 20, 0, 20}, im, s);
    EXPECT_EQ(s.colour(5, 1), im.environment()[100 + 512 * 6]);
    // Guards the check above: if the two texels happened to be equal, it could not tell the right
    // row from the wrong one.
    EXPECT_NE(im.environment()[100 + 512 * 6], im.environment()[100 + 512 * 7]);
}

// A bump at texel (u, v) whose neighbours push the look-up by (gx, gy).
struct BumpCase {
    const char* name;
    int u, v;                   // bump texel
    int su, sv;                 // sphere coordinates (row from su, column from sv)
    int left, right, up, down;  // neighbour heights
    bool black;                 // "Bump Mapping" finds no texel there
};

class BumpLookupCases : public testing::TestWithParam<BumpCase> {};

// A map of zeros with four heights set around one texel, so the expected look-up can be worked out
// directly from the case.
TEST_P(BumpLookupCases, ReadTheNeighboursAcrossRowsAndEdges) {
    const BumpCase& c = GetParam();
    Images im(9);
    std::fill(im.bump(), im.bump() + TEXELS, uint8_t(0));
    const int64_t b = c.u + 512 * c.v;
    // Edge texels need the wrap: for column 0 of row 5, b is 2560 and its left neighbour is 2559,
    // column 511 of row 4.
    im.bump()[positive_mod(b - 1, TEXELS)] = uint8_t(c.left);
    im.bump()[positive_mod(b + 1, TEXELS)] = uint8_t(c.right);
    im.bump()[positive_mod(b - 512, TEXELS)] = uint8_t(c.up);
    im.bump()[positive_mod(b + 512, TEXELS)] = uint8_t(c.down);
    // For the case Inside this is column 300 + 50 - 10 = 340 and row 200 + 7 - 30 = 177.
    const int column = c.sv + c.left - c.right, row = c.su + c.up - c.down;

    Surface bump(24, 24), both(24, 24);
    const Tri t = constant_tri(c.u, c.v, c.su, c.sv);
    fill(Kind::Bump, t, {0, 24, 0, 24}, im, bump);
    fill(Kind::BumpTextured, t, {0, 24, 0, 24}, im, both);
    // The black flag must be set for a position off the image. It selects the expected colour and
    // also keeps the index out of the array in those cases.
    const uint32_t want_bump = c.black ? 0u : im.environment()[column + 512 * row];
    const uint32_t want_both = product_bytes(
        im.environment()[positive_mod(column + 512 * row, TEXELS)], im.texture()[c.u + 512 * c.v]);
    // A black pixel is still a drawn one, so the count is the same for the cases that miss the
    // image.
    ASSERT_EQ(bump.drawn_count(), 210);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            if (!bump.drawn(x, y)) continue;
            ASSERT_EQ(bump.colour(x, y), want_bump) << x << "," << y;
            ASSERT_EQ(both.colour(x, y), want_both) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImageFillers, BumpLookupCases,
    testing::Values(BumpCase{"Inside", 100, 100, 200, 300, 50, 10, 7, 30, false},
                    // Column 0 takes its left neighbour from the last column of the row above.
                    BumpCase{"FirstColumn", 0, 5, 200, 300, 90, 0, 0, 0, false},
                    // Row 0 takes its upper neighbour from the bottom row.
                    BumpCase{"FirstRow", 40, 0, 200, 300, 0, 0, 60, 0, false},
                    BumpCase{"LastCorner", 511, 511, 100, 100, 0, 70, 0, 40, false},
                    BumpCase{"PastLastColumn", 10, 10, 100, 500, 30, 0, 0, 0, true},
                    BumpCase{"PastLastRow", 10, 10, 500, 100, 0, 0, 30, 0, true},
                    BumpCase{"BeforeFirstColumn", 10, 10, 100, 5, 0, 30, 0, 0, true},
                    BumpCase{"BeforeFirstRow", 10, 10, 5, 100, 0, 0, 0, 30, true},
                    BumpCase{"OnTheBorders", 10, 10, 0, 511, 0, 0, 0, 0, false}),
    [](const testing::TestParamInfo<BumpCase>& p) { return std::string(p.param.name); });

// White light shows the texel darkened by 255/256; a light channel above
// 255 counts as 255.
TEST(LitTexturedTriangle, WhiteLightDarkensBy255Over256) {
    const Images& im = images();
    const uint32_t texel = im.texture()[300 + 512 * 17];
    uint32_t want = 0;
    // A texel byte of 200 becomes 200 x 255 >> 8 = 199. The top byte of the expected colour stays
    // zero.
    for (int k = 0; k < 3; ++k) want |= ((((texel >> (8 * k)) & 0xFF) * 255) >> 8) << (8 * k);
    // 255 is the highest light that passes unchanged; 256 is the first to be limited, and 65535
    // the largest a channel can hold.
    for (const uint16_t light : {uint16_t(255), uint16_t(256), uint16_t(300), uint16_t(65535)}) {
        Tri t = constant_tri(300, 17, 0, 0);
        for (ScreenVertex* p : {&t.a, &t.b, &t.c}) p->light = {light, light, light, 0};
        Surface s(24, 24);
        fill(Kind::Lit, t, {0, 24, 0, 24}, im, s);
        ASSERT_EQ(s.drawn_count(), 210);
        for (int y = 0; y < 20; ++y) {
            // Walks the triangle by its formula and not by what was drawn, so a missing pixel
            // fails as well.
            for (int x = 0; x < 20 - y; ++x) {
                ASSERT_EQ(s.colour(x, y), want) << light << " at " << x << "," << y;
            }
        }
    }
}

TEST(ImageFillers, DepthIsDepth16Times256) {
    // A row from depth 0 to depth 8 over 8 columns: depth 256 x column.
    for (const Kind k : ALL_KINDS) {
        Surface s(10, 3);
        // The triangle is one row high, and its row ends at columns 0 and 8. The step is 8 x 256 /
        // 8 = 256 with no remainder, so the step rules of the six kinds agree.
        fill(
            k,
            {corner(0, 0, 0, 1, 1, 1, 1), corner(8, 0, 8, 1, 1, 1, 1), corner(0, 1, 0, 1, 1, 1, 1)},
            {0, 3, 0, 10}, images(), s);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(s.depth(x, 0), uint32_t(256 * x)) << kind_name(k);
        // The right end of a span is exclusive, so column 8 stays clear.
        EXPECT_FALSE(s.drawn(8, 0));
    }
}

}  // namespace
}  // namespace quelmar
