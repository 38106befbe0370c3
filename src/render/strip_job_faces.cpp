/*
 * Builds, for every strip job, the list of faces it has to draw, so that a job need not look at
 * the whole mesh. The faces are split into ranges that the pool goes through twice: the first
 * stage counts entries per range and job, then the counts are turned into write places, and the
 * second stage writes the face numbers there. Both stages use each_job_of, so they must see the
 * same frame data, or the writes would not match the counts.
 */
#include "render/strip_job_faces.h"

#include <algorithm>

#include "platform/workers.h"
#include "render/face_bins.h"
#include "render/face_loop.h"

namespace quelmar {

namespace {

// The faces are looked at in ranges of this many, one job each.
constexpr uint32_t RANGE_FACES = 16384;

struct JobRows {
    int32_t first = 0, end = 0;
    bool draws = false;
};

// Calls fn(job) for every strip job that draws face f, jobs in rising order.
template <typename Fn>
void each_job_of(const FrameInputs& in, const DrawRegion tiles[4], const JobRows* rows,
                 uint32_t jobs, uint32_t f, Fn fn) {
    if (face_culled(in, f)) return;
    const Face& face = in.faces[f];
    int16_t xs[3], ys[3];
    const uint32_t corner[3] = {face.a, face.b, face.c};
    for (int i = 0; i < 3; ++i) {
        // Prepared screen points are used when the frame has them; otherwise the view vertices are
        // rounded here.
        if (in.screen_points) {
            xs[i] = in.screen_points[corner[i]].x;
            ys[i] = in.screen_points[corner[i]].y;
        } else {
            xs[i] = round_to_int16(in.view_vertices[corner[i]].x);
            ys[i] = round_to_int16(in.view_vertices[corner[i]].y);
        }
    }
    const int32_t top = std::min(std::min(ys[0], ys[1]), ys[2]);
    const int32_t bottom = std::max(std::max(ys[0], ys[1]), ys[2]);
    // Each strip has four jobs, one per tile: strip s and tile k make job 4 * s + k.
    const uint32_t strips = jobs / 4;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!face_touches_region(xs, ys, tiles[k])) continue;
        // The strips whose rows can meet [top, bottom), a strip to spare on
        // either side; the rows decide.
        const int32_t from = std::max(top - tiles[k].y_min, 0) / STRIP_ROWS - 1;
        // If strips had 16 rows, a face from row 40 to 50 in a tile starting at row 0 would have
        // strips 1 to 4 tested.
        const int32_t to = (bottom - tiles[k].y_min) / STRIP_ROWS + 1;
        for (int32_t s = std::max(from, 0); s <= to && s < int32_t(strips); ++s) {
            const uint32_t j = uint32_t(s) * 4 + k;
            const JobRows& r = rows[j];
            // The rows are half-open, so a face whose corners share one row reaches no job.
            if (r.draws && std::max(top, r.first) < std::min(bottom, r.end)) fn(j);
        }
    }
}

}  // namespace

bool StripJobFaces::make(const FrameInputs& in, WorkerPool& pool, uint32_t threads) {
    const uint32_t jobs = strip_job_count(in);
    // At least one range exists even for an empty mesh; its loop then has nothing to do.
    const uint32_t ranges = std::max(1u, (in.face_count + RANGE_FACES - 1) / RANGE_FACES);
    Buffer<JobRows> rows;
    if (!rows.allocate_count(jobs) || !start_.allocate_count(size_t(jobs) + 1) ||
        !places_.allocate_count(size_t(ranges) * jobs))
        return false;
    DrawRegion tiles[4];
    for (uint32_t k = 0; k < 4; ++k) tiles[k] = region_of_worker(*in.mode, k, in.width, in.height);
    for (uint32_t j = 0; j < jobs; ++j) rows[j].draws = strip_job_rows(in, j, rows[j].first, rows[j].end);
    const size_t most = max_bin_entries(in.face_count);
    bool listed = true;
    pool.run_stages(
        std::max(threads, 1u), 2,
        [&](uint32_t stage) { return stage == 1 && !listed ? 0 : ranges; },
        [&](uint32_t stage, uint32_t r) {
            // Each range has its own row of counters, so ranges handled at the same time never
            // write the same one.
            uint32_t* place = &places_[size_t(r) * jobs];
            const uint32_t end = std::min(in.face_count, (r + 1) * RANGE_FACES);
            for (uint32_t f = r * RANGE_FACES; f < end; ++f) {
                if (stage == 0)
                    each_job_of(in, tiles, rows.data(), jobs, f, [place](uint32_t j) { ++place[j]; });
                else
                    each_job_of(in, tiles, rows.data(), jobs, f,
                                [this, place, f](uint32_t j) { faces_[place[j]++] = f; });
            }
        },
        [&](uint32_t stage) {
            if (stage != 0) return;
            // Counts become write places: job by job, range by range.
            size_t at = 0;
            for (uint32_t j = 0; j < jobs; ++j) {
                // Say two ranges count 2 and 3 faces for job 0, and 1 and 4 for job 1. The starts
                // become 0, 5 and 10, and the write places 0 and 2, then 5 and 6. Each list thus
                // keeps rising face order, whichever range finishes first.
                start_[j] = uint32_t(std::min(at, most));
                for (uint32_t r = 0; r < ranges; ++r) {
                    uint32_t& p = places_[size_t(r) * jobs + j];
                    const uint32_t n = p;
                    p = uint32_t(std::min(at, most));
                    at += n;
                }
            }
            start_[jobs] = uint32_t(std::min(at, most));
            // Too many entries or a failed reserve clears the flag; the second stage then gets no
            // ranges and make returns false.
            listed = at <= most && faces_.reserve(std::max<size_t>(at, 1));
        });
    return listed;
}

}  // namespace quelmar
