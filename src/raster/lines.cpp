#include "raster/lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace quelmar {

namespace {

// Writes the run between columns p and q of one row, left to right.
void draw_run(uint32_t* row, int p, int q, uint32_t colour) {
    const int first = std::min(p, q);
    const int last = p == q ? p : std::max(p, q) - 1;
    for (int x = first; x <= last; ++x) row[x] = colour;
}

bool inside(int x, int y, int width, int height) {
    return x >= 2 && x < width && y >= 2 && y < height;
}

bool in_target(int x, int y, const RasterTarget& target) {
    return x >= 0 && x < target.width && y >= 0 && y < target.height;
}

// A colour channel rounded to nearest and clamped to 0..255 (NaN gives 0).
uint32_t channel_byte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return uint32_t(std::lrintf(v));
}

// Gouraud line colour: starts at one end, steps once per pixel written.
struct LineColour {
    float b, g, r;
    float db, dg, dr;

    void plot(uint32_t* pixel) {
        *pixel = 0x01000000u | channel_byte(r) << 16 | channel_byte(g) << 8 | channel_byte(b);
        b += db;
        g += dg;
        r += dr;
    }
};

void gouraud_run(uint32_t* row, int p, int q, LineColour& colour) {
    const int first = std::min(p, q);
    const int last = p == q ? p : std::max(p, q) - 1;
    for (int x = first; x <= last; ++x) colour.plot(row + x);
}

}  // namespace

void draw_simple_line(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* pixels, int stride,
                      int width, int height) {
    if (!inside(x1, y1, width, height) || !inside(x2, y2, width, height)) return;

    if (y1 == y2) {
        draw_run(pixels + ptrdiff_t(y1) * stride, x1, x2, colour);
        return;
    }

    // T is the upper end, L the lower one.
    int xt = x1, yt = y1, xl = x2, yl = y2;
    if (yl < yt) {
        std::swap(xt, xl);
        std::swap(yt, yl);
    }
    const int rows = yl - yt + 1;
    // 64-bit fixed point: the products exceed 32 bits once x reaches 32768.
    // Every intermediate x stays between the two end columns, as the
    // truncating division never overshoots the lower end.
    int64_t x = int64_t(xt) * 65536 + 32767;
    const int64_t step = (int64_t(xl) - xt) * 65536 / rows;
    uint32_t* row = pixels + ptrdiff_t(yt) * stride;
    for (int k = 0; k < rows; ++k) {
        const int64_t next = x + step;
        draw_run(row, int(x >> 16), int(next >> 16), colour);
        x = next;
        row += stride;
    }
}

void draw_gouraud_line(const GouraudLineEnd& a, const GouraudLineEnd& b,
                       const RasterTarget& target) {
    if (!in_target(a.x, a.y, target) || !in_target(b.x, b.y, target)) return;

    // T is the upper end (the first one when both share a row), L the other.
    const bool a_on_top = a.y <= b.y;
    const GouraudLineEnd& t = a_on_top ? a : b;
    const GouraudLineEnd& l = a_on_top ? b : a;
    const int len = std::max(std::abs(l.x - t.x), l.y - t.y);
    const float inv = len == 0 ? 0.0f : 1.0f / float(len);
    LineColour colour{t.b, t.g, t.r, (l.b - t.b) * inv, (l.g - t.g) * inv, (l.r - t.r) * inv};

    if (t.y == l.y) {
        gouraud_run(target.colour + ptrdiff_t(t.y) * target.stride, t.x, l.x, colour);
        return;
    }
    const int rows = l.y - t.y + 1;
    int64_t x = int64_t(t.x) * 65536 + 32767;
    const int64_t step = (int64_t(l.x) - t.x) * 65536 / rows;
    uint32_t* row = target.colour + ptrdiff_t(t.y) * target.stride;
    for (int k = 0; k < rows; ++k) {
        const int64_t next = x + step;
        gouraud_run(row, int(x >> 16), int(next >> 16), colour);
        x = next;
        row += target.stride;
    }
}

void draw_textured_line(const ScreenVertex& a, const ScreenVertex& b, const uint32_t* image,
                        const RasterTarget& target) {
    if (!in_target(a.x, a.y, target) || !in_target(b.x, b.y, target)) return;

    const int dx = int(b.x) - a.x;
    const int dy = int(b.y) - a.y;
    const bool steep = std::abs(dx) < std::abs(dy);
    // Steep and vertical lines run down, the others to the right.
    const bool keep_order = steep ? dy > 0 : dx > 0;
    const ScreenVertex& f = keep_order ? a : b;
    const ScreenVertex& s = keep_order ? b : a;
    const int n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) return;

    // Column, row, depth, image column, image row, all 24.8. The steps of the
    // running direction come out as exactly 256, those of an axis-parallel
    // direction as 0.
    enum { X, Y, Z, U, V, COUNT };
    const int start[COUNT] = {f.x, f.y, f.depth16, f.tex.u, f.tex.v};
    const int end[COUNT] = {s.x, s.y, s.depth16, s.tex.u, s.tex.v};
    int value[COUNT], step[COUNT];
    for (int k = 0; k < COUNT; ++k) {
        value[k] = start[k] * 256;
        step[k] = (end[k] - start[k]) * 256 / n;
    }
    for (int i = 0; i < n; ++i) {
        // Truncated steps never pass the second end, so the pixel stays
        // between the two accepted ends.
        const ptrdiff_t at = ptrdiff_t(value[Y] >> 8) * target.stride + (value[X] >> 8);
        if (value[Z] < int32_t(target.depth[at])) {
            target.depth[at] = uint32_t(value[Z]);
            target.colour[at] = image[((value[V] >> 8) * 512 + (value[U] >> 8)) & 0x3FFFF];
        }
        for (int k = 0; k < COUNT; ++k) value[k] += step[k];
    }
}

}  // namespace quelmar
