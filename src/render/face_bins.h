// How the render phase of a frame is shared out: each region of the mode
// (two bands or four tiles) cut into strips of rows, the screen corner of
// every vertex made once per frame, and every face listed once in the
// strips it can draw into.
//
// A pixel's value does not depend on which rows a worker is given: the
// fillers pass rows above their clip by the same steps the walk over them
// takes, and each pixel still sees the faces of its region in face order.
// So a region cut into strips draws what the region draws, as long as each
// strip keeps the region's face test and column range.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mesh/types.h"
#include "platform/buffer.h"
#include "raster/screen_vertex.h"
#include "render/lights.h"

namespace quelmar {

struct DrawingMode;
struct FrameInputs;

// The most render workers a frame starts ("--workers" and the processor
// count are limited to it) and the most strips the regions are cut into.
inline constexpr uint32_t MAX_RENDER_WORKERS = 64;
inline constexpr uint32_t MAX_RENDER_STRIPS = 64;
// A strip has at least this many rows, so faces crossing strip borders (set
// up once per strip they reach) stay a small share.
inline constexpr int32_t MIN_STRIP_ROWS = 8;
// Strips per worker: enough for the workers to even out a mesh that covers
// only part of the viewport.
inline constexpr uint32_t STRIPS_PER_WORKER = 3;

// The cut of a frame's face phases: region k (0 .. regions - 1, as
// region_of_worker numbers them) is cut into `per_region` strips; strip
// s = k * per_region + j covers rows [y_min + j * rows, y_min + (j + 1) *
// rows) of region k, limited to the region. The two halves of the viewport
// (rows [0, split) and [split, H)) are cut alike, so row strip g * per_region
// + j is the same rows in every region of half g.
struct StripPlan {
    uint32_t regions = 1;     // 2 bands or 4 tiles
    uint32_t per_region = 1;  // strips per region
    int32_t rows = 0;         // rows per strip
    int32_t split = 0;        // first row of the lower half
    int32_t height = 0;
    uint32_t threads = 1;  // threads sharing the strips, the calling thread included
    // ceil(2^32 / rows): for 0 <= d < 2^16, d / rows is (d * it) >> 32 exactly.
    uint64_t rows_reciprocal = 0;

    // The strip (from the region's first) of a row d rows into its region.
    uint32_t strip_at(int32_t d) const { return uint32_t((uint64_t(d) * rows_reciprocal) >> 32); }

    uint32_t count() const { return regions * per_region; }
    uint32_t region_of(uint32_t strip) const { return strip / per_region; }
    // The half a region lies in: bands 0, 1; tiles 0, 1 above, 2, 3 below.
    uint32_t half_of(uint32_t region) const { return regions == 4 ? region / 2 : region; }
    // The row strip (0 .. 2 * per_region - 1) of row y (0 <= y < height).
    uint32_t row_strip_of(int32_t y) const {
        const uint32_t g = y >= split ? 1u : 0u;
        const uint32_t j = strip_at(y - (g ? split : 0));
        return g * per_region + (j < per_region ? j : per_region - 1);
    }
    // The row strip of strip s.
    uint32_t row_strip_of_strip(uint32_t strip) const {
        return half_of(region_of(strip)) * per_region + strip % per_region;
    }
};

// The cut of the face phases of `mode` for `workers` threads (1 ..
// MAX_RENDER_WORKERS) on a viewport of `height` rows. Two workers give the
// two bands or four tiles, one thread each; other counts cut each region
// into strips (at most MAX_RENDER_STRIPS in all, each at least
// MIN_STRIP_ROWS rows) shared by that many threads, unless the mode's row
// says its regions stay whole.
StripPlan plan_strips(const DrawingMode& mode, uint32_t workers, int32_t height);

// The rows of strip s of the plan inside `region` (its region).
DrawRegion strip_region(const StripPlan& plan, uint32_t strip, const DrawRegion& region);

// The most face ranges a frame's faces are binned in, and the most bins.
inline constexpr uint32_t MAX_BIN_RANGES = 4 * MAX_RENDER_WORKERS;
inline constexpr uint32_t MAX_FACE_BINS = 2 * MAX_RENDER_STRIPS;

// The face lists of a frame, read by the workers. The faces were binned in
// ranges of face numbers, each range on its own: bin b holds, in face
// order, range 0's part of it, then range 1's and so on, range r's part
// being faces[r][start[r][b]] .. faces[r][start[r][b + 1] - 1]. Bins
// 0 .. draw_bins - 1 are the strips of the plan with the faces their region
// draws (culling and the region test passed, rows reaching the strip);
// bins draw_bins .. draw_bins + pass_bins - 1 are the row strips with every
// face whose rows reach them (the pre-passes and depth peeling, which
// neither cull nor test regions). Without lists, faces is null and ranges 0.
struct FaceBins {
    const uint32_t* const* faces = nullptr;
    const uint32_t* const* start = nullptr;
    uint32_t ranges = 0;
    uint32_t draw_bins = 0;
    uint32_t pass_bins = 0;

