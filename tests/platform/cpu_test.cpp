/*
 * Checks the processor count and the SSE feature queries for plausible, consistent answers.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <thread>

namespace quelmar {
namespace {

TEST(Cpu, ProcessorCountIsWithinTheMachine) {
    unsigned n = processor_count();
    EXPECT_GE(n, 1u);
    unsigned machine = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 for unknown, which is no upper bound.
    if (machine != 0) {
        EXPECT_LE(n, machine);
    }
}

TEST(Cpu, Sse42ImpliesSse3) {
    if (cpu_has_sse42()) {
        EXPECT_TRUE(cpu_has_sse3());
    }
}

}  // namespace
}  // namespace quelmar
