/*
 * Runs a recorded take from the home screen's button: press leads to start, the recorder's answer
 * to started, the next press to stop, and the capture to saved and write. If the last screen
 * unmounts during a take, orphan and orphanSaved finish it without a card or an alert. The flags
 * keep these paths apart: starting_ while the recorder is asked, active_ while a take can be
 * stopped, busy_ while it is being saved. recording_ follows what the button should show.
 */
#include "home/take_flow.h"

#include <QPointer>
#include <cmath>

#include "base/clock.h"
#include "base/js_json.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "metronome/transport.h"
#include "recording/take_host.h"
#include "recording/take_recorder.h"

namespace tq::home {

namespace {

Json optionalText(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
QVariant optionalVariant(const std::optional<std::string>& s) { return s ? QVariant(QString::fromStdString(*s)) : QVariant(); }

}  // namespace

HomeTakeFlow::HomeTakeFlow(QObject* parent) : HomeTakeFlow(HomeTakeDeps{}, parent) {}

HomeTakeFlow::HomeTakeFlow(HomeTakeDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

HomeTakeFlow::~HomeTakeFlow() = default;

std::int64_t HomeTakeFlow::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

void HomeTakeFlow::set(bool& field, bool value) {
  if (field == value) return;
  field = value;
  Q_EMIT changed();
}

// A null value is stored as an invalid QVariant, so "no take" has a single form.
void HomeTakeFlow::setLastTake(const QVariant& take) {
  lastTake_ = take.isNull() || !take.isValid() ? QVariant() : take;
  Q_EMIT lastTakeChanged();
}

void HomeTakeFlow::setPickedSong(const QVariant& id) {
  pickedSong_ = id;
  Q_EMIT lastTakeChanged();
}

// A groove left enabled counts as drums only while the metronome runs. Without a transport the
// default moment is returned.
MetronomeMoment HomeTakeFlow::moment() const {
  if (!deps_.transport) return {};
  const bool running = deps_.transport->isMetronomeRunning();
  return {running, deps_.transport->metronome().bpm, running && deps_.transport->metronome().groove.enabled};
}

// Rounds the tempo here, while moment() keeps its fraction.
HomeTakeFlow::StartContext HomeTakeFlow::contextNow() const {
  StartContext c;
  if (deps_.repository)
    if (const auto& active = deps_.repository->getActivePracticeSession()) {
      c.sessionId = active->sessionId;
      c.pieceId = active->pieceId;
    }
  c.takeName = foundation::fmtDateTime(nowMs());
  c.moment = moment();
  c.moment.bpm = std::round(c.moment.bpm);
  return c;
}

void HomeTakeFlow::alert(const QString& message, const QString& title) {
  if (deps_.alert) deps_.alert(title, message);
}

void HomeTakeFlow::stopMetronome() {
  if (deps_.transport) deps_.transport->stopMetronome();
}

void HomeTakeFlow::mount() {
  ++mounts_;
  if (mounts_ == 1) Q_EMIT changed();
}

// Screens are counted, so only the last one to leave ends a take, and a surplus unmount is
// ignored.
void HomeTakeFlow::unmount() {
  if (mounts_ == 0) return;
  if (--mounts_ > 0) return;
  // The card belongs to the screen.
  lastTake_ = QVariant();
  pickedSong_ = QVariant();
  Q_EMIT lastTakeChanged();
  // A take still starting has active_ false and is left alone here; started() finds no screen
  // mounted and orphans it. Clearing active_ first keeps stop() from ending the same take twice.
  if (active_) {
    active_ = false;
    orphan();
  }
  Q_EMIT changed();
}

// recording_ stays true until the capture arrives, so a press while saving goes to stop(), which
// refuses it.
void HomeTakeFlow::press() { recording_ ? stop() : start(); }

void HomeTakeFlow::start() {
  if (recording_ || busy_ || starting_ || !mounted() || !deps_.recorder) return;
  // This snapshot serves the recovery data and an orphaned take, so it has to be taken before the
  // recorder starts.
  start_ = contextNow();
  starting_ = true;
  recording::TakeRecorder::Options options;
  options.recovery = Json{{"pieceId", optionalText(start_.pieceId)},
                          {"sessionId", optionalText(start_.sessionId)},
                          {"takeName", start_.takeName.toStdString()}};
  // The recorder may answer after this object is gone; the QPointer is then null and the answer is
  // dropped.
  QPointer<HomeTakeFlow> self(this);
  try {
    deps_.recorder->start(options, [self](Result<bool> ok) {
      if (!self) return;
      if (!ok) return self->started(false, ok.reason());
      self->started(*ok, std::nullopt);
    });
  } catch (const std::exception& e) {
    started(false, std::string(e.what()));
  }
}

void HomeTakeFlow::started(bool ok, const std::optional<std::string>& error) {
  // Lets one answer through per start: if the callback runs at once and throws, the catch in
  // start() calls again and is stopped here.
  if (!starting_) return;
  starting_ = false;
  if (error) {
    if (mounted()) alert(QString::fromStdString(recordingErrorText(*error)));
    return;
  }
  if (ok) {
    // The screen went away while the take was starting.
    if (!mounted()) return orphan();
    active_ = true;
    // Read when the recorder reports that it runs, as the metronome may have changed since the
    // press.
    clickAtStart_ = moment();
    set(recording_, true);
    return;
  }
  // A refusal without an error text: the reason is looked up in the take host.
  if (!mounted() || !deps_.takes) return;
  alert(deps_.takes->startFailureText(deps_.takes->lastStartFailure()));
}

void HomeTakeFlow::stop() {
  if (busy_ || !active_ || !deps_.recorder) return;
  active_ = false;
  set(busy_, true);
  // Must be read before saving, because saved() stops the metronome first and would then see it as
  // not running.
  const MetronomeMoment atStop = moment();
  QPointer<HomeTakeFlow> self(this);
  deps_.recorder->stopAndSave([self, atStop](std::optional<recording::TakeCapture> capture) {
    if (self) self->saved(std::move(capture), atStop);
  });
}

void HomeTakeFlow::saved(std::optional<recording::TakeCapture> capture, MetronomeMoment atStop) {
  try {
    stopMetronome();
    set(recording_, false);
    if (!capture) {
      alert(QString::fromStdString(recordingErrorText("no audio file")));
    } else {
      for (const TakeAlert& a : takeAlerts(capture->writeFailed, false, capture->interrupted))
        alert(QString::fromStdString(a.message), QString::fromStdString(a.title));
      const QString name = foundation::fmtDateTime(nowMs());
      // The take is filed under the session and piece active now and named by the time of saving;
      // an orphaned take uses those from its start.
      const StartContext now = contextNow();
      const QString id = write(name, now, clickAtStart_.value_or(start_.moment), atStop, *capture);
      // The card only while a home screen shows; the take is written either way.
      if (mounted()) {
        pickedSong_ = QVariant();
        lastTake_ = QVariantMap{{"id", id}, {"uri", capture->uri}, {"name", name}, {"durationSec", capture->durationSec},
                                {"writeFailed", capture->writeFailed}};
        Q_EMIT lastTakeChanged();
      }
    }
  } catch (const std::exception& e) {
    set(recording_, false);
    alert(QString::fromStdString(recordingErrorText(e.what())));
  }
  // Runs after success and failure alike, so the next take doesn't inherit this one's click and
  // the button is freed.
  clickAtStart_.reset();
  set(busy_, false);
}

void HomeTakeFlow::orphan() {
  set(recording_, false);
  const MetronomeMoment atStop = moment();
  QPointer<HomeTakeFlow> self(this);
  deps_.recorder->stopAndSave([self, atStop](std::optional<recording::TakeCapture> capture) {
    if (self) self->orphanSaved(std::move(capture), atStop);
  });
}

// Tempo and click at the start come from the press, not from clickAtStart_, which a take orphaned
// while starting never got.
void HomeTakeFlow::orphanSaved(std::optional<recording::TakeCapture> capture, MetronomeMoment atStop) {
  stopMetronome();
  clickAtStart_.reset();
  if (!capture) return;
  const QString name = start_.takeName.isEmpty() ? foundation::fmtDateTime(nowMs()) : start_.takeName;
  try {
    (void)write(name, start_, start_.moment, atStop, *capture);
  } catch (...) {
    // Nothing shows for a screen that is gone; the partial files stay for recovery.
  }
}

// Returns an empty id when there is no take host. deps_.recorded is still called then, but not if
// logTake throws.
QString HomeTakeFlow::write(const QString& name, const StartContext& where, const MetronomeMoment& atStart,
                            const MetronomeMoment& atStop, const recording::TakeCapture& capture) {
  const TakeClick click = takeClick(atStart, atStop);
  QString id;
  if (deps_.takes) {
    QVariantMap take{{"takeName", name},
                     {"pieceId", optionalVariant(where.pieceId)},
                     {"sessionId", optionalVariant(where.sessionId)},
                     {"projectId", QVariant()},
                     {"withClick", click.withClick},
                     {"bpm", click.bpm},
                     {"accompaniment", QString::fromStdString(click.accompaniment)},
                     {"uri", capture.uri},
                     {"durationSec", capture.durationSec},
                     {"latencyMs", capture.latencyMs ? QVariant(*capture.latencyMs) : QVariant()}};
    id = deps_.takes->logTake(take);
  }
  if (deps_.recorded) deps_.recorded(capture.durationSec);
  return id;
}

}  // namespace tq::home
