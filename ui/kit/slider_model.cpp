/*
 * Answers a slider's position and value queries by building a SliderRange from its settings and
 * passing it to the slider mapping functions. The caught snap point carries over between valueAt()
 * calls, so begin() has to run before a new drag.
 */
#include "kit/slider_model.h"

#include <cmath>
#include <limits>

namespace tq::kit {

SliderModel::SliderModel(QObject* parent) : QObject(parent), unity_(std::numeric_limits<double>::quiet_NaN()) {}

SliderRange SliderModel::range() const {
  SliderRange r{min_, max_, std::nullopt};
  // NaN, the initial unity, means none is set.
  if (std::isfinite(unity_)) r.unity = unity_;
  return r;
}

double SliderModel::xOf(double value, double width) const { return sliderX(value, range(), width); }

double SliderModel::ratioOf(double value) const { return sliderRatio(value, range()); }

void SliderModel::begin() { caught_.reset(); }

double SliderModel::valueAt(double x, double width) {
  std::vector<double> points;
  for (const QVariant& v : snap_) points.push_back(v.toDouble());
  // The touch keeps its caught point from one move to the next.
  SliderTouch touch(range(), std::move(points), snapRadius_);
  touch.restore(caught_);
  const double value = touch.handle(x, width);
  caught_ = touch.caught();
  return value;
}

}  // namespace tq::kit
