// Workers for the phases of the recomputation chains. A phase splits its
// work into disjoint parts whose results do not depend on how many there
// are, so the count only changes the time, never a bit of the result.
#pragma once

#include <cstdint>
#include <functional>

namespace quelmar {

inline constexpr uint32_t MAX_CHAIN_WORKERS = 8;

// How many workers a phase over `items` entries takes: 1 below 262144
// entries, otherwise the processors this process may run on, at most
// MAX_CHAIN_WORKERS.
uint32_t chain_workers(uint64_t items);

// Runs fn(0) .. fn(count - 1), each on its own thread (count 1: on the
// calling thread), and returns when all have ended.
void run_chain_workers(uint32_t count, const std::function<void(uint32_t)>& fn);

}  // namespace quelmar
