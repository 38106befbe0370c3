// Workers for the phases of the recomputation chains. A phase splits its
// work into disjoint parts whose results do not depend on how many there
// are, so the count only changes the time, never a bit of the result.
#pragma once

#include <cstdint>
#include <functional>

namespace quelmar {

inline constexpr uint32_t MAX_CHAIN_WORKERS = 8;
// A phase on workers is cut into more parts than there are workers, each
// taken by the next thread free, so a worker the system keeps waiting holds
// up one part and not a worker's whole share.
inline constexpr uint32_t PARTS_PER_WORKER = 4;
inline constexpr uint32_t MAX_CHAIN_PARTS = MAX_CHAIN_WORKERS * PARTS_PER_WORKER;

// How many workers a phase over `items` entries takes: 1 below 262144
// entries, otherwise the processors this process may run on, at most
// MAX_CHAIN_WORKERS.
uint32_t chain_workers(uint64_t items);

// How many parts a phase on `workers` workers is cut into: 1 for one
// worker, else PARTS_PER_WORKER per worker.
inline uint32_t chain_parts(uint32_t workers) {
    return workers <= 1 ? 1 : workers * PARTS_PER_WORKER;
}

// Runs part(0) .. part(parts - 1), each exactly once, on the calling thread
// and workers - 1 more threads, each taking the next part nobody has taken
// yet, and returns when all have ended. With one worker the parts run in
// order on the calling thread.
void run_chain_parts(uint32_t parts, uint32_t workers, const std::function<void(uint32_t)>& part);

// Part k of [0, n) cut into `parts` parts of (nearly) equal size.
struct ChainPart {
    uint32_t begin;
    uint32_t end;
};
inline ChainPart part_of(uint32_t n, uint32_t parts, uint32_t k) {
    return {uint32_t(uint64_t(n) * k / parts), uint32_t(uint64_t(n) * (k + 1) / parts)};
}

}  // namespace quelmar
