#include "platform/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quelmar {
namespace {

TEST(RunOnWorkersTest, EveryWorkerGetsItsIndexWithTheFlags) {
    for (uint32_t flags : {0u, 0x80000000u}) {
        std::array<uint32_t, 4> seen{};
        std::array<std::thread::id, 4> thread{};
        run_on_workers(
            [&](uint32_t start) {
                const uint32_t k = start & 3u;
                seen[k] = start;
                thread[k] = std::this_thread::get_id();
            },
            flags);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(seen[k], k | flags);
            EXPECT_NE(thread[k], std::this_thread::get_id());
        }
    }
}

TEST(WorkerThreadsTest, RefusedRestrictionsAreIgnored) {
    // Processor 63 rarely exists and no mask at all is also refused; the
    // workers run anyway.
    const uint64_t masks[3] = {uint64_t(1) << 63, 0, 1};
    std::atomic<uint32_t> ran{0};
    run_threads(
        3, [&](uint32_t k) { ran.fetch_or(1u << k); }, masks, true);
    EXPECT_EQ(ran.load(), 7u);
}

TEST(WorkerThreadsTest, ManyThreadsAllJoinBeforeReturning) {
    std::vector<uint32_t> out(20, 0);
    run_threads(20, [&](uint32_t k) { out[k] = k + 1; });
    for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(out[k], k + 1);
}

TEST(WorkerThreadsTest, NoThreadsNoCalls) {
    bool called = false;
    run_threads(0, [&](uint32_t) { called = true; });
    EXPECT_FALSE(called);
}

// Shared jobs: each job runs exactly once whatever the number of threads,
// the calling thread is told how far they have got in ascending counts, and
// the last word is the whole count even when other threads did the last
// jobs.
TEST(WorkerThreadsTest, SharedJobsRunOnceEachAndEndOnTheFullCount) {
    for (const uint32_t threads : {1u, 3u, 15u, 40u}) {
        for (const uint32_t count : {0u, 1u, 7u, 200u}) {
            std::vector<std::atomic<uint32_t>> runs(count);
            std::vector<uint32_t> told;
            const std::thread::id caller = std::this_thread::get_id();
            bool told_elsewhere = false;
            run_shared_jobs(
                count, threads, [&](uint32_t j) { runs[j].fetch_add(1); },
                [&](uint32_t done) {
                    told_elsewhere |= std::this_thread::get_id() != caller;
                    told.push_back(done);
                });
            SCOPED_TRACE(std::to_string(count) + " jobs on " + std::to_string(threads));
            for (uint32_t j = 0; j < count; ++j) EXPECT_EQ(runs[j].load(), 1u) << j;
            EXPECT_FALSE(told_elsewhere);
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.back(), count);
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        }
    }
}

// Runs job stages on the given number of threads: by run_job_stages, or by
// one kept pool handed run after run.
using StageRunner = std::function<void(uint32_t threads, uint32_t stages,
                                       const std::function<uint32_t(uint32_t)>&,
                                       const std::function<void(uint32_t, uint32_t)>&,
                                       const std::function<void(uint32_t)>&)>;

