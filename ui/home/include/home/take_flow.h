#pragma once
// Takes from the home screen: the record button's states (idle, starting, recording, busy), the
// start and stop flows through the take recorder, the take record written with the metronome it
// was played against, the take for the saved-take card, and the orphan take of a screen that went
// away. It lives as long as the program, not the screen, so that a take stopped or still starting
// when the screen goes away is written all the same. Main thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>

#include "home/take_rules.h"

namespace tq {
class Clock;
}
namespace tq::db {
class Repository;
}
namespace tq::metronome {
class TransportStore;
}
namespace tq::recording {
class TakeHost;
class TakeRecorder;
struct TakeCapture;
}

namespace tq::home {

struct HomeTakeDeps {
  recording::TakeRecorder* recorder = nullptr;   // none: the button does nothing
  recording::TakeHost* takes = nullptr;          // the take records; none: nothing is written
  metronome::TransportStore* transport = nullptr;
  db::Repository* repository = nullptr;          // the active practice session
  std::function<void(const QString& title, const QString& message)> alert;
  // A take was written: "take_recorded" and the first artifact.
  std::function<void(double durationSec)> recorded;
  const Clock* clock = nullptr;                  // none: the process clock
};

class HomeTakeFlow : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available CONSTANT)
  Q_PROPERTY(bool recording READ recording NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool mounted READ mounted NOTIFY changed)
  // {id, uri, name, durationSec, writeFailed} of the take on the saved-take card, or null.
  Q_PROPERTY(QVariant lastTake READ lastTake WRITE setLastTake NOTIFY lastTakeChanged)
  Q_PROPERTY(QVariant pickedSong READ pickedSong WRITE setPickedSong NOTIFY lastTakeChanged)
 public:
  explicit HomeTakeFlow(QObject* parent = nullptr);
  HomeTakeFlow(HomeTakeDeps deps, QObject* parent = nullptr);
  ~HomeTakeFlow() override;

  bool available() const { return deps_.recorder != nullptr; }
  bool recording() const { return recording_; }
  bool busy() const { return busy_; }
  bool mounted() const { return mounts_ > 0; }
  QVariant lastTake() const { return lastTake_; }
  void setLastTake(const QVariant& take);
  QVariant pickedSong() const { return pickedSong_; }
  void setPickedSong(const QVariant& id);

  // A home screen mounted or went away; a take still active when the last one goes is saved and
  // written as an orphan, without card or alert.
  Q_INVOKABLE void mount();
  Q_INVOKABLE void unmount();
  // The record button: starts while neither recording nor busy, else stops.
  Q_INVOKABLE void press();
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();

 Q_SIGNALS:
  void changed();
  void lastTakeChanged();

 private:
  struct StartContext {
    std::optional<std::string> pieceId, sessionId;
    QString takeName;
    MetronomeMoment moment;
  };
  std::int64_t nowMs() const;
  MetronomeMoment moment() const;
  StartContext contextNow() const;
  void started(bool ok, const std::optional<std::string>& error);
  void saved(std::optional<recording::TakeCapture> capture, MetronomeMoment atStop);
  void orphan();
  void orphanSaved(std::optional<recording::TakeCapture> capture, MetronomeMoment atStop);
  QString write(const QString& name, const StartContext& where, const MetronomeMoment& atStart,
                const MetronomeMoment& atStop, const recording::TakeCapture& capture);
  void alert(const QString& message, const QString& title = QStringLiteral("Tarvello"));
  void stopMetronome();
  void set(bool& field, bool value);

  HomeTakeDeps deps_;
  int mounts_ = 0;
  bool recording_ = false;
  bool busy_ = false;
  bool active_ = false;
  bool starting_ = false;
  StartContext start_;
  std::optional<MetronomeMoment> clickAtStart_;
  QVariant lastTake_;
  QVariant pickedSong_;
};

}  // namespace tq::home
