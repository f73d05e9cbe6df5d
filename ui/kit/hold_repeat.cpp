/*
 * Runs an action on a tap, or repeatedly and faster while a press is held. pressIn arms a one-shot
 * timer, fire acts and arms it again, pressOut stops it, and press skips the action if the hold
 * already fired.
 */
#include "kit/hold_repeat.h"

#include <algorithm>
#include <cmath>

namespace tq::kit {

HoldRepeat::HoldRepeat(std::unique_ptr<foundation::OneShotTimer> timer, std::function<void()> action)
    : timer_(std::move(timer)), action_(std::move(action)) {}

HoldRepeat::~HoldRepeat() { timer_->cancel(); }

void HoldRepeat::pressIn() {
  repeated_ = false;
  timer_->cancel();
  intervalMs_ = 110;
  count_ = 0;
  idealDueMs_ = 380;
  scheduledDueMs_ = 0;
  schedule();
}

void HoldRepeat::schedule() {
  const auto due = std::llround(idealDueMs_);
  // Subtracting rounded due times keeps fractions of a millisecond from adding up to drift.
  const int delay = static_cast<int>(due - scheduledDueMs_);
  scheduledDueMs_ = due;
  timer_->start(delay, [this] { fire(); });
}

void HoldRepeat::fire() {
  repeated_ = true;
  if (action_) action_();
  ++count_;
  // Every tenth repeat shortens the interval: 110, 66, 39.6, then 30.
  if (count_ % 10 == 0) intervalMs_ = std::max(30.0, 0.6 * intervalMs_);
  idealDueMs_ += intervalMs_;
  schedule();
}

void HoldRepeat::pressOut() { timer_->cancel(); }

void HoldRepeat::press() {
  if (repeated_) {
    repeated_ = false;
    return;
  }
  if (action_) action_();
}

HoldRepeater::HoldRepeater(QObject* parent)
    : QObject(parent), repeat_(std::make_unique<HoldRepeat>(foundation::makeQtTimer(), [this] { Q_EMIT triggered(); })) {}

HoldRepeater::~HoldRepeater() = default;

}  // namespace tq::kit
