// Shared pieces of the glass, transparency and fur filler tests: a target
// with an extra per-pixel buffer inside a guard frame, a guarded texture,
// the start-up lights, corners, random scenes and the four tiles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/guarded_surface.h"
#include "raster/depth.h"
#include "raster/depth_only.h"
#include "raster/screen_vertex.h"
#include "render/lights.h"

namespace quelmar::filler_test {

// Colour and depth inside a guard frame, and `per_pixel` extra words per
// pixel (the nearest depths or the four layers) with their own guard.
class Surface : public GuardedSurface {
public:
    Surface(int w, int h, uint32_t depth_clear, int per_pixel = 1, uint32_t extra_clear = 0)
        : GuardedSurface(w, h, depth_clear),
          per_pixel_(per_pixel),
          extra_(size_t(per_pixel) * (size_t(stride) * size_t(h + 2 * GUARD)), SENTINEL) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < per_pixel; ++k) extra(x, y, k) = extra_clear;
    }
    uint32_t* extra() { return extra_.data() + size_t(per_pixel_) * origin(); }
    const uint32_t* extra() const { return extra_.data() + size_t(per_pixel_) * origin(); }
    uint32_t& extra(int x, int y, int k = 0) { return extra_[size_t(per_pixel_) * at(x, y) + k]; }
    uint32_t extra(int x, int y, int k = 0) const {
        return extra_[size_t(per_pixel_) * at(x, y) + k];
    }
    bool extra_guard_intact() const {
        for (int y = -GUARD; y < height + GUARD; ++y) {
            for (int x = -GUARD; x < stride - GUARD; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) continue;
                const size_t i = size_t(ptrdiff_t(origin()) + ptrdiff_t(y) * stride + x);
                for (int k = 0; k < per_pixel_; ++k)
                    if (extra_[size_t(per_pixel_) * i + k] != SENTINEL) return false;
            }
        }
        return true;
    }
    bool operator==(const Surface& o) const {
        if (width != o.width || height != o.height) return false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (colour(x, y) != o.colour(x, y) || depth(x, y) != o.depth(x, y)) return false;
                for (int k = 0; k < per_pixel_; ++k)
                    if (extra(x, y, k) != o.extra(x, y, k)) return false;
            }
        }
        return true;
    }

private:
    int per_pixel_;
    std::vector<uint32_t> extra_;
};

// Both guard frames intact and the same pixels.
inline testing::AssertionResult same_surface(const Surface& got, const Surface& want) {
    if (!got.extra_guard_intact()) return testing::AssertionFailure() << "write outside extra";
    testing::AssertionResult r = same_pixels(got, want);
    if (!r) return r;
    if (!(got == want)) return testing::AssertionFailure() << "extra buffers differ";
    return testing::AssertionSuccess();
}

struct Tri {
    ScreenVertex a, b, c;
};

// The depth-only pass of one triangle into the extra words (the row stride
// is the surface's, the columns stop at its width).
inline void enter_nearest(const Tri& t, Surface& s) {
    fill_depth_only(t.a, t.b, t.c, s.extra(), s.stride, s.height, {0, s.height, 0, s.width});
}

inline const PhongLight* lights() {
    static const Lights l = [] {
        Lights s;
        normalise_light_directions(s);
        return s;
    }();
    return l.phong_lights;
}

// A 512 x 512 texture between guard bands of zeros; every byte of the image
// is at least 64, so a read from a guard band changes the pixel.
class Texture {
public:
    static constexpr size_t GUARD = 2048;
    explicit Texture(uint32_t seed) : texels_(512 * 512 + 2 * GUARD, 0) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < 512 * 512; ++i) texels_[GUARD + i] = rng() | 0x40404040u;
    }
    const uint32_t* data() const { return texels_.data() + GUARD; }
    uint32_t* data() { return texels_.data() + GUARD; }

private:
    std::vector<uint32_t> texels_;
};

inline const uint32_t* texture() {
    static const Texture t(21);
    return t.data();
}

inline ScreenVertex corner(int x, int y, float z, float nx, float ny, float nz, int u = 0,
                           int v = 0) {
    ScreenVertex p;
    p.x = int16_t(x);
    p.y = int16_t(y);
    p.z = z;
    p.normal = {nx, ny, nz};
    p.tex = {int16_t(u), int16_t(v)};
    return p;
}

// A normal pointing mostly at the viewer (negative z), tilted by (tx, ty).
inline ScreenVertex facing(int x, int y, float z, float tx, float ty, int u = 0, int v = 0) {
    return corner(x, y, z, tx, ty, -1.0f, u, v);
}

constexpr int W = 64;
constexpr int H = 48;
inline const DrawRegion TILES[4] = {
    {0, H / 2, 0, W / 2}, {0, H / 2, W / 2, W}, {H / 2, H, 0, W / 2}, {H / 2, H, W / 2, W}};
constexpr DrawRegion WHOLE = {0, H, 0, W};

// Random triangles around a w x h target with normals of any direction,
// depths in a narrow band (so that layers lie within the match tolerance of
// each other now and then) and texture coordinates anywhere in 0 .. 600.
inline Tri random_tri(std::mt19937& rng, int w, int h, int margin, float depth_range = 40.0f) {
    std::uniform_real_distribution<float> tilt(-0.9f, 0.9f), depth(-depth_range, depth_range),
        nz(-1.0f, 0.3f);
    auto coord = [&](int size) { return int(rng() % uint32_t(size + 2 * margin)) - margin; };
    auto v = [&]() {
        return corner(coord(w), coord(h), depth(rng), tilt(rng), tilt(rng), nz(rng),
                      int(rng() % 600), int(rng() % 600));
    };
    return {v(), v(), v()};
}

