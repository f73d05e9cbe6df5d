#pragma once
// The slider's value-to-position map, with an optional unity point at the middle of the track,
// its touch geometry and its snapping. Pure; any thread.

#include <optional>
#include <vector>

namespace tq::kit {

struct SliderRange {
  double min = 0;
  double max = 1;
  // Mapped to the track's middle when strictly between min and max.
  std::optional<double> unity;
};

double sliderRatio(double value, const SliderRange& range);
double sliderValue(double ratio, const SliderRange& range);

// The thumb's centre runs from 11 to width - 11.
inline constexpr double SLIDER_INSET = 11;
double sliderX(double value, const SliderRange& range, double width);

// Turns touch x positions into values; keeps the caught snapping point between touches.
class SliderTouch {
 public:
  SliderTouch(SliderRange range, std::vector<double> snap = {}, double snapRadius = 0)
      : range_(range), snap_(std::move(snap)), snapRadius_(snapRadius) {}
  void begin() { caught_.reset(); }
  double handle(double x, double width);
  std::optional<double> caught() const { return caught_; }
  void restore(std::optional<double> caught) { caught_ = caught; }

 private:
  SliderRange range_;
  std::vector<double> snap_;
  double snapRadius_;
  std::optional<double> caught_;
};

}  // namespace tq::kit
