// The faces each job of the tile strips draws, listed once for the frame:
// without the lists every job looks at every face of the mesh to find the
// few that reach its rows.
#pragma once

#include <cstdint>

#include "platform/buffer.h"

namespace quelmar {

struct FrameInputs;
class WorkerPool;

// Job j (as render_strip_job numbers them) draws faces(j)[0 .. count(j) -
// 1]: exactly the faces render_strip_job picks out itself (culling kept
// them, they pass the region test of the job's tile and their rows reach
// the job's), in face order.
class StripJobFaces {
public:
    // Lists the faces of `in`'s strip jobs on `threads` threads of `pool`.
    // False when a block is refused or the lists would hold more than
    // max_bin_entries(face count); the jobs must then find their faces
    // themselves.
    bool make(const FrameInputs& in, WorkerPool& pool, uint32_t threads);
    const uint32_t* faces(uint32_t job) const { return faces_.data() + start_[job]; }
    uint32_t count(uint32_t job) const { return start_[job + 1] - start_[job]; }

private:
    Buffer<uint32_t> faces_;
    Buffer<uint32_t> start_;   // per job, and the end
    Buffer<uint32_t> places_;  // per range of faces and job: its count, then where it writes
};

}  // namespace quelmar
