#include "recording/take_recorder.h"

#include <QPointer>
#include <cmath>
#include <utility>

#include "foundation/app_files.h"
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
    busy_ = false;
    Q_EMIT stateChanged();
    return done(fail(st.reason()));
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
  auto bytes = deps_.files->readUrlAsBytes(url);
  const QString file = takeFilePathFor(deps_.clock->nowMs(), QString::fromStdString(result->mime));
  if (bytes && deps_.files->writeAsBytes(file, *bytes)) {
    webview::revokeObjectUrl(url);
    capture.uri = file;
  } else {
    capture.uri = url;  // the audio stays in memory until the program ends
    capture.writeFailed = true;
  }
  done(std::move(capture));
}

void TakeRecorder::discard(const TakeCapture& take) {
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
