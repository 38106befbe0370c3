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

void run_chain_workers(uint32_t count, const std::function<void(uint32_t)>& fn) {
    if (count <= 1) {
        fn(0);
        return;
    }
    run_threads(count, fn);
}

}  // namespace quelmar
