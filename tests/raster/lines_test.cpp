/*
 * Checks the plain, Gouraud and textured line drawers pixel by pixel. Canvas and LineSurface place
 * a small target inside a guard frame, hand its pointer and stride to a drawer, and afterwards
 * read back both the pixels and the frame. Short lines are compared with hand-written pixels,
 * longer and random ones with reference functions that compute positions in closed form. The plain
 * drawer, checked first, then serves as the reference for the pixels a Gouraud line covers. A
 * surface that is used for several independent lines has to be cleared or rebuilt between them,
 * because the readers see whatever has accumulated.
 */
#include "raster/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quelmar {
namespace {

constexpr uint32_t GREEN = 0x0000FF00;
// A stray write is noticed when it lands within this many pixels of the target's edge.
constexpr int GUARD = 4;

// Names each parameterised test after its case, so names must be unique within a suite and use
// only characters that GoogleTest accepts.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& c) {
    return c.param.name;
}

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

// A width x height target surrounded by GUARD untouched pixels on every side;
// the row stride includes the guard columns.
class Canvas {
public:
    Canvas(int w, int h)
        : width(w),
          height(h),
          stride(w + 2 * GUARD),
          storage_(size_t(stride) * (h + 2 * GUARD), 0) {}

    // Address of target pixel (0, 0), GUARD rows down and GUARD columns in. For a 40 pixel wide
    // canvas the stride is 48 and the offset 4 * 48 + 4 = 196.
    uint32_t* pixels() { return storage_.data() + size_t(GUARD) * stride + GUARD; }

    void draw(int x1, int y1, int x2, int y2) {
        draw_simple_line(x1, y1, x2, y2, GREEN, pixels(), stride, width, height);
    }

    // Pixels of the target that hold the line colour.
    PixelSet drawn() const {
        PixelSet out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (storage_[size_t(y + GUARD) * stride + x + GUARD] == GREEN) out.insert({x, y});
            }
        }
        return out;
    }

    // Number of non-zero pixels outside the width x height target.
    int guard_hits() const {
        int hits = 0;
        for (int y = 0; y < height + 2 * GUARD; ++y) {
            for (int x = 0; x < stride; ++x) {
                const bool inside =
                    y >= GUARD && y < GUARD + height && x >= GUARD && x < GUARD + width;
                if (!inside && storage_[size_t(y) * stride + x] != 0) ++hits;
            }
        }
        return hits;
    }

    // Resets the guard frame too, so a stray write by one line is not counted again for the next.
    void clear() { std::fill(storage_.begin(), storage_.end(), 0u); }

    // The dimensions must stay declared before storage_: members are initialised in declaration
    // order, and storage_ is sized from stride.
    const int width;
    const int height;
    const int stride;

private:
    std::vector<uint32_t> storage_;
};

// The row-run walk restated directly: the x of row boundary k is computed in
// closed form rather than accumulated.
PixelSet reference_line(int x1, int y1, int x2, int y2, int width, int height) {
    // Both ends must lie in 2..size - 1, so columns and rows 0 and 1 are refused although they
    // belong to the target. The 64-bit arithmetic keeps size - 1 from overflowing at INT_MIN.
    auto accepted = [&](int64_t x, int64_t y) {
        return 2 <= x && x <= int64_t(width) - 1 && 2 <= y && y <= int64_t(height) - 1;
    };
    PixelSet out;
    if (!accepted(x1, y1) || !accepted(x2, y2)) return out;
    // Fills from the smaller boundary up to, but not including, the larger, so runs 2 to 5 and 5
    // to 2 both cover 2, 3, 4. Equal boundaries still give one pixel; without that case steep
    // lines would have gaps.
    auto run = [&](int y, int64_t p, int64_t q) {
        if (p == q) {
            out.insert({int(p), y});
            return;
        }
        for (int64_t x = std::min(p, q); x < std::max(p, q); ++x) out.insert({int(x), y});
    };
    if (y1 == y2) {
        run(y1, x1, x2);
        return out;
    }
    // Walking from the upper end makes a sloped line cover the same pixels whichever end comes
    // first.
    const bool first_on_top = y1 < y2;
    const int64_t xt = first_on_top ? x1 : x2, yt = first_on_top ? y1 : y2;
    const int64_t xl = first_on_top ? x2 : x1, yl = first_on_top ? y2 : y1;
    const int64_t dy = yl - yt;
    // The horizontal distance is shared among dy + 1 rows, as both end rows get a run. From (2, 2)
    // to (8, 3) the step is 3 columns, with row boundaries at 2, 5 and 8.
    const int64_t step = (xl - xt) * 65536 / (dy + 1);  // truncates towards zero
    for (int64_t k = 0; k <= dy; ++k) {
        // Starts just under half a pixel into the column. For (3, 2) to (4, 6) the step is 13107,
        // and the fraction goes 32767, 45874, 58981, 72088. The last passes 65536, so column 4
        // begins on the fourth row.
        const int64_t from = xt * 65536 + 32767 + k * step;
        run(int(yt + k), from / 65536, (from + step) / 65536);
    }
    return out;
}

