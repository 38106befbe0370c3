/*
 * Cuts the viewport's rows into strips for the render threads and sorts face numbers into one bin
 * per strip. plan_strips fixes the cut, and strip_region turns a strip number back into rows.
 * FaceBinner fills the bins in a caller-owned store: each range of faces is counted and then
 * written on its own, and the ranges share only an entry total and a refusal flag. bin_faces runs
 * the whole sequence of start, list, finish and bins.
 */
#include "render/face_bins.h"

#include <algorithm>
#include <bit>

#include "platform/workers.h"
#include "render/drawing_modes.h"
#include "render/face_loop.h"
#include "render/frame_inputs.h"

namespace quelmar {

// With 8 workers, 480 rows, two bands and row_strips set, the split is 240, each band gets (24 +
// 1) / 2 = 12 strips, and each strip has (240 + 11) / 12 = 20 rows.
StripPlan plan_strips(const DrawingMode& mode, uint32_t workers, int32_t height) {
    StripPlan plan;
    plan.height = height;
    workers = std::clamp<uint32_t>(workers, 1, MAX_RENDER_WORKERS);
    switch (mode.region) {
        case ModeRegion::Bands:
        case ModeRegion::PeelWorkers:
            plan.regions = 2;
            break;
        case ModeRegion::Tiles:
        case ModeRegion::TileStrips:
            plan.regions = 4;
            break;
        case ModeRegion::CallingThread:
            plan.regions = 1;
            break;
    }
    auto with_reciprocal = [](StripPlan& p) {
        // Rounded up, because a reciprocal rounded down misplaces exact multiples: for 20 rows it
        // is 214748365 and row 40 gives strip 2, while 214748364 would give strip 1. The divisor
        // must not be 0, hence the floors of 1 on the row counts.
        p.rows_reciprocal = ((uint64_t(1) << 32) + uint64_t(p.rows) - 1) / uint64_t(p.rows);
        return p;
    };
    if (plan.regions == 1) {
        // With the split at the height, row_strip_of puts every row in half 0.
        plan.split = height;
        plan.rows = std::max(height, 1);
        return with_reciprocal(plan);
    }
    plan.split = height / 2;
    // For an odd height the lower half is the larger one, so strips sized for it cover the upper
    // half too.
    const int32_t half_rows = std::max(height - plan.split, 1);
    uint32_t per_region = 1;
    if (workers > 2 && mode.row_strips) {
        per_region = (STRIPS_PER_WORKER * workers + plan.regions - 1) / plan.regions;
        per_region = std::min(per_region, MAX_RENDER_STRIPS / plan.regions);
        per_region = std::min(per_region, uint32_t(std::max(half_rows / MIN_STRIP_ROWS, 1)));
    }
    plan.per_region = per_region;
    // Rounded up so the strips cover the whole half; the last ones may be short or empty. 241 rows
    // in 30 strips gives 9 rows each, so strips 27 to 29 hold none.
    plan.rows = (half_rows + int32_t(per_region) - 1) / int32_t(per_region);
    if (workers == 2) {
        plan.threads = plan.regions;  // the two bands or the four tiles, one thread each
    } else if (!mode.row_strips) {
        plan.threads = std::min(workers, plan.regions);
    } else {
        plan.threads = workers;
    }
    return with_reciprocal(plan);
}

// `region` must be the strip's own region, as only the strip's place within it is used. A strip
// past the region's end comes back with y_min >= y_max, which callers must treat as empty.
DrawRegion strip_region(const StripPlan& plan, uint32_t strip, const DrawRegion& region) {
    const int32_t top = region.y_min + int32_t(strip % plan.per_region) * plan.rows;
    DrawRegion r = region;
    r.y_min = std::max(top, region.y_min);
    r.y_max = std::min(top + plan.rows, region.y_max);
    return r;
}

namespace {

// What decides the bins of a face: the rows [top, bottom) its fillers walk,
// cut to the viewport, in bits 0-15 and 16-31, and in bits 32-35 the
// regions whose draw bins it may go in (none when culled or without draw
// bins); 0 when it has no row.
inline uint64_t face_rows(const FrameInputs& in, const StripPlan& plan, const DrawRegion* regions,
                          bool draw, uint32_t f) {
    const Face& face = in.faces[f];
    const ScreenPoint& a = in.screen_points[face.a];
    const ScreenPoint& b = in.screen_points[face.b];
    const ScreenPoint& c = in.screen_points[face.c];
    // Every filler walks rows [top, bottom) and nothing else, so a face
    // reaches a strip exactly when those rows meet the strip's.
    const int32_t top = std::max<int32_t>(std::min(std::min(a.y, b.y), c.y), 0);
    const int32_t bottom = std::min<int32_t>(std::max(std::max(a.y, b.y), c.y), plan.height);
    if (top >= bottom) return 0;
    // Corners at y 5, 12 and 30 give 5 | 30 << 16. As bottom is at least 1 here, a face with rows
    // can't be mistaken for the 0 of a face without any.
    uint64_t rows = uint64_t(uint32_t(top)) | uint64_t(uint32_t(bottom)) << 16;
    if (!draw) return rows;
    // A culled face keeps its rows, since the pass bins take it all the same.
    if (face_culled(in, f)) return rows;
    const int16_t xs[3] = {a.x, b.x, c.x}, ys[3] = {a.y, b.y, c.y};
    for (uint32_t k = 0; k < plan.regions; ++k)
        if (face_touches_region(xs, ys, regions[k])) rows |= uint64_t(1) << (32 + k);
    return rows;
}

// Calls emit(bin) for every bin of a face with these rows.
template <typename Emit>
inline void bins_of_rows(uint64_t rows, const StripPlan& plan, const DrawRegion* regions,
                         bool draw, bool pass, Emit emit) {
    if (rows == 0) return;
    const int32_t top = int32_t(rows & 0xFFFFu), bottom = int32_t(rows >> 16 & 0xFFFFu);
    const uint32_t draw_bins = draw ? plan.count() : 0;
    if (pass) {
        // `bottom` is exclusive, so the last row is bottom - 1. Row strips are numbered down the
        // viewport, so a face crossing the split simply runs on into the lower half's strips.
        const uint32_t last = plan.row_strip_of(bottom - 1);
        for (uint32_t s = plan.row_strip_of(top); s <= last; ++s) emit(draw_bins + s);
    }
    for (uint32_t touched = uint32_t(rows >> 32); touched != 0; touched &= touched - 1) {
        const uint32_t k = uint32_t(std::countr_zero(touched));
        const DrawRegion& r = regions[k];
        const int32_t first = std::max(top, r.y_min), end = std::min(bottom, r.y_max);
        if (first >= end) continue;
        const uint32_t j0 = plan.strip_at(first - r.y_min);
        // The limit keeps a face of region k out of the bins of region k + 1, which follow
        // directly.
        const uint32_t j1 = std::min(plan.strip_at(end - 1 - r.y_min), plan.per_region - 1);
        for (uint32_t j = j0; j <= j1; ++j) emit(k * plan.per_region + j);
    }
}

}  // namespace

bool FaceBinner::start(const FrameInputs& in, const StripPlan& plan, bool draw, bool pass,
                       uint32_t ranges, size_t max_entries, FaceBinStore& store) {
    in_ = &in;
    plan_ = plan;
    draw_ = draw;
    pass_ = pass;
    store_ = &store;
    // Stays 0 until every check and reservation has passed, so after a false return finish() and
    // bins() report no lists.
    ranges_ = 0;
    max_entries_ = max_entries;
    entries_.store(0, std::memory_order_relaxed);
    refused_.store(false, std::memory_order_relaxed);
    // Rows are kept in 16 bits per face.
    if (!in.screen_points || (!draw && !pass) || ranges == 0 || plan.height > 0xFFFF) return false;
    bin_count_ = (draw ? plan.count() : 0) + (pass ? 2 * plan.per_region : 0);
    // list() keeps its write positions in a stack array of this size.
    if (bin_count_ > MAX_FACE_BINS) return false;
    ranges = std::min(ranges, MAX_BIN_RANGES);
    for (uint32_t k = 0; k < plan.regions && k < 4; ++k)
        regions_[k] = region_of_worker(*in.mode, k, in.width, in.height);
    if (!store.starts.reserve(size_t(ranges) * (bin_count_ + 1))) return false;
    if (in.face_count > 0 && !store.face_rows.reserve(in.face_count)) return false;
    ranges_ = ranges;
    return true;
}

FaceBinner::Range FaceBinner::range_of(uint32_t r) const {
    // The product is taken in 64 bits so it can't wrap. Neighbouring ranges share a bound, so no
    // face is lost or listed twice: 10 faces in 3 ranges give 0-3, 3-6 and 6-10.
    const uint64_t faces = in_->face_count;
    return {uint32_t(faces * r / ranges_), uint32_t(faces * (r + 1) / ranges_)};
}

void FaceBinner::list(uint32_t range) {
    // start[b + 1] counts bin b's faces first, then start[b] is where they go.
    uint32_t* start = store_->starts.data() + size_t(range) * (bin_count_ + 1);
    std::fill_n(start, bin_count_ + 1, 0u);
    uint64_t* rows = store_->face_rows.data();
    const Range r = range_of(range);
    for (uint32_t f = r.begin; f < r.end; ++f) {
        rows[f] = face_rows(*in_, plan_, regions_, draw_, f);
        bins_of_rows(rows[f], plan_, regions_, draw_, pass_, [start](uint32_t b) { ++start[b + 1]; });
    }
    // Counts 2, 0, 3 become starts 0, 2, 2, 5; the last one is the range's total.
    for (uint32_t b = 0; b < bin_count_; ++b) start[b + 1] += start[b];
    const size_t total = start[bin_count_];
    // The ranges' lists together stay within the bound: a range that would
    // pass it lists nothing, and the bins are refused.
    const size_t before = entries_.fetch_add(total, std::memory_order_relaxed);
    Buffer<uint32_t>& faces = store_->faces[range];
    // Testing `total` first keeps the subtraction from wrapping. The verdict doesn't depend on
    // which range adds first: if the sum passes the bound, the last range to add sees it.
    if (total > max_entries_ || before > max_entries_ - total || !faces.reserve(total)) {
        refused_.store(true, std::memory_order_relaxed);
        return;
    }
    uint32_t at[MAX_FACE_BINS];
    // The writes advance a copy, because readers need `start` unchanged to find where each bin
    // begins and ends.
    std::copy_n(start, bin_count_, at);
    uint32_t* listed = faces.data();
    // Reuses the rows saved while counting, so both passes emit the same bins and each write lands
    // in the space counted for it.
    for (uint32_t f = r.begin; f < r.end; ++f)
        bins_of_rows(rows[f], plan_, regions_, draw_, pass_,
                     [&at, listed, f](uint32_t b) { listed[at[b]++] = f; });
    store_->face_parts[range] = listed;
    store_->start_parts[range] = start;
}

bool FaceBinner::finish() {
    // Needs every list(r) to have ended, as a range still running could yet refuse.
    if (ranges_ == 0 || refused_.load(std::memory_order_relaxed)) ranges_ = 0;
    return ranges_ != 0;
}

// The result points into the store, so it outlives the binner but holds only until the store is
// filled again.
FaceBins FaceBinner::bins() const {
    if (ranges_ == 0) return {};
    FaceBins bins;
    bins.faces = store_->face_parts.data();
    bins.start = store_->start_parts.data();
    bins.ranges = ranges_;
    bins.draw_bins = draw_ ? plan_.count() : 0;
    bins.pass_bins = pass_ ? 2 * plan_.per_region : 0;
    return bins;
}

bool bin_faces(const FrameInputs& in, const StripPlan& plan, bool draw, bool pass,
               FaceBinStore& store, FaceBins& bins, size_t max_entries) {
    bins = {};
    // 5000 faces give 5000 / 2048 = 2 ranges, or 1 if the plan has a single thread.
    const uint32_t ranges =
        std::clamp<uint32_t>(in.face_count / MIN_FACES_PER_RANGE, 1, std::max(plan.threads, 1u));
    FaceBinner binner;
    if (!binner.start(in, plan, draw, pass, ranges, max_entries, store)) return false;
    run_shared_jobs(binner.ranges(), binner.ranges(), [&binner](uint32_t r) { binner.list(r); },
                    nullptr);
    if (!binner.finish()) return false;
    bins = binner.bins();
    return true;
}

}  // namespace quelmar
