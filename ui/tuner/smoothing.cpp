#include "tuner/smoothing.h"

#include <algorithm>
#include <cmath>

namespace tq::tuner {

namespace {
double centsApart(double a, double b) { return std::abs(1200 * std::log2(a / b)); }
}  // namespace

void TunerSmoother::reset() {
  hold_.clear();
  estimate_ = 0;
  candidate_.reset();
}

void TunerSmoother::restart(const Held& first) {
  hold_.assign(1, first);
  estimate_ = first.hz;
  candidate_.reset();
}

std::optional<TunerReading> TunerSmoother::feed(const PitchFrame& frame, double a4Hz) {
  if (!(frame.hz > 0) || !std::isfinite(frame.hz)) return std::nullopt;
  const double clarity = std::clamp(std::isfinite(frame.clarity) ? frame.clarity : 0.0, 0.0, 1.0);
  if (clarity < kMinClarity) return std::nullopt;
  const Held held{frame.hz, clarity * clarity * (frame.refined ? 2 : 1)};

  if (hold_.empty() || centsApart(frame.hz, estimate_) <= kJoinCents) {
    hold_.push_back(held);
    if (hold_.size() > kHoldFrames) hold_.pop_front();
    double sum = 0, weights = 0;
    for (const auto& h : hold_) {
      sum += h.hz * h.weight;
      weights += h.weight;
    }
    estimate_ = weights > 0 ? sum / weights : frame.hz;
    candidate_.reset();
  } else if (candidate_ && centsApart(frame.hz, candidate_->hz) <= kConfirmCents) {
    restart(*candidate_);
  } else {
    candidate_ = held;
    return std::nullopt;
  }
  return hzToTunerReading(estimate_, a4Hz, clarity, frame.hz);
}

}  // namespace tq::tuner
