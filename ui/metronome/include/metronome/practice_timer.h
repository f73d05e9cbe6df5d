#pragma once
// `useMetronomeUi`, the practice timer: a countdown set by the user that stops the metronome when
// it runs out and can be armed to start with the metronome. The countdown follows the wall clock
// (an end time, looked at every 250 ms and when the window returns), so time spent in the
// background counts. Not persisted: every run of the program starts from the defaults.
// Main thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"

namespace tq::foundation {
class OneShotTimer;
}

namespace tq::metronome {

class TransportStore;

inline constexpr int TIMER_TICK_MS = 250;

struct PracticeTimerDeps {
  TransportStore* transport = nullptr;                  // required
  std::unique_ptr<foundation::OneShotTimer> tickTimer;  // none: a Qt timer
  const Clock* clock = nullptr;                         // none: the process clock
  std::function<void()> playTimerEnd;                   // none: the shared chime
};

class PracticeTimer : public QObject {
  Q_OBJECT
  Q_PROPERTY(int h READ h WRITE setH NOTIFY changed)
  Q_PROPERTY(int m READ m WRITE setM NOTIFY changed)
  Q_PROPERTY(int s READ s WRITE setS NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
  Q_PROPERTY(bool armed READ armed WRITE setArmed NOTIFY changed)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY changed)
  Q_PROPERTY(int remaining READ remaining WRITE setRemaining NOTIFY changed)
  Q_PROPERTY(int total READ total WRITE setTotal NOTIFY changed)
  Q_PROPERTY(int timesUpTrigger READ timesUpTrigger NOTIFY changed)
  Q_PROPERTY(QString lastAccelMode READ lastAccelMode WRITE setLastAccelMode NOTIFY changed)
 public:
  explicit PracticeTimer(PracticeTimerDeps deps, QObject* parent = nullptr);
  ~PracticeTimer() override;

  int h() const { return h_; }
  int m() const { return m_; }
  int s() const { return s_; }
  bool enabled() const { return enabled_; }
  bool armed() const { return armed_; }
  bool active() const { return active_; }
  bool paused() const { return paused_; }
  int remaining() const { return remaining_; }
  int total() const { return total_; }
  int timesUpTrigger() const { return timesUp_; }
  QString lastAccelMode() const { return lastAccelMode_; }

  void setH(int v) { set(h_, v); }
  void setM(int v) { set(m_, v); }
  void setS(int v) { set(s_, v); }
  void setEnabled(bool v) { set(enabled_, v); }
  void setArmed(bool v);
  void setActive(bool v);
  void setPaused(bool v);
  void setRemaining(int v) { set(remaining_, v); }
  void setTotal(int v) { set(total_, v); }
  void setLastAccelMode(const QString& mode);
  Q_INVOKABLE void bumpTimesUp();
  Q_INVOKABLE void startTimer();
  Q_INVOKABLE void armTimer();
  Q_INVOKABLE void cancelTimer();
  // The window came back to the foreground: the seconds left are read from the clock at once.
  void applicationActive();

 Q_SIGNALS:
  void changed();

 private:
  template <class T>
  void set(T& field, T value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
  }
  std::int64_t duration() const;
  std::int64_t nowMs() const;
  void transportChanged();
  void restartCountdown();
  void look();
  void timesUp();

  PracticeTimerDeps deps_;
  int h_ = 0, m_ = 1, s_ = 0;
  bool enabled_ = false, armed_ = false, active_ = false, paused_ = false;
  int remaining_ = 0, total_ = 0, timesUp_ = 0;
  QString lastAccelMode_ = QStringLiteral("step");
  std::int64_t endMs_ = 0;
  bool counting_ = false;
  bool wasRunning_ = false;
};

}  // namespace tq::metronome
