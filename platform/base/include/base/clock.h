#pragma once
// Wall time and monotonic time behind one interface, so tests run on a fake clock.

#include <atomic>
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
  std::atomic<std::int64_t> wallMs_;
  std::atomic<std::int64_t> monoMs_{0};
};

}  // namespace tq