// Both bounds are inclusive here and in row(), and bounds in reverse order give an empty set.
PixelSet column(int x, int y_first, int y_last) {
    PixelSet s;
    for (int y = y_first; y <= y_last; ++y) s.insert({x, y});
    return s;
}

PixelSet row(int y, int x_first, int x_last) {
    PixelSet s;
    for (int x = x_first; x <= x_last; ++x) s.insert({x, y});
    return s;
}

PixelSet join(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

struct ExactCase {
    const char* name;
    int x1, y1, x2, y2;
    PixelSet expected;
};

class SimpleLineExact : public testing::TestWithParam<ExactCase> {};

TEST_P(SimpleLineExact, WritesTheExpectedPixels) {
    const ExactCase& c = GetParam();
    Canvas canvas(40, 30);
    canvas.draw(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(canvas.drawn(), c.expected);
    EXPECT_EQ(canvas.guard_hits(), 0);
}

// A vertical line includes both end rows, while a horizontal one leaves out its larger column: 3
// to 8 fills 3..7 in either direction. A line of zero length still writes its one pixel.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimpleLineExact,
    testing::Values(ExactCase{"VerticalDown", 10, 5, 10, 9, column(10, 5, 9)},
                    ExactCase{"VerticalUp", 10, 9, 10, 5, column(10, 5, 9)},
                    ExactCase{"HorizontalRight", 3, 7, 8, 7, row(7, 3, 7)},
                    ExactCase{"HorizontalLeft", 8, 7, 3, 7, row(7, 3, 7)},
                    ExactCase{"ZeroLength", 6, 6, 6, 6, PixelSet{{6, 6}}},
                    // Two rows, x step 3: runs 2..4 and 5..7; the end column 8 stays empty.
                    ExactCase{"ShallowTwoRows", 2, 2, 8, 3, join(row(2, 2, 4), row(3, 5, 7))},
                    // Five rows, x step 65536 / 5: the column changes after the third row.
                    ExactCase{"SteepOneColumn", 3, 2, 4, 6, join(column(3, 2, 4), column(4, 5, 6))},
                    ExactCase{"SteepOneColumnReversed", 4, 6, 3, 2,
                              join(column(3, 2, 4), column(4, 5, 6))}),
    case_name<ExactCase>);

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
};

class SimpleLineWalk : public testing::TestWithParam<LineCase> {};

TEST_P(SimpleLineWalk, MatchesTheRowRunRule) {
    const LineCase& c = GetParam();
    Canvas canvas(64, 48);
    canvas.draw(c.x1, c.y1, c.x2, c.y2);
    const PixelSet expected = reference_line(c.x1, c.y1, c.x2, c.y2, canvas.width, canvas.height);
    // Without this check a case refused by both the drawer and the reference would pass while
    // testing nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(canvas.drawn(), expected);
    EXPECT_EQ(canvas.guard_hits(), 0);
}

// The corner and edge cases use the outermost accepted coordinates of the 64 x 48 canvas, 2 and 63
// across, 2 and 47 down.
INSTANTIATE_TEST_SUITE_P(
    Lines, SimpleLineWalk,
    testing::Values(LineCase{"DiagonalDownRight", 3, 3, 20, 20},
                    LineCase{"DiagonalUpRight", 3, 40, 30, 13},
                    LineCase{"SteepRight", 5, 2, 12, 45}, LineCase{"SteepLeft", 40, 4, 31, 47},
                    LineCase{"ShallowRight", 2, 10, 63, 17}, LineCase{"ShallowLeft", 60, 3, 4, 9},
                    LineCase{"ShallowUpLeft", 60, 30, 2, 29},
                    LineCase{"CornerToCorner", 2, 2, 63, 47},
                    LineCase{"AntiCornerToCorner", 63, 2, 2, 47},
                    LineCase{"RightEdge", 63, 2, 63, 47}, LineCase{"BottomEdge", 2, 47, 63, 47}),
    case_name<LineCase>);

