#include "raster/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quelmar {
namespace {

constexpr uint32_t GREEN = 0x0000FF00;
constexpr int GUARD = 4;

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

    void clear() { std::fill(storage_.begin(), storage_.end(), 0u); }

    const int width;
    const int height;
    const int stride;

private:
    std::vector<uint32_t> storage_;
};

// The row-run walk restated directly: the x of row boundary k is computed in
// closed form rather than accumulated.
PixelSet reference_line(int x1, int y1, int x2, int y2, int width, int height) {
    auto accepted = [&](int64_t x, int64_t y) {
        return 2 <= x && x <= int64_t(width) - 1 && 2 <= y && y <= int64_t(height) - 1;
    };
    PixelSet out;
    if (!accepted(x1, y1) || !accepted(x2, y2)) return out;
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
    const bool first_on_top = y1 < y2;
    const int64_t xt = first_on_top ? x1 : x2, yt = first_on_top ? y1 : y2;
    const int64_t xl = first_on_top ? x2 : x1, yl = first_on_top ? y2 : y1;
    const int64_t dy = yl - yt;
    const int64_t step = (xl - xt) * 65536 / (dy + 1);  // truncates towards zero
    for (int64_t k = 0; k <= dy; ++k) {
        const int64_t from = xt * 65536 + 32767 + k * step;
        run(int(yt + k), from / 65536, (from + step) / 65536);
    }
    return out;
}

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
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(canvas.drawn(), expected);
    EXPECT_EQ(canvas.guard_hits(), 0);
}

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

TEST_P(SimpleLineRejected, DrawsNothing) {
    const LineCase& c = GetParam();
    Canvas canvas(32, 24);
    canvas.draw(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(canvas.drawn().empty());
    EXPECT_EQ(canvas.guard_hits(), 0);
}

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

TEST(SimpleLine, DegenerateBoundsDrawNothing) {
    for (int size : {INT_MIN, -1, 0, 1, 2}) {
        Canvas canvas(3, 3);
        draw_simple_line(2, 2, 2, 2, GREEN, canvas.pixels(), canvas.stride, size, 3);
        draw_simple_line(2, 2, 2, 2, GREEN, canvas.pixels(), canvas.stride, 3, size);
        EXPECT_TRUE(canvas.drawn().empty()) << size;
    }
}

TEST(SimpleLine, RandomLinesStayInsideTheTarget) {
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
        ASSERT_EQ(canvas.guard_hits(), 0) << x1 << "," << y1 << " - " << x2 << "," << y2;
        ASSERT_EQ(canvas.drawn(), reference_line(x1, y1, x2, y2, canvas.width, canvas.height))
            << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
}

// Columns beyond 32767 overflow 32-bit 16.16 arithmetic.
TEST(SimpleLine, WideTargetsKeepTheirPrecision) {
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

}  // namespace
}  // namespace quelmar
