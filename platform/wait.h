// The one waiting loop of the library. The table's locks and mutexes are
// single tries; every bounded wait is this loop over one of them, timed by
// the table's monotonic clock. Counting sleeps would time nothing: a sleep
// of 1 ms lasts a whole timer tick (about 15.6 ms by default on Windows),
// so a bound counted in sleeps lasts up to fifteen times what it says.
#pragma once

#include <algorithm>
#include <cstdint>

#include "os.h"

namespace platform {

// Calls `attempt` until `again` says its answer is not worth another try or
// `budget` milliseconds have passed on the monotonic clock, sleeping about
// `step` milliseconds between tries (never past the budget, as far as the
// timer allows). A budget of 0 is a single try. The last try comes once the
// budget is spent, so a wait never gives up early, and it ends at most one
// timer tick after its bound.
template <typename Attempt, typename Again>
auto Poll(const OsServices& os, unsigned budget, unsigned step, Attempt attempt, Again again) {
  const uint64_t start = os.monotonicMilliseconds();
  auto answer = attempt();
  while (again(answer)) {
    const uint64_t waited = os.monotonicMilliseconds() - start;
    if (waited >= budget) break;
    os.sleepMilliseconds(static_cast<unsigned>(std::min<uint64_t>(step, budget - waited)));
    answer = attempt();
  }
  return answer;
}

// Tries `attempt` (a single try of a lock or mutex) until it is had, fails,
// or `milliseconds` have passed; a holder is looked at again every
// millisecond the timer gives.
template <typename Attempt>
WaitResult WaitFor(const OsServices& os, unsigned milliseconds, Attempt attempt) {
  return Poll(os, milliseconds, 1, attempt,
              [](WaitResult result) { return result == WaitResult::TimedOut; });
}

}  // namespace platform