class SimpleLineRejected : public testing::TestWithParam<LineCase> {};

// One unacceptable end discards the whole line; the part inside the target is not clipped and
// drawn.
TEST_P(SimpleLineRejected, DrawsNothing) {
    const LineCase& c = GetParam();
    Canvas canvas(32, 24);
    canvas.draw(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(canvas.drawn().empty());
    EXPECT_EQ(canvas.guard_hits(), 0);
}

// Covers the last refused coordinate on each side: 1 at the left and top, 32 and 24 at the right
// and bottom. The INT_MIN and INT_MAX cases need the range test to come before the ends are
// subtracted, since their difference does not fit in an int.
INSTANTIATE_TEST_SUITE_P(Lines, SimpleLineRejected,
                         testing::Values(LineCase{"FirstOnColumn0", 0, 5, 20, 10},
                                         LineCase{"SecondOnColumn1", 20, 5, 1, 10},
                                         LineCase{"FirstOnRow0", 5, 0, 20, 10},
                                         LineCase{"SecondOnRow1", 5, 10, 20, 1},
                                         LineCase{"HorizontalOnRow1", 3, 1, 20, 1},
                                         LineCase{"VerticalOnColumn1", 1, 3, 1, 20},
                                         LineCase{"PastRightEdge", 5, 5, 32, 10},
                                         LineCase{"PastBottomEdge", 5, 5, 10, 24},
                                         LineCase{"Negative", -5, 5, 10, 10},
                                         LineCase{"Extremes", INT_MIN, INT_MAX, INT_MAX, INT_MIN},
                                         LineCase{"ExtremeX", INT_MAX, 5, INT_MAX, 5}),
                         case_name<LineCase>);

// Accepted coordinates run from 2 to size - 1, so 2 is the largest size that accepts none. The
// canvas really is 3 x 3, so a wrongly accepted (2, 2) would show up as a drawn pixel.
TEST(SimpleLine, DegenerateBoundsDrawNothing) {
    for (int size : {INT_MIN, -1, 0, 1, 2}) {
        Canvas canvas(3, 3);
        draw_simple_line(2, 2, 2, 2, GREEN, canvas.pixels(), canvas.stride, size, 3);
        draw_simple_line(2, 2, 2, 2, GREEN, canvas.pixels(), canvas.stride, 3, size);
        EXPECT_TRUE(canvas.drawn().empty()) << size;
    }
}

TEST(SimpleLine, RandomLinesStayInsideTheTarget) {
    // The standard fixes the output of mt19937, so this seed gives the same lines on each run and
    // a failure can be repeated.
    std::mt19937 rng(12345);
    Canvas canvas(37, 23);
    for (int i = 0; i < 3000; ++i) {
        // Coordinates from -1 to size + 1, so some lines are rejected.
        const int x1 = int(rng() % (canvas.width + 3)) - 1;
        const int y1 = int(rng() % (canvas.height + 3)) - 1;
        const int x2 = int(rng() % (canvas.width + 3)) - 1;
        const int y2 = int(rng() % (canvas.height + 3)) - 1;
        canvas.clear();
        canvas.draw(x1, y1, x2, y2);
        // ASSERT stops at the first bad line, and the message gives its ends for use as a separate
        // case.
        ASSERT_EQ(canvas.guard_hits(), 0) << x1 << "," << y1 << " - " << x2 << "," << y2;
        ASSERT_EQ(canvas.drawn(), reference_line(x1, y1, x2, y2, canvas.width, canvas.height))
            << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
}

// Columns beyond 32767 overflow 32-bit 16.16 arithmetic.
TEST(SimpleLine, WideTargetsKeepTheirPrecision) {
    // In 16.16, column 40000 is 2621440000, beyond the signed 32-bit limit of 2147483647. For the
    // line to the left, even the distance of 36999 columns exceeds it.
    Canvas canvas(70000, 6);
    for (const LineCase& c :
         {LineCase{"Right", 40000, 2, 69999, 5}, LineCase{"Left", 69999, 2, 33000, 4},
          LineCase{"Horizontal", 69999, 3, 2, 3}}) {
        canvas.clear();
        canvas.draw(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(canvas.drawn(),
                  reference_line(c.x1, c.y1, c.x2, c.y2, canvas.width, canvas.height))
            << c.name;
        EXPECT_EQ(canvas.guard_hits(), 0) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Gouraud and textured lines.

constexpr int32_t FAR_DEPTH = 5000 * 65536;
// Non-zero and different from FAR_DEPTH, so storing a cleared colour or the initial depth in the
// frame counts as damage too.
constexpr uint32_t UNTOUCHED = 0xA5A5A5A5u;

// Colour and depth targets inside a guard frame holding UNTOUCHED.
class LineSurface {
public:
    LineSurface(int w, int h)
        : width(w),
          height(h),
          stride(w + 2 * GUARD),
          colour_(size_t(stride) * (h + 2 * GUARD), UNTOUCHED),
          depth_(colour_.size(), UNTOUCHED) {
        // Both buffers start out entirely as guard; this loop then clears just the target inside
        // them.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                colour(x, y) = 0;
                depth(x, y) = uint32_t(FAR_DEPTH);
            }
        }
    }

    // The pointers refer to this object's vectors, so the target must not outlive the surface.
    RasterTarget target() {
        return {colour_.data() + origin(), depth_.data() + origin(), width, height, stride};
    }
    uint32_t& colour(int x, int y) { return colour_[origin() + size_t(y) * stride + x]; }
    uint32_t& depth(int x, int y) { return depth_[origin() + size_t(y) * stride + x]; }

    // Pixels of the target whose colour is not zero, with their colours.
    std::vector<std::pair<Pixel, uint32_t>> drawn() {
        // The order is row by row, left to right, which the expected lists and the colour walk
        // below depend on. A pixel written as plain 0 would be missed, so drawn colours need a
        // non-zero word.
        std::vector<std::pair<Pixel, uint32_t>> out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (colour(x, y) != 0) out.push_back({{x, y}, colour(x, y)});
            }
        }
        return out;
    }
    PixelSet drawn_pixels() {
        PixelSet out;
        for (const auto& [p, c] : drawn()) out.insert(p);
        return out;
    }

    bool guard_intact() const {
        for (int y = 0; y < height + 2 * GUARD; ++y) {
            for (int x = 0; x < stride; ++x) {
                const bool inside =
                    y >= GUARD && y < GUARD + height && x >= GUARD && x < GUARD + width;
                const size_t i = size_t(y) * stride + x;
                if (!inside && (colour_[i] != UNTOUCHED || depth_[i] != UNTOUCHED)) return false;
            }
        }
        return true;
    }

    const int width, height, stride;

private:
    size_t origin() const { return size_t(GUARD) * stride + GUARD; }
    // colour_ has to come first, because the constructor takes the size of depth_ from it.
    std::vector<uint32_t> colour_, depth_;
};

// The top byte is 1 in the expected colours, which keeps a black pixel non-zero and so visible to
// drawn(). bgr(25, 12, 50) is 0x01320C19.
uint32_t bgr(int b, int g, int r) {
    return 0x01000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

struct GouraudCase {
    const char* name;
    GouraudLineEnd a, b;
    std::vector<std::pair<Pixel, uint32_t>> expected;  // in row-major order
};

class GouraudLineExact : public testing::TestWithParam<GouraudCase> {};

TEST_P(GouraudLineExact, WritesTheExpectedColours) {
    const GouraudCase& c = GetParam();
    LineSurface s(20, 16);
    draw_gouraud_line(c.a, c.b, s.target());
    EXPECT_EQ(s.drawn(), c.expected);
    EXPECT_TRUE(s.guard_intact());
    // A Gouraud line must leave the depth buffer as it was, even under the pixels it draws.
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) ASSERT_EQ(s.depth(x, y), uint32_t(FAR_DEPTH));
    }
}

