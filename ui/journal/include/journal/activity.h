#pragma once
// The activity tracker: notices practice without an explicit session (the metronome clicking, the
// multi-track player playing, a take being recorded), measures how long at least one of them ran,
// and when the practice is over (a session or plan stopped, or ten idle minutes) closes the activity
// and leaves a recap for the recap sheet. It writes no rows; it reads the sessions table only to word
// its recap. The activity survives a restart in the key-value storage under "tq.sessionRecap".
// Main thread only.

#include <QObject>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "foundation/timers.h"

namespace tq::db {
class Database;
class Repository;
}  // namespace tq::db
namespace tq::webview {
class KeyValueStore;
}

namespace tq::journal {

// Analytics as the journal sends it: event name and properties.
using TrackFn = std::function<void(const std::string& event, const tq::Json& properties)>;
TrackFn processTrack();

inline constexpr std::int64_t RECAP_MIN_ACTIVE_MS = 300'000;
inline constexpr std::int64_t RECAP_IDLE_CLOSE_MS = 600'000;
inline constexpr std::int64_t RECAP_CHIP_MIN_MS = 60'000;
inline constexpr int RECAP_SWEEP_MS = 30'000;
inline constexpr std::int64_t RECAP_STALE_MS = 43'200'000;

// "click", "transport" or "rec".
using Source = std::string;

struct PracticeActivity {
  std::int64_t startedAt = 0;
  std::int64_t activeMs = 0;
  std::vector<Source> running;
  std::optional<std::int64_t> burstStartedAt;
  std::int64_t lastActiveAt = 0;
  std::map<Source, std::int64_t> perSource;
  std::optional<std::string> pieceId, pieceTitle;
  std::optional<long long> firstBpm, maxBpm;
  bool operator==(const PracticeActivity&) const = default;
};
using MaybeActivity = std::optional<PracticeActivity>;

struct RecapChip {
  std::string icon;  // "note", "metronome", "wave" or "rec"
  std::string label;
  std::string value;  // '' when none
  bool operator==(const RecapChip&) const = default;
};
struct RecapWin {
  std::string kind = "fastest_tempo";
  long long bpm = 0;
  long long previousBpm = 0;
  std::string pieceTitle;
  bool operator==(const RecapWin&) const = default;
};
struct SessionRecap {
  std::string state;  // "first", "auto" or "stop"
  long long minutes = 0;
  long long activeSec = 0;
  std::vector<RecapChip> chips;
  std::optional<RecapWin> win;
  std::int64_t closedAt = 0;
  bool operator==(const SessionRecap&) const = default;
};

struct RecapLabels {
  std::string metronome = "Metronome";
  std::string playalong = "Play along";
  std::string rec = "Recording";
};

struct ActivityContext {
  std::optional<std::string> pieceId, pieceTitle;
  std::optional<double> bpm;
};

struct RecapOptions {
  std::string reason;  // "auto" or "stop"
  bool isFirstSession = false;
  std::optional<long long> previousBpm;
  std::optional<long long> minutesToday;
  RecapLabels labels;
};

// Rules.
PracticeActivity emptyActivity(std::int64_t now);
std::int64_t activeMsNow(const MaybeActivity& activity, std::int64_t now);
MaybeActivity setSource(const MaybeActivity& activity, const Source& source, bool on, std::int64_t now);
MaybeActivity noteContext(const MaybeActivity& activity, const ActivityContext& ctx);
bool idleVerdict(const MaybeActivity& activity, std::int64_t now);
inline bool meetsRecapThreshold(std::int64_t ms) { return ms >= RECAP_MIN_ACTIVE_MS; }
std::vector<RecapChip> buildChips(const PracticeActivity& activity, const RecapLabels& labels);
std::optional<RecapWin> buildWin(const PracticeActivity& activity, std::optional<long long> previousBpm,
                                 bool isFirstSession);
std::optional<SessionRecap> buildRecap(const PracticeActivity& activity, std::int64_t closedAt,
                                       const RecapOptions& options);

// The stored form and back; nothing when the text is not a record of the right shape.
tq::Json activityToJson(const PracticeActivity& activity);
std::optional<PracticeActivity> activityFromJson(const tq::Json& json);

// Journal figures, read from the sessions table.
std::optional<long long> minutesToday(db::Database& db, std::int64_t at);
std::optional<long long> previousBestBpm(db::Database& db, const std::optional<std::string>& pieceId,
                                         std::int64_t before);
bool isFirstSession(db::Database& db, std::int64_t before);

struct SessionRecapDeps {
  db::Database* database = nullptr;             // none: no figures
  webview::KeyValueStore* storage = nullptr;    // none: nothing persisted
  const Clock* clock = nullptr;                 // none: the process clock
  TrackFn track;                                // none: the process analytics
};

// useSessionRecap.
class SessionRecapStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
  Q_PROPERTY(QVariantMap pending READ pendingMap NOTIFY pendingChanged)
  Q_PROPERTY(bool hydrated READ hydrated NOTIFY hydratedChanged)
 public:
  explicit SessionRecapStore(SessionRecapDeps deps, QObject* parent = nullptr);

