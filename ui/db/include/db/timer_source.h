#pragma once
// One-shot timers behind an interface, so the save delay runs on a fake clock in tests. Timers fire
// on the thread that owns the source (the main thread).

#include <cstdint>
#include <functional>
#include <map>

#include "base/clock.h"

namespace tq::db {

class TimerSource {
 public:
  using Id = std::uint64_t;
  virtual ~TimerSource() = default;
  virtual Id start(std::int64_t delayMs, std::function<void()> fire) = 0;
  virtual void cancel(Id id) = 0;
};

// QTimer on the calling thread's event loop.
class QtTimerSource final : public TimerSource {
 public:
  QtTimerSource();
  ~QtTimerSource() override;
  Id start(std::int64_t delayMs, std::function<void()> fire) override;
  void cancel(Id id) override;

 private:
  struct Impl;
  Impl* impl_;
};

// Fires due timers when the test advances its FakeClock through it.
class FakeTimerSource final : public TimerSource {
 public:
  explicit FakeTimerSource(FakeClock& clock) : clock_(clock) {}
  Id start(std::int64_t delayMs, std::function<void()> fire) override;
  void cancel(Id id) override;
  // Moves the clock forward by ms, firing every timer that falls due, in due order.
  void advance(std::int64_t ms);
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t dueMs;
    std::function<void()> fire;
  };
  FakeClock& clock_;
  std::int64_t elapsedMs_ = 0;
  Id next_ = 1;
  std::map<Id, Timer> timers_;
};

}  // namespace tq::db
