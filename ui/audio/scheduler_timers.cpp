/*
 * Runs the scheduler's periodic tick and its single delayed call on two precise Qt timers. Each
 * timer calls the function stored last, and stopping the ticks keeps theirs while cancelling drops
 * the delayed one.
 */
#include <QObject>
#include <QTimer>
#include <cmath>

#include "audio/beat_scheduler.h"

namespace tq::audio {

namespace {

// Both timers live on the thread that makes them (the main thread) and call back there.
class QtSchedulerTimers final : public SchedulerTimers {
 public:
  QtSchedulerTimers() {
    ticks_.setTimerType(Qt::PreciseTimer);
    once_.setTimerType(Qt::PreciseTimer);
    once_.setSingleShot(true);
    QObject::connect(&ticks_, &QTimer::timeout, [this] {
      if (tick_) tick_();
    });
    QObject::connect(&once_, &QTimer::timeout, [this] {
      // Moved out before it runs, so the callback may call armOnce() again without replacing the
      // function being executed.
      if (auto fire = std::move(fire_)) fire();
    });
  }
  void startTicks(int periodMs, std::function<void()> tick) override {
    tick_ = std::move(tick);
    ticks_.start(periodMs);
  }
  void stopTicks() override { ticks_.stop(); }
  void armOnce(double delayMs, std::function<void()> fire) override {
    fire_ = std::move(fire);
    // Rounded up so that 3.2 ms waits 4 rather than firing early; negative delays become 0.
    once_.start(static_cast<int>(std::ceil(std::max(0.0, delayMs))));
  }
  void cancelOnce() override {
    once_.stop();
    fire_ = nullptr;
  }

 private:
  QTimer ticks_, once_;
  std::function<void()> tick_, fire_;
};

}  // namespace

std::unique_ptr<SchedulerTimers> makeQtSchedulerTimers() { return std::make_unique<QtSchedulerTimers>(); }

}  // namespace tq::audio
