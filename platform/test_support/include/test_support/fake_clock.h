#pragma once
// A clock the test moves by hand: wall time starts where it is told, monotonic time at zero, and both
// move only through advance() (setNow() moves the wall time alone, as a changed system clock would).
#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace tq::test_support {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t startMs = 1'700'000'000'000) : wallMs_(startMs) {}
  std::int64_t nowMs() const override { return wallMs_.load(); }
  double monotonicMs() const override { return static_cast<double>(monoMs_.load()); }
  void advance(std::int64_t ms) {
    wallMs_ += ms;
    monoMs_ += ms;
  }
  void setNow(std::int64_t ms) { wallMs_ = ms; }

 private:
  // A test may move the clock while a worker reads it; each value stands alone, so the default order is
  // plenty.
  std::atomic<std::int64_t> wallMs_;
  std::atomic<std::int64_t> monoMs_{0};
};

}  // namespace tq::test_support
