#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quelmar {

namespace {

// Best effort: a refused processor restriction or priority is ignored.
void prepare_worker_thread(const uint64_t* mask, bool time_critical) {
    if (mask && *mask != 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (unsigned cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
            if ((*mask >> cpu) & 1u) CPU_SET(cpu, &set);
        }
        (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    if (time_critical) {
        // The highest ordinary priority of this thread alone; needs the right
        // to raise priorities, which an ordinary user does not have.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20);
    }
}

template <typename Threads>
void start_and_join(Threads& threads, uint32_t count, const WorkerRoutine& fn,
                    const uint64_t* affinity_masks, bool time_critical) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t* mask = affinity_masks ? &affinity_masks[k] : nullptr;
        try {
            threads[k] = std::thread([&fn, k, mask, time_critical] {
                prepare_worker_thread(mask, time_critical);
                fn(k);
            });
        } catch (const std::system_error&) {
            // Left without a thread; its share runs below.
        }
    }
    // A share whose thread could not be created runs here while the others
    // go on; every worker writes only its own range, so this is equivalent.
    for (uint32_t k = 0; k < count; ++k) {
        if (!threads[k].joinable()) fn(k);
    }
    for (uint32_t k = 0; k < count; ++k) {
        if (threads[k].joinable()) threads[k].join();
    }
}

}  // namespace

void run_threads(uint32_t count, const WorkerRoutine& fn, const uint64_t* affinity_masks,
                 bool time_critical) {
    if (count == 0) return;
    if (count <= 8) {
        std::array<std::thread, 8> threads;
        start_and_join(threads, count, fn, affinity_masks, time_critical);
    } else {
        std::vector<std::thread> threads(count);
        start_and_join(threads, count, fn, affinity_masks, time_critical);
    }
}

