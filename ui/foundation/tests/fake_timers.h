#pragma once
// A fake clock with one-shot timers that fire only when the test moves time on.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "foundation/timers.h"
#include "test_support/fake_clock.h"

namespace tq::foundation::testing {

class FakeTimers {
 public:
  class Timer final : public OneShotTimer {
   public:
    explicit Timer(FakeTimers& owner) : owner_(owner) {}
    // The owner may outlive it (a store made and dropped within a test) or go first.
    ~Timer() override { *slot_ = nullptr; }
    void start(int delayMs, std::function<void()> callback) override {
      due_ = owner_.clock.nowMs() + delayMs;
      callback_ = std::move(callback);
      ++starts;
    }
    void cancel() override {
      due_.reset();
      callback_ = nullptr;
    }
    bool active() const override { return due_.has_value(); }
    int starts = 0;

   private:
    friend class FakeTimers;
    FakeTimers& owner_;
    std::shared_ptr<Timer*> slot_ = std::make_shared<Timer*>(this);
    std::optional<std::int64_t> due_;
    std::function<void()> callback_;
  };

  test_support::FakeClock clock{0};

  std::unique_ptr<Timer> make() {
    auto timer = std::make_unique<Timer>(*this);
    timers_.push_back(timer->slot_);
    return timer;
  }
  // Moves time on 1 ms at a time, firing what falls due.
  void advance(std::int64_t ms) {
    for (std::int64_t i = 0; i < ms; ++i) {
      clock.advance(1);
      // By index: a callback may make timers, and one may go while this runs.
      for (std::size_t k = 0; k < timers_.size(); ++k) {
        Timer* t = *timers_[k];
        if (t && t->due_ && *t->due_ <= clock.nowMs()) {
          auto callback = std::move(t->callback_);
          t->due_.reset();
          if (callback) callback();
        }
      }
    }
  }

 private:
  std::vector<std::shared_ptr<Timer*>> timers_;
};

// A timer that is armed but never fires: a hidden window's frame source, or a settle delay that a
// benchmark never lets run out.
class IdleTimer final : public OneShotTimer {
 public:
  void start(int, std::function<void()>) override { active_ = true; }
  void cancel() override { active_ = false; }
  bool active() const override { return active_; }

 private:
  bool active_ = false;
};

}  // namespace tq::foundation::testing
