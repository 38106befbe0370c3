// A slow, scalar reference of the float-attribute triangle walk of the
// Phong, glass, transparency and fur fillers, and of their per-pixel light,
// one float operation at a time, for the filler tests.
//
// Walk: corners sorted by row (stable), long edge top-bottom, short edge
// top-middle then middle-bottom; edge x in 22.10 from (delta x x 1024) / dy
// or round(delta x x 1024 x (1 / dy)); the floats (depth, nx, ny, nz, u, v)
// start at the upper corner and add their edge step once per row; each row
// fills columns floor(left) .. floor(right) - 1 with span steps
// (right - left) / (r - l) or x (1 / (r - l)); a span left of column 0
// starts there advanced by step x (-l), and every column from there adds
// its step once, drawn or not.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "raster/screen_vertex.h"
#include "render/lights.h"

namespace quelmar::reference {

enum class EdgeX { Truncated, Rounded };
enum class Steps { Divide, Reciprocal };
enum class UV { None, Tex, Fur };

// Slots: depth, nx, ny, nz, u, v.
constexpr int SLOTS = 6;
using Values = std::array<float, SLOTS>;

inline Values corner_values(const ScreenVertex& p, UV uv) {
    float u = 0.0f, v = 0.0f;
    if (uv != UV::None) {
        u = float(uint16_t(p.tex.u));
        v = float(uint16_t(p.tex.v));
        if (uv == UV::Fur) u = std::min(u, 511.0f), v = std::min(v, 511.0f);
    }
    return {p.z, p.normal.x, p.normal.y, p.normal.z, u, v};
}

inline int64_t floor_div(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

inline int32_t round_even(float v) {
    return int32_t(std::nearbyint(v));
}

inline float step(float delta, int n, Steps s) {
    return s == Steps::Divide ? delta / float(n) : delta * (1.0f / float(n));
}

struct Walk {
    EdgeX x_rule;
    Steps steps;
    UV uv;
};

// pixel(x, y, values) for every pixel of rows [y_min, y_max) and columns
// [x_min, x_max) of the region cut to width x height.
inline void walk(const Walk& w, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                 const DrawRegion& region, int width, int height,
                 const std::function<void(int, int, const Values&)>& pixel) {
    std::array<ScreenVertex, 3> v = {a, b, c};
    std::stable_sort(v.begin(), v.end(),
                     [](const ScreenVertex& p, const ScreenVertex& q) { return p.y < q.y; });
    const int x_lo = std::max(region.x_min, 0), x_hi = std::min(region.x_max, width);
    if (x_lo >= x_hi) return;
    const int y_first = std::max({int(v[0].y), region.y_min, 0});
    const int y_end = std::min({int(v[2].y), region.y_max, height});
    for (int y = y_first; y < y_end; ++y) {
        const ScreenVertex* e[2][2] = {{&v[0], &v[2]}, {&v[0], &v[1]}};
        if (y >= v[1].y) e[1][0] = &v[1], e[1][1] = &v[2];
        int64_t ex[2];
        Values at[2];
        for (int j = 0; j < 2; ++j) {
            const ScreenVertex& p = *e[j][0];
            const ScreenVertex& q = *e[j][1];
            const int dy = q.y - p.y, rows = y - p.y;
            const int64_t dx = int64_t(q.x - p.x) * 1024;
            int64_t x_step = 0;
            if (dy != 0) {
                x_step = w.x_rule == EdgeX::Truncated ? dx / dy
                                                      : round_even(float(dx) * (1.0f / float(dy)));
            }
            ex[j] = floor_div(int64_t(p.x) * 1024 + rows * x_step, 1024);
            const Values from = corner_values(p, w.uv), to = corner_values(q, w.uv);
            for (int i = 0; i < SLOTS; ++i) {
                const float s = dy == 0 ? 0.0f : step(to[i] - from[i], dy, w.steps);
                at[j][i] = from[i];
                for (int r = 0; r < rows; ++r) at[j][i] += s;
            }
        }
        if (ex[0] == ex[1]) continue;
        const int L = ex[0] < ex[1] ? 0 : 1, R = 1 - L;
        const int64_t l = ex[L], r = ex[R];
        Values s, value = at[L];
        for (int i = 0; i < SLOTS; ++i) s[i] = step(at[R][i] - at[L][i], int(r - l), w.steps);
        int64_t x = l;
        if (x < 0) {
            for (int i = 0; i < SLOTS; ++i) value[i] = value[i] + s[i] * float(-l);
            x = 0;
        }
        for (; x < std::min<int64_t>(r, x_hi); ++x) {
            if (x >= x_lo) pixel(int(x), y, value);
            for (int i = 0; i < SLOTS; ++i) value[i] += s[i];
        }
    }
}

// The unit normal of the values: n x (1 / sqrt((nx^2 + ny^2) + (nz^2 + 0))),
// zero for a zero normal.
inline std::array<float, 3> unit(const Values& v) {
    const float len2 = (v[1] * v[1] + v[2] * v[2]) + (v[3] * v[3] + 0.0f);
    const float inv = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
    return {v[1] * inv, v[2] * inv, v[3] * inv};
}

// Direction of the light times the unit normal, summed as (x + y) + (z + 0).
inline float light_dot(const PhongLight& light, const std::array<float, 3>& n) {
    return (light.direction[0] * n[0] + light.direction[1] * n[1]) +
           (light.direction[2] * n[2] + 0.0f);
}

inline float pow2k(float d, int squarings) {
    for (int i = 0; i < squarings; ++i) d = d * d;
    return d;
}

// Channel j (0 blue, 1 green, 2 red) of a texel.
inline float channel(uint32_t t, int j) {
    return float((t >> (8 * j)) & 0xFF);
}

// The bilinear texel channel j at (u, v) (u, v limited to at most 510).
inline float bilinear(const uint32_t* image, float u, float v, int j) {
    u = std::min(u, 510.0f);
    v = std::min(v, 510.0f);
    const int iu = int(u), iv = int(v);
    const float fu = u - float(iu), fv = v - float(iv);
    const auto t = [&](int c, int r) { return channel(image[c + 512 * r], j); };
    return ((t(iu, iv) * ((1.0f - fu) * (1.0f - fv)) + t(iu + 1, iv) * (fu * (1.0f - fv))) +
            t(iu, iv + 1) * ((1.0f - fu) * fv)) +
           t(iu + 1, iv + 1) * (fu * fv);
}

// Per byte old + add, saturating at 255.
inline uint32_t add_saturated(uint32_t old, uint32_t add) {
    uint32_t out = 0;
    for (int j = 0; j < 4; ++j) {
        const uint32_t s = ((old >> (8 * j)) & 0xFF) + ((add >> (8 * j)) & 0xFF);
        out |= std::min(s, 255u) << (8 * j);
    }
    return out;
}

inline bool matches(float z, float s) {
    return z - 1.1f < s && s <= z + 1.1f;
}

}  // namespace quelmar::reference
