/*
 * Puts run_threads on an extra thread so the calling thread can wait in timed steps and poll
 * between them; a flag under a mutex carries the end across.
 */
#include "platform/polled_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quelmar {

void run_threads_polled(uint32_t count, const WorkerRoutine& fn, const std::function<void()>& poll,
                        int period_ms) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread runner;
    try {
        runner = std::thread([&] {
            run_threads(count, fn);
            const std::lock_guard<std::mutex> g(lock);
            done = true;
            ended.notify_one();
        });
    } catch (const std::system_error&) {
        run_threads(count, fn);
        return;
    }
    {
        std::unique_lock<std::mutex> g(lock);
        while (!ended.wait_for(g, std::chrono::milliseconds(period_ms), [&] { return done; })) {
            // Released while poll runs, so the runner can set done meanwhile; the next wait tests
            // done before sleeping and misses no wakeup.
            g.unlock();
            if (poll) poll();
            g.lock();
        }
    }
    runner.join();
}

}  // namespace quelmar
