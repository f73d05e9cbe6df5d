/*
 * Counts down a practice duration against an end time on a clock and stops the metronome when it
 * runs out. The tick timer only prompts a look at that clock, so a late tick doesn't move the end.
 * The transport's changed signal also drives it: an armed timer starts once the metronome is seen
 * running, and a start or stop of the metronome restarts the tick without shifting a countdown
 * under way.
 */
#include "metronome/practice_timer.h"

#include <algorithm>
#include <cmath>

#include "foundation/timers.h"
#include "metronome/click_preview.h"
#include "metronome/transport.h"

namespace tq::metronome {

PracticeTimer::PracticeTimer(PracticeTimerDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (!deps_.tickTimer) deps_.tickTimer = foundation::makeQtTimer();
  if (!deps_.playTimerEnd) deps_.playTimerEnd = playTimerEnd;
  // Taken at construction so that the first changed signal from a metronome already running isn't
  // read as a start.
  wasRunning_ = deps_.transport->isMetronomeRunning();
  connect(deps_.transport, &TransportStore::changed, this, &PracticeTimer::transportChanged);
}

// The pending tick captures this, so it is cancelled before the object goes.
PracticeTimer::~PracticeTimer() { deps_.tickTimer->cancel(); }

std::int64_t PracticeTimer::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

std::int64_t PracticeTimer::duration() const {
  return 3600 * static_cast<std::int64_t>(h_) + 60 * static_cast<std::int64_t>(m_) + s_;
}

void PracticeTimer::setArmed(bool v) {
  set(armed_, v);
  transportChanged();
}

void PracticeTimer::setActive(bool v) {
  if (v == active_) return;
  active_ = v;
  Q_EMIT changed();
  restartCountdown();
}

void PracticeTimer::setPaused(bool v) {
  if (v == paused_) return;
  paused_ = v;
  Q_EMIT changed();
  restartCountdown();
}

void PracticeTimer::setLastAccelMode(const QString& mode) {
  if (mode == "step" || mode == "ramp") set(lastAccelMode_, mode);
}

void PracticeTimer::bumpTimesUp() {
  ++timesUp_;
  Q_EMIT changed();
}

void PracticeTimer::startTimer() {
  const std::int64_t d = duration();
  if (d <= 0) return;
  total_ = remaining_ = static_cast<int>(d);
  paused_ = false;
  active_ = true;
  armed_ = false;
  enabled_ = true;
  counting_ = false;  // a new countdown: a new end time
  Q_EMIT changed();
  restartCountdown();
}

void PracticeTimer::armTimer() {
  if (duration() <= 0) return;
  set(enabled_, true);
  if (deps_.transport->isMetronomeRunning()) startTimer();
  else set(armed_, true);
}

void PracticeTimer::cancelTimer() {
  active_ = paused_ = armed_ = false;
  remaining_ = 0;
  Q_EMIT changed();
  restartCountdown();
}

void PracticeTimer::transportChanged() {
  const bool running = deps_.transport->isMetronomeRunning();
  const bool turned = running != wasRunning_;
  wasRunning_ = running;
  if (running && armed_ && !active_) return startTimer();
  if (turned) restartCountdown();
}

// Rebuilds the tick from active_ and paused_. The end time is set only on the step from not
// counting to counting, so a resume with 90 seconds remaining ends 90000 ms from now.
void PracticeTimer::restartCountdown() {
  deps_.tickTimer->cancel();
  const bool was = counting_;
  counting_ = active_ && !paused_;
  if (!counting_) return;
  // A countdown already under way keeps its end time; the rounded seconds shown would shift it.
  if (!was) endMs_ = nowMs() + static_cast<std::int64_t>(remaining_) * 1000;
  deps_.tickTimer->start(TIMER_TICK_MS, [this] { look(); });
}

void PracticeTimer::look() {
  if (!counting_) return;
  const double leftSec = static_cast<double>(endMs_ - nowMs()) / 1000;
  // 400 ms left rounds to 0 and ends the countdown, 500 ms rounds to 1 and ticks on. An end
  // already past is raised to 0.
  const int left = static_cast<int>(std::max(0.0, std::round(leftSec)));
  if (left > 0) {
    set(remaining_, left);
    deps_.tickTimer->start(TIMER_TICK_MS, [this] { look(); });
    return;
  }
  timesUp();
}

void PracticeTimer::timesUp() {
  deps_.tickTimer->cancel();
  // Both flags fall before stopMetronome, whose changed signal comes back through transportChanged
  // to restartCountdown and would otherwise start a new tick.
  counting_ = false;
  active_ = false;
  if (deps_.transport->isMetronomeRunning()) deps_.transport->stopMetronome();
  try {
    deps_.playTimerEnd();
  } catch (...) {
  }
  remaining_ = 0;
  ++timesUp_;
  Q_EMIT changed();
}

void PracticeTimer::applicationActive() {
  if (counting_) look();
}

}  // namespace tq::metronome
