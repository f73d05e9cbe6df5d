#pragma once
// Deferred work behind interfaces, so the layout logic runs on a fake clock in tests.

#include <functional>
#include <memory>

namespace tq::foundation {

// One pending callback at most; starting again replaces the pending one.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual void start(int delayMs, std::function<void()> callback) = 0;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};

// A QTimer on the calling thread's event loop.
std::unique_ptr<OneShotTimer> makeQtTimer();

}  // namespace tq::foundation
