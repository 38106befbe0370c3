#include "platform/polled_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quelmar {

// The workers wait for the polls: the caller must poll while they run, on
// its own thread, and the work of every worker is done when it returns.
TEST(PolledThreads, TheCallerPollsWhileTheWorkersRun) {
    for (uint32_t count : {1u, 3u}) {
        std::atomic<int> polls{0};
        std::atomic<uint32_t> ran{0};
        const std::thread::id caller = std::this_thread::get_id();
        bool polled_on_caller = true;
        run_threads_polled(
            count,
            [&](uint32_t k) {
                while (polls.load() < 3) std::this_thread::yield();
                ran.fetch_or(1u << k);
            },
            [&] {
                polled_on_caller = polled_on_caller && std::this_thread::get_id() == caller;
                polls.fetch_add(1);
            },
            1);
        EXPECT_GE(polls.load(), 3);
        EXPECT_TRUE(polled_on_caller);
        EXPECT_EQ(ran.load(), (1u << count) - 1);
    }
}

}  // namespace quelmar
