// The general line drawer: constant-colour lines for the line drawing mode and
// every overlay.
#pragma once

#include <cstdint>

#include "raster/screen_vertex.h"

namespace quelmar {

// Draws the line (x1, y1)-(x2, y2) in `colour` into `pixels` (pixel (x, y) at
// y * stride + x). Nothing is drawn unless all four coordinates satisfy
// 2 <= x <= width - 1 and 2 <= y <= height - 1; lines are never clipped. Every
// pixel written lies in [0, width) x [0, height), so the target must hold
// `height` rows of `stride` >= `width` pixels.
//
// The line is walked row by row: x is carried in 16.16 fixed point from the
// upper end (plus 32767) by ((x_lower - x_upper) << 16) / (rows) per row, and
// each row gets the run from the current to the next integer x. Both ends on
// one row give a single run from the first end to the second. A run between
// columns p and q covers min(p, q) .. max(p, q) - 1, or column p when p = q.
void draw_simple_line(int x1, int y1, int x2, int y2, uint32_t colour, uint32_t* pixels, int stride,
                      int width, int height);

// An end of a Gouraud-shaded line: pixel position and float colour channels.
struct GouraudLineEnd {
    int32_t x, y;
    float b, g, r;
};

// Draws the line a-b into target.colour with the row-run walk of
// draw_simple_line, without depth test (target.depth is not used). The
// colour starts at the upper end's (at `a` when both ends share a row) and
// adds (other - start) * (1 / len) after every pixel written, pixels being
// written row by row and left to right; len = max(|dx|, |dy|) and the
// reciprocal is exact. Each pixel is the colour rounded to nearest with the
// channels clamped to 0..255 and byte 3 = 1. A zero-length line draws one
// pixel. Lines with an end outside target.width x target.height are skipped.
void draw_gouraud_line(const GouraudLineEnd& a, const GouraudLineEnd& b,
                       const RasterTarget& target);

// Draws the depth-tested textured line a-b: ends x, y, depth16 and the image
// coordinates tex.u (column) and tex.v (row). Nothing is drawn unless both
// ends lie in 0..width - 1 x 0..height - 1 of the target. The ends are taken
// in order of increasing y when |dx| < |dy| (steep and vertical lines) and of
// increasing x otherwise; n = max(|dx|, |dy|) pixels are drawn from the first
// end, the second end's own pixel left out, so a zero-length line draws
// nothing. Position, depth and image coordinates are 24.8 values starting at
// the first end's value x 256 and stepped by ((second - first) x 256) / n
// (truncating). A pixel whose depth is smaller than the stored signed depth
// gets that depth and the image entry ((row >> 8) x 512 + (column >> 8)) AND
// 0x3FFFF of the 512 x 512 `image`.
void draw_textured_line(const ScreenVertex& a, const ScreenVertex& b, const uint32_t* image,
                        const RasterTarget& target);

}  // namespace quelmar
