/*
 * Samples a smooth curve from a row of control points, draws the curve and its controls on screen,
 * and sweeps a four-sided tube along the samples. Sampling comes first, since both the dots and
 * the tube work from its output. The ring count derived from the sampling settings governs
 * allocation, vertex placement and face building alike, so these must agree on it. Drawing writes
 * straight into the pixel buffers and leaves the points unchanged.
 */
#include "models/pipe.h"

#include <cmath>

#include "mesh/matrix.h"
#include "mesh/mesh.h"
#include "mesh/vecmath.h"
#include "raster/lines.h"
#include "raster/screen_vertex.h"

namespace quelmar {

namespace {

constexpr long double PI = 3.14159265358979323846264338327950288L;

struct Weights {
    float w[4];
};

// (1 - t)^3, 3 t (1 - t)^2, 3 t^2 (1 - t), t^3, products left to right.
Weights bezier_weights(float t) {
    const float s = 1.0f - t;
    return {{s * s * s, 3.0f * t * s * s, 3.0f * t * t * s, t * t * t}};
}

// (1 - t)^3 / 6, (3t^3 - 6t^2 + 4) / 6, (-3t^3 + 3t^2 + 3t + 1) / 6, t^3 / 6,
// the sums left to right and the division a product with the float 1/6.
Weights bspline_weights(float t) {
    // At t = 0 the weights are 1/6, 4/6, 1/6, 0 and at t = 1 they are 0, 1/6, 4/6, 1/6. A window
    // moved on by one point therefore starts where the previous one ended, but the curve generally
    // misses its control points.
    const float sixth = 1.0f / 6.0f;
    const float s = 1.0f - t;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return {{s * s * s * sixth, (3.0f * t3 - 6.0f * t2 + 4.0f) * sixth,
             (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) * sixth, t3 * sixth}};
}

// ((w0 p0 + w1 p1) + w2 p2) + w3 p3.
Vec3 combine(const Weights& w, const Vec3* p) {
    __m128 sum = _mm_mul_ps(_mm_set1_ps(w.w[0]), load_vec3(&p[0]));
    for (int j = 1; j < 4; ++j)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(w.w[j]), load_vec3(&p[j])));
    return to_vec3(sum);
}

bool on_viewport(int x, int y, int width, int height) {
    return 0 <= x && x < width && 0 <= y && y < height;
}

// A unit vector square to d (which need not be unit length): d crossed with
// the axis it leans on least.
Vec3 square_to(const Vec3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // Crossing with the least aligned axis keeps the product well away from zero for any nonzero
    // d. Ties go to x before y before z: d = (0, 0, 1) picks x and gives (0, 1, 0).
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0}
                      : ay <= az           ? Vec3{0, 1, 0}
                                           : Vec3{0, 0, 1};
    Vec3 b;
    vec_cross(d, axis, b);
    vec_normalize(b);
    return b;
}

}  // namespace

void reset_pipe_control_points(Vec3* points, uint32_t segments) {
    const uint32_t n = pipe_used_points(segments);
    const uint32_t h = n / 2;
    for (uint32_t k = 0; k < n; ++k) {
        // The angle goes once round in 2h steps. With n = 7, h is 3, the step is 60 degrees, and
        // the seventh point falls on the first again.
        const long double theta = (long double)(k)*PI / (long double)(h);
        // (1, 0, 0) times the rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1):
        // the first row.
        points[k + 1] = {float(std::cos(theta)), float(std::sin(theta)), 0.0f};
    }
}

