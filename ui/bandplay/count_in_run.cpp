/*
 * Hands a plan's clicks to the hook at once, then arms three one-shot timers from a single clock
 * reading, with running_ gating their callbacks.
 */
#include "bandplay/count_in_run.h"

#include <algorithm>
#include <cmath>

namespace tq::bandplay {

CountInRun::CountInRun(const rhythm::CountInPlan& plan, CountInHooks hooks) : zeroTime_(plan.zeroTime) {
  for (const rhythm::CountInClick& c : plan.clicks) {
    if (hooks.clickAt) hooks.clickAt(c.slot, c.atSec, c.gain);
  }
  auto make = [&] { return hooks.makeTimer ? hooks.makeTimer() : foundation::makeQtTimer(); };
  go_ = make();
  zero_ = make();
  end_ = make();
  const double now = hooks.nowSec ? hooks.nowSec() : 0;
  // With now at 10.0 s, a point at 10.25 gives 250 ms; one already past, or a time that is not
  // finite, gives 0.
  auto delayMs = [now](double at) {
    const double ms = (at - now) * 1000;
    return std::isfinite(ms) ? static_cast<int>(std::lround(std::max(0.0, ms))) : 0;
  };
  go_->start(delayMs(plan.goTime), [this, f = hooks.onGo] {
    if (running_ && f) f();
  });
  zero_->start(delayMs(plan.zeroTime), [this, f = hooks.onZero] {
    if (running_ && f) f();
  });
  end_->start(delayMs(plan.endTime), [this, f = hooks.onEnd] {
    if (!running_) return;
    // Cancelling first means onEnd already sees running() as false.
    cancel();
    if (f) f();
  });
}

void CountInRun::cancel() {
  if (!running_) return;
  running_ = false;
  go_->cancel();
  zero_->cancel();
  end_->cancel();
}

std::unique_ptr<CountInRun> runStandardCountIn(const rhythm::CountInPlan& plan, CountInHooks hooks) {
  return std::make_unique<CountInRun>(plan, std::move(hooks));
}

}  // namespace tq::bandplay
