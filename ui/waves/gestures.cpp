/*
 * Turns presses and moves on the timeline into seeks, loop edits and panning, and separately
 * tracks the drag of a height divider. A press picks the mode from what lies under it, and travel
 * past a threshold makes it a drag. During a drag a loop edit stays pending and is reported on
 * release, while scrubbing seeks at once. A press that did not travel counts as a tap. Scrolling
 * at the edges depends on autoScrollTick being called regularly during the drag.
 */
#include "waves/gestures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq::waves {

TimelineGestures::TimelineGestures(TimelineGestureInputs inputs, TimelineGestureReports reports)
    : in_(std::move(inputs)), out_(std::move(reports)) {}

GestureMode TimelineGestures::grabAt(double x, double y, double width, TimeWindow view, const LoopRange& loop,
                                     double positionSec, bool inScrubBand) {
  // The handles are tested before the playhead and win where they overlap, the left one first. A
  // loop that is off or lacks an end has no handles.
  if (loop.enabled && loop.complete()) {
    if (std::abs(x - timeToX(*loop.startSec, view, width)) <= GESTURE_HANDLE_GRAB_PX) return GestureMode::leftHandle;
    if (std::abs(x - timeToX(*loop.endSec, view, width)) <= GESTURE_HANDLE_GRAB_PX) return GestureMode::rightHandle;
  }
  (void)y;
  if (std::abs(x - timeToX(positionSec, view, width)) <= GESTURE_PLAYHEAD_GRAB_PX || inScrubBand)
    return GestureMode::scrub;
  return GestureMode::idle;
}

double TimelineGestures::timeAt(double x) const { return xToTime(x, in_.view(), in_.width(), in_.total()); }

void TimelineGestures::press(double x, double y) {
  const LoopRange loop = in_.loop();
  const bool band = in_.scrubBand && in_.scrubBand(x, y);
  mode_ = grabAt(x, y, in_.width(), in_.view(), loop, in_.position(), band);
  baseLoop_ = loop;
  pending_.reset();
  if (mode_ == GestureMode::leftHandle || mode_ == GestureMode::rightHandle)
    pending_ = PendingLoop{*loop.startSec, *loop.endSec};
  pressX_ = lastX_ = x;
  // Kept as a time, not a pixel, so the start of a new loop stays put when the view scrolls.
  t0_ = timeAt(x);
  moved_ = false;
  if (out_.dragActive) out_.dragActive(true);
  timer_ = true;
}

void TimelineGestures::follow(double x) {
  const double t = timeAt(x);
  const double start = baseLoop_.startSec.value_or(0), end = baseLoop_.endSec.value_or(0);
  switch (mode_) {
    // The dragged edge stops LOOP_MIN_SEC short of the other one, which is taken from the loop as
    // it was at the press.
    case GestureMode::leftHandle: pending_ = PendingLoop{std::min(t, end - LOOP_MIN_SEC), end}; break;
    case GestureMode::rightHandle: pending_ = PendingLoop{start, std::max(t, start + LOOP_MIN_SEC)}; break;
    case GestureMode::create: pending_ = PendingLoop{std::min(t0_, t), std::max(t0_, t)}; break;
    case GestureMode::scrub: out_.seek(t); break;
    default: break;
  }
}

void TimelineGestures::move(double x, int fingers) {
  if (mode_ == GestureMode::none || mode_ == GestureMode::pinch) return;
  // A second finger ends the drag for good: the mode stays pinch until release, which then reports
  // no loop or seek.
  if (fingers > 1) {
    mode_ = GestureMode::pinch;
    pending_.reset();
    timer_ = false;
    return;
  }
  lastX_ = x;
  const double distance = std::abs(x - pressX_);
  if (mode_ == GestureMode::idle) {
    if (distance <= GESTURE_CREATE_PX) return;
    mode_ = GestureMode::create;
    moved_ = true;
  } else if (!moved_) {
    // Once past the threshold, moved_ stays set, so coming back to the start does not turn the
    // drag into a tap.
    if (distance <= GESTURE_DRAG_PX) return;
    moved_ = true;
  }
  follow(x);
}

