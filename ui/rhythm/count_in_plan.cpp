/*
 * Works out the beats and clock times of a count-in, and the common zero point for mixing takes
 * with a band render. standardCountInPlan takes its beat numbers from countInPlan and turns them
 * into seconds; alignBounce stands apart from both.
 */
#include "rhythm/count_in_plan.h"

#include <algorithm>
#include <cmath>

namespace tq::rhythm {

namespace {
// NaN and infinity fall back to the floor, so the casts to int below do not meet them.
double wholeAtLeast(double v, double floor) { return std::isfinite(v) ? std::max(floor, std::round(v)) : floor; }
}  // namespace

CountInBeats countInPlan(double bars, double beatsPerBar, double tailBeats) {
  const int perBar = static_cast<int>(wholeAtLeast(beatsPerBar, 1));
  const int n = static_cast<int>(wholeAtLeast(bars, 0));
  CountInBeats b;
  b.total = n * perBar;
  // Two bars of 4 with a tail of 2 give total 8, go beat 5 and end beat 10. With no bars the inner
  // value is -3, and the outer max lifts it to beat 1.
  b.goAt = std::max(1, std::min(b.total, (n - 1) * perBar + 1));
  b.endAt = b.total + static_cast<int>(wholeAtLeast(tailBeats, 1));
  return b;
}

CountInPlan standardCountInPlan(const CountInRequest& r) {
  const int perBar = static_cast<int>(wholeAtLeast(r.beatsPerBar, 1));
  const CountInBeats beats = countInPlan(r.bars, r.beatsPerBar, r.tailBeats);
  CountInPlan plan;
  plan.total = beats.total;
  plan.goAt = beats.goAt;
  const int endAt = beats.endAt;
  plan.secPerBeat = std::isfinite(r.secPerBeat) ? std::max(0.01, r.secPerBeat) : 0.01;
  plan.clicks.reserve(static_cast<size_t>(endAt));
  for (int k = 0; k < endAt; ++k) {
    const bool accent = k % perBar == 0;
    plan.clicks.push_back({r.startAt + k * plan.secPerBeat, accent ? 2 : 1, accent ? r.accentGain : r.normalGain});
  }
  // total counts the beats before the zero, whereas goAt and endAt are 1-based, hence their minus
  // one. Eight beats of 0.5 s from 0 put the zero at 4.0, a go beat of 5 at 2.0 and an end beat of
  // 10 at 4.5.
  plan.zeroTime = r.startAt + plan.total * plan.secPerBeat;
  plan.goTime = r.startAt + (plan.goAt - 1) * plan.secPerBeat;
  plan.endTime = r.startAt + (endAt - 1) * plan.secPerBeat;
  return plan;
}

BounceAlignment alignBounce(double bandZeroSec, const std::vector<double>& starts, const std::vector<double>& origins,
                            double preRollMinSec) {
  auto atLeastZero = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0; };
  auto startAt = [&](size_t i) { return atLeastZero(starts[i]); };
  auto originAt = [&](size_t i) { return i < origins.size() ? atLeastZero(origins[i]) : 0; };
  const double band = atLeastZero(bandZeroSec);
  double f = std::max(band, atLeastZero(preRollMinSec));
  // With the band's zero at 2, a pre-roll of 1 and a take at 3 with origin 0.5, f becomes 2.5: the
  // band moves 0.5 and the take's file begins at 0.
  for (size_t i = 0; i < starts.size(); ++i) f = std::max(f, startAt(i) - originAt(i));
  BounceAlignment b{f, f - band, {}};
  for (size_t i = 0; i < starts.size(); ++i) b.takeAtSec.push_back(std::max(0.0, f - startAt(i) + originAt(i)));
  return b;
}

}  // namespace tq::rhythm
