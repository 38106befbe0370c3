/*
 * Queries CPUID, the time-stamp counter and the scheduler's affinity mask afresh on each call,
 * keeping no state.
 */
#include "platform/cpu.h"

#include <cpuid.h>
#include <x86intrin.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>

namespace quelmar {

namespace {

bool leaf1_ecx_bit(unsigned bit) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A processor without leaf 1 counts as lacking the feature.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx >> bit) & 1u;
}

}  // namespace

bool cpu_has_sse42() {
    return leaf1_ecx_bit(20);
}

bool cpu_has_sse3() {
    return leaf1_ecx_bit(0);
}

uint64_t time_stamp_counter() {
    return __rdtsc();
}

unsigned processor_count() {
    // The mask grows until the kernel accepts its size (machines with more
    // than the default 1024 processors).
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 1;
        size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        int result = sched_getaffinity(0, bytes, set);
        int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        // Saved before CPU_FREE, which could change errno.
        int error = errno;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
        // EINVAL means the mask was too small for the kernel, so the loop doubles it. Other errors
        // would not improve with size and end in the fallback of 1.
        if (error != EINVAL) break;
    }
    return 1;
}

}  // namespace quelmar
