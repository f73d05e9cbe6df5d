#pragma once
// Runs a count-in plan: every click is handed to the engine at once (it plays them on the audio
// clock), and three timers wake the caller at the go point, at the musical zero and after the last
// tail click. A cancelled run fires nothing more; the clicks already handed over are the caller's to
// cancel (`chartClickCancel`). Interface thread only.

#include <functional>
#include <memory>

#include "foundation/timers.h"
#include "rhythm/count_in_plan.h"

namespace tq::bandplay {

struct CountInHooks {
  std::function<void(int slot, double atSec, double gain)> clickAt;
  std::function<double()> nowSec;  // the clock the plan's times are on
  std::function<void()> onGo, onZero, onEnd;
  // Made three times; null: Qt timers.
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer;
};

class CountInRun {
 public:
  CountInRun(const rhythm::CountInPlan& plan, CountInHooks hooks);
  ~CountInRun() { cancel(); }
  CountInRun(const CountInRun&) = delete;
  CountInRun& operator=(const CountInRun&) = delete;

  double zeroTime() const { return zeroTime_; }
  bool running() const { return running_; }
  void cancel();

 private:
  double zeroTime_;
  bool running_ = true;
  std::unique_ptr<foundation::OneShotTimer> go_, zero_, end_;
};

// `runStandardCountIn`: starts the run at once.
std::unique_ptr<CountInRun> runStandardCountIn(const rhythm::CountInPlan& plan, CountInHooks hooks);

}  // namespace tq::bandplay
