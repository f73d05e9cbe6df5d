// Takes over the backing: the record control with its render question and pre-record dialog, the
// silent count-in, the take started over the playing backing and saved as a recording, the take
// lane on player slot 0 with its offset and nudge, and the card shown after a take. The engine of
// this system never reports a wired output, so its takes are single takes: the microphone hears
// the backing with the instrument. A route that says wired (tests) records overdubs. Bluetooth
// outputs are asked about once per device: headphones cannot record.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cmath>

#include "audio/player_wrapper.h"
#include "db/repository.h"
#include "devices/bluetooth.h"
#include "foundation/date_formats.h"
#include "recording/start_failure.h"
#include "recording/stoppers.h"
#include "recording/take_alerts.h"
#include "recording/take_recorder.h"
#include "studio/backing_videos.h"
#include "studio/studio_controller.h"
#include "waves/level_meter.h"
#include "webview/key_value_store.h"

namespace tq::studio {
namespace {

constexpr int kCountInStepMs = 1000;

// A blank text counts as none, so that a recording is not filed under a blank id.
std::optional<std::string> textOf(const std::optional<QString>& s) {
  return s && !s->isEmpty() ? std::optional(s->toStdString()) : std::nullopt;
}

// Read from storage at each call, so an answer given in answerBluetooth already counts in the next
// verdict.
QVariantMap storedBtKinds(webview::KeyValueStore* storage) {
  return storage ? devices::parseBtKinds(storage->get(QString::fromLatin1(devices::BT_KIND_KEY))) : QVariantMap();
}

const QString& blockedBluetoothText() {
  static const QString text = QStringLiteral(
      "Bluetooth headphones delay the sound you hear. Connect wired headphones for a clean take or listen to the speaker.");
  return text;
}

}  // namespace

// A captured offset counts when it is finite and above -0.5, with small negatives raised to 0:
// -0.2 gives 0. Otherwise, as for -0.7, the start position less the latency is used: 12 s with 150
// ms gives 11.85, and 0.1 s with 150 ms gives 0, never less.
double takeOffsetFor(const std::optional<double>& captured, double startSec, std::optional<double> latencyMs) {
  if (captured && std::isfinite(*captured) && *captured > -0.5) return std::max(0.0, *captured);
  return std::max(0.0, startSec - latencyMs.value_or(0) / 1000);
}

bool StudioController::recordOffered() const { return deps_.recorder != nullptr; }

void StudioController::setSpeakerInfoHidden(bool hidden) {
  speakerInfoHidden_ = hidden;
  if (deps_.storage) (void)deps_.storage->set(QStringLiteral("tq_speakerInfoHidden"), hidden ? QStringLiteral("1") : QStringLiteral("0"));
  Q_EMIT recordChanged();
}

QString StudioController::recStateName() const {
  switch (recState_) {
    case RecState::armed: return QStringLiteral("armed");
    case RecState::countIn: return QStringLiteral("countIn");
    case RecState::starting: return QStringLiteral("starting");
    case RecState::recording: return QStringLiteral("recording");
    case RecState::idle: break;
  }
  return QStringLiteral("idle");
}

// Signals only a real change of state, so code that alters countIn_ alone has to send
// recordChanged itself.
void StudioController::setRecState(RecState s) {
  if (recState_ == s) return;
  recState_ = s;
  Q_EMIT recordChanged();
}

void StudioController::setRecBusy(bool on) {
  if (recBusy_ == on) return;
  recBusy_ = on;
  Q_EMIT recordChanged();
}

// outputRoute_ is a snapshot on which the verdict, the chip and the reminder rest. It is taken
// anew when record is pressed, when the dialog is confirmed and once the recorder runs. Without a
// route source it is an empty map.
void StudioController::readRoute() {
  QVariantMap route = deps_.getRoute ? deps_.getRoute() : QVariantMap();
  if (route == outputRoute_) return;
  outputRoute_ = std::move(route);
  Q_EMIT recordChanged();
}

QString StudioController::routeVerdict() const {
  return QString::fromLatin1(devices::btVerdictName(devices::btVerdict(devices::routeFromVariant(outputRoute_), storedBtKinds(deps_.storage))));
}

QString StudioController::routeReminder() const {
  const devices::Route route = devices::routeFromVariant(outputRoute_);
  if (devices::isWiredOut(route))
    return QStringLiteral("Wired headphones detected. Your take will be saved as a separate recording, next to the backing track.");
  if (route.isBluetooth)
    return QStringLiteral("Bluetooth speaker detected. Your take will be saved as one recording that includes the backing track.");
  return QStringLiteral("Speaker detected. Your take will be saved as one recording that includes the backing track.");
}

QString StudioController::routeChip() const {
  const devices::Route route = devices::routeFromVariant(outputRoute_);
  if (route.isBluetooth) {
    const QString verdict = routeVerdict();
    if (verdict == QLatin1String("ok")) return QStringLiteral("Bluetooth speaker");
    if (verdict == QLatin1String("blocked")) return QStringLiteral("Bluetooth \u00b7 can't record");
    return QStringLiteral("Bluetooth");
  }
  // The built-in speaker gets no chip, only the reminder text.
  return devices::isWiredOut(route) ? QStringLiteral("Wired \u00b7 clean overdub") : QString();
}

QString StudioController::routeChipTone() const {
  if (!devices::routeFromVariant(outputRoute_).isBluetooth) return QString();
  const QString verdict = routeVerdict();
  return verdict == QLatin1String("blocked") ? QStringLiteral("warn") : verdict == QLatin1String("ask") ? QStringLiteral("dim") : QString();
}

// startTake sets recBusy_ before anything else, so this is already false by the time the recorder
// is asked to start.
bool StudioController::inputMeterShown() const {
  return waves::inputMeterAvailable() && recState_ == RecState::armed && !recBusy_ && routeVerdict() == QLatin1String("ok");
}

// Goes back to idle before the alert, so the next press begins again and reads the route anew.
void StudioController::refuseBluetooth() {
  setRecState(RecState::idle);
  Q_EMIT alert(QStringLiteral("Tarvello"), blockedBluetoothText());
}

// One control for the whole cycle: it cancels a count-in, stops a running take and, from idle,
// leads to the dialog. While armed or starting a press does nothing. A changed speed or pitch
// brings the render question instead, since renderAndRecord can bake both into a new backing.
void StudioController::pressRecord() {
  if (recBusy_ || !backing_ || !deps_.recorder) return;
  if (recState_ == RecState::countIn) return cancelCountIn();
  if (recState_ == RecState::recording) return stopTake();
  if (recState_ != RecState::idle) return;
  if (speed_ != 100 || semitones_ != 0 || cents_ != 0) return Q_EMIT renderAskWanted();
  readRoute();
  // Armed before the verdict is looked at, because answerBluetooth and confirmPreRecord act in no
  // other state.
  setRecState(RecState::armed);
  const QString verdict = routeVerdict();
  if (verdict == QLatin1String("blocked")) return refuseBluetooth();
  if (verdict == QLatin1String("ask")) {
    const QString output = outputRoute_.value(QStringLiteral("output")).toString();
    return Q_EMIT bluetoothQuestionWanted(output.isEmpty() ? QStringLiteral("Bluetooth") : output);
  }
  Q_EMIT preRecordWanted();
}

// Any answer but "speaker" is stored as headphones and ends the attempt. The answer is filed under
// the device's key; a route without one is handled for this press but not remembered.
void StudioController::answerBluetooth(const QString& kind) {
  if (recState_ != RecState::armed) return;
  const auto key = devices::btDeviceKey(devices::routeFromVariant(outputRoute_));
  const bool speaker = kind == QLatin1String("speaker");
  if (key && deps_.storage) {
    // The whole map is read, changed and written back, so the answers for other devices survive.
    QVariantMap kinds = storedBtKinds(deps_.storage);
    kinds.insert(*key, speaker ? QStringLiteral("speaker") : QStringLiteral("headphones"));
    (void)deps_.storage->set(QString::fromLatin1(devices::BT_KIND_KEY),
                             QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(kinds)).toJson(QJsonDocument::Compact)));
  }
  Q_EMIT recordChanged();  // the chip names the answer
  if (!speaker) return refuseBluetooth();
  Q_EMIT preRecordWanted();
}