uint32_t sample_pipe_curve(const Vec3* screen_points, uint32_t segments, uint32_t per_segment,
                           PipeCurve curve, Vec3* samples, uint32_t capacity) {
    const uint32_t count = pipe_sample_count(segments, per_segment, curve);
    if (count > capacity || per_segment == 0) return 0;
    const float r = 1.0f / float(per_segment);
    const bool bezier = curve == PipeCurve::Bezier;
    // Bezier pieces start three points apart and share end points, while B-spline windows slide by
    // one. For 2 segments that is 2 pieces starting at 0 and 3, or 4 windows starting at 0 to 3;
    // both reach point 6.
    const uint32_t pieces = bezier ? segments : 3 * segments - 2;
    uint32_t out = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        const Vec3* p = screen_points + (bezier ? 3 * i : i);
        // k starts at 1 because t = 0 would repeat the end of the previous piece, so the very
        // start of the curve gets no sample. Multiplying by r, rather than adding it up, keeps
        // rounding from accumulating.
        for (uint32_t k = 1; k <= per_segment; ++k) {
            const float t = float(k) * r;
            samples[out++] = combine(bezier ? bezier_weights(t) : bspline_weights(t), p);
        }
    }
    return out;
}

void draw_pipe_samples(const Vec3* samples, uint32_t count, uint32_t* colour, int width,
                       int height) {
    for (uint32_t i = 0; i < count; ++i) {
        const int x = round_to_int16(samples[i].x), y = round_to_int16(samples[i].y);
        if (on_viewport(x, y, width, height))
            colour[size_t(y) * size_t(width) + size_t(x)] = PIPE_SAMPLE_COLOUR;
    }
}

void draw_pipe_control_polygon(const Vec3* screen_points, uint32_t segments, uint32_t* colour,
                               int width, int height) {
    for (uint32_t i = 0; i < 3 * segments; ++i) {
        const int x1 = round_to_int16(screen_points[i].x), y1 = round_to_int16(screen_points[i].y);
        const int x2 = round_to_int16(screen_points[i + 1].x);
        const int y2 = round_to_int16(screen_points[i + 1].y);
        // There is no clipping here: an edge with either end off the viewport is left out
        // entirely.
        if (on_viewport(x1, y1, width, height) && on_viewport(x2, y2, width, height))
            draw_simple_line(x1, y1, x2, y2, PIPE_POLYGON_COLOUR, colour, width, width, height);
    }
}

void draw_pipe_markers(const Vec3* screen_points, uint32_t segments, uint32_t* colour,
                       uint32_t* id_buffer, int width, int height) {
    for (uint32_t i = 0; i < pipe_used_points(segments); ++i) {
        const int x = round_to_int16(screen_points[i].x), y = round_to_int16(screen_points[i].y);
        // The margin keeps the 6 x 6 block inside both buffers: x = 4 starts at column 1, and x =
        // width - 5 ends at column width - 3. Where markers overlap, the higher point number wins
        // in both buffers.
        if (!(4 <= x && x < width - 4 && 4 <= y && y < height - 4)) continue;
        for (int row = y - 3; row <= y + 2; ++row) {
            for (int col = x - 3; col <= x + 2; ++col) {
                const size_t p = size_t(row) * size_t(width) + size_t(col);
                colour[p] = PIPE_MARKER_COLOUR;
                id_buffer[p] = i;
            }
        }
    }
}

uint32_t pipe_ring_count(const PipeSampling& sampling) {
    if (sampling.count == 0) return 0;
    if (sampling.curve == PipeCurve::Bezier) {
        // The samples of the last segment only steer the end of the tube.
        const uint32_t rings = sampling.per_segment * (sampling.segments - 1);
        // Ring i reads samples i to i + 2, so two samples must follow the last ring. With 4
        // segments of 8 samples, 24 rings need 26 of the 32; with 1 sample per segment there are
        // too few and no tube results.
        return rings + 2 <= sampling.count ? rings : 0;
    }
    return sampling.count >= 2 ? sampling.count - 2 : 0;
}

TubeCounts pipe_tube_counts(const PipeSampling& sampling) {
    const uint32_t rings = pipe_ring_count(sampling);
    if (rings < 3) return {0, 0, 0};
    // The face count must match the band loop in build_pipe_mesh, which joins rings 0 to rings - 2
    // with 8 faces per band. Five rings give 3 bands and 24 faces.
    return {rings, PIPE_RING_VERTICES * rings, 8 * (rings - 2)};
}