  const MaybeActivity& activity() const { return activity_; }
  const std::optional<SessionRecap>& pending() const { return pending_; }
  bool hasPending() const { return pending_.has_value(); }
  QVariantMap pendingMap() const;
  bool hydrated() const { return hydrated_; }
  std::int64_t currentActiveMs() const;
  const RecapLabels& labels() const { return labels_; }

  void engine(const Source& source, bool on);
  void context(const ActivityContext& ctx);
  void close(const std::string& reason, std::optional<std::int64_t> at = std::nullopt);
  void sweep();
  Q_INVOKABLE void dismiss();
  void hydrate();

  // The fixed sample recaps of the debugging object.
  void showSample(const std::string& state);

 Q_SIGNALS:
  void activityChanged();
  void pendingChanged();
  void hydratedChanged();

 private:
  std::int64_t now() const;
  void setActivity(MaybeActivity next, bool persist);
  void persist();
  SessionRecapDeps deps_;
  RecapLabels labels_;
  MaybeActivity activity_;
  std::optional<SessionRecap> pending_;
  bool hydrated_ = false;
};

// The one store of the process, made by the interface; null before.
SessionRecapStore* sessionRecap();
// Not owned: the interface installs nullptr before it destroys the store.
void setSessionRecap(SessionRecapStore* store);

// What feeds the tracker: every source reports through these (the recorder through noteRecording).
void noteEngine(const Source& source, bool on);
void noteRecording(bool on);

// The transport store as the tracker reads it. The metronome store calls `changed` on every change of
// itself; until it exists, nothing calls it and the tracker hears no clicks.
struct MetronomeSnapshot {
  bool running = false;
  double bpm = 0;
};

struct PracticeActivityDeps {
  SessionRecapStore* store = nullptr;  // required
  db::Repository* repository = nullptr;  // the settings' active song and its title
  std::function<std::optional<std::string>()> activePieceId;
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer;  // none: Qt timers
};

// installPracticeActivity: hydrates the store, follows the metronome and the player's transport,
// sweeps every 30 s and whenever the window becomes active. Once per process until undone.
class PracticeActivityWiring {
 public:
  explicit PracticeActivityWiring(PracticeActivityDeps deps);
  ~PracticeActivityWiring();
  PracticeActivityWiring(const PracticeActivityWiring&) = delete;
  PracticeActivityWiring& operator=(const PracticeActivityWiring&) = delete;

  bool installed() const { return installed_; }
  // A change of the transport store (the metronome's running state and tempo).
  void metronomeChanged(const MetronomeSnapshot& metronome);
  // The multi-track player's transport event.
  void transportEvent(bool isPlaying);
  // The window came back to the foreground.
  void applicationActive();

 private:
  void armSweep();
  std::optional<std::string> titleOf(const std::optional<std::string>& pieceId);
  PracticeActivityDeps deps_;
  bool installed_ = false;
  bool clickRunning_ = false;
  std::optional<bool> transportPlaying_;
  std::optional<std::string> cachedPieceId_;
  std::optional<std::string> cachedTitle_;
  std::unique_ptr<foundation::OneShotTimer> sweepTimer_;
};

// The installed wiring, for the metronome store once it exists: it reports every change here.
PracticeActivityWiring* practiceActivity();

}  // namespace tq::journal