struct Scene {
    const char* name;
    std::vector<Tri> tris;
};

inline std::vector<Scene> scenes() {
    std::mt19937 rng(4);
    std::vector<Tri> crowd;
    for (int i = 0; i < 30; ++i) crowd.push_back(random_tri(rng, W, H, 20));
    std::vector<Tri> far_out;
    for (int i = 0; i < 10; ++i) far_out.push_back(random_tri(rng, W, H, 3000, 300.0f));
    return {
        {"AcrossAllTiles",
         {{facing(2, 1, 10.0f, -0.5f, -0.4f, 0, 0), facing(61, 20, 40.0f, 0.6f, 0.1f, 511, 40),
           facing(20, 46, -20.0f, 0.1f, 0.7f, 100, 511)}}},
        {"FlatTopAndBottom",
         {{facing(3, 5, 0.0f, 0.2f, 0.2f, 10, 10), facing(60, 5, 0.0f, -0.3f, 0.1f, 300, 20),
           facing(30, 44, 5.0f, 0.0f, -0.6f, 150, 400)},
          {facing(31, 2, 0.5f, 0.2f, 0.2f, 10, 10), facing(3, 45, 0.5f, -0.3f, 0.1f, 300, 20),
           facing(62, 45, 5.5f, 0.0f, -0.6f, 150, 400)}}},
        {"PastEveryBorder",
         {{facing(-40, -30, 0.0f, 0.5f, 0.5f, 0, 0),
           facing(W + 50, H / 2, 9.0f, -0.5f, 0.0f, 500, 0),
           facing(-10, H + 40, 3.0f, 0.0f, -0.5f, 0, 500)}}},
        {"CoordinatesPast510",
         {{facing(1, 1, 0.0f, 0.0f, 0.0f, 505, 509), facing(60, 3, 0.0f, 0.1f, 0.0f, 65535, 511),
           facing(5, 46, 0.0f, 0.0f, 0.1f, 512, 40000)}}},
        {"ZeroNormal",
         {{corner(1, 1, 0.0f, 0, 0, 0), corner(60, 3, 0.0f, 0, 0, 0),
           corner(5, 46, 0.0f, 0, 0, 0)}}},
        {"Thin",
         {{facing(30, 0, 1.0f, 0.3f, 0.3f), facing(33, 47, 2.0f, -0.3f, 0.3f),
           facing(31, 47, 3.0f, 0.0f, 0.0f)}}},
        {"Crowd", crowd},
        {"FarOutside", far_out},
    };
}

inline std::string scene_name(const testing::TestParamInfo<Scene>& p) {
    return p.param.name;
}

// Two overlapping triangles facing the viewer: the front one at depth 10,
// the back one at depth 20.
inline std::vector<Tri> overlapping_pair() {
    return {
        {facing(2, 2, 10.0f, 0.1f, 0.0f, 20, 20), facing(40, 4, 10.0f, 0.1f, 0.1f, 200, 30),
         facing(6, 40, 10.0f, 0.0f, 0.2f, 40, 220)},
        {facing(20, 8, 20.0f, -0.2f, 0.0f, 100, 100), facing(62, 12, 20.0f, -0.1f, 0.3f, 300, 120),
         facing(30, 46, 20.0f, 0.2f, -0.1f, 120, 400)}};
}

// Three lights of random directions and weights in all four channels, the
// fourth among them, some negative and some past 255.
struct RandomLights {
    PhongLight l[3] = {};
    explicit RandomLights(std::mt19937& rng) {
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), weight(-60.0f, 400.0f);
        for (PhongLight& p : l) {
            for (int j = 0; j < 3; ++j) p.direction[j] = unit(rng);
            for (int j = 0; j < 4; ++j) {
                p.diffuse[j] = weight(rng);
                p.ambient[j] = weight(rng) * 0.25f;
                p.specular[j] = weight(rng);
            }
        }
    }
};

// Twelve random triangles around the target (`margin` as random_tri takes
// it), one with zero normals and a copy of the first with a normal that is
// not a number.
inline std::vector<Tri> lighting_scene(std::mt19937& rng, int margin) {
    std::vector<Tri> tris;
    for (int i = 0; i < 12; ++i) tris.push_back(random_tri(rng, W, H, margin));
    tris.push_back(
        {corner(1, 1, 0.0f, 0, 0, 0), corner(60, 3, 0.0f, 0, 0, 0), corner(5, 46, 0.0f, 0, 0, 0)});
    Tri not_a_number = tris[0];
    not_a_number.b.normal.y = std::numeric_limits<float>::quiet_NaN();
    tris.push_back(not_a_number);
    return tris;
}

// Every pixel of the w x h target as a region of its own, so that a filler
// meets one fragment of a triangle at a time; the walk gives a pixel the
// same values whichever region draws it.
template <typename Fn>
void for_each_pixel_region(int w, int h, Fn fn) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fn(DrawRegion{y, y + 1, x, x + 1});
}

}  // namespace quelmar::filler_test
