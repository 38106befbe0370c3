// The face loop every render worker runs over its region.
#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/buffer.h"
#include "raster/screen_vertex.h"
#include "raster/triangle.h"  // face_touches_region, flat_colour
#include "render/drawing_modes.h"
#include "render/frame_inputs.h"
#include "render/lights.h"

namespace quelmar {

// The light colour of a view normal: the light-map texel at column
// round(nx * 255 + 255), row round(ny * 255 + 255).
uint32_t light_colour(const uint32_t* light_map, float nx, float ny);

// Whether culling drops face f: from the frame's byte per face when it made
// them, else from the sign of the view face normal's z.
inline bool face_culled(const FrameInputs& in, uint32_t f) {
    return in.culling &&
           !(in.front_faces ? in.front_faces[f] != 0 : std::signbit(in.view_face_normals[f].z));
}

// Round to nearest (ties to even) into a texel coordinate of a 512-wide
// image; normals are unit vectors, so the clamp only guards against
// non-finite values. Limiting before the conversion gives the same value as
// limiting after it and keeps the conversion in range.
inline int texel_coordinate(float v) {
    const float t = v * 255.0f + 255.0f;
    if (!(t >= 0.0f)) return 0;
    return _mm_cvtss_si32(_mm_min_ss(_mm_set_ss(t), _mm_set_ss(511.0f)));
}

// An environment-map coordinate of a corner: trunc(v * 255 + 255), saturated
// to the signed 16-bit range, NaN as -32768.
inline int16_t sphere_coordinate(float v) {
    const float t = v * 255.0f + 255.0f;
    if (!(t > -32768.0f)) return -32768;
    if (t >= 32767.0f) return 32767;
    return int16_t(t);
}

// The spot-light colour of each vertex, as a worker asks for it corner by
// corner: read from the colours the frame made for every vertex, or made on
// the first corner that needs it and kept in the worker's own store (entry
// bit 63 marks a made entry), or made afresh for every corner.
class SpotColourCache {
public:
    // `entries` is the worker's scratch, kept between frames; a count of 0
    // (or scratch that cannot grow) makes every colour afresh.
    SpotColourCache(Buffer<uint64_t>& entries, uint32_t vertex_count)
        : count_(vertex_count), entries_(&entries) {
        if (count_ == 0 || !entries_->reserve(count_)) {
            count_ = 0;
            return;
        }
        std::memset(entries_->data(), 0, size_t(count_) * sizeof(uint64_t));
    }
    // The colours of vertices 0 .. vertex_count - 1, made for this frame;
    // null makes every colour afresh.
    SpotColourCache(const SpotLightColour* made, uint32_t vertex_count)
        : count_(made ? vertex_count : 0), made_(made) {}
    SpotLightColour get(uint32_t v, const Vec3& p, const Vec3& n, const Vec3& light,
                        const LightRecord& record) {
        if (v >= count_) return spot_light_colour(p, n, light, record);
        if (made_) return made_[v];
        uint64_t& e = (*entries_)[v];
        if (!(e >> 63)) {
            const SpotLightColour s = spot_light_colour(p, n, light, record);
            e = uint64_t(1) << 63 | uint64_t(s.blue) | uint64_t(s.green) << 16 |
                uint64_t(s.red) << 32;
            return s;
        }
        return {uint16_t(e), uint16_t(e >> 16), uint16_t(e >> 32)};
    }

private:
    uint32_t count_;
    Buffer<uint64_t>* entries_ = nullptr;
    const SpotLightColour* made_ = nullptr;
};

// One face as the face loop hands it to the mode's filler: the corners with
// the inputs the mode's flags ask for (the float depth always), the packed
// light colours (flags bit 0), the vertex numbers and the face number.
struct FaceCorners {
    ScreenVertex sv[3];
    uint32_t light[3];
    uint32_t vertex[3];
    uint32_t face;
};

// What one render worker has while it walks: the frame's read-only inputs,
// its region, the target it draws into (only the pixels of its region) and
// its own scratch.
struct RegionJob {
    const FrameInputs& in;
    uint32_t worker;
    DrawRegion region;
    RasterTarget target;
    SpotColourCache& spot_colours;  // sized in the spot-light mode only
    alignas(16) uint8_t scratch[16];
};

// Walks the faces (or edges or vertices) of the frame's mode for worker k,
// drawing into the pixels of its region of `target`, with its own scratch.
void render_region(const FrameInputs& in, uint32_t k, const RasterTarget& target,
                   WorkerScratch& scratch);
// The same for the rows [first_row, end_row) of worker k's region only:
// faces pass or fail the region test of the whole region as there, and are
// drawn clipped to those rows, so the strips of a region together draw what
// the region draws.
void render_region_rows(const FrameInputs& in, uint32_t k, int32_t first_row, int32_t end_row,
                        const RasterTarget& target, WorkerScratch& scratch);

// The render phase of a mode drawn in tile strips: job j is the j / 4-th
// strip of STRIP_ROWS rows of tile j % 4 (the tiles taken in turn, so that
// the jobs left at the end are small ones anywhere), drawn with
// render_region_rows. The jobs together draw what the four tiles draw.
inline constexpr int32_t STRIP_ROWS = 8;
uint32_t strip_job_count(const FrameInputs& in);
void render_strip_job(const FrameInputs& in, uint32_t job, const RasterTarget& target);
// The rows [first_row, end_row) job j draws into, or false when it draws
// nothing; a face is drawn by it when culling keeps it, it passes the
// region test of tile j % 4 and its rows reach these.
bool strip_job_rows(const FrameInputs& in, uint32_t job, int32_t& first_row, int32_t& end_row);
// Job j drawing listed[0 .. count - 1], the faces it draws in face order
// (see StripJobFaces): the same pixels as render_strip_job. With the
// frame's shadow caster the front pixels are kept first and then lit with
// their rays four at a time.
void render_strip_job(const FrameInputs& in, uint32_t job, const RasterTarget& target,
                      const uint32_t* listed, uint32_t count);

// Makes the screen corners of vertices [begin, end) for the frame's mode:
// points[v] from view vertex v and its view normal as the mode's flags ask,
// and in the spot-light mode spot[v] (spot may be null otherwise).
void make_screen_points(const FrameInputs& in, uint32_t begin, uint32_t end, ScreenPoint* points,
                        SpotLightColour* spot);

// Strip s of the frame's plan (in.strips): the faces region plan.region_of(s)
// draws, clipped to the strip's rows, in face order: the strip's bin when the
// frame has bins, else every face through culling and the region test. With
// the region's stated cut (one strip a region) this is render_region.
void render_strip(const FrameInputs& in, uint32_t strip, const RasterTarget& target,
                  SpotColourCache& spot_colours);

// A strip of "Real Phongs Shading" drawn with its own nearest-depth pass
// before it, for a frame without face bins: run_pre_pass_strip and then
// render_strip, with the same pixels, but with the faces whose walks may
// reach the strip (walk::corners_miss_clip) picked out once into `faces`
// for both passes. Without room for the list the two calls run as they
// are.
void render_strip_after_nearest(const FrameInputs& in, uint32_t strip, const RasterTarget& target,
                                uint32_t* depth, SpotColourCache& spot_colours,
                                Buffer<uint32_t>& faces);

// The depth pre-pass: every face in face order, without culling or region
// test, entered into `depth` (W x H float words of the viewport) with
// fill_depth_only, so that each pixel holds the nearest depth of all faces
// covering it.
void enter_nearest_depths(const FrameInputs& in, uint32_t* depth);

// The pre-pass of the frame's mode for tile k: every face in face order,
// without culling or region test, clipped to the tile. Each pixel gets the
// same value from its tile as from a pass over the whole viewport (the
// walks are region independent and the nearest depths do not depend on the
// order in which tiles are done), so the four tiles may run at once.
//   NearestDepthForPhong, NearestDepth, ShadowRays: the nearest depth into
//     `depth` with fill_depth_only;
//   NearestLayers: the four nearest depths into `depth` (4 words a pixel)
//     with record_nearest_layers;
//   FragmentStore: the count of covering faces and the nearest layers into
//     the frame's fragment layers (enter_fragment_depths; nothing without
//     them).
void run_pre_pass(const FrameInputs& in, uint32_t k, uint32_t* depth);
// The same for strip s of the frame's plan: clipped to the strip, over the
// faces of its row bin when the frame has bins. The strips of a plan
// together give what the four tiles give.
void run_pre_pass_strip(const FrameInputs& in, uint32_t strip, uint32_t* depth);

// Worker k of "Depth peeling transparency" over its region k, after the
// pre-pass has entered every face: every face in face order, without
// culling or region test, is shaded from the fragment layers with
// fill_peeled_layer_triangle.
void peel_worker(const FrameInputs& in, uint32_t k, const RasterTarget& target);
// The same for strip s of the frame's plan, over the faces of its row bin
// when the frame has bins.
void peel_strip(const FrameInputs& in, uint32_t strip, const RasterTarget& target);

}  // namespace quelmar
