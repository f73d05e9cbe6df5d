#pragma once
// The number wheel's motion: drag, fling, mouse-wheel scrolling and the exponential settle onto a
// row, on an injected clock and settle timer. The QML item only moves its rows by `position`.
// Main thread.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "foundation/timers.h"

namespace tq {
class Clock;
}

namespace tq::kit {

inline constexpr double WHEEL_ITEM = 44;
inline constexpr int WHEEL_VISIBLE = 5;

enum class ScrollMode { pixel, line, page };

class WheelMotion {
 public:
  WheelMotion(Clock& clock, std::unique_ptr<foundation::OneShotTimer> settleTimer);
  ~WheelMotion();
  // Told each row the wheel commits that differs from the last one reported or received.
  std::function<void(int)> onChange;
  // Told when the animation starts, so the owner asks for frames.
  std::function<void()> onAnimate;

  void setCount(int count);
  // The owner's value: jumps there unless a drag is in progress, without reporting it.
  void setValue(int row);
  void scroll(double amount, ScrollMode mode);
  void press(double y);
  void move(double y);
  // `lifted` false for a cancelled press: no fling.
  void release(bool lifted = true);
  // One display frame at the clock's time; answers whether the animation goes on.
  bool frame();

  double position() const { return position_; }
  double target() const { return target_; }
  int highlighted() const;
  int committed() const { return committed_; }
  bool dragging() const { return dragging_; }
  bool animating() const { return animating_; }
  int count() const { return count_; }

 private:
  double clampPos(double p) const;
  int nearest(double p) const;
  void settle(int row, double tauMs);
  void commit(int row);
  void animate();
  void stop();
  Clock& clock_;
  std::unique_ptr<foundation::OneShotTimer> settleTimer_;
  int count_ = 1;
  double position_ = 0;
  double target_ = 0;
  double tauMs_ = 70;
  int committed_ = 0;
  bool animating_ = false;
  double lastFrameMs_ = 0;
  bool dragging_ = false;
  double startY_ = 0, startPos_ = 0;
  bool moved_ = false;
  double velocity_ = 0;  // px per ms, positive scrolling forwards
  double lastY_ = 0, lastT_ = 0;
};

// The wheel for QML: `position` moves the rows; frames come from a 16 ms timer while animating.
class WheelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
  Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(double position READ position NOTIFY positionChanged)
  Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)
  Q_PROPERTY(bool dragging READ dragging NOTIFY positionChanged)
 public:
  explicit WheelModel(QObject* parent = nullptr);
  ~WheelModel() override;
  int count() const { return motion_->count(); }
  void setCount(int count);
  int value() const { return value_; }
  void setValue(int value);
  double position() const { return motion_->position(); }
  int highlighted() const { return motion_->highlighted(); }
  bool dragging() const { return motion_->dragging(); }
  Q_INVOKABLE void press(double y);
  Q_INVOKABLE void move(double y);
  Q_INVOKABLE void release(bool lifted);
  // Qt's wheel event: pixel deltas when the device gives them, else 120ths of a notch (3 lines each).
  Q_INVOKABLE void wheel(double pixelDeltaY, double angleDeltaY);

 Q_SIGNALS:
  void countChanged();
  void valueChanged();
  void positionChanged();
  void highlightedChanged();
  // The user turned the wheel to `row`.
  void changed(int row);

 private:
  void publish();
  std::unique_ptr<WheelMotion> motion_;
  QTimer frames_;
  int value_ = 0;
  int lastHighlighted_ = 0;
};

}  // namespace tq::kit