void StudioController::pressSpace() {
  // When spaceStops says yes the key is left alone here, so one press does not also move the
  // studio's transport.
  if (recording::recordingStoppers().spaceStops() || !backing_) return;
  if (spaceBarAction(recState_ == RecState::countIn, recState_ == RecState::recording) == SpaceAction::toggleTransport) togglePlay();
  else pressRecord();
}

// Only the armed state falls back, so a call that comes after the confirmation leaves the count-in
// or the take running.
void StudioController::disarm() {
  if (recState_ == RecState::armed) setRecState(RecState::idle);
}

void StudioController::cancelCountIn() {
  // The timer already set cannot be called back; the new number makes its tick do nothing, even if
  // another count-in has begun by then.
  ++countInGen_;
  countIn_ = 0;
  setRecState(RecState::idle);
}

void StudioController::confirmPreRecord() {
  if (recState_ != RecState::armed || !backing_) return;
  // The output may have changed while the dialog was open, so the route is read and judged once
  // more.
  readRoute();
  if (routeVerdict() == QLatin1String("blocked")) return refuseBluetooth();
  resetLaneSwitches();
  Q_EMIT changed();
  if (!(deps_.recordCountIn && deps_.recordCountIn())) return startTake();
  setRecState(RecState::countIn);
  const std::uint64_t gen = ++countInGen_;
  // Two steps of 1000 ms: 2 is shown at once, 1 after a second, and at 0, two seconds after the
  // confirmation, the take starts.
  countIn_ = 2;
  Q_EMIT recordChanged();
  // The function holds itself only weakly, as a strong reference would be a cycle that is never
  // freed. The pending timer owns it; when no timer is left, it goes.
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [this, alive = alive_, gen, weak = std::weak_ptr(tick)] {
    if (!*alive || gen != countInGen_ || recState_ != RecState::countIn) return;
    if (--countIn_ > 0) {
      Q_EMIT recordChanged();
      if (auto next = weak.lock()) later(kCountInStepMs, [next] { (*next)(); });
      return;
    }
    Q_EMIT recordChanged();
    startTake();
  };
  later(kCountInStepMs, [tick] { (*tick)(); });
}

