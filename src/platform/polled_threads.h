// Workers whose caller stays awake: while they run, the calling thread
// calls a poll routine at a steady pace, so a long phase can say how far it
// has got and the window stays alive.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/workers.h"

namespace quelmar {

// Runs run_threads(count, fn) and, until every thread has ended, calls
// poll() on the calling thread every `period_ms` milliseconds (never after
// the workers have been seen to end). When no thread can be started for the waiting,
// the workers run without polls.
void run_threads_polled(uint32_t count, const WorkerRoutine& fn, const std::function<void()>& poll,
                        int period_ms = 50);

}  // namespace quelmar
