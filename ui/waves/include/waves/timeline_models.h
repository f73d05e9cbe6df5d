#pragma once
// The QML side of the timeline logic: `TimelineGestures` (the shared press/drag/release logic of
// both views, fed by their pointer handler, with its 33 ms automatic-scroll timer), `WaveDivider`
// (the studio waveform's resize grip) and the `Timeline` singleton with the geometry QML binds to.
// Main thread.

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <memory>

#include "waves/gestures.h"

namespace tq::waves {

class TimelineGestureModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double width MEMBER width_ NOTIFY inputsChanged)
  Q_PROPERTY(double viewStartSec MEMBER viewStart_ NOTIFY inputsChanged)
  Q_PROPERTY(double viewEndSec MEMBER viewEnd_ NOTIFY inputsChanged)
  Q_PROPERTY(double totalSec MEMBER total_ NOTIFY inputsChanged)
  Q_PROPERTY(double positionSec MEMBER position_ NOTIFY inputsChanged)
  // {startSec, endSec, enabled}; either end may be null.
  Q_PROPERTY(QVariant loop READ loop WRITE setLoop NOTIFY inputsChanged)
  // A press this close to the top always scrubs (0: nowhere).
  Q_PROPERTY(double scrubBandHeight MEMBER scrubBand_ NOTIFY inputsChanged)
  Q_PROPERTY(bool pendingActive READ pendingActive NOTIFY pendingChanged)
  Q_PROPERTY(double pendingStartSec READ pendingStartSec NOTIFY pendingChanged)
  Q_PROPERTY(double pendingEndSec READ pendingEndSec NOTIFY pendingChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY pendingChanged)

 public:
  explicit TimelineGestureModel(QObject* parent = nullptr);

  QVariant loop() const { return loopValue_; }
  void setLoop(const QVariant& loop);
  bool pendingActive() const { return gestures_.pending().has_value(); }
  double pendingStartSec() const { return gestures_.pending() ? gestures_.pending()->startSec : 0; }
  double pendingEndSec() const { return gestures_.pending() ? gestures_.pending()->endSec : 0; }
  bool dragging() const { return gestures_.mode() != GestureMode::none; }

  Q_INVOKABLE void press(double x, double y);
  Q_INVOKABLE void move(double x, int fingers = 1);
  Q_INVOKABLE void release(double x);
  Q_INVOKABLE void cancel();
  // One tick of the automatic scroll, as the timer gives it.
  void autoScrollTick();
  bool autoScrolling() const { return timer_.isActive(); }

 signals:
  void inputsChanged();
  void pendingChanged();
  void seek(double sec);
  void setLoopRequested(double startSec, double endSec);
  void clearLoopRequested();
  void panView(double fraction);
  void dragActive(bool active);

 private:
  void sync();
  TimelineGestures gestures_;
  QTimer timer_;
  double width_ = 0, viewStart_ = 0, viewEnd_ = 0, total_ = 0, position_ = 0, scrubBand_ = 0;
  QVariant loopValue_;
  LoopRange loop_;
  bool hadPending_ = false;
  PendingLoop lastPending_;
};

class WaveDividerModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Emits reset() for a double press.
  Q_INVOKABLE void press(double currentHeight);
  Q_INVOKABLE void move(double dy, double minHeight, double maxHeight);
  Q_INVOKABLE void release();

 signals:
  void drag(double height);
  void commit(double height);
  void reset();

 private:
  WaveDividerDrag drag_;
};

// Geometry for QML bindings.
class TimelineGeometry : public QObject {
  Q_OBJECT
  Q_PROPERTY(double rulerH READ rulerH CONSTANT)
  Q_PROPERTY(double laneH READ laneH CONSTANT)
  Q_PROPERTY(double laneGap READ laneGap CONSTANT)
  Q_PROPERTY(double multiTrackH READ multiTrackH CONSTANT)
  Q_PROPERTY(double waveH READ waveH CONSTANT)
  Q_PROPERTY(double dividerH READ dividerH CONSTANT)
  Q_PROPERTY(double timeRulerH READ timeRulerH CONSTANT)
  Q_PROPERTY(double scrubBandH READ scrubBandH CONSTANT)
  Q_PROPERTY(double scrollBarH READ scrollBarH CONSTANT)

 public:
  using QObject::QObject;
  double rulerH() const { return MTV_RULER_H; }
  double laneH() const { return MTV_LANE_H; }
  double laneGap() const { return MTV_LANE_GAP; }
  double multiTrackH() const { return MTV_HEIGHT; }
  double waveH() const { return STUDIO_WAVE_H; }
  double dividerH() const { return STUDIO_DIVIDER_H; }
  double timeRulerH() const { return TIME_RULER_H; }
  double scrubBandH() const { return MTV_SCRUB_BAND_H; }
  double scrollBarH() const { return SCROLL_BAR_H; }
  Q_INVOKABLE double timeToX(double t, double startSec, double endSec, double width) const;
  Q_INVOKABLE double timelineLength(double backingSec, double takeOffsetSec, double takeSec) const;
  // {startSec, endSec}: viewStartSec / viewEndSec may be undefined or null.
  Q_INVOKABLE QVariantMap timelineWindow(double totalSec, const QVariant& viewStartSec, const QVariant& viewEndSec) const;
  // {visible, x, width, peaksFromSec, peaksToSec}
  Q_INVOKABLE QVariantMap clipSpan(double startSec, double durationSec, double peaksDurationSec, double viewStartSec,
                                   double viewEndSec, double width) const;
  Q_INVOKABLE QString fmtTick(double sec) const;
  // The window moves of a host, each as {startSec, endSec}.
  Q_INVOKABLE QVariantMap zoomWindow(double startSec, double endSec, double scale, double focus, double totalSec) const;
  Q_INVOKABLE QVariantMap panWindow(double startSec, double endSec, double fraction, double totalSec) const;
  // The window's scroll bar: the thumb {x, width}; a press {grab ("left", "right" or "body"),
  // startSec, endSec: the window the drag moves from}; a drag of dx px from it {startSec, endSec}.
  Q_INVOKABLE QVariantMap scrollThumb(double startSec, double endSec, double totalSec, double width) const;
  Q_INVOKABLE QVariantMap scrollPress(double x, double startSec, double endSec, double totalSec, double width) const;
  Q_INVOKABLE QVariantMap scrollDrag(const QString& grab, double baseStartSec, double baseEndSec, double dx,
                                     double totalSec, double width) const;
};

}  // namespace tq::waves