// The backing's own piece comes first, then the piece the screen was opened for, then the current
// song.
std::optional<std::string> StudioController::takePiece() const {
  if (backingPiece_) return backingPiece_->toStdString();
  if (routePiece_) return routePiece_->toStdString();
  return deps_.currentSong ? deps_.currentSong() : std::nullopt;
}

// The section belongs to the route's piece, so it is filed only when the take goes to that same
// piece.
std::optional<std::string> StudioController::takeSection(const std::optional<std::string>& piece) const {
  return piece && routePiece_ && *piece == routePiece_->toStdString() ? textOf(routeSection_) : std::nullopt;
}

// The loop as it stands now (it may have changed during the take) goes back to the player.
void StudioController::restoreLoopAfterTake() {
  // loopWasOn_ matters when the loop was switched off during the take: the player still has to
  // hear of it.
  if ((loopWasOn_ || loopOn_) && mounted_) applyLoopToPlayer();
  loopWasOn_ = false;
}

// Switches the loop off, has the transport rearmed if needed, clears the take lane, starts
// playback and then the recorder. Each answer checks that the controller lives and the epoch still
// holds, since another backing may have been opened meanwhile. A failed start goes to failStart,
// which undoes these steps.
void StudioController::startTake() {
  setRecBusy(true);
  setRecState(RecState::starting);
  loopWasOn_ = loopOn_;
  // The take is placed by a single offset, which a jump back to the loop start would make
  // meaningless. Only the player's loop goes off; loopOn_ keeps the user's setting for
  // restoreLoopAfterTake.
  if (loopOn_) deps_.player->player().setLoopEnabled(false);
  auto go = [this, alive = alive_, epoch = epoch_](bool ready) {
    if (!*alive) return;
    // Ends without an alert, as the empty text tells failStart.
    if (!ready || epoch != epoch_) return failStart(QString());
    // A take shown in the lane would play under the new one: it goes, the playhead stays.
    if (lane_) {
      const double at = shown_.positionSec;
      const bool wasPlaying = shown_.isPlaying;
      if (wasPlaying) deps_.player->player().pauseTransport();
      clearTakeLane();
      deps_.player->player().seekTransport(at);
      // Marks the transport as stopped, so the block below starts it again from the same place,
      // now without the take.
      setCopy(at, false);
    }
    if (!shown_.isPlaying) {
      following_ = true;
      setCopy(shown_.positionSec, true);
      if (deps_.metronomeRunning && deps_.metronomeRunning() && deps_.stopMetronome) deps_.stopMetronome();
      startStep();
    }
    const auto piece = takePiece();
    recording::TakeRecorder::Options options;
    // Goes along with the start so that a take cut short can still be filed. Route and position
    // are known only once the recorder runs, so it begins as a single take and updateRecovery
    // corrects it below.
    options.recovery = Json{{"origin", "playalong"},
                            {"bpm", 0},
                            {"withClick", false},
                            {"pieceId", piece ? Json(*piece) : Json()},
                            {"sectionId", takeSection(piece) ? Json(*takeSection(piece)) : Json()},
                            {"sessionId", deps_.sessionId && deps_.sessionId() ? Json(*deps_.sessionId()) : Json()},
                            {"takeKind", "single"}};
    deps_.recorder->start(options, [this, alive, epoch](Result<bool> started) {
      if (!*alive) return;
      if (!started) return failStart(QString::fromStdString(recording::recordingErrorText(started.reason())));
      // An error carries its own text, while a plain false is handled as a microphone that did not
      // start and is told through micAlert.
      if (!*started) return failStart(QString(), true);
      // The recorder is already running here, so a mere return would leave it on; the take is
      // stopped and saved instead.
      if (epoch != epoch_ || !mounted_) return saveOrphanTake();
      // Used by takeOffsetFor when the capture brings no usable offset of its own.
      recStartSec_ = shown_.positionSec;
      readRoute();
      // Decided once for the whole take: plugging headphones in or out later does not change how
      // it is saved.
      overdub_ = devices::isWiredOut(devices::routeFromVariant(outputRoute_));
      deps_.recorder->updateRecovery(Json{{"takeKind", overdub_ ? "overdub" : "single"},
                                          {"backingTrackId", overdub_ ? Json(key_.toStdString()) : Json()},
                                          {"takeOffsetSec", overdub_ ? Json(recStartSec_) : Json()}});
      setRecState(RecState::recording);
      setRecBusy(false);
    });
  };
  if (transportHolds()) return go(true);
  rearmTransport(go);
}

