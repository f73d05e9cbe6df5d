#pragma once
// The tuner's smoothing of raw pitch frames: clear frames near the estimate join a weighted hold
// buffer; a frame far away counts only once the next one agrees with it, so one stray detection
// never moves the display.

#include <deque>
#include <optional>

#include "tuner/reading.h"

namespace tq::tuner {

struct PitchFrame {
  double hz = 0;
  double clarity = 0;
  bool refined = false;
};

class TunerSmoother {
 public:
  static constexpr int kHoldFrames = 8;
  static constexpr double kJoinCents = 40;
  static constexpr double kConfirmCents = 30;
  static constexpr double kMinClarity = 0.5;

  void reset();
  // A reading for every accepted frame; nothing for a dropped frame or an unconfirmed jump.
  std::optional<TunerReading> feed(const PitchFrame& frame, double a4Hz);
  double estimateHz() const { return estimate_; }

 private:
  struct Held {
    double hz, weight;
  };
  void restart(const Held& first);
  std::deque<Held> hold_;
  double estimate_ = 0;
  std::optional<Held> candidate_;
};

}  // namespace tq::tuner
