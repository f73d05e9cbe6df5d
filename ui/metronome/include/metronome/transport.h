#pragma once
// `useTransport`, the transport store: the user's metronome record and whether the metronome runs.
// Every control changes the metronome through its actions, never the engine. It persists the
// record under "tq.metronome.config" 400 ms after the last change, and it is the only sender of
// the metronome's configuration to the engine adapter. Scores and charts borrow the metronome for
// a while (their meter and tempo, muting, a phase clock); the store then sends the engine a view
// of the record with those applied, while the record it keeps and persists stays the user's.
// Main thread only.

#include <QObject>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "metronome/engine_adapter.h"
#include "rhythm/metronome_config.h"

namespace tq::foundation {
class OneShotTimer;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::metronome {

inline constexpr const char* METRONOME_CONFIG_KEY = "tq.metronome.config";
inline constexpr const char* GROOVE_VOLUME_MIGRATED_KEY = "tq.metronome.grooveVol100";
inline constexpr int METRONOME_SAVE_DELAY_MS = 400;
inline constexpr double SCORE_BPM_MAX = 400;
inline constexpr std::int64_t TRAINER_MIRROR_QUIET_MS = 1000;

struct ScoreTimeSig {
  int beatsPerBar = 4;
  int denominator = 4;
  std::optional<std::vector<int>> grouping;
};

struct ChartPhase {
  double at = 0;
  bool frameClock = false;  // `at` on the wall clock in seconds, else on the audio clock
  double delaySec = 0;
  int startBeatInBar = 0;
};
using ChartPhaseSource = std::function<std::optional<ChartPhase>()>;

struct EffectiveMeter {
  int beatsPerBar = 4;
  int denominator = 4;
  std::vector<double> accents;
  bool fromScore = false;
};
EffectiveMeter effectiveMeter(const rhythm::MetronomeConfig& record,
                              const std::optional<ScoreTimeSig>& score);

// A row of the grooves table, as far as choosing it goes.
struct CustomGrooveRow {
  std::string id;
  std::string pattern;  // JSON text
  int stepsPerBeat = rhythm::CUSTOM_STEPS_PER_BEAT;
  int beatsPerBar = 4;
  int denominator = 4;
};

// The record as the journal's run log and activity tracker read it.
struct TransportSnapshot {
  bool running = false;
  double bpm = 0;
};

struct TransportDeps {
  AudioEngine* engine = nullptr;                    // required
  webview::KeyValueStore* storage = nullptr;        // none: nothing is read or written
  std::unique_ptr<foundation::OneShotTimer> saveTimer;  // none: a Qt timer
  const Clock* clock = nullptr;                     // none: the process clock
  std::function<void(const std::string& kind)> noteFirstArtifact;
  // Every publish: the running state and the record's tempo.
  std::function<void(const TransportSnapshot&)> changed;
};

class TransportStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ isMetronomeRunning NOTIFY changed)
  Q_PROPERTY(double bpm READ bpm NOTIFY changed)
  Q_PROPERTY(QVariantMap metronome READ metronomeMap NOTIFY changed)
  Q_PROPERTY(bool scoreOwnsTransport READ scoreOwnsTransport NOTIFY changed)
  // {beatsPerBar, denominator, accents, fromScore}: the meter the console shows.
  Q_PROPERTY(QVariantMap effectiveMeter READ effectiveMeterMap NOTIFY changed)
 public:
  explicit TransportStore(TransportDeps deps, QObject* parent = nullptr);
  ~TransportStore() override;

  const rhythm::MetronomeConfig& metronome() const { return record_; }
  bool isMetronomeRunning() const { return running_; }
  const std::optional<ScoreTimeSig>& scoreTimeSig() const { return scoreTimeSig_; }
  bool scoreOwnsTransport() const { return scoreOwns_; }
  double bpm() const { return record_.bpm; }
  QVariantMap metronomeMap() const;
  QVariantMap effectiveMeterMap() const;
  // What the engine receives now.
  rhythm::MetronomeConfig engineView() const;

  // Patches in the record's JSON shape (record_json.h).
  void setMetronome(const Json& patch);
  void setGroove(const Json& patch);
  Q_INVOKABLE void setMetronome(const QVariantMap& patch);
  Q_INVOKABLE void setGroove(const QVariantMap& patch);
  Q_INVOKABLE void selectGroove(const QString& id);
  void selectCustomGroove(const CustomGrooveRow& row);
  void setScoreTimeSig(const std::optional<ScoreTimeSig>& sig);
  void setScoreBpm(std::optional<double> bpm);
  Q_INVOKABLE void startMetronome();
  Q_INVOKABLE void stopMetronome(bool keepActivity = false);
  Q_INVOKABLE void toggleMetronome();
  void realignMetronomeToChart();
  Q_INVOKABLE void prepareClicks();
  void reconcileFromShared();
  void applySectionPreset(const Json& preset);
  // Restores the stored record at start-up; true when one was loaded. Never throws.
  bool hydrateMetronome();

  void setArrangerDrumsActive(bool on);
  void setScoreBaseMuted(bool on);
  void setRecTakeClickMuted(bool on, std::optional<bool> suppressProgramming = std::nullopt);
  void setChartPhaseSource(ChartPhaseSource source);
  // The score view that last set the score's meter, tempo or phase source owns them; a view that
  // leaves gives them back only while it still owns them, so a view made anew in another layout
  // keeps what it set even when the old one goes after it.
  void claimScore(const void* owner) { scoreOwner_ = owner; }
  void releaseScore(const void* owner);

  // The text the next save writes (the user's tempo while a score tempo is imposed).
  std::string persistedText() const;

 Q_SIGNALS:
  void changed();
  // Every sounded beat that is not a subdivision, count-in included (the header pendulum swings on it).
  void mainBeat();

 private:
  std::int64_t nowMs() const;
  Json engineViewJson() const;
  rhythm::GrooveConfig arrangerRule(rhythm::GrooveConfig groove) const;
  void setTempo(double bpm, bool persist);
  void updateOwnership();
  void startOnPhase(const ChartPhase& phase);
  void schedulePersist();
  void writeRecord();
  // A record waiting for its save delay is written now (quit, the store going away).
  void writePendingRecord();
  void publish();
  void onBeat(const MetronomeBeat& beat);

  TransportDeps deps_;
  rhythm::MetronomeConfig record_;
  bool running_ = false;
  std::optional<ScoreTimeSig> scoreTimeSig_;
  const void* scoreOwner_ = nullptr;
  bool scoreOwns_ = false;
  std::int64_t lastTempoEditMs_ = 0;
  int lastSharedSeq_ = 0;
  bool arrangerDrums_ = false;
  bool scoreBaseMuted_ = false;
  bool takeClickMuted_ = false;
  bool clicksSuppressed_ = false;
  std::optional<double> savedUserBpm_;
  ChartPhaseSource phaseSource_;
  Unsubscribe stopBeats_;
};

// The initial record: the defaults with the groove completed by "rock" in 4/4.
rhythm::MetronomeConfig initialRecord();

}  // namespace tq::metronome