// Brings playback, state, loop and busy flag back before any alert, so record can be pressed again
// whatever the user does with the message.
void StudioController::failStart(const QString& error, bool microphone) {
  if (shown_.isPlaying) togglePlay();
  setRecState(RecState::idle);
  restoreLoopAfterTake();
  setRecBusy(false);
  if (microphone) {
    const QString reason = recording::lastStartFailure();
    if (deps_.micAlert) deps_.micAlert(recording::recStartFailureText(reason, [](const QString&, const QString& d) { return d; }),
                                       recording::blamesPermission(reason));
    return;
  }
  if (!error.isEmpty()) Q_EMIT alert(QStringLiteral("Tarvello"), error);
}

// The state is idle at once, but recBusy_ holds until the take is saved, so a press in between
// cannot start another one.
void StudioController::stopTake() {
  if (recState_ != RecState::recording || !deps_.recorder) return;
  setRecBusy(true);
  setRecState(RecState::idle);
  deps_.recorder->stopAndSave([this, alive = alive_](std::optional<recording::TakeCapture> capture) {
    if (!*alive) return;
    // The backing stops only after the recorder has answered, so the take does not end over a
    // silenced backing.
    if (shown_.isPlaying) togglePlay();
    try {
      if (!capture) {
        Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromStdString(recording::recordingErrorText("no audio file")));
      } else {
        for (const auto& a : recording::takeAlerts(capture->writeFailed, false, capture->interrupted))
          Q_EMIT alert(QString::fromStdString(a.title), QString::fromStdString(a.message));
        // May throw from the repository. The catch below tells the reason, and the loop and the
        // busy flag are restored after it in either case.
        const SavedStudioTake saved = saveStudioTake(*capture);
        if (!overdub_) {
          // A single take already contains the backing, so it gets no lane to play along; the
          // playhead just returns to the start.
          if (mounted_) seekTo(0);
        } else {
          // The guard key drops the lane if another backing is loaded before the file is ready;
          // the last argument moves the playhead to where the take begins.
          loadTakeIntoLane({saved.id, saved.name, capture->uri, capture->durationSec, saved.offsetSec, capture->latencyMs},
                           key_, true);
        }
        takeCard_ = QVariantMap{{"id", saved.id}, {"uri", capture->uri}, {"name", saved.name},
                                {"durationSec", capture->durationSec}, {"speaker", !overdub_},
                                {"pieceId", saved.pieceId ? QVariant(QString::fromStdString(*saved.pieceId)) : QVariant()}};
        Q_EMIT takeCardChanged();
      }
    } catch (const std::exception& e) {
      Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromStdString(recording::recordingErrorText(e.what())));
    }
    restoreLoopAfterTake();
    setRecBusy(false);
  });
}

