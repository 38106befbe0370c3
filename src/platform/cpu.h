// Processor facts gathered once at start-up.
#pragma once

#include <cstdint>

namespace quelmar {

// CPUID leaf 1, ECX bit 20.
bool cpu_has_sse42();
// CPUID leaf 1, ECX bit 0.
bool cpu_has_sse3();
// The processor's time-stamp counter.
uint64_t time_stamp_counter();
// The processors this process may run on; at least 1.
unsigned processor_count();

}  // namespace quelmar
