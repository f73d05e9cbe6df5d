/*
 * Moves a wheel of rows by drag, fling, scroll events and owner values, and reports the row it
 * lands on. Input changes target_, and frame() eases position_ towards it, while a drag sets both
 * directly. Rows are reported through commit(), which leaves out one already committed. WheelModel
 * drives this from a 16 ms timer, started by onAnimate and stopped when frame() returns false, and
 * passes the results on as Qt signals.
 */
#include "kit/wheel_motion.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"

namespace tq::kit {

namespace {
constexpr double PIXEL_GAIN = 0.5;
constexpr double LINE_GAIN = 16;
constexpr double PAGE_GAIN = 220;
constexpr int SETTLE_DELAY_MS = 120;
constexpr double SCROLL_TAU_MS = 55;
constexpr double SETTLE_TAU_MS = 70;
constexpr double FLING_TAU_MS = 110;
constexpr double DRAG_SLOP_PX = 3;
constexpr double VELOCITY_LIMIT = 3;
constexpr double FLING_THRESHOLD = 0.35;
constexpr double FLING_MS = 140;
constexpr double FLING_WINDOW_MS = 80;
constexpr double STOP_PX = 0.25;
constexpr double COMMIT_PX = 0.5;
}  // namespace

WheelMotion::WheelMotion(Clock& clock, std::unique_ptr<foundation::OneShotTimer> settleTimer)
    : clock_(clock), settleTimer_(std::move(settleTimer)) {}

WheelMotion::~WheelMotion() { settleTimer_->cancel(); }

double WheelMotion::clampPos(double p) const { return std::clamp(p, 0.0, WHEEL_ITEM * std::max(0, count_ - 1)); }

int WheelMotion::nearest(double p) const {
  return std::clamp(static_cast<int>(std::lround(p / WHEEL_ITEM)), 0, std::max(0, count_ - 1));
}

int WheelMotion::highlighted() const { return nearest(position_); }

void WheelMotion::setCount(int count) {
  count_ = std::max(1, count);
  // A shrunk list jumps to its last row without reporting it.
  if (position_ > clampPos(position_)) position_ = clampPos(position_);
  target_ = clampPos(target_);
}

void WheelMotion::stop() {
  animating_ = false;
  settleTimer_->cancel();
}

void WheelMotion::setValue(int row) {
  if (row == committed_) return;
  committed_ = row;
  if (dragging_) return;  // the drag's result is reported on release when it differs
  stop();
  position_ = target_ = clampPos(WHEEL_ITEM * row);
}

void WheelMotion::commit(int row) {
  if (row == committed_) return;
  // Set before the callback, so an owner that answers with setValue(row) changes nothing.
  committed_ = row;
  if (onChange) onChange(row);
}

void WheelMotion::animate() {
  // The frame clock restarts only from rest; a new target during motion keeps the running time.
  if (!animating_) {
    animating_ = true;
    lastFrameMs_ = clock_.monotonicMs();
    if (onAnimate) onAnimate();
  }
}

void WheelMotion::settle(int row, double tauMs) {
  target_ = WHEEL_ITEM * row;
  tauMs_ = tauMs;
  commit(row);
  animate();
}

void WheelMotion::scroll(double amount, ScrollMode mode) {
  if (dragging_) return;
  const double gain = mode == ScrollMode::pixel ? PIXEL_GAIN : mode == ScrollMode::line ? LINE_GAIN : PAGE_GAIN;
  // Events add to the target, not to the moving position, so quick ones sum up: three of 100
  // pixels give 3 * 50 = 150.
  target_ = clampPos(target_ + amount * gain);
  tauMs_ = SCROLL_TAU_MS;
  animate();
  settleTimer_->start(SETTLE_DELAY_MS, [this] {
    if (!dragging_) settle(nearest(target_), SETTLE_TAU_MS);
  });
}

void WheelMotion::press(double y) {
  if (dragging_) return;  // one pointer at a time
  stop();
  dragging_ = true;
  // Drops what was left of an interrupted glide, so the wheel is held where it was caught.
  target_ = position_;
  startY_ = lastY_ = y;
  startPos_ = position_;
  moved_ = false;
  velocity_ = 0;
  lastT_ = clock_.monotonicMs();
}

void WheelMotion::move(double y) {
  if (!dragging_) return;
  position_ = target_ = clampPos(startPos_ - (y - startY_));
  if (std::abs(y - startY_) > DRAG_SLOP_PX) moved_ = true;
  const double now = clock_.monotonicMs();
  // Moves within the same clock reading give no sample, which avoids a division by zero; lastY_
  // stays, so their distance counts in the next one.
  if (now > lastT_) {
    const double sample = std::clamp(-(y - lastY_) / (now - lastT_), -VELOCITY_LIMIT, VELOCITY_LIMIT);
    velocity_ = 0.7 * velocity_ + 0.3 * sample;
    lastY_ = y;
    lastT_ = now;
  }
}

void WheelMotion::release(bool lifted) {
  if (!dragging_) return;
  dragging_ = false;
  const double now = clock_.monotonicMs();
  // A fling needs a real lift, a move beyond the slop and a last sample under 80 ms old. At 1 px
  // per ms it adds 140 px.
  const double fling = lifted && moved_ && now - lastT_ < FLING_WINDOW_MS ? velocity_ : 0;
  if (std::abs(fling) > FLING_THRESHOLD) settle(nearest(clampPos(position_ + fling * FLING_MS)), FLING_TAU_MS);
  else settle(nearest(position_), SETTLE_TAU_MS);
}

bool WheelMotion::frame() {
  if (!animating_) return false;
  const double now = clock_.monotonicMs();
  // The cap keeps a late frame from finishing the glide in one leap.
  const double step = std::clamp(now - lastFrameMs_, 1.0, 64.0);
  lastFrameMs_ = now;
  if (std::abs(target_ - position_) < STOP_PX) {
    position_ = target_;
    animating_ = false;
    if (!dragging_) {
      const int row = nearest(position_);
      // A scroll can rest between rows: with 44 px rows, 150 is 18 px from row 3 at 132, so
      // nothing is reported until the settle timer picks a row.
      if (std::abs(position_ - WHEEL_ITEM * row) <= COMMIT_PX) commit(row);
    }
    return false;
  }
  // The share covered depends on elapsed time, not on the frame count: 16 ms at a tau of 70 covers
  // about 20%.
  position_ += (target_ - position_) * (1 - std::exp(-step / tauMs_));
  return true;
}

WheelModel::WheelModel(QObject* parent)
    : QObject(parent), motion_(std::make_unique<WheelMotion>(processClock(), foundation::makeQtTimer())) {
  frames_.setInterval(16);
  connect(&frames_, &QTimer::timeout, this, [this] {
    if (!motion_->frame()) frames_.stop();
    publish();
  });
  motion_->onAnimate = [this] { frames_.start(); };
  motion_->onChange = [this](int row) {
    value_ = row;
    Q_EMIT changed(row);
  };
}

WheelModel::~WheelModel() = default;

void WheelModel::setCount(int count) {
  if (count == motion_->count()) return;
  motion_->setCount(count);
  Q_EMIT countChanged();
  publish();
}

void WheelModel::setValue(int value) {
  if (value == value_) return;
  value_ = value;
  motion_->setValue(value);
  Q_EMIT valueChanged();
  publish();
}

void WheelModel::press(double y) {
  motion_->press(y);
  publish();
}

void WheelModel::move(double y) {
  motion_->move(y);
  publish();
}

void WheelModel::release(bool lifted) {
  motion_->release(lifted);
  publish();
}

void WheelModel::wheel(double pixelDeltaY, double angleDeltaY) {
  if (pixelDeltaY != 0) motion_->scroll(-pixelDeltaY, ScrollMode::pixel);
  else motion_->scroll(-angleDeltaY / 120 * 3, ScrollMode::line);
  publish();
}

void WheelModel::publish() {
  Q_EMIT positionChanged();
  if (motion_->highlighted() != lastHighlighted_) {
    lastHighlighted_ = motion_->highlighted();
    Q_EMIT highlightedChanged();
  }
}

}  // namespace tq::kit