// Column 0 and row 0 are accepted here, unlike in the plain drawer. In Clamped the blue values are
// -20, 60, 140, 220, 300: stepping continues on the unclamped value, and only the stored channel
// is limited.
INSTANTIATE_TEST_SUITE_P(
    Lines, GouraudLineExact,
    testing::Values(
        // len 4: steps (25, 12.5, 50); 12.5 and 37.5 round to the even 12 and 38.
        GouraudCase{"HorizontalRight",
                    {2, 5, 0, 0, 0},
                    {6, 5, 100, 50, 200},
                    {{{2, 5}, bgr(0, 0, 0)},
                     {{3, 5}, bgr(25, 12, 50)},
                     {{4, 5}, bgr(50, 25, 100)},
                     {{5, 5}, bgr(75, 38, 150)}}},
        // One run on one row starts with the first end's colour on its left pixel.
        GouraudCase{"HorizontalLeft",
                    {6, 5, 100, 0, 0},
                    {2, 5, 0, 0, 0},
                    {{{2, 5}, bgr(100, 0, 0)},
                     {{3, 5}, bgr(75, 0, 0)},
                     {{4, 5}, bgr(50, 0, 0)},
                     {{5, 5}, bgr(25, 0, 0)}}},
        // Five rows, len 4: both end colours are reached; the upper end starts.
        GouraudCase{"VerticalUp",
                    {10, 9, 200, 0, 40},
                    {10, 5, 0, 0, 0},
                    {{{10, 5}, bgr(0, 0, 0)},
                     {{10, 6}, bgr(50, 0, 10)},
                     {{10, 7}, bgr(100, 0, 20)},
                     {{10, 8}, bgr(150, 0, 30)},
                     {{10, 9}, bgr(200, 0, 40)}}},
        // Channels outside 0..255 are clamped.
        GouraudCase{"Clamped",
                    {0, 0, -20, 300, 255.4f},
                    {0, 4, 300, -20, 255.6f},
                    {{{0, 0}, bgr(0, 255, 255)},
                     {{0, 1}, bgr(60, 220, 255)},
                     {{0, 2}, bgr(140, 140, 255)},
                     {{0, 3}, bgr(220, 60, 255)},
                     {{0, 4}, bgr(255, 0, 255)}}},
        GouraudCase{
            "ZeroLength", {7, 7, 10, 20, 30}, {7, 7, 90, 90, 90}, {{{7, 7}, bgr(10, 20, 30)}}},
        // Ends off the target: nothing.
        GouraudCase{"PastRight", {5, 5, 10, 10, 10}, {20, 5, 10, 10, 10}, {}},
        GouraudCase{"Negative", {-1, 5, 10, 10, 10}, {3, 5, 10, 10, 10}, {}},
        GouraudCase{"PastBottom", {5, 5, 10, 10, 10}, {5, 16, 10, 10, 10}, {}}),
    case_name<GouraudCase>);

