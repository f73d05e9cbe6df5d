/*
 * Works out the numbers behind the transport: permitted speed and pitch, the stretch of waveform
 * in view, marker ids and time texts. Nothing is kept between calls; the caller passes in the
 * current window and stores the one returned. Times are in seconds, and a window whose end is 0
 * reaches to the end of the song. For a smooth scroll the caller also keeps its starting point and
 * elapsed time, until `followPlayhead` reports that it is over.
 */
#include "studio/transport_rules.h"

#include <algorithm>
#include <cmath>

namespace tq::studio {

// A value that is not finite gives no speed at all, while pitch and cents fall back to 0. The
// check comes first because rounding such a value has no defined result.
std::optional<int> clampSpeed(double percent) {
  if (!std::isfinite(percent)) return std::nullopt;
  return std::clamp(static_cast<int>(std::lround(percent)), kSpeedMin, kSpeedMax);
}

int clampPitch(double semitones) {
  if (!std::isfinite(semitones)) return 0;
  return std::clamp(static_cast<int>(std::lround(semitones)), -kPitchMax, kPitchMax);
}

int clampCents(double cents) {
  if (!std::isfinite(cents)) return 0;
  return std::clamp(static_cast<int>(std::lround(cents)), -kCentsMax, kCentsMax);
}

// Only the distance counts: 4 and 2 pass just as 2 and 4 do, so a caller that needs them in order
// must check that itself.
bool loopIsValid(std::optional<double> start, std::optional<double> end) {
  return start && end && std::abs(*end - *start) > kMinLoopSec;
}

double spanOf(ViewWindow w, double totalSec) { return (w.end == 0 ? totalSec : w.end) - w.start; }

ViewWindow setViewWindow(ViewWindow current, double start, double end, double totalSec) {
  if (!std::isfinite(start) || !std::isfinite(end)) return current;
  const double total = totalSec > 0 ? totalSec : 0.001;
  // The span is settled before the start, so `total - span` cannot be negative. A song shorter
  // than the least span is shown whole.
  const double span = std::clamp(end - start, std::min(kMinSpanSec, total), total);
  const double s = std::clamp(start, 0.0, total - span);
  return {s, s + span};
}

ViewWindow loopPlayWindow(double loopStart, double loopEnd, double totalSec) {
  // A tenth of the loop on each side: 12 to 20 s shows as 11.2 to 20.8.
  const double pad = (loopEnd - loopStart) * 0.1;
  return {std::max(0.0, loopStart - pad), std::min(totalSec, loopEnd + pad)};
}

ViewWindow toStartWindow(double atSec, double totalSec) {
  return {std::max(0.0, atSec - totalSec / 4), std::min(totalSec, atSec + totalSec * 3 / 4)};
}

ViewWindow zoomWindow(ViewWindow w, double factor, double totalSec, double positionSec,
                      std::optional<std::pair<double, double>> loop) {
  const double total = std::max(totalSec, 0.001);
  const double span = std::max(spanOf(w, total), 0.001);
  const double end = w.end == 0 ? total : w.end;
  double centre, least = kMinSpanSec;
  if (loop) {
    centre = (loop->first + loop->second) / 2;
    // Zooming in stops while the loop and a tenth on each side still fit.
    least = std::max(kMinSpanSec, std::min(1.2 * std::abs(loop->second - loop->first), total));
  } else {
    centre = std::clamp(positionSec, w.start, end);
  }
  const double next = std::max(std::min(span * factor, total), std::min(least, total));
  double start = centre - next / 2;
  start = std::clamp(start, 0.0, total - next);
  return {start, start + next};
}

FollowResult followPlayhead(const FollowInput& in) {
  FollowResult out;
  if (!in.playing || in.dragging) return out;
  const double span = spanOf(in.window, in.totalSec);
  if (span <= 0 || span >= in.totalSec - 0.001) return out;
  const double end = in.window.start + span;
  const double maxStart = std::max(0.0, in.totalSec - span);
  auto moved = [&](double start) {
    if (std::abs(start - in.window.start) > 0.001) out.window = ViewWindow{start, start + span};
  };
  // This comes before the test of `following`, so the view pages even with following off: with 0
  // to 4 s in view and the playhead at 4.5, it starts at 4.1.
  if (in.positionSec > end && !in.smoothFromStart) {
    moved(std::clamp(in.positionSec - span * 0.1, 0.0, maxStart));
    return out;
  }
  if (!in.following || in.loopEnabled) {
    out.endSmooth = in.smoothFromStart.has_value();
    return out;
  }
  const double target = std::clamp(in.positionSec - span / 2, 0.0, maxStart);
  if (in.smoothFromStart) {
    const double t = std::clamp(in.smoothElapsedMs / kSmoothFollowMs, 0.0, 1.0);
    // Eases in and out: a quarter of the time covers about 16 % of the way, half of it 50 %.
    const double eased = t * t * (3 - 2 * t);
    moved(*in.smoothFromStart + (target - *in.smoothFromStart) * eased);
    out.endSmooth = t >= 1;
    return out;
  }
  moved(target);
  return out;
}

// The id is the time in milliseconds: a marker at 5 s is "5000", a second one there "5000-2".
QString newMarkerId(const std::vector<StudioMarker>& markers, double timeSec) {
  const QString base = QString::number(std::llround(timeSec * 1000));
  auto taken = [&](const QString& id) {
    return std::any_of(markers.begin(), markers.end(), [&](const StudioMarker& m) { return m.id == id; });
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n)
    if (const QString id = base + u'-' + QString::number(n); !taken(id)) return id;
}

QString mmss(double sec) {
  const long long s = std::max(0LL, static_cast<long long>(std::floor(std::isfinite(sec) ? sec : 0)));
  return QString::number(s / 60) + u':' + QStringLiteral("%1").arg(s % 60, 2, 10, QChar(u'0'));
}

}  // namespace tq::studio
