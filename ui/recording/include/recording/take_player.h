#pragma once
// The take player: one saved take played on slot 0 of the engine's player with its own speed,
// pitch, gain, loop and non-destructive trim (kept in its edits), the view window of its waveform,
// the destructive trim into "recordings/trim_<ms>.wav" and the delete. It owns slot 0 only while the
// engine reports its file there, checks that before each step, and gives the slot up when it closes.
// A generation counter voids loads and starts overtaken by a newer load, a take switch or the close.
// Main thread; the engine answers through callbacks.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

#include "audio/events.h"
#include "recording/take_edits.h"

namespace tq {
class Clock;
}
namespace tq::audio {
class PlayerWrapper;
class RenderWrapper;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

class RecordingsStore;

enum class TakeStatus { loading, ready, stale, unplayable };
QString takeStatusName(TakeStatus s);
enum class TakeGate { pause, reload, blocked, play };
// What Play/Pause does.
TakeGate takeToggleGate(bool playing, TakeStatus status, bool slotCarriesTake);
inline bool takePlayDisabled(TakeStatus s) { return s == TakeStatus::loading || s == TakeStatus::unplayable; }

struct TakeView {
  double start = 0, end = 0;  // {0, 0}: the whole take
};
inline constexpr double kMinViewSpanSec = 0.5;
inline constexpr double kMinLoopSec = 0.05;
inline constexpr double kTrimEndLeadSec = 0.03;
// The view after following the playhead: paged when it passed the right edge, centred while
// following without a loop; nothing when the view shows the whole take or the change is tiny.
std::optional<TakeView> followView(TakeView view, double positionSec, double durationSec, bool following, bool hasLoop);
TakeView zoomView(TakeView view, double durationSec, double factor, double centreSec);
TakeView clampView(TakeView view, double durationSec);

struct TakePlayerDeps {
  audio::PlayerWrapper* player = nullptr;
  audio::RenderWrapper* renders = nullptr;
  const foundation::AppFiles* files = nullptr;
  TakeEditsStore* edits = nullptr;
  const Clock* clock = nullptr;
  // Runs a blocking analysis off the main thread and answers on it; none: no bar waveform.
  std::function<void(std::function<QVariantList()> work, std::function<void(QVariantList)> answer)> background;
};

class TakePlayerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant take READ take WRITE setTake NOTIFY takeChanged)
  Q_PROPERTY(QObject* store READ storeObject WRITE setStoreObject NOTIFY takeChanged)
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(bool playDisabled READ playDisabled NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY positionChanged)
  Q_PROPERTY(double positionSec READ positionSec NOTIFY positionChanged)
  Q_PROPERTY(double durationSec READ durationSec NOTIFY changed)
  Q_PROPERTY(double rate READ rate NOTIFY changed)
  Q_PROPERTY(double pitch READ pitch NOTIFY changed)
  Q_PROPERTY(double gainDb READ gainDb NOTIFY changed)
  Q_PROPERTY(QVariant trim READ trimVariant NOTIFY changed)
  Q_PROPERTY(QVariant loop READ loopVariant NOTIFY changed)
  Q_PROPERTY(double viewStart READ viewStart NOTIFY changed)
  Q_PROPERTY(double viewEnd READ viewEnd NOTIFY changed)
  Q_PROPERTY(bool trimOpen READ trimOpen NOTIFY changed)
  Q_PROPERTY(double trimSelStart READ trimSelStart NOTIFY changed)
  Q_PROPERTY(double trimSelEnd READ trimSelEnd NOTIFY changed)
  Q_PROPERTY(QVariantList bars READ bars NOTIFY barsChanged)
  Q_PROPERTY(bool infoOn READ infoOn WRITE setInfoOn NOTIFY changed)
  Q_PROPERTY(QString infoText READ infoText NOTIFY takeChanged)
  Q_PROPERTY(QString trimLabel READ trimLabel NOTIFY changed)
  Q_PROPERTY(double gainCeiling READ gainCeiling CONSTANT)
 public:
  explicit TakePlayerModel(QObject* parent = nullptr);
  TakePlayerModel(TakePlayerDeps deps, QObject* parent = nullptr);
  ~TakePlayerModel() override;

  QVariant take() const { return take_; }
  void setTake(const QVariant& take);
  QObject* storeObject() const;
  void setStoreObject(QObject* store);
  TakeStatus status() const { return status_; }
  QString statusName() const { return takeStatusName(status_); }
  bool playDisabled() const { return takePlayDisabled(status_); }
  bool playing() const { return playing_; }
  double positionSec() const { return position_; }
  double durationSec() const;
  double rate() const { return rate_; }
  double pitch() const { return pitch_; }
  double gainDb() const { return gainDb_; }
  const std::optional<TakeTrim>& trim() const { return trim_; }
  QVariant trimVariant() const;
  const std::optional<TakeTrim>& loop() const { return loop_; }
  QVariant loopVariant() const;
  double viewStart() const { return clampView(view_, durationSec()).start; }
  double viewEnd() const;
  bool trimOpen() const { return trimOpen_; }
  double trimSelStart() const { return trimSel_.start; }
  double trimSelEnd() const { return trimSel_.end; }
  QVariantList bars() const { return bars_; }
  bool infoOn() const { return infoOn_; }
  void setInfoOn(bool on);
  QString infoText() const;
  QString trimLabel() const;
  std::uint64_t generation() const { return generation_; }

  double gainCeiling() const;
  Q_INVOKABLE QString gainText(double gainDb) const;
  // "1.0×", "0.75×".
  Q_INVOKABLE QString rateText(double rate) const;
  Q_INVOKABLE void togglePlay();
  // Kept inside the stored trim, except from the trim panel, where the whole take is shown.
  Q_INVOKABLE void seek(double sec, bool clampToTrim = true);
  Q_INVOKABLE void seekFraction(double fraction);
  Q_INVOKABLE void step(int direction);  // Left and Right: 5 s
  Q_INVOKABLE void setRate(double rate);
  Q_INVOKABLE void setPitch(double semitones);
  // `dragging`: the shared default gain is written at the end of the drag (endGainDrag).
  Q_INVOKABLE void setGain(double gainDb, bool dragging = false);
  Q_INVOKABLE void endGainDrag();
  Q_INVOKABLE void setLoopSelection(double startSec, double endSec);
  Q_INVOKABLE void clearLoop();
  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void fit();
  Q_INVOKABLE void pan(double fractionOfWidth);
  // A pinch or Ctrl+wheel: the span divided by `scale` (0.2..5), the time under `focus` (0..1) kept.
  Q_INVOKABLE void zoomBy(double scale, double focus);
  // While a gesture on the detailed waveform lasts the view does not follow the playhead.
  Q_INVOKABLE void setWaveDragging(bool on);
  Q_INVOKABLE void setView(double startSec, double endSec);
  Q_INVOKABLE void toggleTrim();
  Q_INVOKABLE void setTrimSelection(double startSec, double endSec);
  // The panel's "Trim": "closed" when it stored a non-destructive trim (or nothing), "confirm" when
  // the cut must be confirmed first.
  Q_INVOKABLE QString applyTrim();
  // The confirmed cut; the record points at the new file when it worked.
  Q_INVOKABLE void confirmTrim();
  Q_INVOKABLE void deleteTake();
  // Gives slot 0 up (the player closes or its host hides it).
  Q_INVOKABLE void close();
  // Space: a running take elsewhere stops first; else Play/Pause. Answers whether it took the key.
  Q_INVOKABLE bool spaceKey();

 Q_SIGNALS:
  void takeChanged();
  void changed();
  void positionChanged();
  void barsChanged();
  void scrub(bool on);
  void deleted();
  void trimmed(bool destructive);

 private:
  QString takeId() const;
  QString takePath() const;
  void open();
  using Armed = std::function<void(TakeStatus result, double durationSec)>;
  void arm(double rate, double pitch, std::optional<TakeTrim> loop, Armed done);
  void start(bool wake);
  bool carries() const;
  void onTransport(double positionSec, double durationSec, bool playing);
  double trimEndAt() const;  // where playback pauses: a little before the trim's end
  void armTrimEnd();
  void setStatus(TakeStatus s);
  void follow();
  void writeEdits(const Json& patch);
  void keepAsTrim(double start, double end);
  void release();
  std::int64_t nowMs() const;

  TakePlayerDeps deps_;
  QPointer<RecordingsStore> store_;
  QVariant take_;
  QString openedId_, openedPath_;
  TakeStatus status_ = TakeStatus::loading;
  std::uint64_t generation_ = 0;
  double position_ = 0, engineDuration_ = 0, loadedDuration_ = 0;
  bool playing_ = false, wanted_ = false, following_ = true;
  double rate_ = 1, pitch_ = 0, gainDb_ = 0;
  bool gainDragging_ = false, waveDragging_ = false;
  std::optional<TakeTrim> trim_, loop_;
  TakeView view_;
  bool trimOpen_ = false;
  TakeTrim trimSel_;
  bool infoOn_ = false;
  QVariantList bars_;
  audio::Subscription transport_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::recording
