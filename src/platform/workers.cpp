#include "platform/workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <memory>
#include <new>
#include <optional>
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

// What the last thread to finish a stage runs before the next one starts.
struct StageEnd {
    const std::function<void(uint32_t)>* after;
    uint32_t* stage;
    void operator()() noexcept {
        if (*after) (*after)(*stage);
        ++*stage;
    }
};

}  // namespace

void run_job_stages(uint32_t threads, uint32_t stages,
                    const std::function<uint32_t(uint32_t)>& jobs,
                    const std::function<void(uint32_t, uint32_t)>& job,
                    const std::function<void(uint32_t)>& after) {
    if (stages == 0) return;
    const std::unique_ptr<std::atomic<uint32_t>[]> next(new (std::nothrow)
                                                            std::atomic<uint32_t>[stages]);
    uint32_t ended = 0;
    if (!next) {
        // No room for the counters: the stages one after another here.
        for (uint32_t s = 0; s < stages; ++s) {
            const uint32_t n = jobs(s);
            for (uint32_t j = 0; j < n; ++j) job(s, j);
            StageEnd{&after, &ended}();
        }
        return;
    }
    for (uint32_t s = 0; s < stages; ++s) next[s].store(0, std::memory_order_relaxed);
    // The workers wait for the barrier, which counts the threads that were
    // actually created.
    std::optional<std::barrier<StageEnd>> stage_end;
    std::atomic<bool> go{false};
    auto take_jobs = [&] {
        for (uint32_t s = 0; s < stages; ++s) {
            const uint32_t n = jobs(s);
            for (;;) {
                const uint32_t j = next[s].fetch_add(1, std::memory_order_relaxed);
                if (j >= n) break;
                job(s, j);
            }
            stage_end->arrive_and_wait();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? threads - 1 : 0);
        for (uint32_t k = 1; k < threads; ++k) {
            helpers.emplace_back([&go, &take_jobs] {
                prepare_worker_thread(nullptr, true);
                go.wait(false, std::memory_order_acquire);
                take_jobs();
            });
        }
    } catch (const std::system_error&) {
        // the threads there are share the jobs
    } catch (const std::bad_alloc&) {
    }
    stage_end.emplace(std::ptrdiff_t(helpers.size() + 1), StageEnd{&after, &ended});
    go.store(true, std::memory_order_release);
    go.notify_all();
    take_jobs();
    for (std::thread& t : helpers) t.join();
}

void run_on_workers(const WorkerRoutine& worker, uint32_t flags) {
    run_threads(
        4, [&worker, flags](uint32_t k) { worker(k | flags); }, nullptr, true);
}

}  // namespace quelmar
