#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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

namespace {

// The counters of one stage: its job count (set before the stage opens and
// not changed after), the next job to take and the jobs ended.
struct StageCounters {
    uint32_t jobs = 0;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> ended{0};
};

}  // namespace

void run_job_stages(uint32_t threads, uint32_t stages,
                    const std::function<uint32_t(uint32_t)>& jobs,
                    const std::function<void(uint32_t, uint32_t)>& job,
                    const std::function<void(uint32_t)>& after) {
    if (stages == 0) return;
    const std::unique_ptr<StageCounters[]> counters(new (std::nothrow) StageCounters[stages]);
    if (!counters) {
        // No room for the counters: the stages one after another here.
        for (uint32_t s = 0; s < stages; ++s) {
            const uint32_t n = jobs(s);
            for (uint32_t j = 0; j < n; ++j) job(s, j);
            if (after) after(s);
        }
        return;
    }
    // `open` is the stage being worked on (stages when all have ended). The
    // thread that ends the last job of a stage (or, in a stage without
    // jobs, the first to find none) runs after(s) and opens the next one; a
    // thread that finds no job left waits for that. A thread that starts
    // late joins the stage open then, so no stage waits for a thread that
    // has not been scheduled yet.
    std::atomic<uint32_t> open{0};
    counters[0].jobs = jobs(0);
    auto finish = [&](uint32_t s) {
        if (after) after(s);
        if (s + 1 < stages) counters[s + 1].jobs = jobs(s + 1);
        open.store(s + 1, std::memory_order_release);
        open.notify_all();
    };
    auto take_jobs = [&] {
        for (;;) {
            const uint32_t s = open.load(std::memory_order_acquire);
            if (s >= stages) return;
            StageCounters& c = counters[s];
            const uint32_t n = c.jobs;
            for (;;) {
                const uint32_t j = c.next.fetch_add(1, std::memory_order_relaxed);
                if (j >= n) {
                    if (n == 0 && j == 0) finish(s);
                    break;
                }
                job(s, j);
                if (c.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == n) finish(s);
            }
            open.wait(s, std::memory_order_acquire);
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? threads - 1 : 0);
        for (uint32_t k = 1; k < threads; ++k) {
            helpers.emplace_back([&take_jobs] {
                prepare_worker_thread(nullptr, true);
                take_jobs();
            });
        }
    } catch (const std::system_error&) {
        // the threads there are share the jobs
    } catch (const std::bad_alloc&) {
    }
    take_jobs();
    for (std::thread& t : helpers) t.join();
}

void run_on_workers(const WorkerRoutine& worker, uint32_t flags) {
    run_threads(
        4, [&worker, flags](uint32_t k) { worker(k | flags); }, nullptr, true);
}

}  // namespace quelmar
