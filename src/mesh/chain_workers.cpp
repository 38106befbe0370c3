/*
 * Picks a worker count from the size of a phase and runs its parts, either in order on the caller
 * or through run_shared_jobs.
 */
#include "mesh/chain_workers.h"

#include <algorithm>

#include "platform/cpu.h"
#include "platform/workers.h"

namespace quelmar {

namespace {

constexpr uint64_t SHARED_PHASE_MIN = 1u << 18;

}  // namespace

uint32_t chain_workers(uint64_t items) {
    if (items < SHARED_PHASE_MIN) return 1;
    return std::clamp<uint32_t>(processor_count(), 1, MAX_CHAIN_WORKERS);
}

void run_chain_parts(uint32_t parts, uint32_t workers, const std::function<void(uint32_t)>& part) {
    if (workers <= 1 || parts <= 1) {
        for (uint32_t k = 0; k < parts; ++k) part(k);
        return;
    }
    // More workers than parts would leave some without a part.
    run_shared_jobs(parts, std::min(workers, parts), part, nullptr);
}

}  // namespace quelmar