// Every line covers the pixels of the simple line drawer, and its colour
// steps once per pixel in writing order (row by row, left to right).
TEST(GouraudLine, FollowsTheRowRunWalk) {
    std::mt19937 rng(4321);
    LineSurface s(37, 23);
    for (int i = 0; i < 500; ++i) {
        // Ends fall in columns 2..36 and rows 2..22, exactly the range the plain drawer accepts on
        // this size, so the pixel comparison holds for each line. Only blue varies, which leaves
        // one channel to follow.
        GouraudLineEnd a{int(2 + rng() % 35), int(2 + rng() % 21), float(rng() % 256), 0, 0};
        GouraudLineEnd b{int(2 + rng() % 35), int(2 + rng() % 21), float(rng() % 256), 0, 0};
        LineSurface g(37, 23);
        draw_gouraud_line(a, b, g.target());
        ASSERT_TRUE(g.guard_intact());
        Canvas simple(37, 23);
        simple.draw(a.x, a.y, b.x, b.y);
        ASSERT_EQ(g.drawn_pixels(), simple.drawn());

        // On a tie the first end counts as the top, so a horizontal line drawn to the left starts
        // with the first end's colour on its leftmost pixel.
        const GouraudLineEnd& t = a.y <= b.y ? a : b;
        const GouraudLineEnd& l = a.y <= b.y ? b : a;
        const int len = std::max(std::abs(l.x - t.x), l.y - t.y);
        // Multiplying by the reciprocal and adding step by step repeats the rounding expected of
        // the drawer; a closed form could differ where a value lies close to a half. A line of
        // zero length must not divide by len.
        const float step = len == 0 ? 0.0f : (l.b - t.b) * (1.0f / float(len));
        float blue = t.b;
        for (const auto& [p, colour] : g.drawn()) {
            const uint32_t want = uint32_t(std::lrintf(std::clamp(blue, 0.0f, 255.0f)));
            ASSERT_EQ(colour, 0x01000000u | want) << a.x << "," << a.y << " - " << b.x << "," << b.y
                                                  << " at " << p.first << "," << p.second;
            blue += step;
        }
    }
}

