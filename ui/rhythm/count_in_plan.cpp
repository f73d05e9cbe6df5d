#include "rhythm/count_in_plan.h"

#include <algorithm>
#include <cmath>

namespace tq::rhythm {

CountInPlan standardCountInPlan(const CountInRequest& r) {
  const auto whole = [](double v, double floor) {
    return std::isfinite(v) ? std::max(floor, std::round(v)) : floor;
  };
  const int perBar = static_cast<int>(whole(r.beatsPerBar, 1));
  const int bars = static_cast<int>(whole(r.bars, 0));
  CountInPlan plan;
  plan.total = bars * perBar;
  plan.goAt = std::max(1, std::min(plan.total, (bars - 1) * perBar + 1));
  const int endAt = plan.total + static_cast<int>(whole(r.tailBeats, 1));
  plan.secPerBeat = std::isfinite(r.secPerBeat) ? std::max(0.01, r.secPerBeat) : 0.01;
  plan.clicks.reserve(static_cast<size_t>(endAt));
  for (int k = 0; k < endAt; ++k) {
    const bool accent = k % perBar == 0;
    plan.clicks.push_back({r.startAt + k * plan.secPerBeat, accent ? 2 : 1, accent ? r.accentGain : r.normalGain});
  }
  plan.zeroTime = r.startAt + plan.total * plan.secPerBeat;
  plan.goTime = r.startAt + (plan.goAt - 1) * plan.secPerBeat;
  plan.endTime = r.startAt + (endAt - 1) * plan.secPerBeat;
  return plan;
}

}  // namespace tq::rhythm
