/*
 * Connects the waves timeline functions and gesture logic to Qt signals and variants.
 * TimelineGestureModel lets its gesture object read the model's fields through callbacks and turns
 * what it reports into signals; each input method forwards to that object and then calls sync(),
 * which brings the timer and pending-range signal into line. WaveDividerModel wraps a drag object
 * in the same forward-then-emit way. TimelineGeometry keeps no state between calls: it unpacks
 * arguments, calls the free functions and packs results into maps.
 */
#include "waves/timeline_models.h"

#include <cmath>

#include "base/clock.h"

namespace tq::waves {

namespace {

// Invalid, null, non-numeric and non-finite values all become nullopt, so an unset bound is not
// mistaken for 0. A numeric string such as "2.5" is accepted.
std::optional<double> secondsOf(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

QVariantMap windowMap(TimeWindow w) {
  return {{QStringLiteral("startSec"), w.startSec}, {QStringLiteral("endSec"), w.endSec}};
}

}  // namespace

// The input callbacks read the fields when called, so a setter need not push new values into
// gestures_. The last one tests the scrub band: with scrubBand_ 20, y 12 is inside and y 20 is
// not, and a band of 0 turns it off.
TimelineGestureModel::TimelineGestureModel(QObject* parent)
    : QObject(parent),
      gestures_(
          TimelineGestureInputs{
              [this] { return width_; },
              [this] { return TimeWindow{viewStart_, viewEnd_}; },
              [this] { return total_; },
              [this] { return loop_; },
              [this] { return position_; },
              [this](double, double y) { return scrubBand_ > 0 && y < scrubBand_; },
          },
          TimelineGestureReports{
              [this](double sec) { emit seek(sec); },
              [this](double a, double b) { emit setLoopRequested(a, b); },
              [this] { emit clearLoopRequested(); },
              [this](double fraction) { emit panView(fraction); },
              [this](bool active) { emit dragActive(active); },
          }) {
  timer_.setInterval(GESTURE_AUTOSCROLL_MS);
  connect(&timer_, &QTimer::timeout, this, &TimelineGestureModel::autoScrollTick);
}

// Keeps the raw variant beside the parsed range. A value that is not a map yields an empty one,
// which gives no start, no end and a disabled loop.
void TimelineGestureModel::setLoop(const QVariant& loop) {
  loopValue_ = loop;
  const QVariantMap m = loop.toMap();
  loop_ = LoopRange{secondsOf(m.value(QStringLiteral("startSec"))), secondsOf(m.value(QStringLiteral("endSec"))),
                    m.value(QStringLiteral("enabled")).toBool()};
  emit inputsChanged();
}

void TimelineGestureModel::sync() {
  // Acts only on a mismatch, because start() on a running QTimer restarts its interval and
  // frequent moves would keep postponing the tick.
  if (gestures_.scrolling() != timer_.isActive()) {
    if (gestures_.scrolling()) timer_.start();
    else timer_.stop();
  }
  const auto pending = gestures_.pending();
  // Signals when a range appears, disappears or shifts: {1, 2} to {1, 3} emits, a repeat of {1, 3}
  // does not. lastPending_ may stay stale after the range goes, since hadPending_ is compared
  // first.
  const bool changed = pending.has_value() != hadPending_ ||
                       (pending && (pending->startSec != lastPending_.startSec || pending->endSec != lastPending_.endSec));
  hadPending_ = pending.has_value();
  if (pending) lastPending_ = *pending;
  if (changed) emit pendingChanged();
}

void TimelineGestureModel::press(double x, double y) {
  gestures_.press(x, y);
  sync();
  emit pendingChanged();  // dragging
}

void TimelineGestureModel::move(double x, int fingers) {
  gestures_.move(x, fingers);
  sync();
}

// The extra signal is unconditional because the drag state changes even when no range was pending;
// it follows sync() so that listeners see the timer already settled.
void TimelineGestureModel::release(double x) {
  gestures_.release(x);
  sync();
  emit pendingChanged();
}

void TimelineGestureModel::cancel() {
  gestures_.cancel();
  sync();
  emit pendingChanged();
}

// A tick may end the scrolling, and sync() then stops the timer.
void TimelineGestureModel::autoScrollTick() {
  gestures_.autoScrollTick();
  sync();
}

// Uses monotonic time, so a change of the wall clock cannot distort the timing of presses. A true
// result emits reset.
void WaveDividerModel::press(double currentHeight) {
  if (drag_.press(processClock().monotonicMs(), currentHeight)) emit reset();
}

// An empty result means there is no height to report, so nothing is emitted.
void WaveDividerModel::move(double dy, double minHeight, double maxHeight) {
  if (auto h = drag_.move(dy, minHeight, maxHeight)) emit drag(*h);
}

void WaveDividerModel::release() {
  if (auto h = drag_.release()) emit commit(*h);
}

double TimelineGeometry::timeToX(double t, double startSec, double endSec, double width) const {
  return waves::timeToX(t, {startSec, endSec}, width);
}

// The waves:: qualifier is essential in these wrappers: the member hides the free function of the
// same name, and here an unqualified call would recurse forever.
double TimelineGeometry::timelineLength(double backingSec, double takeOffsetSec, double takeSec) const {
  return waves::timelineLength(backingSec, takeOffsetSec, takeSec);
}

QVariantMap TimelineGeometry::timelineWindow(double totalSec, const QVariant& viewStartSec,
                                             const QVariant& viewEndSec) const {
  return windowMap(waves::timelineWindow(totalSec, secondsOf(viewStartSec), secondsOf(viewEndSec)));
}

QVariantMap TimelineGeometry::clipSpan(double startSec, double durationSec, double peaksDurationSec,
                                       double viewStartSec, double viewEndSec, double width) const {
  const ClipSpan c = waves::clipSpan(startSec, durationSec, peaksDurationSec, {viewStartSec, viewEndSec}, width);
  return {{QStringLiteral("visible"), c.visible},
          {QStringLiteral("x"), c.x},
          {QStringLiteral("width"), c.width},
          {QStringLiteral("peaksFromSec"), c.peaksFromSec},
          {QStringLiteral("peaksToSec"), c.peaksToSec}};
}

QString TimelineGeometry::fmtTick(double sec) const { return waves::fmtTick(sec); }

QVariantMap TimelineGeometry::zoomWindow(double startSec, double endSec, double scale, double focus,
                                         double totalSec) const {
  return windowMap(waves::zoomWindow({startSec, endSec}, scale, focus, totalSec));
}

QVariantMap TimelineGeometry::panWindow(double startSec, double endSec, double fraction, double totalSec) const {
  return windowMap(waves::panWindow({startSec, endSec}, fraction, totalSec));
}

QVariantMap TimelineGeometry::scrollThumb(double startSec, double endSec, double totalSec, double width) const {
  const ScrollThumb t = waves::scrollThumb({startSec, endSec}, totalSec, width);
  return {{"x", t.x}, {"width", t.width}};
}

namespace {

QString grabName(ScrollGrab g) {
  switch (g) {
    case ScrollGrab::leftEdge: return QStringLiteral("left");
    case ScrollGrab::rightEdge: return QStringLiteral("right");
    case ScrollGrab::body: break;
  }
  return QStringLiteral("body");
}

}  // namespace

// The grab and base window go back to the caller, which must hand them to scrollDrag() again, as
// nothing about the drag is stored here.
QVariantMap TimelineGeometry::scrollPress(double x, double startSec, double endSec, double totalSec, double width) const {
  const ScrollPress p = waves::scrollPress(x, {startSec, endSec}, totalSec, width);
  return {{"grab", grabName(p.grab)}, {"startSec", p.base.startSec}, {"endSec", p.base.endSec}};
}

QVariantMap TimelineGeometry::scrollDrag(const QString& grab, double baseStartSec, double baseEndSec, double dx,
                                         double totalSec, double width) const {
  // The strings must match those from grabName(); anything else counts as the body.
  const ScrollGrab g = grab == "left" ? ScrollGrab::leftEdge : grab == "right" ? ScrollGrab::rightEdge : ScrollGrab::body;
  return windowMap(waves::scrollDrag({g, {baseStartSec, baseEndSec}}, dx, totalSec, width));
}

}  // namespace tq::waves
