#pragma once
// One-shot timers on a fake clock: they fire only while the test advances the clock through them.

#include <cstdint>
#include <functional>
#include <map>

#include "db/timer_source.h"
#include "test_support/fake_clock.h"

namespace tq::db::testing {

class FakeTimerSource final : public TimerSource {
 public:
  explicit FakeTimerSource(test_support::FakeClock& clock) : clock_(clock) {}
  Id start(std::int64_t delayMs, std::function<void()> fire) override {
    const Id id = next_++;
    timers_.emplace(id, Timer{elapsedMs_ + delayMs, std::move(fire)});
    return id;
  }
  void cancel(Id id) override { timers_.erase(id); }
  // Moves the clock forward by ms, firing every timer that falls due, in due order.
  void advance(std::int64_t ms) {
    const std::int64_t target = elapsedMs_ + ms;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.dueMs <= target && (due == timers_.end() || it->second.dueMs < due->second.dueMs)) due = it;
      if (due == timers_.end()) break;
      clock_.advance(due->second.dueMs - elapsedMs_);
      elapsedMs_ = due->second.dueMs;
      auto fire = std::move(due->second.fire);
      timers_.erase(due);
      fire();
    }
    clock_.advance(target - elapsedMs_);
    elapsedMs_ = target;
  }
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t dueMs;
    std::function<void()> fire;
  };
  test_support::FakeClock& clock_;
  std::int64_t elapsedMs_ = 0;
  Id next_ = 1;
  std::map<Id, Timer> timers_;
};

}  // namespace tq::db::testing