// The screen went away while the take ran or started: the take is saved all the same, without card.
void StudioController::saveOrphanTake() {
  setRecState(RecState::idle);
  setRecBusy(false);
  loopWasOn_ = false;
  if (!deps_.recorder) return;
  deps_.recorder->stopAndSave([this, alive = alive_](std::optional<recording::TakeCapture> capture) {
    if (!*alive || !capture) return;
    try {
      (void)saveStudioTake(*capture);
    } catch (const std::exception&) {
      // The partial files stay for the next start's recovery.
    }
  });
}

// An overdub is linked to its backing with an offset, a single take carries neither and is named
// by date and time. Repository errors pass through, so callers have to catch them.
StudioController::SavedStudioTake StudioController::saveStudioTake(const recording::TakeCapture& capture) {
  SavedStudioTake out;
  db::NewRecording r;
  if (overdub_) {
    // Two takes already stored for the backing make this one "take 3".
    const long long n = deps_.repository ? deps_.repository->countTakesForBacking(key_.toStdString()) + 1 : 1;
    out.offsetSec = takeOffsetFor(capture.takeOffsetSec, recStartSec_, capture.latencyMs);
    out.name = (backing_ ? backing_->name : QString()) + QStringLiteral(" \u2014 take ") + QString::number(n);
    r.backingTrackId = key_.toStdString();
    r.takeOffsetSec = out.offsetSec;
  } else {
    out.name = foundation::fmtDateTime(nowMs());
  }
  out.pieceId = takePiece();
  r.takeName = out.name;
  r.pieceId = out.pieceId;
  r.sectionId = takeSection(out.pieceId);
  if (deps_.sessionId) r.sessionId = deps_.sessionId();
  r.bpm = 0;
  r.durationSec = capture.durationSec;
  r.filePath = capture.uri;
  r.latencyOffsetMs = capture.latencyMs;
  r.origin = "playalong";
  r.takeKind = overdub_ ? "overdub" : "single";
  if (deps_.repository) out.id = QString::fromStdString(deps_.repository->logRecording(r));
  if (deps_.track) deps_.track("take_recorded", {{"duration_sec", std::llround(capture.durationSec)}});
  if (deps_.noteFirstArtifact) deps_.noteFirstArtifact("take");
  return out;
}