void run_shared_jobs(uint32_t count, uint32_t threads, const WorkerRoutine& job,
                     const std::function<void(uint32_t)>& progress) {
    std::atomic<uint32_t> next{0}, done{0};
    auto take_jobs = [&](bool calling) {
        for (;;) {
            const uint32_t j = next.fetch_add(1, std::memory_order_relaxed);
            if (j >= count) return;
            job(j);
            const uint32_t finished = done.fetch_add(1, std::memory_order_acq_rel) + 1;
            if (calling && progress) progress(finished);
        }
    };
    std::vector<std::thread> helpers;
    const uint32_t wanted = std::min(threads, count);
    for (uint32_t k = 1; k < wanted; ++k) {
        try {
            helpers.emplace_back([&take_jobs] {
                prepare_worker_thread(nullptr, true);
                take_jobs(false);
            });
        } catch (const std::system_error&) {
            break;  // the threads there are share the jobs
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    take_jobs(true);
    for (std::thread& t : helpers) t.join();
    // The last jobs may have ended on other threads.
    if (progress) progress(done.load(std::memory_order_acquire));
}

// The counters of one stage: its job count (set before the stage opens and
// not changed after), the next job to take and the jobs ended.
struct StageCounters {
    uint32_t jobs = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> ended{0};
};

namespace {

// A value or an array of them made in a unique_ptr, or none when memory is
// short: the callers then run their stages on the calling thread.
template <class T>
std::unique_ptr<T> try_make() {
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T>
std::unique_ptr<T[]> try_make_array(uint32_t count) {
    try {
        return std::make_unique<T[]>(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Rounds of a short pause a waiting thread spins before it sleeps: the next
// stage of a frame usually opens within microseconds, far sooner than a
// sleeping thread is woken.
constexpr uint32_t SPIN_ROUNDS = 4096;

// Returns once `word` no longer holds `seen`, spinning for a while first.
template <typename Word>
void wait_for_change(const std::atomic<Word>& word, Word seen) {
    for (uint32_t i = 0; i < SPIN_ROUNDS; ++i) {
        if (word.load(std::memory_order_acquire) != seen) return;
        _mm_pause();
    }
    while (word.load(std::memory_order_acquire) == seen) word.wait(seen, std::memory_order_acquire);
}

// The same without ever sleeping, giving the processor away now and then:
// for the thread whose caller waits on the run, which would otherwise have
// to be woken when the run ends.
template <typename Word>
void spin_for_change(const std::atomic<Word>& word, Word seen) {
    for (uint32_t i = 1; word.load(std::memory_order_acquire) == seen; ++i) {
        _mm_pause();
        if (i % SPIN_ROUNDS == 0) std::this_thread::yield();
    }
}

}  // namespace

// One run of job stages, shared by the threads working on it. `open` is the
// stage being worked on (stages when all have ended). The thread that ends
// the last job of a stage (or, in a stage without jobs, the first to find
// none) runs after(s) and opens the next one; a thread that finds no job
// left waits for that. A thread that comes late joins the stage open then,
// so no stage waits for a thread that has not been scheduled yet. Once the
// last stage is open every job has been taken, so a thread still on its way
// out reads only `open` and the counters, never the caller's functions.
class StageRun {
public:
    void start(uint32_t stages, StageCounters* counters,
               const std::function<uint32_t(uint32_t)>& jobs,
               const std::function<void(uint32_t, uint32_t)>& job,
               const std::function<void(uint32_t)>& after) {
        stages_ = stages;
        counters_ = counters;
        jobs_ = &jobs;
        job_ = &job;
        after_ = after ? &after : nullptr;
        open_.store(0, std::memory_order_relaxed);
        counters_[0].jobs = jobs(0);
    }

    // `calling` for the thread that handed the run out: it spins between
    // stages instead of sleeping.
    void take_jobs(bool calling = false) {
        for (;;) {
            const uint32_t s = open_.load(std::memory_order_acquire);
            if (s >= stages_) return;
            StageCounters& c = counters_[s];
            const uint32_t n = c.jobs;
            for (;;) {
                const uint32_t j = c.next.fetch_add(1, std::memory_order_relaxed);
                if (j >= n) {
                    if (n == 0 && j == 0) finish(s);
                    break;
                }
                (*job_)(s, j);
                if (c.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == n) finish(s);
            }
            if (calling) {
                spin_for_change(open_, s);
            } else {
                wait_for_change(open_, s);
            }
        }
    }

private:
    void finish(uint32_t s) {
        if (after_) (*after_)(s);
        if (s + 1 < stages_) counters_[s + 1].jobs = (*jobs_)(s + 1);
        open_.store(s + 1, std::memory_order_release);
        open_.notify_all();
    }

    uint32_t stages_ = 0;
    StageCounters* counters_ = nullptr;
    const std::function<uint32_t(uint32_t)>* jobs_ = nullptr;
    const std::function<void(uint32_t, uint32_t)>* job_ = nullptr;
    const std::function<void(uint32_t)>* after_ = nullptr;
    std::atomic<uint32_t> open_{0};
};

namespace {

// Stages one after another on the calling thread alone.
void run_stages_here(uint32_t stages, const std::function<uint32_t(uint32_t)>& jobs,
                     const std::function<void(uint32_t, uint32_t)>& job,
                     const std::function<void(uint32_t)>& after) {
    for (uint32_t s = 0; s < stages; ++s) {
        const uint32_t n = jobs(s);
        for (uint32_t j = 0; j < n; ++j) job(s, j);
        if (after) after(s);
    }
}

}  // namespace

void run_job_stages(uint32_t threads, uint32_t stages,
                    const std::function<uint32_t(uint32_t)>& jobs,
                    const std::function<void(uint32_t, uint32_t)>& job,
                    const std::function<void(uint32_t)>& after) {
    if (stages == 0) return;
    const std::unique_ptr<StageCounters[]> counters = try_make_array<StageCounters>(stages);
    if (!counters) {
        run_stages_here(stages, jobs, job, after);  // no room for the counters
        return;
    }
    StageRun run;
    run.start(stages, counters.get(), jobs, job, after);
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? threads - 1 : 0);
        for (uint32_t k = 1; k < threads; ++k) {
            helpers.emplace_back([&run] {
                prepare_worker_thread(nullptr, true);
                run.take_jobs();
            });
        }
    } catch (const std::system_error&) {
        // the threads there are share the jobs
    } catch (const std::bad_alloc&) {
    }
    run.take_jobs();
    for (std::thread& t : helpers) t.join();
}

// The state the kept workers share with the thread that hands them runs.
// `word` is the run number times 256 plus the number of workers taking part
// in it: worker k takes part when k is below that number. `run` and
// `counters` are the run in hand. `gate` counts the workers inside a run
// (between entering it and leaving take_jobs), with CLOSED set while the
// caller sets up the next run: a worker that finds it closed stays out. So
// a new run waits only for workers still leaving the last one, never for a
// worker that has not been scheduled since it was woken; such a late worker
// joins whatever run is open when it enters (its jobs are any thread's
// jobs), or none.
struct WorkerPool::Shared {
    static constexpr uint32_t CLOSED = 1u << 31;

    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> gate{CLOSED};
    std::atomic<bool> stop{false};
    StageRun run;
    std::unique_ptr<StageCounters[]> counters;
    uint32_t counter_room = 0;
    std::vector<std::thread> threads;

    void work(uint32_t k, uint32_t seen) {
        prepare_worker_thread(nullptr, true);
        for (;;) {
            wait_for_change(word, seen);
            seen = word.load(std::memory_order_acquire);
            if (stop.load(std::memory_order_acquire)) return;
            if (k >= (seen & 0xFFu)) continue;
            // Entering synchronises with the caller's opening of the gate,
            // after which the run in hand is set up.
            if ((gate.fetch_add(1, std::memory_order_acq_rel) & CLOSED) == 0) run.take_jobs();
            if (gate.fetch_sub(1, std::memory_order_acq_rel) == (CLOSED | 1u)) gate.notify_all();
        }
    }

    // Closes the gate and returns once no worker is inside a run.
    void close_gate() {
        gate.fetch_or(CLOSED, std::memory_order_acq_rel);
        for (uint32_t g; (g = gate.load(std::memory_order_acquire)) != CLOSED;)
            wait_for_change(gate, g);
    }
};

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool() {
    if (!shared_) return;
    shared_->close_gate();
    shared_->stop.store(true, std::memory_order_release);
    shared_->word.fetch_add(256, std::memory_order_acq_rel);
    shared_->word.notify_all();
    for (std::thread& t : shared_->threads) t.join();
}

uint32_t WorkerPool::kept() const {
    return shared_ ? uint32_t(shared_->threads.size()) : 0;
}

void WorkerPool::run_stages(uint32_t threads, uint32_t stages,
                            const std::function<uint32_t(uint32_t)>& jobs,
                            const std::function<void(uint32_t, uint32_t)>& job,
                            const std::function<void(uint32_t)>& after) {
    if (stages == 0) return;
    const uint32_t wanted = std::min(threads, MAX_POOL_THREADS + 1) - (threads > 0);
    if (wanted > 0 && !shared_) shared_ = try_make<Shared>();
    if (!shared_ || wanted == 0) {
        run_job_stages(1, stages, jobs, job, after);
        return;
    }
    Shared& sh = *shared_;
    sh.close_gate();  // the last run's workers are out of it, late ones kept out
    if (sh.counter_room < stages) {
        sh.counters = try_make_array<StageCounters>(stages);
        sh.counter_room = sh.counters ? stages : 0;
        if (!sh.counters) {
            run_stages_here(stages, jobs, job, after);  // no room for the counters
            return;
        }
    }
    for (uint32_t s = 0; s < stages; ++s) {
        sh.counters[s].next.store(0, std::memory_order_relaxed);
        sh.counters[s].ended.store(0, std::memory_order_relaxed);
    }
    try {
        sh.threads.reserve(wanted);
        while (sh.threads.size() < wanted) {
            const uint32_t k = uint32_t(sh.threads.size());
            const uint32_t seen = sh.word.load(std::memory_order_acquire);
            sh.threads.emplace_back([&sh, k, seen] { sh.work(k, seen); });
        }
    } catch (const std::system_error&) {
        // the workers there are share the jobs
    } catch (const std::bad_alloc&) {
    }
    sh.run.start(stages, sh.counters.get(), jobs, job, after);
    // Opened without overwriting the count: a late worker may be passing
    // through the closed gate right now, and leaves it by its own count.
    sh.gate.fetch_and(~Shared::CLOSED, std::memory_order_acq_rel);
    const uint32_t helpers = std::min<uint32_t>(wanted, kept());
    if (helpers > 0) {
        const uint32_t number = (sh.word.load(std::memory_order_relaxed) >> 8) + 1;
        sh.word.store(number << 8 | helpers, std::memory_order_release);
        sh.word.notify_all();
    }
    // When this returns every stage has ended; workers still leaving the
    // run touch only its counters, and the next run waits for them.
    sh.run.take_jobs(true);
}

void run_on_workers(const WorkerRoutine& worker, uint32_t flags) {
    run_threads(
        4, [&worker, flags](uint32_t k) { worker(k | flags); }, nullptr, true);
}

}  // namespace quelmar
