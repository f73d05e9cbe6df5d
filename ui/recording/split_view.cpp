/*
 * Computes the width of a collapsible master pane at rest, during a drag and on release.
 */
#include "recording/split_view.h"

#include <algorithm>

namespace tq::recording {

double restingMasterWidth(const RestingWidth& r) {
  if (r.collapsed) return 0;
  if (r.boxW <= 0) return r.min;
  // The upper bound is raised to min because std::clamp needs lo <= hi. Ratio 0.3 of a 1000 box
  // with limits 240 and 400 gives 300.
  return std::clamp(r.ratio * r.boxW, r.min, std::max(r.min, r.max));
}

double liveMasterWidth(double raw, double max) { return std::clamp(raw, 0.0, std::max(0.0, max)); }

SplitRelease resolveSplitRelease(double live, double min, double max, bool collapsible) {
  // A collapse carries no width to commit, so the caller can keep its earlier ratio for reopening.
  if (collapsible && live < closeThreshold(min)) return {true, 0, std::nullopt};
  const double w = std::clamp(live, min, std::max(min, max));
  return {false, w, w};
}

QVariantMap SplitRules::release(double live, double min, double max, bool collapsible) const {
  const SplitRelease r = resolveSplitRelease(live, min, max, collapsible);
  return {{"collapsed", r.collapsed},
          {"width", r.width},
          {"commitRatioWidth", r.commitRatioWidth ? QVariant(*r.commitRatioWidth) : QVariant()}};
}

}  // namespace tq::recording
