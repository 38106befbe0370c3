// The long pipe: a cubic curve over control points that the user shapes in
// the curve editor, sampled in screen space and swept into a tube of
// four-vertex rings.
#pragma once

#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"

namespace quelmar {

class Report;
struct Mesh;

// "Lp Bez/Bsp": "Bezr" piecewise cubic Bezier, "Bspl" uniform cubic B-spline.
enum class PipeCurve : uint8_t { Bezier = 0, BSpline = 1 };

inline constexpr uint32_t PIPE_CONTROL_POINT_CAPACITY = 21845;
// Room of the sample buffer (Vec3 records).
inline constexpr uint32_t PIPE_SAMPLE_CAPACITY = 32768;
inline constexpr uint32_t PIPE_RING_VERTICES = 4;
// Tube radius in screen pixels (the samples are in screen space).
inline constexpr float PIPE_RADIUS = 15.15f;
inline constexpr uint32_t PIPE_MARKER_COLOUR = 0x00FFFF00;
inline constexpr uint32_t PIPE_POLYGON_COLOUR = 0x0000FF00;
inline constexpr uint32_t PIPE_SAMPLE_COLOUR = 0x00FFFFFF;

// What the sample buffer holds: the samples of the last editor frame with the
// settings they were taken with, so that a later change of "Lp segs cn",
// "Lp quality" or "Lp Bez/Bsp" cannot mismatch them.
struct PipeSampling {
    uint32_t count = 0;  // 0: nothing sampled yet
    uint32_t segments = 0;
    uint32_t per_segment = 0;
    PipeCurve curve = PipeCurve::Bezier;
};

// "Lp segs cn" option 0 .. 3 -> 2, 4, 8, 16 segments.
inline uint32_t pipe_segments_for_option(uint8_t option) {
    return option == 0 ? 2u : option == 1 ? 4u : option == 2 ? 8u : 16u;
}
// "Lp quality" option 0 .. 3 -> 4, 8, 12, 16 samples per segment.
inline uint32_t pipe_samples_for_option(uint8_t option) {
    return 4u * (uint32_t(option) + 1u);
}
// The curve over s segments uses the 3 s + 1 control points 0 .. 3 s.
inline uint32_t pipe_used_points(uint32_t segments) {
    return 3 * segments + 1;
}
// m s samples for "Bezr", m (3 s - 2) for "Bspl".
inline uint32_t pipe_sample_count(uint32_t segments, uint32_t per_segment, PipeCurve curve) {
    return per_segment * (curve == PipeCurve::Bezier ? segments : 3 * segments - 2);
}

// Points 1 .. n (n = 3 s + 1) on the unit circle in the z = 0 plane, point
// k + 1 at the angle k pi / (n div 2), so that the last equals the first;
// point 0 keeps its value. `points` holds at least n + 1 records.
void reset_pipe_control_points(Vec3* points, uint32_t segments);

// Samples the curve over screen points 0 .. 3 s at t = r, 2 r, .., m r per
// segment (r = 1 / m, exact; t = 0 is not sampled), writing
// pipe_sample_count(s, m, curve) samples in order. "Bezr" segment i uses
// points 3i .. 3i + 3 with the Bernstein weights, "Bspl" segment i points
// i .. i + 3 with the uniform B-spline weights. Returns the count, or 0 (and
// writes nothing) when it would exceed `capacity`.
uint32_t sample_pipe_curve(const Vec3* screen_points, uint32_t segments, uint32_t per_segment,
                           PipeCurve curve, Vec3* samples, uint32_t capacity);

// The editor's picture, into a viewport of width x height pixels (rows of
// `width` pixels): the white samples, the green control polygon, and the
// yellow 6 x 6 markers of the control points, each holding its number in
// `id_buffer` (which the caller has cleared to all ones).
void draw_pipe_samples(const Vec3* samples, uint32_t count, uint32_t* colour, int width,
                       int height);
void draw_pipe_control_polygon(const Vec3* screen_points, uint32_t segments, uint32_t* colour,
                               int width, int height);
void draw_pipe_markers(const Vec3* screen_points, uint32_t segments, uint32_t* colour,
                       uint32_t* id_buffer, int width, int height);

// Rings of the tube over the samples: m (s - 1) for "Bezr" (the last
// segment's samples only steer the end), count - 2 for "Bspl", so that every
// ring reads its sample and the next two.
uint32_t pipe_ring_count(const PipeSampling& sampling);

// Sweeps the tube along the samples into `mesh`, whose vertex and face
// arrays must hold pipe_tube_counts(sampling) records (a fresh mesh
// allocated for them). Ring i sits at sample P[i]: with d1 = P[i+1] - P[i]
// and d2 = P[i+1] - P[i+2], both normalised, the radius vector is
// 15.15 normalize(d1 x d2); where the cross product vanishes (a straight
// stretch) the previous ring's radius vector is kept, and a first ring
// without one takes a vector square to d2. Vertex 4i + k is P[i] plus the
// radius vector turned about d2 by pi/2 - phi, phi = k (2 pi / 4) with 2 pi
// a float and the product in extended precision. Ring pairs j = 0 .. N - 3
// are joined by eight faces (the last ring is left open). Sets the counts:
// 4 N vertices, 8 (N - 2) faces. Returns false, the mesh untouched, when
// there are fewer than three rings or the arrays are too small.
struct TubeCounts {
    uint32_t rings;
    uint32_t vertices;
    uint32_t faces;
};
// All zero when the samples give fewer than three rings.
TubeCounts pipe_tube_counts(const PipeSampling& sampling);
bool build_pipe_mesh(const Vec3* samples, const PipeSampling& sampling, Mesh& mesh);
// The tube in a fresh mesh with every array allocated for it. False when the
// samples give no tube or the arrays cannot be had (reported).
bool make_pipe_mesh(const Vec3* samples, const PipeSampling& sampling, Mesh& fresh,
                    Report& report);

}  // namespace quelmar