void TimelineGestures::autoScrollTick() {
  if (!timer_ || !moved_ || mode_ == GestureMode::idle || mode_ == GestureMode::pinch) return;
  const double w = in_.width();
  const double zone = GESTURE_EDGE_ZONE * w;
  if (!(zone > 0)) return;
  double a = 0;
  // The speed grows with the depth in the edge zone: halfway in gives 0.5, at the edge or beyond
  // it 1, and negative values mean left.
  if (lastX_ > w - zone) a = std::min(1.0, (lastX_ - (w - zone)) / zone);
  else if (lastX_ < zone) a = std::max(-1.0, -(zone - lastX_) / zone);
  if (a == 0) return;
  if (out_.panView) out_.panView(a * GESTURE_AUTOSCROLL_MS / 1000.0);
  follow(lastX_);  // the dragged edge or the playhead stays under the finger in the moved view
}

void TimelineGestures::end() {
  timer_ = false;
  pending_.reset();
  if (out_.dragActive) out_.dragActive(false);
}

void TimelineGestures::release(double x) {
  if (mode_ == GestureMode::none) return;
  // Cleared before the reports go out, so a report that calls cancel finds nothing to end.
  const GestureMode mode = std::exchange(mode_, GestureMode::none);
  end();
  if (mode == GestureMode::pinch) return;
  if (!moved_) {
    if (mode == GestureMode::leftHandle || mode == GestureMode::rightHandle) return;
    const LoopRange loop = in_.loop();
    // A tap outside the active loop removes it before seeking; a tap inside keeps it.
    if (loop.enabled && loop.complete() && (t0_ < *loop.startSec || t0_ > *loop.endSec)) out_.clearLoop();
    out_.seek(t0_);
    return;
  }
  const double t = timeAt(x);
  const double start = baseLoop_.startSec.value_or(0), end = baseLoop_.endSec.value_or(0);
  switch (mode) {
    case GestureMode::create:
      // A stretch of LOOP_MIN_SEC or less sets no loop, and the earlier loop stays.
      if (std::abs(t - t0_) > LOOP_MIN_SEC) out_.setLoop(std::min(t0_, t), std::max(t0_, t));
      break;
    case GestureMode::leftHandle: out_.setLoop(std::min(t, end - LOOP_MIN_SEC), end); break;
    case GestureMode::rightHandle: out_.setLoop(start, std::max(t, start + LOOP_MIN_SEC)); break;
    case GestureMode::scrub: out_.seek(t); break;
    default: break;
  }
}

// Drops a pending loop unreported; seeks already sent while scrubbing stand.
void TimelineGestures::cancel() {
  if (mode_ == GestureMode::none) return;
  mode_ = GestureMode::none;
  end();
}

// Returns true for the second of two quick presses. The time is stored either way, so a third
// quick press counts as well.
bool WaveDividerDrag::press(double nowMs, double currentHeight) {
  base_ = last_ = currentHeight;
  responder_ = false;
  down_ = true;
  reset_ = nowMs - lastPressMs_ <= DIVIDER_DOUBLE_PRESS_MS;
  lastPressMs_ = nowMs;
  return reset_;
}

std::optional<double> WaveDividerDrag::move(double dy, double minHeight, double maxHeight) {
  if (!down_) return std::nullopt;
  // Travel of up to 1 is taken as jitter, but once the drag has begun small offsets count, so the
  // divider can return to its start.
  if (!responder_ && std::abs(dy) <= 1) return std::nullopt;
  responder_ = true;
  // A double press that goes on to move is a drag after all, and its release reports a height.
  reset_ = false;
  // If the largest height is below the smallest, the smallest wins; std::clamp needs its bounds in
  // order.
  last_ = std::round(std::clamp(base_ + dy, minHeight, std::max(minHeight, maxHeight)));
  return last_;
}

std::optional<double> WaveDividerDrag::release() {
  if (!down_) return std::nullopt;
  down_ = false;
  // Without this, the height from before the double press would be reported as the result.
  if (reset_) return std::nullopt;
  return last_;
}

}  // namespace tq::waves