bool build_pipe_mesh(const Vec3* samples, const PipeSampling& sampling, Mesh& mesh) {
    const TubeCounts counts = pipe_tube_counts(sampling);
    if (counts.rings == 0 || mesh.vertices.capacity() < counts.vertices ||
        mesh.faces.capacity() < counts.faces)
        return false;

    // The four turns of a ring: sine argument cos phi, cosine argument
    // sin phi, so that vertex k lies at pi/2 - phi.
    const long double quarter = (long double)(float(2.0L * PI)) / 4.0L;
    float turn_sin[4], turn_cos[4];
    // Vertex 0 is a quarter turn from the radius, vertex 1 lies along it, and vertices 2 and 3
    // continue in quarter turns the other way.
    for (int k = 0; k < 4; ++k) {
        const long double phi = (long double)(k)*quarter;
        turn_sin[k] = float(std::cos(phi));
        turn_cos[k] = float(std::sin(phi));
    }

    Vec3* out = mesh.vertices.data();
    Vec3 radius{0, 0, 0};
    bool have_radius = false;
    for (uint32_t i = 0; i < counts.rings; ++i) {
        Vec3 d1, d2;
        vec_sub(samples[i], samples[i + 1], d1);
        vec_sub(samples[i + 2], samples[i + 1], d2);
        vec_normalize(d1);
        vec_normalize(d2);
        Vec3 b;
        vec_cross(d1, d2, b);
        // Where the path runs straight the cross product vanishes and the previous radius is kept,
        // so the tube does not twist. Only a path that begins straight needs an arbitrary
        // perpendicular, and the first real bend replaces it.
        if (vec_dot(b, b) > 0.0f) {
            vec_normalize(b);
            radius = {PIPE_RADIUS * b.x, PIPE_RADIUS * b.y, PIPE_RADIUS * b.z};
            have_radius = true;
        } else if (!have_radius) {
            b = square_to(d2);
            radius = {PIPE_RADIUS * b.x, PIPE_RADIUS * b.y, PIPE_RADIUS * b.z};
            have_radius = true;
        }
        for (int k = 0; k < 4; ++k) {
            // Turning about d2, to which the radius is square, keeps the ring in a plane across
            // the path, centred on sample i.
            const Mat3 a = axis_angle_matrix(d2, turn_sin[k], turn_cos[k]);
            Vec3 turned;
            transform_points(a, &radius, &turned, 1);
            store_vec3(&out[PIPE_RING_VERTICES * i + uint32_t(k)],
                       _mm_add_ps(load_vec3(&samples[i]), load_vec3(&turned)));
        }
    }

    Face* faces = mesh.faces.data();
    uint32_t f = 0;
    for (uint32_t j = 0; j + 3 <= counts.rings; ++j) {
        const uint32_t a = PIPE_RING_VERTICES * j, b = a + PIPE_RING_VERTICES;
        for (uint32_t c = 0; c < 3; ++c) {
            faces[f++] = {a + c, a + c + 1, b + c};
            faces[f++] = {b + c + 1, b + c, a + c + 1};
        }
        // The fourth side wraps back to vertex 0 of each ring, so it is written out: c + 1 would
        // run into the next ring. For j = 0 it gives (3, 4, 7) and (0, 4, 3), wound like the other
        // sides.
        faces[f++] = {a + 3, b, b + 3};
        faces[f++] = {a, b, a + 3};
    }
    mesh.vertex_count = counts.vertices;
    mesh.face_count = f;
    return true;
}

bool make_pipe_mesh(const Vec3* samples, const PipeSampling& sampling, Mesh& fresh,
                    Report& report) {
    const TubeCounts counts = pipe_tube_counts(sampling);
    // A path too short for a tube returns false with nothing sent to the report and the fresh mesh
    // untouched.
    if (counts.rings == 0) return false;
    fresh.vertex_count = counts.vertices;
    fresh.face_count = counts.faces;
    if (!allocate_mesh_buffers(fresh, MeshAllocation::All, report)) return false;
    return build_pipe_mesh(samples, sampling, fresh);
}

}  // namespace quelmar
