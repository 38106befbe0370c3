// A width x height colour and depth pair inside a guard frame of sentinel
// pixels, for the filler tests: any write outside the target shows in the
// frame. The row stride is a multiple of four and the first pixel of the
// target is 16-byte aligned.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/screen_vertex.h"

namespace quelmar {

class GuardedSurface {
public:
    static constexpr int GUARD = 4;
    static constexpr uint32_t SENTINEL = 0xA5A5A5A5u;

    GuardedSurface(int w, int h, uint32_t depth_clear)
        : width(w), height(h), stride((w + 2 * GUARD + 3) & ~3), clear_(depth_clear) {
        const size_t words = size_t(stride) * size_t(h + 2 * GUARD);
        colour_.assign(words, SENTINEL);
        depth_.assign(words, SENTINEL);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                colour(x, y) = 0;
                depth(x, y) = depth_clear;
            }
        }
    }

    RasterTarget target() {
        return {colour_.data() + origin(), depth_.data() + origin(), width, height, stride};
    }
    uint32_t& colour(int x, int y) { return colour_[at(x, y)]; }
    uint32_t& depth(int x, int y) { return depth_[at(x, y)]; }
    uint32_t colour(int x, int y) const { return colour_[at(x, y)]; }
    uint32_t depth(int x, int y) const { return depth_[at(x, y)]; }
    float z(int x, int y) const { return std::bit_cast<float>(depth(x, y)); }
    // True when the pixel's depth is no longer the clear value.
    bool drawn(int x, int y) const { return depth(x, y) != clear_; }
    int drawn_count() const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += drawn(x, y);
        return n;
    }

    bool guard_intact() const {
        for (int y = -GUARD; y < height + GUARD; ++y) {
            for (int x = -GUARD; x < stride - GUARD; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) continue;
                const size_t i = size_t(ptrdiff_t(origin()) + ptrdiff_t(y) * stride + x);
                if (colour_[i] != SENTINEL || depth_[i] != SENTINEL) return false;
            }
        }
        return true;
    }

    const int width, height, stride;

protected:
    size_t origin() const { return size_t(GUARD) * size_t(stride) + GUARD; }
    size_t at(int x, int y) const { return origin() + size_t(y) * size_t(stride) + size_t(x); }

private:
    uint32_t clear_;
    std::vector<uint32_t> colour_, depth_;
};

// Same colour and depth everywhere, and nothing written outside `got`.
inline testing::AssertionResult same_pixels(const GuardedSurface& got, const GuardedSurface& want) {
    if (!got.guard_intact()) return testing::AssertionFailure() << "write outside the target";
    int differences = 0;
    testing::AssertionResult result = testing::AssertionFailure();
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.colour(x, y) == want.colour(x, y) && got.depth(x, y) == want.depth(x, y)) {
                continue;
            }
            if (differences++ < 5) {
                result << std::hex << " (" << std::dec << x << "," << y << std::hex << "): colour "
                       << got.colour(x, y) << " want " << want.colour(x, y) << ", depth "
                       << got.depth(x, y) << " want " << want.depth(x, y) << ";";
            }
        }
    }
    if (differences == 0) return testing::AssertionSuccess();
    return result << std::dec << " " << differences << " pixels differ";
}

}  // namespace quelmar
