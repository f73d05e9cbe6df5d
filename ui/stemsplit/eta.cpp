/*
 * Estimates the remaining time of a split from progress fractions and millisecond timestamps, and
 * words it for display. Each push updates a smoothed pace in seconds per whole job, multiplies it
 * by the work left, and lets the published figure move towards that only at a limited rate. The
 * state carries over between pushes, so one tracker serves one job, fed in time order.
 */
#include "stemsplit/eta.h"

#include <algorithm>
#include <cmath>

#include "foundation/strings.h"

namespace tq::stemsplit {

std::optional<double> StemEtaTracker::push(double progress, double now) {
  const auto& k = STEM_ETA;
  const double x = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
  if (!started_) {
    started_ = true;
    startT_ = sampleT_ = advanceT_ = now;
    startP_ = sampleP_ = lastP_ = x;
    return std::nullopt;
  }
  // Taken before advanceT_ moves, so the push that ends a stall still sees how long it lasted.
  const double sinceAdvance = now - advanceT_;
  if (x > lastP_) advanceT_ = now;
  const double u = std::max(x, lastP_);
  lastP_ = u;

  const double window = now - sampleT_;
  const double gained = u - sampleP_;
  // An overlong window restarts the sample without touching the pace, so a long pause does not
  // count as slow work.
  if (window > k.sampleMaxMs) {
    sampleP_ = u;
    sampleT_ = now;
  } else if (window >= k.sampleMinMs && gained >= k.workQuantum) {
    // With 10 s spent on a gain of 0.05, the window's pace is 200 s per job; at 0.25 done that
    // alone would leave 150 s.
    if (pace_ > 0) pace_ = k.alpha * (window / 1000 / gained) + (1 - k.alpha) * pace_;
    else pace_ = ((now - startT_) / 1000) / std::max(k.workQuantum, u - startP_);
    sampleP_ = u;
    sampleT_ = now;
  }
  // Until the warm-up is over this is still empty, so no early guess is shown.
  if (pace_ <= 0 || now - startT_ < k.warmupMs || u < k.warmupProgress) return published_;

  const double raw = std::clamp((1 - u) * pace_, k.minSec, k.maxSec);
  if (!published_) {
    published_ = raw;
    publishedT_ = now;
    return published_;
  }
  const double published = *published_;
  const double elapsed = std::max(0.0, (now - publishedT_) / 1000);
  publishedT_ = now;
  if (raw > published * k.underFactor) {
    if (underSince_ < 0) underSince_ = now;
  } else {
    underSince_ = -1;
  }
  const bool stalled = sinceAdvance >= k.stallMs;
  const bool under = underSince_ >= 0 && now - underSince_ >= k.underMs;
  const double countdown = std::max(k.minSec, published - elapsed);
  const double floor = std::max(k.minSec, countdown - k.fallMax * elapsed);
  // Normally the figure may lag the countdown but not exceed the last one: after 100 s and 2 s
  // elapsed, the countdown is 98 and the ceiling at most 100. A stall or a lasting underestimate
  // lets it rise.
  const double ceiling = stalled || under
                             ? published + k.riseMax * (stalled ? std::min(elapsed, k.stallCapSec) : elapsed)
                             : std::min(published, countdown + k.riseMax * elapsed);
  published_ = std::min(k.maxSec, std::max(floor, std::min(ceiling, raw)));
  return published_;
}

QString formatStemEta(std::optional<double> seconds) {
  if (!seconds || !std::isfinite(*seconds)) return {};
  const double s = std::max(0.0, *seconds);
  if (s < 45) return foundation::t(QStringLiteral("studio.stems.eta.underMinute"), QStringLiteral("less than a minute left"));
  const double m = s / 60;
  // From 15 minutes on, steps of five: 1000 s gives 15.
  const long minutes = s < 900 ? std::max(1L, std::lround(m)) : 5 * std::lround(m / 5);
  if (minutes < 60)
    return foundation::t(QStringLiteral("studio.stems.eta.minutes"), QStringLiteral("about {{m}} min left"),
                         {{QStringLiteral("m"), QString::number(minutes)}});
  // Rounds the unrounded minutes to quarter hours: 4000 s gives 60, shown as 1 h.
  const long rounded = 15 * std::lround(m / 15);
  const long h = rounded / 60, r = rounded % 60;
  if (r == 0)
    return foundation::t(QStringLiteral("studio.stems.eta.hours"), QStringLiteral("about {{h}} h left"),
                         {{QStringLiteral("h"), QString::number(h)}});
  return foundation::t(QStringLiteral("studio.stems.eta.hoursMinutes"), QStringLiteral("about {{h}} h {{m}} min left"),
                       {{QStringLiteral("h"), QString::number(h)}, {QStringLiteral("m"), QString::number(r)}});
}

}  // namespace tq::stemsplit
