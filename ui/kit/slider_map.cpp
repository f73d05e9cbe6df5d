/*
 * Maps values to positions along an inset slider track and back, and turns a drag position into a
 * value that sticks to snap points. A finite unity strictly inside the range sits at the middle of
 * the track with each half linear; otherwise the whole range is linear.
 */
#include "kit/slider_map.h"

#include <algorithm>
#include <cmath>

namespace tq::kit {
namespace {

bool hasUnity(const SliderRange& r) {
  return r.unity && std::isfinite(*r.unity) && *r.unity > r.min && *r.unity < r.max;
}

}  // namespace

double sliderRatio(double value, const SliderRange& r) {
  // Written as a negation so that NaN bounds also give 0.
  if (!(r.max > r.min)) return 0;
  double ratio;
  if (hasUnity(r)) {
    const double u = *r.unity;
    ratio = value <= u ? 0.5 * (value - r.min) / (u - r.min) : 0.5 + 0.5 * (value - u) / (r.max - u);
  } else {
    ratio = (value - r.min) / (r.max - r.min);
  }
  return std::clamp(ratio, 0.0, 1.0);
}

double sliderValue(double ratio, const SliderRange& r) {
  ratio = std::clamp(ratio, 0.0, 1.0);
  if (hasUnity(r)) {
    const double u = *r.unity;
    return ratio <= 0.5 ? r.min + (u - r.min) * ratio / 0.5 : u + (r.max - u) * (ratio - 0.5) / 0.5;
  }
  return r.min + (r.max - r.min) * ratio;
}

double sliderX(double value, const SliderRange& range, double width) {
  return SLIDER_INSET + sliderRatio(value, range) * std::max(0.0, width - 2 * SLIDER_INSET);
}

double SliderTouch::handle(double x, double width) {
  const double ratio = std::clamp((x - SLIDER_INSET) / std::max(1.0, width - 2 * SLIDER_INSET), 0.0, 1.0);
  double value = sliderValue(ratio, range_);
  if (snap_.empty() || snapRadius_ <= 0) return value;
  // With a radius of 1, a point catches within 1 but holds out to 1.6, so jitter at the edge
  // doesn't make it flicker.
  if (caught_ && std::abs(value - *caught_) <= 1.6 * snapRadius_) return *caught_;
  caught_.reset();
  for (double point : snap_) {
    if (std::abs(value - point) <= snapRadius_) {
      caught_ = point;
      return point;
    }
  }
  return value;
}

}  // namespace tq::kit
