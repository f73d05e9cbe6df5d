/*
 * Turns touches on a round dial into tempo changes and taps. The free functions map points to
 * angles, tempos and knob positions; DialGesture uses them to follow one press at a time, which
 * begins as a tap in the centre or a spin on the ring and ends with release() or cancel(). While
 * the ring turns, the dragged tempo replaces the set one in progress().
 */
#include "metronome/dial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rhythm/meter.h"

namespace tq::metronome {
namespace {

double distanceFromCentre(double size, double x, double y) {
  return std::hypot(x - size / 2, y - size / 2);
}

double rawRelativeAngle(double size, double x, double y) {
  double a = std::atan2(y - size / 2, x - size / 2) * 180 / std::numbers::pi;
  // atan2 gives -180 to 180; the two shifts bring the result to degrees clockwise from the start
  // of the scale, as y grows downwards.
  if (a < 0) a += 360;
  double rel = a - DIAL_START_DEG;
  if (rel < 0) rel += 360;
  return rel;
}

}  // namespace

DialHit dialHitTest(double size, double x, double y) {
  const double d = distanceFromCentre(size, x, y);
  if (d < 0.25 * size + DIAL_RING_INSET_PX) return DialHit::centre;
  // The ring can still be caught up to 10 px beyond the dial's edge, but not in the gap of the
  // scale.
  if (d > size / 2 + 10) return DialHit::none;
  return rawRelativeAngle(size, x, y) <= DIAL_SWEEP_DEG ? DialHit::ring : DialHit::none;
}

double dialRelativeAngle(double size, double x, double y) {
  const double rel = rawRelativeAngle(size, x, y);
  if (rel <= DIAL_SWEEP_DEG) return rel;
  // The right half of the gap belongs to the top of the scale, the left half to its bottom.
  return rel < DIAL_SWEEP_DEG + 45 ? DIAL_SWEEP_DEG : 0;
}

double dialTempoAt(double size, double maxBpm, double x, double y) {
  const double fraction = std::clamp(dialRelativeAngle(size, x, y) / DIAL_SWEEP_DEG, 0.0, 1.0);
  // The inner max keeps the bounds in order when maxBpm is below the minimum, as std::clamp
  // requires.
  return std::clamp(fraction * maxBpm, DIAL_MIN_BPM, std::max(DIAL_MIN_BPM, maxBpm));
}

double dialProgress(double bpm, double maxBpm) {
  // Written this way round so that NaN also takes this branch.
  if (!(maxBpm > 0)) return 1;
  return std::clamp(bpm / maxBpm, DIAL_MIN_PROGRESS, 1.0);
}

double dialRingRadius(double size) {
  return size / 2 - DIAL_RING_INSET_PX;
}

DialPoint dialKnobAt(double size, double progress) {
  const double deg = DIAL_START_DEG + progress * DIAL_SWEEP_DEG;
  const double rad = deg * std::numbers::pi / 180;
  const double r = dialRingRadius(size);
  return {size / 2 + r * std::cos(rad), size / 2 + r * std::sin(rad)};
}

double dialLabelFontSize(double size, double fontMd) {
  return std::min(fontMd, std::max(11.0, rhythm::roundHalfUp(0.15 * 0.5 * size)));
}

double dialLabelSpacing(double size, double fontMd) {
  return dialLabelFontSize(size, fontMd) == fontMd ? 3 : 2;
}

double dialIconSize(double size) {
  return rhythm::roundHalfUp(0.17 * size);
}

std::string bpmWheelText(double value, bool spinning) {
  if (spinning || value == std::floor(value))
    return std::to_string(static_cast<long long>(rhythm::roundHalfUp(value)));
  // Rounding to tenths first lets the carry through: 119.96 gives 1200 and so 120.0, while 120.46
  // gives 120.5.
  const double tenths = rhythm::roundHalfUp(value * 10);
  const long long whole = static_cast<long long>(tenths) / 10;
  const long long decimal = std::llabs(static_cast<long long>(tenths) % 10);
  return std::to_string(whole) + "." + std::to_string(decimal);
}

void DialGesture::setBpm(double bpm) {
  bpm_ = bpm;
  // Seeds the tick bucket once, so the first spin ticks only if it leaves the decade of that
  // tempo.
  if (!seeded_) {
    seeded_ = true;
    lastBucket_ = static_cast<int>(std::floor(bpm / 10));
  }
}

double DialGesture::progress() const {
  return dialProgress(drag_ ? *drag_ : bpm_, max_);
}

bool DialGesture::press(double x, double y) {
  // A second press is taken but changes nothing.
  if (mode_ != DialMode::none) return true;
  switch (dialHitTest(size_, x, y)) {
    case DialHit::none:
      return false;
    case DialHit::centre:
      mode_ = DialMode::tap;
      pressed_ = true;
      pressX_ = x;
      pressY_ = y;
      return true;
    case DialHit::ring:
      startRing(x, y);
      return true;
  }
  return false;
}

void DialGesture::startRing(double x, double y) {
  mode_ = DialMode::ring;
  spinning_ = true;
  if (callbacks_.spin) callbacks_.spin(true);
  ringMove(x, y);
}

void DialGesture::move(double x, double y) {
  if (mode_ == DialMode::tap) {
    const double dx = x - pressX_, dy = y - pressY_;
    if (dx * dx + dy * dy <= DIAL_TAP_SLOP_PX * DIAL_TAP_SLOP_PX) return;
    // From here on the press can no longer toggle; it has become a spin.
    pressed_ = false;
    startRing(x, y);
  } else if (mode_ == DialMode::ring) {
    ringMove(x, y);
  }
}

void DialGesture::ringMove(double x, double y) {
  const double tempo = dialTempoAt(size_, max_, x, y);
  drag_ = tempo;
  if (callbacks_.live) callbacks_.live(tempo);
  const int bucket = static_cast<int>(std::floor(tempo / 10));
  // Ticks when the tempo enters another decade, such as 119 to 120. The bucket is kept up even
  // with haptics off.
  if (bucket != lastBucket_) {
    lastBucket_ = bucket;
    if (haptics_ && callbacks_.tick) callbacks_.tick();
  }
  const double now = clock_.monotonicMs();
  // live gets each move, while change is held to one per interval during the spin; endRing() sends
  // the last value.
  if (!lastCommitMs_ || now - *lastCommitMs_ > DIAL_COMMIT_INTERVAL_MS) {
    lastCommitMs_ = now;
    if (callbacks_.change) callbacks_.change(static_cast<int>(rhythm::roundHalfUp(tempo)));
  }
}

void DialGesture::endRing() {
  if (drag_) {
    const int value = static_cast<int>(rhythm::roundHalfUp(*drag_));
    // Cleared before the callback, so progress() already reads the set tempo there.
    drag_.reset();
    if (callbacks_.change) callbacks_.change(value);
  }
  spinning_ = false;
  mode_ = DialMode::none;
  if (callbacks_.spin) callbacks_.spin(false);
}

void DialGesture::release() {
  if (mode_ == DialMode::tap) {
    pressed_ = false;
    mode_ = DialMode::none;
    if (callbacks_.toggle) callbacks_.toggle();
  } else if (mode_ == DialMode::ring) {
    endRing();
  }
}

// A cancelled tap does not toggle, but a cancelled spin still sends its last tempo.
void DialGesture::cancel() {
  if (mode_ == DialMode::tap) {
    pressed_ = false;
    mode_ = DialMode::none;
  } else if (mode_ == DialMode::ring) {
    endRing();
  }
}

}  // namespace tq::metronome
