/*
 * Converts between seconds and pixels for a visible time window, places ruler ticks and clips in
 * it, and works out the window that follows a zoom, a pan or a scroll bar drag. The functions keep
 * no state: a window goes in by value and a new one comes out. Zoom, pan and a drag of the thumb's
 * body build the wished window and let fitWindow bring it inside the length, keeping the old one
 * if it refuses. The scroll bar takes two calls, scrollPress once and then scrollDrag with its
 * result.
 */
#include "waves/timeline.h"

#include <algorithm>
#include <cmath>

#include "foundation/date_formats.h"

namespace tq::waves {

namespace {

// An empty or reversed window would make the mappings divide by zero or run backwards; timeToX and
// xToTime share this floor so that they stay each other's inverse.
double viewSpan(TimeWindow view) { return std::max(MIN_VIEW_SPAN_SEC, view.span()); }

}  // namespace

double timeToX(double t, TimeWindow view, double width) { return (t - view.startSec) / viewSpan(view) * width; }

double xToTime(double x, TimeWindow view, double width, double total) {
  const double t = view.startSec + (width > 0 ? x / width : 0) * viewSpan(view);
  return std::clamp(t, 0.0, std::max(0.0, total));
}

int columnCount(double width) {
  return std::max(2, static_cast<int>(std::floor(std::max(0.0, width) / WAVE_COLUMN_PX)));
}

double niceTickSec(double spanSec, double width) {
  const double raw = spanSec / std::max(2.0, std::floor(width / MIN_TICK_PX));
  // The first match is the smallest only while NICE_STEPS is in ascending order.
  for (double step : NICE_STEPS)
    if (step >= raw) return step;
  return NICE_STEPS.back();
}

QString fmtTick(double sec) { return foundation::fmtDuration(std::max(0.0, std::round(std::isfinite(sec) ? sec : 0))); }

std::vector<RulerTick> rulerTicks(TimeWindow view, double width) {
  std::vector<RulerTick> ticks;
  // Written as a negation so that a NaN width is turned away too.
  if (!(width > 0) || !std::isfinite(view.startSec) || !std::isfinite(view.endSec)) return ticks;
  const double step = niceTickSec(view.span(), width);
  // The slack keeps a tick that rounding has put just outside the window. With a step of 2 and a
  // start of 4.0000000001, a plain ceil would begin at 6 and lose the tick at 4.
  for (double t = std::ceil(view.startSec / step - 1e-9) * step; t <= view.endSec + 1e-9; t += step) {
    const double x = timeToX(t, view, width);
    if (x > width + 1) break;
    ticks.push_back({x, t, x < width - 26});
  }
  return ticks;
}

TimeWindow rulerWindow(double durationSec, double viewStartSec, double viewEndSec) {
  const double duration = durationSec > 0 ? durationSec : 0.001;
  return {viewStartSec, std::min(duration, std::max(viewEndSec, viewStartSec + MIN_VIEW_SPAN_SEC))};
}

double timelineLength(double backingDurationSec, double takeOffsetSec, double takeDurationSec) {
  const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  // Each value is checked by itself, so a NaN backing still leaves the take's end to count.
  return std::max({0.001, finite(backingDurationSec), finite(takeOffsetSec) + finite(takeDurationSec)});
}

TimeWindow timelineWindow(double totalSec, std::optional<double> viewStartSec, std::optional<double> viewEndSec) {
  const double s = viewStartSec && std::isfinite(*viewStartSec) ? std::clamp(*viewStartSec, 0.0, totalSec) : 0.0;
  const double e =
      viewEndSec && std::isfinite(*viewEndSec) && *viewEndSec > s ? std::min(*viewEndSec, totalSec) : totalSec;
  return {s, e > s ? e : totalSec};
}

ClipSpan clipSpan(double startSec, double durationSec, double peaksDurationSec, TimeWindow view, double width) {
  ClipSpan clip;
  if (!(durationSec > 0)) return clip;
  const double from = std::max(view.startSec, startSec);
  const double to = std::min(view.endSec, startSec + durationSec);
  if (!(to > from)) return clip;
  clip.visible = true;
  clip.x = timeToX(from, view, width);
  clip.width = std::max(2.0, timeToX(to, view, width) - clip.x);
  // Turns clip time into peaks time: 5 s of peaks for a 10 s clip give 0.5, so 2 s into the clip
  // is read at 1 s.
  const double ratio = peaksDurationSec > 0 ? peaksDurationSec / durationSec : 1.0;
  clip.peaksFromSec = (from - startSec) * ratio;
  clip.peaksToSec = (to - startSec) * ratio;
  return clip;
}

std::optional<TimeWindow> fitWindow(double startSec, double endSec, double totalSec, double minSpanSec) {
  if (!std::isfinite(startSec) || !std::isfinite(endSec)) return std::nullopt;
  const double total = totalSec > 0 ? totalSec : 0.001;
  // The minimum is lowered to the total because clamp needs its low bound no higher than its high
  // one. The span is settled before the start, so a window past an end is slid and not cut: -5..5
  // becomes 0..10.
  const double span = std::clamp(endSec - startSec, std::min(minSpanSec, total), total);
  const double start = std::clamp(startSec, 0.0, total - span);
  return TimeWindow{start, start + span};
}

TimeWindow zoomWindow(TimeWindow view, double scale, double focus, double totalSec, double minSpanSec) {
  const double s = std::clamp(std::isfinite(scale) && scale > 0 ? scale : 1.0, ZOOM_SCALE_MIN, ZOOM_SCALE_MAX);
  const double f = std::clamp(std::isfinite(focus) ? focus : 0.5, 0.0, 1.0);
  const double span = viewSpan(view);
  const double pivot = view.startSec + f * span;
  const double next = span / s;
  // The share f of the new span goes before the pivot and the rest after it, which keeps the pivot
  // at the same place on screen.
  return fitWindow(pivot - f * next, pivot + (1 - f) * next, totalSec, minSpanSec).value_or(view);
}

TimeWindow panWindow(TimeWindow view, double fraction, double totalSec, double minSpanSec) {
  const double shift = (std::isfinite(fraction) ? fraction : 0.0) * view.span();
  return fitWindow(view.startSec + shift, view.endSec + shift, totalSec, minSpanSec).value_or(view);
}

ScrollThumb scrollThumb(TimeWindow view, double totalSec, double width) {
  if (!(width > 0)) return {};
  const double total = totalSec > 0 ? totalSec : 0.001;
  const double w = std::clamp(view.span() / total * width, std::min(SCROLL_THUMB_MIN_PX, width), width);
  // Uses the thumb's final width, so one widened to the minimum still ends inside the bar.
  const double x = std::clamp(view.startSec / total * width, 0.0, width - w);
  return {x, w};
}

ScrollPress scrollPress(double x, TimeWindow view, double totalSec, double width, double minSpanSec) {
  const ScrollThumb thumb = scrollThumb(view, totalSec, width);
  const double right = thumb.x + thumb.width;
  const double toLeft = std::abs(x - thumb.x), toRight = std::abs(x - right);
  // Edges are tried before the body, so a press just inside the thumb resizes. On a narrow thumb
  // the nearer edge wins, the left one on a tie.
  if (toLeft <= SCROLL_EDGE_GRAB_PX && toLeft <= toRight) return {ScrollGrab::leftEdge, view};
  if (toRight <= SCROLL_EDGE_GRAB_PX) return {ScrollGrab::rightEdge, view};
  if (x >= thumb.x && x <= right) return {ScrollGrab::body, view};
  const double total = totalSec > 0 ? totalSec : 0.001;
  const double at = std::clamp(x / std::max(1.0, width), 0.0, 1.0) * total;
  const double span = view.span();
  return {ScrollGrab::body, fitWindow(at - span / 2, at + span / 2, totalSec, minSpanSec).value_or(view)};
}

TimeWindow scrollDrag(const ScrollPress& press, double dx, double totalSec, double width, double minSpanSec) {
  const double total = totalSec > 0 ? totalSec : 0.001;
  const double dt = (std::isfinite(dx) ? dx : 0.0) / std::max(1.0, width) * total;
  const double minSpan = std::min(minSpanSec, total);
  // The drag starts from the window at the press, so dx must be the whole distance since then, not
  // the step since the last move.
  const TimeWindow b = press.base;
  switch (press.grab) {
    case ScrollGrab::leftEdge: return {std::clamp(b.startSec + dt, 0.0, std::max(0.0, b.endSec - minSpan)), b.endSec};
    // The inner min keeps clamp's bounds in order when the start is less than the shortest span
    // from the end.
    case ScrollGrab::rightEdge: return {b.startSec, std::clamp(b.endSec + dt, std::min(total, b.startSec + minSpan), total)};
    case ScrollGrab::body: break;
  }
  return fitWindow(b.startSec + dt, b.endSec + dt, totalSec, minSpanSec).value_or(b);
}

}  // namespace tq::waves
