#pragma once
// The take recorder (`useRecorder`): the one way a screen records a take. It writes the take's side
// file before the engine records a sample, starts the engine at the start path
// "recordings/take-<ms>.wav", ticks the elapsed time every 200 ms (storing the take's offset against
// a playing backing once the engine reports it), and at stop turns the engine's in-memory result
// into the take file "recordings/take-<ms>.<ext>" and a TakeCapture. The take's partial files go only
// once its file is on disk; a take whose file cannot be written stays in memory (and its partial
// files on disk) and is written again when room returns or at quit. It neither writes the take
// record nor shows messages: the caller does both. Main thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/live_tuner.h"
#include "base/clock.h"
#include "base/js_json.h"
#include "base/result.h"
#include "recording/recorder.h"
#include "recording/wrappers.h"

namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

class PendingRecordings;

inline constexpr int kTickerMs = 200;

struct TakeCapture {
  QString uri;
  double durationSec = 0;
  bool interrupted = false;
  std::optional<double> latencyMs;
  std::optional<double> takeOffsetSec;
  bool writeFailed = false;
  // The start path its side files are kept under until the take is logged or discarded.
  QString startPath;
  QVariantMap toVariant() const;
};

struct TakeRecorderDeps {
  PendingRecordings* pending = nullptr;
  foundation::AppFiles* files = nullptr;
  const Clock* clock = nullptr;
  std::function<void(const std::string& path, const StartOptions& options, std::function<void(bool)> done)> startEngine;
  std::function<void(std::function<void(std::optional<RecordingResult>)> done)> stopEngine;
  std::function<Json()> timingDiagnostics;
  // {bpm, withClick, accompaniment} of the metronome now.
  std::function<Json()> metronomeContext;
  // The practice-activity tracker: recording on or off.
  std::function<void(bool)> recordingActivity;
  std::function<std::unique_ptr<audio::TunerTimer>()> makeTimer;
};

class TakeRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(double durationMillis READ durationMillis NOTIFY stateChanged)
  Q_PROPERTY(double startedAtMs READ startedAtMs NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
 public:
  explicit TakeRecorder(TakeRecorderDeps deps, QObject* parent = nullptr);
  ~TakeRecorder() override;

  struct Options {
    Json recovery = Json::object();  // a partial TakeContext over the defaults of the side file
    std::optional<bool> cue;
  };
  // True once the engine records (or at once while a take is starting or running); false when the
  // engine refused (its reason is the last start failure); a failure when the side file could not
  // be written.
  void start(const Options& options, std::function<void(Result<bool>)> done);
  // Answers through `done` on the main thread once the take is saved (nothing when no take ran).
  void stopAndSave(std::function<void(std::optional<TakeCapture>)> done);
  void updateRecovery(const Json& patch);
  // A take the caller will not keep: its file (or its audio in memory) and its side files go, so
  // that the next start's recovery does not bring it back.
  void discard(const TakeCapture& take);
  // The quit: takes whose files could not be written get them now if there is room; otherwise their
  // records are moved to the start path, whose partial files the next start rebuilds the take from.
  void keepUnsavedTakes();

  double durationMillis() const { return durationMillis_; }
  double startedAtMs() const { return static_cast<double>(startedAtMs_); }
  bool busy() const { return busy_; }
  const QString& startPath() const { return startPath_; }

  // QML: `started(ok, error)` answers start, `saved(capture)` answers stopAndSave with the
  // capture's map {uri, durationSec, interrupted, latencyMs, takeOffsetSec, writeFailed} or null.
  Q_INVOKABLE void start(const QVariantMap& options = {});
  Q_INVOKABLE void stopAndSave();
  Q_INVOKABLE void updateRecovery(const QVariantMap& patch);

 signals:
  void stateChanged();
  // A take's file moved: the records that name `from` must name `to`.
  void takeMoved(const QString& from, const QString& to);
  void started(bool ok, const QString& error);
  void saved(const QVariant& capture);

 private:
  enum class Quitting { no, yes };
  void tick();
  // The take file from the audio at `url`, with the partial files gone once it is on disk.
  std::optional<QString> writeTakeFile(const QString& url, const QString& startPath, const QString& mime);
  void retryUnsaved(Quitting quitting);
  struct Unsaved {
    QString url, startPath, mime;
  };
  std::vector<Unsaved> unsaved_;
  void save(const QString& startPath, double wall, std::optional<RecordingResult> result,
            const std::function<void(std::optional<TakeCapture>)>& done);
  TakeRecorderDeps deps_;
  std::unique_ptr<audio::TunerTimer> ticker_;
  bool busy_ = false;
  QString startPath_;
  std::int64_t startedAtMs_ = 0;
  std::int64_t startMs_ = 0;
  double durationMillis_ = 0;
  bool offsetStored_ = false;
};

// The program's take recorder over the recorder's wrappers, the app files and the pending recordings,
// one for each data folder (base/data_root.h) and kept for the process.
TakeRecorder& takeRecorder();

}  // namespace tq::recording