// Entry i of the test image is i ^ 0x5A000000: the colour names the entry.
std::vector<uint32_t> numbered_image() {
    // The largest index is 0x3FFFF, below the bits that the XOR changes, so applying the same XOR
    // to a drawn colour gives back its index.
    std::vector<uint32_t> image(512 * 512);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = i ^ 0x5A000000u;
    return image;
}

// Values are narrowed to 16 bits, so arguments have to fit that range to arrive unchanged.
ScreenVertex line_end(int x, int y, int depth16, int u = 0, int v = 0) {
    ScreenVertex e;
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.depth16 = int16_t(depth16);
    e.tex = {int16_t(u), int16_t(v)};
    return e;
}

// A textured pixel: position, stored depth and image entry.
struct TexturedPixel {
    int x, y;
    int32_t depth;
    uint32_t entry;
    bool operator==(const TexturedPixel&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable pixels when a
// comparison fails, in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const TexturedPixel& p) {
    return os << "(" << p.x << "," << p.y << " depth " << p.depth << " entry " << p.entry << ")";
}

// Recognises a drawn pixel by its changed depth, so one with a wrong colour is still listed. This
// works because a 16-bit depth times 256 is at most 8388352 in magnitude for positive values, far
// below FAR_DEPTH.
std::vector<TexturedPixel> textured_pixels(LineSurface& s) {
    std::vector<TexturedPixel> out;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (s.depth(x, y) != uint32_t(FAR_DEPTH)) {
                out.push_back({x, y, int32_t(s.depth(x, y)), s.colour(x, y) ^ 0x5A000000u});
            }
        }
    }
    return out;
}

// The stepping rule restated: pixel i of n has every 24.8 value at
// first * 256 + i * step, computed in closed form.
std::vector<TexturedPixel> reference_textured(ScreenVertex a, ScreenVertex b, int w, int h) {
    // Accepts the target's full range from 0, and one end outside it discards the line.
    auto inside = [&](const ScreenVertex& e) { return e.x >= 0 && e.x < w && e.y >= 0 && e.y < h; };
    if (!inside(a) || !inside(b)) return {};
    const int dx = b.x - a.x, dy = b.y - a.y;
    const int n = std::max(std::abs(dx), std::abs(dy));
    // Puts the end with the smaller coordinate on the longer axis first; equal extents go by x.
    // From (2, 6) to (6, 2) nothing is swapped, so (2, 6) is drawn and (6, 2), the far end, is
    // left out.
    if (std::abs(dx) < std::abs(dy) ? dy < 0 : dx < 0) std::swap(a, b);
    // The division truncates towards zero, while the later shift by 8 rounds down. From 9 to 5
    // over 7 pixels the step is -146, and pixel 1 is at 2158, column 8. When n is 0 the loop below
    // does not run, so nothing is divided by it.
    auto at = [&](int first, int second, int i) {
        return first * 256 + i * ((second - first) * 256 / n);
    };
    std::vector<TexturedPixel> out;
    for (int i = 0; i < n; ++i) {
        const int u = at(a.tex.u, b.tex.u, i) >> 8, v = at(a.tex.v, b.tex.v, i) >> 8;
        out.push_back({at(a.x, b.x, i) >> 8, at(a.y, b.y, i) >> 8, at(a.depth16, b.depth16, i),
                       uint32_t(v * 512 + u) & 0x3FFFFu});
    }
    // A rising line is generated from bottom to top and must be put into the row-major order of
    // textured_pixels. No two pixels share a position, since the longer axis moves by exactly one
    // pixel per step.
    std::sort(out.begin(), out.end(), [](const TexturedPixel& p, const TexturedPixel& q) {
        return std::pair(p.y, p.x) < std::pair(q.y, q.x);
    });
    return out;
}

