#pragma once
// A one-shot timer the test fires by hand, with the time it was asked for.

#include <functional>

#include "foundation/timers.h"

namespace tq::ui_app::testing {

class FakeTimer final : public foundation::OneShotTimer {
 public:
  struct State {
    int delayMs = 0;
    int starts = 0;
    std::function<void()> callback;
  };
  explicit FakeTimer(State& state) : s_(state) {}
  void start(int delayMs, std::function<void()> callback) override {
    s_.delayMs = delayMs;
    ++s_.starts;
    s_.callback = std::move(callback);
  }
  void cancel() override { s_.callback = nullptr; }
  bool active() const override { return bool(s_.callback); }
  static void fire(State& s) {
    auto cb = std::move(s.callback);
    s.callback = nullptr;
    if (cb) cb();
  }

 private:
  State& s_;
};

}  // namespace tq::ui_app::testing
