#include "recording/take_recorder.h"

#include <QPointer>
#include <cmath>
#include <utility>

#include "foundation/app_files.h"
#include "recording/partial_file.h"
#include "recording/pending.h"
#include "recording/start_failure.h"
#include "recording/take_files.h"
#include "recording/variant_json.h"
#include "webview/object_urls.h"

namespace tq::recording {

QVariantMap TakeCapture::toVariant() const {
  QVariantMap m{{"uri", uri}, {"durationSec", durationSec}, {"interrupted", interrupted}};
  if (latencyMs) m["latencyMs"] = *latencyMs;
  if (takeOffsetSec) m["takeOffsetSec"] = *takeOffsetSec;
  if (writeFailed) m["writeFailed"] = true;
  return m;
}

TakeRecorder::TakeRecorder(TakeRecorderDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  ticker_ = deps_.makeTimer();
}

TakeRecorder::~TakeRecorder() { ticker_->stop(); }

void TakeRecorder::start(const Options& options, std::function<void(Result<bool>)> done) {
  if (busy_) return done(true);
  busy_ = true;
  clearLastStartFailure();
  (void)deps_.files->makeDirectory(kRecordingsFolder);  // every write makes its folders anyway
  const std::int64_t now = deps_.clock->nowMs();
  const QString path = startPathFor(now);
  Json context = deps_.metronomeContext ? deps_.metronomeContext() : Json::object();
  if (!context.is_object()) context = Json::object();
  if (options.recovery.is_object())
    for (auto it = options.recovery.begin(); it != options.recovery.end(); ++it) context[it.key()] = it.value();
  if (auto st = deps_.pending->begin(path, context); !st) {
    // No crash-safe guard can be written (a full disk, no documents folder): nothing is recorded,
    // and the screen says so in its own words rather than the file layer's.
    qWarning("[tq] cannot start a take: %s", st.reason().c_str());
    setLastStartFailure("no-path", Json{{"message", st.reason()}});
    busy_ = false;
    Q_EMIT stateChanged();
    return done(false);
  }
  QPointer<TakeRecorder> self(this);
  deps_.startEngine(path.toStdString(), StartOptions{options.cue}, [self, path, now, done](bool ok) {
    if (!self) return done(ok);
    if (!ok) {
      self->deps_.pending->discard(path);
      self->busy_ = false;
      Q_EMIT self->stateChanged();
      return done(false);
    }
    self->startPath_ = path;
    self->startMs_ = now;
    self->startedAtMs_ = self->deps_.clock->nowMs();
    self->durationMillis_ = 0;
    self->offsetStored_ = false;
    self->ticker_->start(kTickerMs, true, [raw = self.data()] { raw->tick(); });
    if (self->deps_.recordingActivity) self->deps_.recordingActivity(true);
    Q_EMIT self->stateChanged();
    done(true);
  });
}

void TakeRecorder::tick() {
  if (startPath_.isEmpty()) return;
  durationMillis_ = static_cast<double>(deps_.clock->nowMs() - startedAtMs_);
  if (!offsetStored_ && deps_.timingDiagnostics) {
    const Json d = deps_.timingDiagnostics();
    if (d.contains("take_takeOffsetSec") && d["take_takeOffsetSec"].is_number()) {
      const double v = d["take_takeOffsetSec"].get<double>();
      if (std::isfinite(v) && v > -0.5) {
        deps_.pending->updateContext(startPath_, Json{{"takeOffsetSec", std::max(0.0, v)}});
        offsetStored_ = true;
      }
    }
  }
  Q_EMIT stateChanged();
}

void TakeRecorder::updateRecovery(const Json& patch) {
  if (startPath_.isEmpty()) return;
  deps_.pending->updateContext(startPath_, patch);
}

void TakeRecorder::stopAndSave(std::function<void(std::optional<TakeCapture>)> done) {
  busy_ = false;
  startedAtMs_ = 0;
  // Our own start path, not the engine's state: a take whose input went away ended by itself and is
  // still handed back.
  if (startPath_.isEmpty()) {
    Q_EMIT stateChanged();
    return done(std::nullopt);
  }
  ticker_->stop();
  if (deps_.recordingActivity) deps_.recordingActivity(false);
  // The wall-clock length as the stop was asked for, not once the engine has finished the take.
  const double wall = std::max(0.0, static_cast<double>(deps_.clock->nowMs() - startMs_) / 1000);
  const QString startPath = std::exchange(startPath_, QString());
  durationMillis_ = 0;
  Q_EMIT stateChanged();
  if (!deps_.stopEngine) return done(std::nullopt);
  QPointer<TakeRecorder> self(this);
  deps_.stopEngine([self, startPath, wall, done = std::move(done)](std::optional<RecordingResult> result) {
    if (!self) return done(std::nullopt);
    self->save(startPath, wall, std::move(result), done);
  });
}

void TakeRecorder::save(const QString& startPath, double wall, std::optional<RecordingResult> result,
                        const std::function<void(std::optional<TakeCapture>)>& done) {
  if (!result || result->filePath.empty()) return done(std::nullopt);
  TakeCapture capture;
  capture.startPath = startPath;
  capture.interrupted = result->interrupted;
  capture.durationSec = result->durationSec > 0 ? result->durationSec : capture.interrupted ? 0 : wall;
  capture.latencyMs = result->latencyMs;
  capture.takeOffsetSec = result->takeOffsetSec;
  const QString url = QString::fromStdString(result->filePath);
  const QString mime = QString::fromStdString(result->mime);
  if (auto file = writeTakeFile(url, startPath, mime)) {
    webview::revokeObjectUrl(url);
    capture.uri = *file;
    // Room on the disk again: takes kept in memory earlier get their files too.
    retryUnsaved(Quitting::no);
    PendingRecordings* pending = deps_.pending;  // `done` may end this recorder's screen
    done(std::move(capture));
    // The caller has written the take's record by now; a take file that lost its record in a crash
    // is still adopted at the next start, so the side files have no more to guard.
    pending->discard(startPath);
    return;
  }
  // The audio stays in memory until the program ends; the partial files and the side file stay
  // on disk, so the next start rebuilds the take should no later write succeed.
  capture.uri = url;
  capture.writeFailed = true;
  unsaved_.push_back({url, startPath, mime});
  done(std::move(capture));
}

std::optional<QString> TakeRecorder::writeTakeFile(const QString& url, const QString& startPath, const QString& mime) {
  auto bytes = deps_.files->readUrlAsBytes(url);
  if (!bytes) return std::nullopt;
  const QString file = takeFilePathFor(deps_.clock->nowMs(), mime);
  if (auto written = deps_.files->writeAsBytes(file, *bytes); !written) {
    qWarning("[tq] the take could not be written, its crash-safe copy stays in %s%s: %s", qPrintable(startPath),
             kPartialSuffix, written.reason().c_str());
    return std::nullopt;
  }
  // Only now is the take on disk; until here the partial files were its one copy.
  (void)deps_.files->deleteAsync(startPath + kPartialSuffix);
  (void)deps_.files->deleteAsync(startPath + kPartialIndexSuffix);
  return file;
}

void TakeRecorder::retryUnsaved(Quitting quitting) {
  std::vector<Unsaved> left;
  for (Unsaved& take : unsaved_) {
    if (!webview::resolveObjectUrl(take.url)) continue;  // discarded meanwhile
    if (auto file = writeTakeFile(take.url, take.startPath, take.mime)) {
      Q_EMIT takeMoved(take.url, *file);
      if (quitting == Quitting::yes) webview::revokeObjectUrl(take.url);
      deps_.pending->discard(take.startPath);
      continue;
    }
    // The memory address dies with the program: a record left on it would point at nothing, so it
    // names the start path, under which the next start rebuilds the take from its partial files.
    if (quitting == Quitting::yes) Q_EMIT takeMoved(take.url, take.startPath);
    else left.push_back(std::move(take));
  }
  unsaved_ = std::move(left);
}

void TakeRecorder::keepUnsavedTakes() { retryUnsaved(Quitting::yes); }

void TakeRecorder::discard(const TakeCapture& take) {
  std::erase_if(unsaved_, [&](const Unsaved& u) { return u.url == take.uri; });
  if (webview::isObjectUrl(take.uri)) webview::revokeObjectUrl(take.uri);
  else if (!take.uri.isEmpty()) (void)deps_.files->deleteAsync(take.uri);
  if (!take.startPath.isEmpty()) deps_.pending->discard(take.startPath);
}

void TakeRecorder::start(const QVariantMap& options) {
  Options o;
  if (options.contains("recovery")) o.recovery = jsonFromVariantMap(options.value("recovery").toMap());
  if (options.contains("cue")) o.cue = options.value("cue").toBool();
  QPointer<TakeRecorder> self(this);
  try {
    start(o, [self](Result<bool> ok) {
      if (!self) return;
      Q_EMIT self->started(ok.ok() && *ok, ok.ok() ? QString() : QString::fromStdString(ok.reason()));
    });
  } catch (const std::exception& e) {
    Q_EMIT started(false, QString::fromUtf8(e.what()));
  }
}

void TakeRecorder::stopAndSave() {
  QPointer<TakeRecorder> self(this);
  stopAndSave([self](std::optional<TakeCapture> capture) {
    if (self) Q_EMIT self->saved(capture ? QVariant(capture->toVariant()) : QVariant());
  });
}

void TakeRecorder::updateRecovery(const QVariantMap& patch) { updateRecovery(jsonFromVariantMap(patch)); }

}  // namespace tq::recording