std::vector<Pixel> positions(const std::vector<TexturedPixel>& pixels) {
    std::vector<Pixel> out;
    for (const TexturedPixel& p : pixels) out.push_back({p.x, p.y});
    return out;
}

struct TexturedCase {
    const char* name;
    Pixel a, b;
    std::vector<Pixel> expected;  // row-major
};

class TexturedLineExact : public testing::TestWithParam<TexturedCase> {};

TEST_P(TexturedLineExact, WritesTheExpectedPixels) {
    const TexturedCase& c = GetParam();
    const std::vector<uint32_t> image = numbered_image();
    LineSurface s(24, 16);
    // Depth and v fall while u rises, so steps of both signs are covered. Stored depths go below
    // zero, and such a pixel passes against FAR_DEPTH only if the words are compared as signed.
    const ScreenVertex a = line_end(c.a.first, c.a.second, 40, 7, 300);
    const ScreenVertex b = line_end(c.b.first, c.b.second, -200, 90, 2);
    draw_textured_line(a, b, image.data(), s.target());
    const std::vector<TexturedPixel> got = textured_pixels(s);
    // The hand-written positions also check the reference, which the next comparison relies on for
    // depth and image entry.
    EXPECT_EQ(positions(got), c.expected);
    EXPECT_EQ(got, reference_textured(a, b, s.width, s.height));
    EXPECT_TRUE(s.guard_intact());
}

// Reversing the ends of a horizontal, vertical or falling diagonal line gives the same pixels,
// without the far end. Zero length draws nothing, whereas the other two drawers write one pixel.
INSTANTIATE_TEST_SUITE_P(
    Lines, TexturedLineExact,
    testing::Values(
        TexturedCase{"HorizontalRight", {3, 7}, {8, 7}, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}},
        TexturedCase{"HorizontalLeft", {8, 7}, {3, 7}, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}},
        TexturedCase{"VerticalDown", {10, 5}, {10, 9}, {{10, 5}, {10, 6}, {10, 7}, {10, 8}}},
        TexturedCase{"VerticalUp", {10, 9}, {10, 5}, {{10, 5}, {10, 6}, {10, 7}, {10, 8}}},
        TexturedCase{"DiagonalDown", {2, 2}, {6, 6}, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        TexturedCase{"DiagonalDownFromRight", {6, 6}, {2, 2}, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        TexturedCase{"DiagonalUp", {2, 6}, {6, 2}, {{5, 3}, {4, 4}, {3, 5}, {2, 6}}},
        // x step 512 / 7 = 73: columns 3, 3, 3, 3, 4, 4, 4 on rows 2 .. 8.
        TexturedCase{
            "SteepRight", {3, 2}, {5, 9}, {{3, 2}, {3, 3}, {3, 4}, {3, 5}, {4, 6}, {4, 7}, {4, 8}}},
        // x step -1024 / 7 = -146: columns 9, 8, 7, 7, 6, 6, 5.
        TexturedCase{"SteepLeftFromBelow",
                     {5, 9},
                     {9, 2},
                     {{9, 2}, {8, 3}, {7, 4}, {7, 5}, {6, 6}, {6, 7}, {5, 8}}},
        // y step 512 / 9 = 56: rows 3 for columns 2..6, 4 for 7..10.
        TexturedCase{"Shallow",
                     {2, 3},
                     {11, 5},
                     {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 4}, {10, 4}}},
        // From (2, 5) up to (11, 3): y step -512 / 9 = -56, rows 5, 4 x 4, 3 x 4.
        TexturedCase{"ShallowUpFromRight",
                     {11, 3},
                     {2, 5},
                     {{7, 3}, {8, 3}, {9, 3}, {10, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {2, 5}}},
        TexturedCase{"ZeroLength", {5, 5}, {5, 5}, {}},
        TexturedCase{"PastRight", {5, 5}, {24, 5}, {}},
        TexturedCase{"PastBottom", {5, 5}, {5, 16}, {}},
        TexturedCase{"Negative", {-1, 5}, {5, 5}, {}}),
    case_name<TexturedCase>);

