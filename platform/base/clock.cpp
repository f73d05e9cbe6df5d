/*
 * Reads time from the standard clocks and hands out one process-wide clock, the system one while
 * no other is installed.
 */
#include "base/clock.h"

#include <atomic>
#include <chrono>

namespace tq {

std::int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonicMs() const {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

namespace {
SystemClock systemClock;
std::atomic<Clock*> installed{nullptr};
}  // namespace

Clock& processClock() {
  Clock* clock = installed.load();
  return clock ? *clock : systemClock;
}

// A reference obtained from processClock earlier still points at the clock it was given.
void setProcessClock(Clock* clock) { installed.store(clock); }

}  // namespace tq
