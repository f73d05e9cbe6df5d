#pragma once
// One-shot timers on a clock the test moves on, for the score-take tests.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/timers.h"
#include "scoretakes/record_session.h"

namespace tq::scoretakes::testing {

// One-shot timers on a clock the test moves on; a timer that is gone never fires.
class SteppedTime {
 public:
  struct State {
    std::optional<std::int64_t> due;
    std::function<void()> callback;
  };
  class Timer final : public foundation::OneShotTimer {
   public:
    Timer(SteppedTime& owner, std::shared_ptr<State> s) : owner_(owner), s_(std::move(s)) {}
    void start(int delayMs, std::function<void()> cb) override {
      s_->due = owner_.ms + delayMs;
      s_->callback = std::move(cb);
    }
    void cancel() override {
      s_->due.reset();
      s_->callback = nullptr;
    }
    bool active() const override { return s_->due.has_value(); }

   private:
    SteppedTime& owner_;
    std::shared_ptr<State> s_;
  };
  std::int64_t ms = 0;
  double sec() const { return static_cast<double>(ms) / 1000; }
  std::unique_ptr<foundation::OneShotTimer> make() {
    auto s = std::make_shared<State>();
    states_.push_back(s);
    return std::make_unique<Timer>(*this, s);
  }
  void advance(std::int64_t by) {
    for (std::int64_t i = 0; i < by; ++i) {
      ++ms;
      for (size_t k = 0; k < states_.size(); ++k) {
        auto s = states_[k].lock();
        if (s && s->due && *s->due <= ms) {
          s->due.reset();
          auto cb = std::move(s->callback);
          if (cb) cb();
        }
      }
    }
  }
  void advanceTo(double sec) { advance(std::llround(sec * 1000) - ms); }

 private:
  std::vector<std::weak_ptr<State>> states_;
};

// A recorder on the stepped clock with the microphone granted and no latency measured: `start` and
// `stop` are the test's, its discards go to `discard`.
inline RecorderPort steppedRecorder(SteppedTime& time, std::function<void(std::function<void(bool)>)> start,
                                    std::function<void(std::function<void(std::optional<recording::TakeCapture>)>)> stop,
                                    std::function<void(const recording::TakeCapture&)> discard = {}) {
  RecorderPort p;
  p.start = std::move(start);
  p.stop = std::move(stop);
  p.discard = discard ? std::move(discard) : [](const recording::TakeCapture&) {};
  p.now = [&time] { return time.sec(); };
  p.roundTripSec = [] { return 0.0; };
  p.captureLeadSec = [] { return std::nullopt; };
  p.fileOriginSec = [] { return std::nullopt; };
  p.permission = [] { return QStringLiteral("granted"); };
  p.startFailure = [] { return QString(); };
  return p;
}

}  // namespace tq::scoretakes::testing
