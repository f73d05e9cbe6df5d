#pragma once
// One take recorded over a score or chart (`ScoreRecordSession`): a count-in on the audio clock, a
// play-along source that starts exactly on the musical zero, the microphone through the take
// recorder, and at the stop the file position of that zero (`takeStartSec`). It knows nothing of
// screens or the database. The generation counter guards every awaited step: each start, stop,
// cancel and dispose moves it, and a late answer of an older generation does nothing. At most one
// microphone start is in flight for all sessions; a late start that nobody holds is stopped and
// its take discarded. Interface thread only.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bandplay/count_in_run.h"
#include "charts/timeline_map.h"
#include "foundation/timers.h"
#include "recording/take_recorder.h"

namespace tq::scoretakes {

inline constexpr int MIC_WAIT_MS = 12000;
inline constexpr int REC_FRAME_MS = 16;
inline constexpr double COUNT_IN_LEAD_SEC = 0.35;
inline constexpr double NO_COUNT_IN_LEAD_SEC = 0.3;

enum class RecState { idle, preparing, armed, countIn, recording, saving, error };
QString recStateName(RecState s);

// The play-along source of a take.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual QString kind() const = 0;  // "click", "arranger" or "synth": the take's source type
  virtual double now() = 0;          // the source's clock; 0: none, the recorder's is asked
  virtual void prepare(std::function<void(bool canPlay)> done) = 0;
  virtual charts::TimelineMap timelineMap(double bpm) = 0;
  // Plays so that bar `startMeasure` begins at audio time `zeroSec`.
  virtual void start(double zeroSec, int startMeasure) = 0;
  virtual void tick(double nowSec) = 0;  // every display frame while the take runs
  virtual void stop() = 0;
  virtual void dispose() {}
  virtual std::optional<double> positionSec(double) { return std::nullopt; }
  virtual std::optional<double> measuredZeroSec() { return std::nullopt; }
};

// What a session uses of the take recorder and the engine.
struct RecorderPort {
  std::function<void(std::function<void(bool)>)> start;
  std::function<void(std::function<void(std::optional<recording::TakeCapture>)>)> stop;
  // A take nobody keeps: its file and side files go at once.
  std::function<void(const recording::TakeCapture&)> discard;
  std::function<double()> now;
  std::function<double()> roundTripSec;
  std::function<std::optional<double>()> captureLeadSec;
  std::function<std::optional<double>()> fileOriginSec;
  std::function<QString()> permission;    // "granted", "denied", "prompt" or "unknown"
  std::function<QString()> startFailure;  // the engine's last start failure
};

struct ScoreRecProgress {
  RecState state = RecState::idle;
  int countInBarsLeft = 0;
  int countInBeat = 0;
  double positionSec = 0;
  int bar = -1;
  int pass = -1;
  double elapsedSec = 0;
  std::optional<double> takeStartSec;
};

struct ScoreTakeResult {
  recording::TakeCapture capture;
  double takeStartSec = 0;
  double musicalDurationSec = 0;
  double latencyMs = 0;
  double bpm = 120;
  int countInBars = 0;
  int startMeasure = 0;
  QString sourceType;
  std::shared_ptr<const charts::TimelineMap> map;
};

struct Meter {
  int beatsPerBar = 4;
  int denominator = 4;
};

// The clock-side services of a session: the engine's timed clicks and the metronome.
struct SessionServices {
  std::function<void(int level, double atSec, double gain)> clickAt;
  std::function<void()> clickCancel;
  // The metronome's click silenced (or heard again) for the take.
  std::function<void(bool muted)> muteMetronomeClick;
  std::function<double()> metronomeBpm;  // tempo × percent; used when the session has no tempo of its own
  std::function<Meter()> metronomeMeter;
  std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer;  // null: Qt timers
  std::function<void(const QString&)> log;
};

struct SessionOptions {
  std::shared_ptr<RecordSource> source;
  RecorderPort recorder;
  SessionServices services;
  int countInBars = 1;
  std::function<double()> bpm;
  std::optional<Meter> meter;
  int micWaitMs = MIC_WAIT_MS;
  bool keepClickAfterCountIn = false;
  std::function<void(const ScoreRecProgress&)> onProgress;
  std::function<void(const QString& reason)> onError;
};

class ScoreRecordSession {
 public:
  explicit ScoreRecordSession(SessionOptions options);
  ~ScoreRecordSession();
  ScoreRecordSession(const ScoreRecordSession&) = delete;
  ScoreRecordSession& operator=(const ScoreRecordSession&) = delete;

  RecState state() const { return state_; }
  double bpm() const { return bpm_; }
  int countInBars() const { return o_.countInBars; }
  QString sourceType() const { return o_.source ? o_.source->kind() : QString(); }
  std::shared_ptr<const charts::TimelineMap> map() const { return map_; }
  double musicalZeroSec() const { return zeroSec_; }
  double captureStartSec() const { return captureStartSec_; }

  using Listener = std::function<void(const ScoreRecProgress&)>;
  std::function<void()> subscribe(Listener listener);

  // True once the capture runs (counting in or recording).
  void start(int startMeasure, std::function<void(bool)> done);
  void stop(std::function<void(std::optional<ScoreTakeResult>)> done);
  // Ends the take without a result; answers the recorder's capture.
  void cancel(std::function<void(std::optional<recording::TakeCapture>)> done);
  void dispose();

  // How many sessions hold the microphone now (all sessions together).
  static int captureHolders();

 private:
  void arm(std::uint64_t gen, std::function<void(bool)> done);
  void afterArm(std::uint64_t gen, std::function<void(bool)> done);
  void micAnswered(std::uint64_t gen, bool ok, bool timedOut, std::function<void(bool)> done);
  void readTempoAndMeter();
  void buildMap();
  void setState(RecState s);
  void enterRecording();
  void armClickStop();
  void frame();
  void scheduleFrame();
  ScoreRecProgress progressAt(double t) const;
  void emitProgress(double t);
  void teardown();
  void release();
  void fail(const QString& reason);
  QString micFailureReason(bool timedOut) const;
  double now() const;
  double secPerBeat() const { return 60.0 / bpm_ * 4.0 / meter_.denominator; }
  std::unique_ptr<foundation::OneShotTimer> makeTimer();
  void log(const QString& line) const;

  SessionOptions o_;
  RecState state_ = RecState::idle;
  double bpm_ = 120;
  Meter meter_;
  int startMeasure_ = 0;
  std::shared_ptr<const charts::TimelineMap> map_;
  double originSec_ = 0;
  double captureStartSec_ = 0;
  double zeroSec_ = 0;
  double roundTripSec_ = 0;
  std::optional<double> captureLeadSec_;
  bool zeroKnown_ = false, sourceStarted_ = false, zeroMeasured_ = false, clickMuted_ = false, holding_ = false;
  bool disposed_ = false;
  int countInTotal_ = 0;
  std::uint64_t gen_ = 0;
  std::unique_ptr<foundation::OneShotTimer> frameTimer_, clickStopTimer_, micTimer_;
  std::unique_ptr<bandplay::CountInRun> countIn_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::scoretakes