// Returns true before the file is loaded, so the value says nothing about success. The lane
// appears only if the callback finds a length above 0, the same epoch and, when a guard key is
// given, the same backing.
bool StudioController::loadTakeIntoLane(const TakeLane& lane, const QString& guardKey, bool cue) {
  // Loaded synchronously enough for the flow: the answer comes back through the player.
  deps_.player->loadPlayerTrack(0, lane.uri.toStdString(), [this, alive = alive_, epoch = epoch_, lane, guardKey, cue](double sec) {
    if (!*alive || !(sec > 0) || epoch != epoch_ || (!guardKey.isEmpty() && guardKey != key_)) return;
    TakeLane shown = lane;
    // A recording stored without a length takes the one the player measured.
    if (!(shown.durationSec > 0)) shown.durationSec = sec;
    lane_ = shown;
    applyLaneOffset();
    applyGains(1);
    // The former take's waveform goes at once, so it is not shown under the new take while the new
    // peaks are built.
    delete takePeaksObject_.data();
    Q_EMIT peaksChanged();
    buildTakePeaks(shown.uri, shown.id);
    if (cue) seekTo(lane_->offsetSec(nudgeMs_));
    // A newly loaded take lifts the hidden mark of its backing, in storage as well as in memory;
    // otherwise the mark would come back later.
    if (deps_.storage) (void)deps_.storage->remove(QStringLiteral("tq_takesHidden:") + (guardKey.isEmpty() ? key_ : guardKey));
    takesHidden_ = false;
    Q_EMIT changed();
  });
  return true;
}

void StudioController::clearTakeLane() {
  deps_.player->clearPlayerTrack(0);
  lane_.reset();
  ++takePeaksGen_;
  delete takePeaksObject_.data();
  // Mute and solo belong to the take that leaves; they are cleared before applyGains so that they
  // do not count without one.
  switches_.takeMute = switches_.takeSolo = false;
  applyGains(1);
  Q_EMIT peaksChanged();
  Q_EMIT changed();
}

void StudioController::applyLaneOffset() {
  if (lane_) deps_.player->player().setTrackOffset(0, lane_->offsetSec(nudgeMs_));
}

// Rounded to whole milliseconds and held within the limit on both sides: 12.6 becomes 13. NaN and
// infinity are turned away first, since llround gives no defined result for them.
void StudioController::changeNudge(double ms) {
  if (!std::isfinite(ms)) return;
  nudgeMs_ = std::clamp(static_cast<double>(std::llround(ms)), -kTakeNudgeMaxMs, kTakeNudgeMaxMs);
  persist({{"takeNudgeMs", nudgeMs_}});
  // Only the offset is set again, so the take moves without being reloaded.
  applyLaneOffset();
  Q_EMIT changed();
}

void StudioController::closeTakeCard(const QString& name, bool done) {
  const QVariantMap card = takeCard_.toMap();
  if (card.isEmpty()) return;
  // Emptied before the rename, so a second close finds no card and returns; the rest works from
  // the copy.
  takeCard_ = QVariant();
  Q_EMIT takeCardChanged();
  const QString id = card.value("id").toString();
  // A blank name keeps the one given at saving, and so does a failed rename. The id is empty when
  // the take was saved without a repository, and then there is nothing to rename.
  if (const QString trimmed = name.trimmed(); !trimmed.isEmpty() && deps_.repository && !id.isEmpty()) {
    try {
      deps_.repository->renameRecording(id.toStdString(), trimmed);
    } catch (const std::exception&) {
    }
  }
  // Only a single take leads on to the recordings; an overdub is already in the lane over its
  // backing.
  if (done && card.value("speaker").toBool()) Q_EMIT openRecordingsWanted(id);
}

}  // namespace tq::studio
