// Worker threads: short-lived ones, which every phase starts and joins
// before it returns, and the kept workers of a WorkerPool, which wait
// between the runs handed to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace quelmar {

// Worker routine; receives its start value.
using WorkerRoutine = std::function<void(uint32_t)>;

// Starts `count` threads, thread k running fn(k), and joins them all.
// `affinity_masks`, when given, holds one processor mask per thread (bit n =
// processor n); with `time_critical` each thread asks for the highest
// scheduling priority. Both requests are best effort: a refusal by the
// system is ignored and the thread runs anyway. A thread that cannot be
// created has its share run on the calling thread, so the work is always
// done.
void run_threads(uint32_t count, const WorkerRoutine& fn, const uint64_t* affinity_masks = nullptr,
                 bool time_critical = true);

// Four workers at time-critical priority; worker k receives k | flags
// (callers use 0 or a flag in bit 31). Returns when all four have ended.
void run_on_workers(const WorkerRoutine& worker, uint32_t flags = 0);

// Runs job(0) .. job(count - 1), each exactly once, on `threads` threads:
// the calling thread and threads - 1 workers at time-critical priority, each
// taking the next job nobody has taken yet. After each job the calling
// thread finishes it calls progress(done), done being the number of jobs
// finished by then, so a long phase can say how far it has got, and once
// more with `count` when all have ended. Returns when every job has ended;
// a worker that cannot be created leaves its share to the others.
void run_shared_jobs(uint32_t count, uint32_t threads, const WorkerRoutine& job,
                     const std::function<void(uint32_t)>& progress);

// Runs `stages` stages one after another on `threads` threads started once
// for all of them (the calling thread and threads - 1 workers at
// time-critical priority): stage s is job(s, 0) .. job(s, jobs(s) - 1), each
// exactly once, taken in turn by whichever thread is free. When every job
// of stage s has ended, the thread that ended the last one runs after(s)
// (if given) and reads jobs(s + 1); only then does stage s + 1 begin, so
// its count and its jobs may depend on what stage s and after(s) wrote. A
// thread that starts late takes up the stage open then; returns when the
// last stage has ended and every thread has been joined. A worker that
// cannot be created leaves its share to the others.
void run_job_stages(uint32_t threads, uint32_t stages,
                    const std::function<uint32_t(uint32_t)>& jobs,
                    const std::function<void(uint32_t, uint32_t)>& job,
                    const std::function<void(uint32_t)>& after);

class StageRun;

// Workers kept from one run to the next, so that a run of job stages does
// not pay for starting and joining its threads: they are started by the
// first run that needs them (never more than MAX_POOL_THREADS), spin a
// moment when a run ends and then sleep until the next one. Runs are handed
// over from one thread at a time; the destructor ends and joins the
// workers.
class WorkerPool {
public:
    static constexpr uint32_t MAX_POOL_THREADS = 63;

    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // As run_job_stages, on the calling thread and up to threads - 1 kept
    // workers (more are started when fewer are kept). A worker that cannot
    // be started leaves its share to the others.
    void run_stages(uint32_t threads, uint32_t stages,
                    const std::function<uint32_t(uint32_t)>& jobs,
                    const std::function<void(uint32_t, uint32_t)>& job,
                    const std::function<void(uint32_t)>& after);

    // The workers started so far.
    uint32_t kept() const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Worker k's share of `count` items split four ways: q = count / 4 items
// each from k * q, the last worker also takes the count % 4 left over.
struct WorkerRange {
    uint32_t begin;
    uint32_t end;
};
inline WorkerRange worker_range(uint32_t count, uint32_t worker) {
    const uint32_t q = count / 4;
    const uint32_t k = worker & 3u;
    return {k * q, k == 3 ? count : k * q + q};
}

}  // namespace quelmar
