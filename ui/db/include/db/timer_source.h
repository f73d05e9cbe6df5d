#pragma once
// One-shot timers behind an interface, so the save delay runs on a fake clock in tests
// (db_testing/fake_timer_source.h). Timers fire on the thread that owns the source (the main thread).

#include <cstdint>
#include <functional>

namespace tq::db {

class TimerSource {
 public:
  using Id = std::uint64_t;
  virtual ~TimerSource() = default;
  virtual Id start(std::int64_t delayMs, std::function<void()> fire) = 0;
  virtual void cancel(Id id) = 0;
};

// QTimer on the calling thread's event loop.
class QtTimerSource final : public TimerSource {
 public:
  QtTimerSource();
  ~QtTimerSource() override;
  Id start(std::int64_t delayMs, std::function<void()> fire) override;
  void cancel(Id id) override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tq::db