TEST(TexturedLine, InterpolatesDepthAndImageCoordinates) {
    const std::vector<uint32_t> image = numbered_image();
    LineSurface s(16, 16);
    // n = 5: depth step 100 * 256 / 5 = 5120, u step 2560 (10 columns),
    // v step 512 (2 rows).
    draw_textured_line(line_end(1, 3, 0, 0, 0), line_end(6, 3, 100, 50, 10), image.data(),
                       s.target());
    // Pixel 3, for example, has depth 15360 and entry 6 * 512 + 30 = 3102.
    std::vector<TexturedPixel> want;
    for (int i = 0; i < 5; ++i)
        want.push_back({1 + i, 3, 5120 * i, uint32_t(2 * i * 512 + 10 * i)});
    EXPECT_EQ(textured_pixels(s), want);
}

TEST(TexturedLine, ImageIndexWrapsToTheImage) {
    const std::vector<uint32_t> image = numbered_image();
    LineSurface s(16, 16);
    // (-1 * 512 - 1) AND 0x3FFFF and (3 * 512 + 600) AND 0x3FFFF.
    draw_textured_line(line_end(1, 1, 0, -1, -1), line_end(2, 1, 0, -1, -1), image.data(),
                       s.target());
    draw_textured_line(line_end(1, 2, 0, 600, 3), line_end(2, 2, 0, 600, 3), image.data(),
                       s.target());
    draw_textured_line(line_end(1, 3, 0, 0, 600), line_end(2, 3, 0, 0, 600), image.data(),
                       s.target());
    // Each line is one step long and so writes just its first pixel. The index wraps as a whole,
    // not per coordinate: u = 600 on row 3 runs on into row 4, column 88, and v = 600 comes round
    // to row 88.
    EXPECT_EQ(s.colour(1, 1), image[(-513) & 0x3FFFF]);
    EXPECT_EQ(s.colour(1, 2), image[3 * 512 + 600]);
    EXPECT_EQ(s.colour(1, 3), image[(600 * 512) & 0x3FFFF]);
}

TEST(TexturedLine, FirstLineDrawnKeepsPixelsAtEqualDepth) {
    // These images are flat colours, so the entries in `got` mean nothing here and only its
    // positions are used.
    std::vector<uint32_t> first(512 * 512, 0x00000011u), second(512 * 512, 0x00000022u),
        third(512 * 512, 0x00000033u);
    LineSurface s(16, 16);
    draw_textured_line(line_end(2, 4, 9), line_end(12, 8, 9), first.data(), s.target());
    draw_textured_line(line_end(2, 4, 9), line_end(12, 8, 9), second.data(), s.target());
    std::vector<TexturedPixel> got = textured_pixels(s);
    // The longer extent is 10 columns, hence ten pixels. The second line has the same depth and
    // must change none of them, while the third, nearer by one unit, must replace them all.
    ASSERT_EQ(got.size(), 10u);
    for (const TexturedPixel& p : got) EXPECT_EQ(s.colour(p.x, p.y), 0x11u);
    draw_textured_line(line_end(2, 4, 8), line_end(12, 8, 8), third.data(), s.target());
    for (const TexturedPixel& p : got) EXPECT_EQ(s.colour(p.x, p.y), 0x33u);
}

TEST(TexturedLine, RandomLinesMatchTheSteppingRule) {
    std::mt19937 rng(777);
    const std::vector<uint32_t> image = numbered_image();
    for (int i = 0; i < 2000; ++i) {
        // A new surface per line, since depths left by an earlier line would hide parts of the
        // next.
        LineSurface s(29, 19);
        auto end = [&]() {
            // Ends reach one pixel beyond the target on each side, so some lines are refused and
            // expect an empty list. Depth and image coordinates use the full signed 16-bit range,
            // which exercises negative steps and the wrapping index.
            return line_end(int(rng() % 31) - 1, int(rng() % 21) - 1, int(rng() % 65536) - 32768,
                            int(rng() % 65536) - 32768, int(rng() % 65536) - 32768);
        };
        const ScreenVertex a = end(), b = end();
        draw_textured_line(a, b, image.data(), s.target());
        ASSERT_TRUE(s.guard_intact());
        ASSERT_EQ(textured_pixels(s), reference_textured(a, b, s.width, s.height))
            << a.x << "," << a.y << " - " << b.x << "," << b.y;
    }
}

}  // namespace
}  // namespace quelmar