    // The faces in bin b.
    uint32_t size(uint32_t b) const {
        uint32_t n = 0;
        for (uint32_t r = 0; r < ranges; ++r) n += start[r][b + 1] - start[r][b];
        return n;
    }
    // Calls part(faces, count) for every part of bin b that holds faces, in
    // order.
    template <typename Part>
    void for_each_part(uint32_t b, Part part) const {
        for (uint32_t r = 0; r < ranges; ++r) {
            const uint32_t begin = start[r][b], end = start[r][b + 1];
            if (begin < end) part(faces[r] + begin, end - begin);
        }
    }
};

// What the face bins of a frame are kept in, from frame to frame, grown
// only when a frame needs more.
struct FaceBinStore {
    std::array<Buffer<uint32_t>, MAX_BIN_RANGES> faces;  // per range, its parts of the bins
    Buffer<uint32_t> starts;                             // per range, its bin starts and end
    // Per face, its rows and the regions it touches, found once.
    Buffer<uint64_t> face_rows;
    std::array<const uint32_t*, MAX_BIN_RANGES> face_parts = {};
    std::array<const uint32_t*, MAX_BIN_RANGES> start_parts = {};
};

// The most face numbers the bins of a frame may hold: faces crossing strip
// borders are listed once per strip, and a frame whose faces would need
// more is walked without bins.
inline size_t max_bin_entries(uint32_t face_count) {
    const uint64_t n = uint64_t(face_count) * 16u + (uint64_t(1) << 20);
    return size_t(n < 0xFFFFFFFFu ? n : 0xFFFFFFFFu);
}

// The per-frame arrays of the face phases.
struct FaceWalkStore {
    Buffer<ScreenPoint> screen_points;
    Buffer<uint8_t> front_faces;
    Buffer<SpotLightColour> spot_colours;  // "Shadow + spot light"
    FaceBinStore bins;
};

// Lists faces into the bins of a plan in steps that may run on several
// threads: start (one thread), list(r) for every range r of faces (any
// threads, one range each), then finish (one thread, after every range).
// Each range counts its faces per bin, keeping each face's rows and regions,
// turns the counts into write positions and writes its faces there in face
// order, without waiting for the other ranges; so every bin holds its faces
// in face order, range after range.
class FaceBinner {
public:
    // `in` with its screen points made, read until the last list(r); false
    // when the block of the counts is refused. The lists of all ranges
    // together may hold at most `max_entries` face numbers.
    bool start(const FrameInputs& in, const StripPlan& plan, bool draw, bool pass,
               uint32_t ranges, size_t max_entries, FaceBinStore& store);
    uint32_t ranges() const { return ranges_; }
    void list(uint32_t range);
    // False when the lists would hold more than `max_entries` or a range's
    // block was refused; bins() is then empty.
    bool finish();
    // The bins, once finish() has said yes.
    FaceBins bins() const;

private:
    struct Range {
        uint32_t begin, end;
    };
    Range range_of(uint32_t r) const;

    const FrameInputs* in_ = nullptr;
    StripPlan plan_;
    bool draw_ = false, pass_ = false;
    uint32_t ranges_ = 0, bin_count_ = 0;
    size_t max_entries_ = 0;
    std::atomic<size_t> entries_{0};  // listed by the ranges so far
    std::atomic<bool> refused_{false};
    DrawRegion regions_[4] = {};
    FaceBinStore* store_ = nullptr;
};

// Faces per range of a binner: fewer faces than this a thread are binned on
// fewer threads.
inline constexpr uint32_t MIN_FACES_PER_RANGE = 2048;

// Lists the faces of `in` (whose screen points are made) into the bins of
// the plan, on up to plan.threads threads: the draw bins when `draw`, the
// row bins when `pass`. False, with `bins` left empty, when the lists would
// hold more than `max_entries` (the frame gives max_bin_entries) or a block
// is refused; the frame then walks every face in every strip.
bool bin_faces(const FrameInputs& in, const StripPlan& plan, bool draw, bool pass,
               FaceBinStore& store, FaceBins& bins, size_t max_entries);

}  // namespace quelmar
