/*
 * Runs one split at a time and exposes its state, moving from idle through model to separating and
 * back to idle. Observers learn of each step through changed and then read the phase, progress,
 * remaining time, error or last finished song. The model phase downloads only when no model is
 * ready. Failure and cancellation share one way back to idle, but a requested cancel leaves no
 * error and sends no failure event.
 */
#include "stemsplit/stem_job.h"

#include <cmath>

#include "stemsplit/bridge.h"
#include "stemsplit/models.h"
#include "stemsplit/song_splitter.h"
#include "telemetry/analytics.h"

namespace tq::stemsplit {

StemJobStore::StemJobStore(StemJobDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

StemJobStore::~StemJobStore() { *alive_ = false; }

void StemJobStore::track(const std::string& event, const Json& props) const {
  if (deps_.track) return deps_.track(event, props);
  telemetry::track(event, props);
}

// Leaves error_ and the last result alone and emits nothing, so that callers can set those first
// and announce everything with one signal.
void StemJobStore::backToIdle() {
  phase_ = QStringLiteral("idle");
  name_.reset();
  sourceKey_.reset();
  progress_ = 0;
  etaSec_.reset();
  cancelRequested_ = false;
}

// Invalid and null variants become absent values. The task is dropped, so callers follow the
// outcome through the store's state.
void StemJobStore::startSplit(const QString& songUri, const QString& name, const QVariant& sourceKey,
                              const QVariant& durationSec) {
  std::optional<QString> key;
  if (sourceKey.isValid() && !sourceKey.isNull()) key = sourceKey.toString();
  std::optional<double> duration;
  if (durationSec.isValid() && !durationSec.isNull()) duration = durationSec.toDouble();
  (void)start(songUri, name, key, duration);
}

QCoro::Task<std::optional<StemSong>> StemJobStore::start(QString songUri, QString name, std::optional<QString> sourceKey,
                                                         std::optional<double> durationSec) {
  // A second start while one is running returns at once and changes nothing. No suspension lies
  // between this test and the new phase, so two calls cannot both pass.
  if (phase_ != QLatin1String("idle")) co_return std::nullopt;
  auto alive = alive_;
  const Clock& clock = deps_.clock ? *deps_.clock : processClock();
  phase_ = QStringLiteral("model");
  name_ = name;
  sourceKey_ = sourceKey;
  progress_ = 0;
  etaSec_.reset();
  error_.reset();
  cancelRequested_ = false;
  Q_EMIT changed();
  tracker_.reset();
  // Rounded to whole seconds for the events, 183.6 becoming 184; an unknown or non-finite length
  // is sent as null.
  const Json durationRounded =
      durationSec && std::isfinite(*durationSec) ? Json(static_cast<double>(std::lround(*durationSec))) : Json();

  bool firstRun = false;
  auto failWith = [this, &firstRun](const QString& message) {
    // Must be read before backToIdle clears the request. A "cancelled" message that nobody asked
    // for still counts as a failure.
    const bool cancelled = cancelRequested_ && message.contains(QLatin1String("cancelled"));
    if (!cancelled) track("stem_split_failed", Json{{"first_run", firstRun}});
    backToIdle();
    error_ = cancelled ? std::nullopt : std::optional<QString>(message);
    Q_EMIT changed();
  };

  firstRun = !(co_await deps_.models->modelReady());
  if (!*alive) co_return std::nullopt;
  track("stem_split_started", Json{{"duration_sec", durationRounded}, {"first_run", firstRun}});
  if (firstRun) {
    // (No temporary with a destructor stands in an await's expression: GCC 12 may destroy it twice.)
    std::function<void(double)> onModel = [this, alive](double f) {
      // A progress call that arrives after the download phase must not overwrite the separation's
      // progress.
      if (!*alive || phase_ != QLatin1String("model")) return;
      progress_ = f;
      Q_EMIT changed();
    };
    auto model = co_await deps_.models->downloadModel(onModel);
    if (!*alive) co_return std::nullopt;
    if (!model) {
      failWith(QString::fromStdString(model.reason()));
      co_return std::nullopt;
    }
  }
  // A cancel during the download keeps the model and separates nothing.
  if (cancelRequested_) {
    // The request flag is still set, so this ends quietly, without an error or a failure event.
    failWith(QStringLiteral("cancelled"));
    co_return std::nullopt;
  }
  phase_ = QStringLiteral("separating");
  progress_ = 0;
  etaSec_.reset();
  tracker_.reset();
  Q_EMIT changed();

  StemSeparation::OnProgress onSplit = [this, alive, &clock](int done, int total, std::optional<double> eta) {
    if (!*alive) return;
    // For example, 3 of 12 gives 0.25. A total of zero gives 0 instead of a division by zero.
    progress_ = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0;
    // The estimate supplied with the progress wins; the tracker works one out only when there is
    // none.
    etaSec_ = eta ? eta : tracker_.push(progress_, static_cast<double>(clock.nowMs()));
    Q_EMIT changed();
  };
  auto song = co_await deps_.splitter->separateSong(songUri, name, sourceKey, onSplit);
  if (!*alive) co_return std::nullopt;
  if (!song) {
    failWith(QString::fromStdString(song.reason()));
    co_return std::nullopt;
  }
  // Idle state and finished song are set before the single signal, so observers see both together.
  backToIdle();
  lastDone_ = *song;
  doneAt_ = clock.nowMs();
  Q_EMIT changed();
  // The length measured by the separation is preferred; the caller's figure serves when that is
  // zero.
  const Json rounded = song->durationSec > 0 ? Json(static_cast<double>(std::lround(song->durationSec))) : durationRounded;
  track("stem_split_completed", Json{{"duration_sec", rounded}, {"stems", song->stems.size()}});
  co_return *song;
}

void StemJobStore::cancel() {
  // During a download this flag is what stops the job: the transfer runs to its end, then start
  // sees the request and separates nothing.
  if (phase_ != QLatin1String("idle")) cancelRequested_ = true;
  if (deps_.separation) deps_.separation->cancelSeparation();
}

void StemJobStore::clearError() {
  if (!error_) return;
  error_.reset();
  Q_EMIT changed();
}

}  // namespace tq::stemsplit
