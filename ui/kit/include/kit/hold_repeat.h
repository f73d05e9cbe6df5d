#pragma once
// Press-and-hold repeat for steppers and other repeating controls: a tap acts once on release; a
// hold acts at 380 ms, then every 110 ms, the interval shrinking to 0.6 of itself every 10 calls down
// to 30 ms, and the release adds nothing. Main thread; the timer is injected.

#include <QObject>
#include <functional>
#include <memory>

#include "foundation/timers.h"

namespace tq::kit {

class HoldRepeat {
 public:
  HoldRepeat(std::unique_ptr<foundation::OneShotTimer> timer, std::function<void()> action);
  ~HoldRepeat();
  // The latest action given is the one called.
  void setAction(std::function<void()> action) { action_ = std::move(action); }
  void pressIn();
  void pressOut();
  void press();

 private:
  void fire();
  void schedule();
  std::unique_ptr<foundation::OneShotTimer> timer_;
  std::function<void()> action_;
  bool repeated_ = false;
  int count_ = 0;
  double intervalMs_ = 110;
  // Fractional intervals accumulate so the hold keeps its exact rhythm on a whole-millisecond timer.
  double idealDueMs_ = 0;
  long long scheduledDueMs_ = 0;
};

// The helper for QML: `triggered` is the action.
class HoldRepeater : public QObject {
  Q_OBJECT
 public:
  explicit HoldRepeater(QObject* parent = nullptr);
  ~HoldRepeater() override;
  Q_INVOKABLE void pressIn() { repeat_->pressIn(); }
  Q_INVOKABLE void pressOut() { repeat_->pressOut(); }
  Q_INVOKABLE void press() { repeat_->press(); }

 Q_SIGNALS:
  void triggered();

 private:
  std::unique_ptr<HoldRepeat> repeat_;
};

}  // namespace tq::kit