// Job stages: every job of a stage runs once, after every job of the stage
// before and after its after(); each after() runs once, in stage order, and
// the next stage's count may be what it decided. Here stage s + 1 has as
// many jobs as the sum written by stage s, so a job started early or run
// twice shows in the counts; stages without jobs still end.
void expect_stages_in_order(const StageRunner& run_stages) {
    constexpr uint32_t STAGES = 6;
    for (const uint32_t threads : {1u, 2u, 5u, 16u, 3u, 64u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<uint32_t> count(STAGES, 0);
        count[0] = 40;
        std::vector<std::vector<std::atomic<uint32_t>>> runs(STAGES);
        for (auto& r : runs) r = std::vector<std::atomic<uint32_t>>(64);
        std::atomic<uint32_t> sum{0};
        std::vector<uint32_t> afters;
        std::atomic<bool> early{false};
        run_stages(
            threads, STAGES, [&](uint32_t s) { return count[s]; },
            [&](uint32_t s, uint32_t j) {
                runs[s][j].fetch_add(1);
                // Every job of the stage before has ended.
                if (s > 0)
                    for (uint32_t i = 0; i < count[s - 1]; ++i)
                        if (runs[s - 1][i].load() != 1) early.store(true);
                sum.fetch_add(1);
            },
            [&](uint32_t s) {
                afters.push_back(s);
                // 40 jobs, then 20, then 0, then 10, 5 and 0 again.
                const uint32_t next[STAGES] = {20, 0, 10, 5, 0, 0};
                EXPECT_EQ(sum.exchange(0), count[s]);
                if (s + 1 < STAGES) count[s + 1] = next[s];
            });
        EXPECT_FALSE(early.load());
        EXPECT_EQ(afters, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        for (uint32_t s = 0; s < STAGES; ++s)
            for (uint32_t j = 0; j < 64; ++j)
                EXPECT_EQ(runs[s][j].load(), j < count[s] ? 1u : 0u) << s << " " << j;
    }
    bool called = false;
    run_stages(
        4, 0, [](uint32_t) { return 1u; }, [&](uint32_t, uint32_t) { called = true; }, nullptr);
    EXPECT_FALSE(called);
}

TEST(WorkerThreadsTest, JobStagesRunInOrderWithTheirCountsFromTheStageBefore) {
    expect_stages_in_order([](uint32_t threads, uint32_t stages, const auto& jobs, const auto& job,
                              const auto& after) {
        run_job_stages(threads, stages, jobs, job, after);
    });
}

TEST(WorkerPoolTest, KeptWorkersRunStagesAsShortLivedOnesDo) {
    WorkerPool pool;
    expect_stages_in_order([&pool](uint32_t threads, uint32_t stages, const auto& jobs,
                                   const auto& job, const auto& after) {
        pool.run_stages(threads, stages, jobs, job, after);
    });
    // Started for the largest run and kept, never more than the cap.
    EXPECT_EQ(pool.kept(), WorkerPool::MAX_POOL_THREADS);
}

// Runs follow each other at once, each with functions that live only for
// the call (under AddressSanitizer a worker touching them late is caught),
// and the jobs are shared: other threads than the caller's take some.
TEST(WorkerPoolTest, RunsBackToBackTouchOnlyTheirOwnFunctions) {
    WorkerPool pool;
    std::atomic<uint32_t> elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    for (uint32_t r = 0; r < 300; ++r) {
        const uint32_t threads = 1 + r % 8;
        auto counts = std::make_unique<std::atomic<uint32_t>[]>(3 * 16);
        std::function<uint32_t(uint32_t)> jobs = [r](uint32_t s) { return (r + s) % 17; };
        std::function<void(uint32_t, uint32_t)> job = [&counts, &elsewhere, caller](uint32_t s,
                                                                                   uint32_t j) {
            counts[s * 16 + j].fetch_add(1);
            if (std::this_thread::get_id() != caller) {
                elsewhere.fetch_add(1);
            } else if (elsewhere.load() == 0) {
                // A run no longer waits for workers that have not been
                // scheduled yet; on a busy machine the caller leaves them
                // time to come, or it could take every job itself.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        };
        pool.run_stages(threads, 3, jobs, job, nullptr);
        for (uint32_t s = 0; s < 3; ++s)
            for (uint32_t j = 0; j < 16; ++j)
                ASSERT_EQ(counts[s * 16 + j].load(), j < (r + s) % 17 ? 1u : 0u) << r;
    }
    EXPECT_GT(elsewhere.load(), 0u);
    EXPECT_EQ(pool.kept(), 7u);
}

// One thread asked for: everything on the caller, and no worker started.
TEST(WorkerPoolTest, OneThreadRunsOnTheCallerAlone) {
    WorkerPool pool;
    std::vector<std::thread::id> ran;
    pool.run_stages(
        1, 2, [](uint32_t) { return 3u; },
        [&ran](uint32_t, uint32_t) { ran.push_back(std::this_thread::get_id()); }, nullptr);
    EXPECT_EQ(ran, std::vector<std::thread::id>(6, std::this_thread::get_id()));
    EXPECT_EQ(pool.kept(), 0u);
}

struct RangeCase {
    uint32_t count;
    std::array<uint32_t, 4> sizes;
};

class WorkerRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(WorkerRangeTest, FourWaysWithTheRestOnTheLast) {
    const RangeCase& c = GetParam();
    uint32_t next = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const WorkerRange r = worker_range(c.count, k | 0x80000000u);
        EXPECT_EQ(r.begin, next);
        EXPECT_EQ(r.end - r.begin, c.sizes[k]);
        next = r.end;
    }
    EXPECT_EQ(next, c.count);
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerRangeTest,
                         testing::Values(RangeCase{0, {0, 0, 0, 0}}, RangeCase{3, {0, 0, 0, 3}},
                                         RangeCase{4, {1, 1, 1, 1}}, RangeCase{11, {2, 2, 2, 5}},
                                         RangeCase{1000001, {250000, 250000, 250000, 250001}}),
                         [](const testing::TestParamInfo<RangeCase>& c) {
                             return "Count" + std::to_string(c.param.count);
                         });

}  // namespace
}  // namespace quelmar
