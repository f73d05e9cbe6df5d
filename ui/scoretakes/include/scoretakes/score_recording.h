#pragma once
// The hook through which a screen records takes over its score or chord chart (`useScoreRecording`,
// QML "ScoreRecording"): it builds the play-along source and the recording session, mirrors the
// session's state for the display, fixes the take's kind (a "single" take holds the score's sound
// as the speaker played it; an "overdub" is the performer alone, laid under the score), saves the
// take as a recordings row of origin "score", and serves the takes already recorded over the open
// score with their lanes, mix and playback. A take that ends before the music begins keeps nothing:
// its file and side files go at once, so the next start's recovery does not bring it back.
// Interface thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "band/arranger.h"
#include "charts/measures.h"
#include "recording/saved_take.h"
#include "recording/take_recorder.h"
#include "scoretakes/lanes.h"
#include "scoretakes/record_session.h"
#include "scoretakes/score_takes.h"
#include "scoretakes/sources.h"

namespace tq::db {
class Repository;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::scoretakes {

// A screen's measures handed through QML.
struct MeasureList {
  std::shared_ptr<const std::vector<charts::ChartMeasure>> list;
};
// The notation view's bridge handed through QML.
struct SynthBridgeHandle {
  std::shared_ptr<SynthSourceBridge> bridge;
};

inline constexpr const char* COUNTIN_SEEDED_KEY = "tq_score_countin_seeded";

// What every hook reaches of the program; installed once at start (tests install their own).
struct ScoreRecordingDeps {
  recording::TakeRecorder* recorder = nullptr;
  // Tests: the recorder a take uses, given its recovery context (null: the take recorder above).
  std::function<RecorderPort(const Json& recovery)> recorderPort;
  db::Repository* repository = nullptr;
  webview::KeyValueStore* storage = nullptr;
  TakePlayerPort* player = nullptr;
  std::function<std::optional<std::string>()> currentSong, sessionId;
  std::function<double()> audioNow;
  std::function<Json()> timingDiagnostics;
  std::function<QString()> permission, startFailure;
  SessionServices services;
  // The count-in's clicks are the metronome's sounds, which load only once asked for.
  std::function<void()> prepareClicks;
  band::NoteSink* bandSink = nullptr;
  std::function<void(std::function<void(bool)>)> bandPrepare;
  std::function<int()> countInSetting;
  std::function<void(int)> setCountInSetting;
  std::function<void(const QString& title, const QString& message)> alert;
  std::function<void(const recording::SavedTake&)> announceSavedTake;
  std::function<std::function<void()>(std::function<void(double peak)>)> subscribeRecordLevel;
  // The peaks of a take file, on the main thread (none when it does not decode).
  std::function<void(const QString& uri, QObject* context, std::function<void(std::shared_ptr<const waves::DecodedPeaks>)>)> peaks;
  std::function<std::optional<QString>(const QStringList& ids)> consumeTakeOnOpen;
  std::function<std::int64_t()> nowMs;
  std::function<QString(std::int64_t ms)> fmtDateTime;
};
void installScoreRecordingDeps(ScoreRecordingDeps deps);
ScoreRecordingDeps& scoreRecordingDeps();

struct LaneTake {
  QString id;
  std::shared_ptr<const waves::DecodedPeaks> peaks;
  std::shared_ptr<const charts::TimelineMap> map;
  TakeWindow window;
  double originSec = 0;
  std::vector<BarLane> lanes;
};

class ScoreRecording : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY optionsChanged)
  Q_PROPERTY(QString scoreId READ scoreId WRITE setScoreId NOTIFY optionsChanged)
  Q_PROPERTY(QString title MEMBER title_ NOTIFY optionsChanged)
  Q_PROPERTY(QVariant measures READ measuresValue WRITE setMeasuresValue NOTIFY optionsChanged)
  Q_PROPERTY(QStringList timeSigs READ timeSigs WRITE setTimeSigs NOTIFY optionsChanged)
  Q_PROPERTY(double bpm MEMBER bpm_ NOTIFY optionsChanged)
  Q_PROPERTY(int beatsPerBar MEMBER beatsPerBar_ NOTIFY optionsChanged)
  Q_PROPERTY(int denominator MEMBER denominator_ NOTIFY optionsChanged)
  Q_PROPERTY(bool arrangerOn MEMBER arrangerOn_ NOTIFY optionsChanged)
  Q_PROPERTY(QString styleId MEMBER styleId_ NOTIFY optionsChanged)
  Q_PROPERTY(QString feel MEMBER feel_ NOTIFY optionsChanged)
  Q_PROPERTY(bool constantEighths MEMBER constantEighths_ NOTIFY optionsChanged)
  Q_PROPERTY(bool extensions MEMBER extensions_ NOTIFY optionsChanged)
  Q_PROPERTY(bool loops MEMBER loops_ NOTIFY optionsChanged)
  Q_PROPERTY(QVariant synth READ synthValue WRITE setSynthValue NOTIFY optionsChanged)
  Q_PROPERTY(int startBar MEMBER startBar_ NOTIFY optionsChanged)
  Q_PROPERTY(bool enabled MEMBER enabled_ NOTIFY optionsChanged)
  Q_PROPERTY(QString context READ context WRITE setContext NOTIFY optionsChanged)
  Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY optionsChanged)

  Q_PROPERTY(bool available READ available NOTIFY optionsChanged)
  Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
  Q_PROPERTY(bool active READ active NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(QVariantMap progress READ progressMap NOTIFY progressChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY progressChanged)
  Q_PROPERTY(double level READ level NOTIFY levelChanged)
  Q_PROPERTY(int countInBars READ countInBars WRITE setCountInBars NOTIFY settingsChanged)
  Q_PROPERTY(QString takeKind READ takeKind NOTIFY settingsChanged)
  Q_PROPERTY(bool askRoute READ askRoute NOTIFY settingsChanged)
  Q_PROPERTY(QString recMode READ recMode WRITE setRecMode NOTIFY settingsChanged)
  Q_PROPERTY(QString routeHint READ routeHint NOTIFY settingsChanged)
  Q_PROPERTY(QVariantList takes READ takesList NOTIFY takesChanged)
  Q_PROPERTY(QString activeTakeId READ activeTakeId NOTIFY takesChanged)
  Q_PROPERTY(int activeTakeNumber READ activeTakeNumber NOTIFY takesChanged)
  Q_PROPERTY(bool soloActive READ soloActive NOTIFY takesChanged)
  Q_PROPERTY(double baseGain READ baseGain NOTIFY takesChanged)
  Q_PROPERTY(bool baseMuted READ baseMuted NOTIFY takesChanged)
  Q_PROPERTY(bool baseSoloed READ baseSoloed NOTIFY takesChanged)
  Q_PROPERTY(bool takesLoaded READ takesLoaded NOTIFY takesChanged)
  // The takes as an audio export mixes them: {uri, gain, takeStartSec, originSec, durationSec}.
  Q_PROPERTY(QVariantList mixTakes READ mixTakes NOTIFY takesChanged)
  Q_PROPERTY(bool loadError READ loadError NOTIFY takesChanged)
  Q_PROPERTY(int lanesRevision READ lanesRevision NOTIFY lanesChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)

 public:
  explicit ScoreRecording(QObject* parent = nullptr);
  ~ScoreRecording() override;

  QString uri() const { return uri_; }
  void setUri(const QString& uri);
  QString scoreId() const { return scoreId_; }
  void setScoreId(const QString& id);
  QVariant measuresValue() const;
  void setMeasuresValue(const QVariant& v);
  void setMeasures(std::vector<charts::ChartMeasure> measures);
  QStringList timeSigs() const { return timeSigs_; }
  void setTimeSigs(const QStringList& sigs);
  QVariant synthValue() const;
  void setSynthValue(const QVariant& v);
  void setSynthBridge(std::shared_ptr<SynthSourceBridge> bridge);
  QString context() const { return context_; }
  void setContext(const QString& c);
  bool focused() const { return focused_; }
  void setFocused(bool on);
  void setTitle(const QString& t) { title_ = t; }
  void setBpm(double bpm) { bpm_ = bpm; }
  void setMeter(int beatsPerBar, int denominator) {
    beatsPerBar_ = beatsPerBar;
    denominator_ = denominator;
  }
  void setStartBar(int bar) { startBar_ = bar; }
  void setBand(bool on, const QString& style) {
    arrangerOn_ = on;
    styleId_ = style;
  }

  bool available() const;
  QString stateName() const { return recStateName(state_); }
  RecState state() const { return state_; }
  bool active() const { return state_ != RecState::idle && state_ != RecState::error; }
  bool busy() const { return busy_; }
  QVariantMap progressMap() const;
  QString statusText() const;
  double level() const { return level_; }
  int countInBars() const;
  void setCountInBars(int bars);
  QString takeKind() const;
  bool askRoute() const { return true; }  // the engine never says whether its output is wired
  QString recMode() const { return recMode_; }
  void setRecMode(const QString& mode);
  QString routeHint() const;
  QVariantList takesList() const;
  QVariantList mixTakes() const;
  QString activeTakeId() const;
  int activeTakeNumber() const;
  bool soloActive() const;
  double baseGain() const;
  bool baseMuted() const;
  bool baseSoloed() const;
  bool takesLoaded() const;
  bool loadError() const;
  int lanesRevision() const { return lanesRevision_; }
  const std::vector<BarLane>& lanes() const;  // of the active take
  const LaneTake* activeLaneTake() const;     // with its peaks, none before they come
  const std::map<QString, LaneTake>& laneTakes() const { return laneTakes_; }
  QString error() const { return error_; }
  QString errorText() const;
  static QString reasonText(const QString& reason);
  ScoreTakes* store() const { return takes_.get(); }
  ScoreRecordSession* session() const { return session_.get(); }

  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void clearError();
  Q_INVOKABLE void setActiveTake(const QString& id);
  Q_INVOKABLE bool isMuted(const QString& id) const;
  Q_INVOKABLE bool isSoloed(const QString& id) const;
  Q_INVOKABLE void toggleMute(const QString& id);
  Q_INVOKABLE void toggleSolo(const QString& id);
  Q_INVOKABLE void deleteTake(const QString& id);
  Q_INVOKABLE void playTakes(double musicalSec);
  Q_INVOKABLE void playTakesAt(double musicalSec, double atAudioTime);
  // Joining music already under way (the chart's band): in step even when the player cannot
  // start at `atAudioTime`.
  void playTakesInStepAt(double musicalSec, double atAudioTime);
  // The audio time at which the score and its takes start together: `soonest`, or later when the
  // takes' player cannot start that soon (its output's queue has deepened).
  Q_INVOKABLE double takesStartTime(double soonest);
  Q_INVOKABLE void pauseTakes();
  Q_INVOKABLE void syncTakes(double musicalSec, double nowSec);
  Q_INVOKABLE void reloadTakes();
  // The audio clock now, and the seconds of a bar (and a fraction into it) from the score's start at
  // the screen's tempo.
  Q_INVOKABLE double audioNow() const;
  Q_INVOKABLE double musicalSecondsOfBar(int bar, double fraction = 0) const;
  Q_INVOKABLE static QString durationText(double sec);

  // Saves what can be kept of a take still running when the screen goes away (answers the new id).
  void finishAbandonedTake(std::function<void(std::optional<QString>)> done = {});

 Q_SIGNALS:
  void optionsChanged();
  void stateChanged();
  void progressChanged();
  void levelChanged();
  void settingsChanged();
  void takesChanged();
  void lanesChanged();
  void errorChanged();
  // A take was saved: its recordings row id.
  void takeSaved(const QString& id, const QString& kind);

 private:
  // The recovery context's score fields: take kind, score (overdubs only), start bar, count-in.
  Json recoveryTakeFields() const;
  bool inPanel() const { return context_ == QLatin1String("panel"); }
  void startTakesAt(double musicalSec, double atAudioTime, bool inStep);
  std::vector<charts::ChartMeasure> measures() const;
  std::shared_ptr<RecordSource> makeSource() const;
  RecorderPort makeRecorderPort(const QString& sourceKind);
  void setState(RecState s);
  void dropLater(std::unique_ptr<ScoreRecordSession> session);
  void followLevel();
  void saveResult(const ScoreTakeResult& r, const QString& kind, const QString& sourceType);
  void discardCapture(const recording::TakeCapture& c);
  void listTakes();
  void pushTakesToStore();
  void buildLanes(const QString& id);
  void alert(const QString& title, const QString& message);
  double originFor(int startMeasure, double bpm, const QString& id) const;
  charts::TimelineMap arithmeticMapAt(double bpm) const;
  std::optional<QString> scoreKey() const;

  QString uri_, scoreId_, title_, context_, feel_, styleId_;
  std::shared_ptr<const std::vector<charts::ChartMeasure>> measures_;
  QStringList timeSigs_;
  std::shared_ptr<SynthSourceBridge> synth_;
  double bpm_ = 120;
  int beatsPerBar_ = 4, denominator_ = 4, startBar_ = 0;
  bool arrangerOn_ = false, constantEighths_ = false, extensions_ = false, loops_ = true, enabled_ = true;
  bool focused_ = false;

  std::unique_ptr<ScoreRecordSession> session_;
  RecState state_ = RecState::idle;
  std::optional<ScoreRecProgress> progress_;
  bool busy_ = false;
  QString fixedKind_ = QStringLiteral("single");
  QString recMode_ = QStringLiteral("speaker");
  QString error_;
  QString lastRecoveryKey_;
  RecorderPort port_;
  double level_ = 0;
  std::function<void()> levelSub_;
  std::function<void()> unregisterStopper_;

  std::unique_ptr<ScoreTakes> takes_;
  std::vector<Json> rows_;
  std::map<QString, std::shared_ptr<const charts::TimelineMap>> rememberedMaps_;
  std::map<QString, LaneTake> laneTakes_;
  int lanesRevision_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::scoretakes

Q_DECLARE_METATYPE(tq::scoretakes::MeasureList)
Q_DECLARE_METATYPE(tq::scoretakes::SynthBridgeHandle)
