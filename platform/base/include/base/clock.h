#pragma once
// Wall time and monotonic time behind one interface, so tests run on a fake clock
// (test_support/fake_clock.h).

#include <cstdint>

namespace tq {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch (Date.now()).
  virtual std::int64_t nowMs() const = 0;
  // Monotonic milliseconds from an arbitrary origin (performance.now()).
  virtual double monotonicMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override;
  double monotonicMs() const override;
};

// The process's clock unless a test installs another; never null.
Clock& processClock();
// Not owned: the clock must outlive its installation; nullptr restores the system clock.
void setProcessClock(Clock* clock);

}  // namespace tq
