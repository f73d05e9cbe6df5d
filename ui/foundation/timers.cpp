/*
 * Implements OneShotTimer on a single-shot QTimer, so callbacks run from the event loop of the
 * timer's thread.
 */
#include "foundation/timers.h"

#include <QTimer>

namespace tq::foundation {
namespace {

class QtTimer final : public OneShotTimer {
 public:
  QtTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback is taken out of the member before it runs, so it may call start again without
      // its new callback being cleared afterwards.
      auto callback = std::move(callback_);
      callback_ = nullptr;
      if (callback) callback();
    });
  }
  void start(int delayMs, std::function<void()> callback) override {
    callback_ = std::move(callback);
    timer_.start(delayMs);
  }
  void cancel() override {
    timer_.stop();
    callback_ = nullptr;
  }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> callback_;
};

}  // namespace

std::unique_ptr<OneShotTimer> makeQtTimer() { return std::make_unique<QtTimer>(); }

}  // namespace tq::foundation
