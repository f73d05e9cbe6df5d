// Putting a backing on screen: the one load with its queued slot and guards, its settings row
// restored, the last backing remembered, the route's entry rules and the unload.
#include <QTimer>
#include <cmath>

#include "audio/player_wrapper.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "recording/stoppers.h"
#include "stemsplit/library.h"
#include "stemsplit/stem_job.h"
#include "studio/backing_videos.h"
#include "studio/studio_controller.h"
#include "studio/studio_tabs.h"
#include "studio/studio_intent.h"
#include "waves/peaks.h"
#include "waves/peaks_source.h"
#include "webview/key_value_store.h"

namespace tq::studio {
namespace {

// Empty text becomes "no id", so the checks on recordingId and backingId in a request need to test
// just for presence.
std::optional<QString> optionalText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  const QString s = v.toString();
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

constexpr const char* kOutsideFileText = "Couldn\u2019t load this audio \u2014 its file is not one of Tarvello\u2019s own files.";
constexpr const char* kMissingFileText = "Couldn\u2019t load this audio \u2014 its file is missing (it may have been deleted).";
constexpr const char* kLocateFileText =
    "This backing\u2019s file is missing \u2014 it may have been moved or deleted. Locate it to play it again.";

// A missing key, a null and a value of another type all answer nullopt, which lets callers supply
// their own fallback without a throw.
std::optional<std::string> textAt(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

}  // namespace

StudioController::StudioController(StudioDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (deps_.job) {
    // The finish time is noted before the signal is connected, so onJobChanged starts out from the
    // state the job had when the controller was made.
    seenDoneAt_ = deps_.job->doneAt();
    connect(deps_.job, &stemsplit::StemJobStore::changed, this, [this] { onJobChanged(); });
  }
  for (auto sig : {&StudioController::changed, &StudioController::positionChanged, &StudioController::stemsChanged})
    connect(this, sig, this, &StudioController::publishTourSignals);
  connect(this, &StudioController::stemsChanged, this, &StudioController::noteStemNames);
}

// Callbacks handed out elsewhere hold their own copy of the alive_ flag. Clearing it first turns
// those that arrive later into no-ops instead of letting them touch a destroyed controller.
StudioController::~StudioController() {
  *alive_ = false;
  transport_.remove();
  if (removeStopper_) removeStopper_();
  if (unsubscribeRoute_) unsubscribeRoute_();
}

// The QTimer path has this object as its context and dies with it. A scheduler supplied through
// deps_.after gives no such promise here, which is why the callers also capture the alive flag.
void StudioController::later(int ms, std::function<void()> fn) {
  if (deps_.after) return deps_.after(ms, std::move(fn));
  QTimer::singleShot(ms, this, std::move(fn));
}

std::int64_t StudioController::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

void StudioController::loadBacking(const QString& uri, const QString& name, const QVariant& recordingId,
                                   const QVariant& backingId, bool silent) {
  loadBacking(LoadRequest{uri, name, optionalText(recordingId), optionalText(backingId), silent});
}

// True means that the load was asked for, not that it succeeded: it may still be waiting in the
// queue. Outside a running tour, or without a stored row that has a backing id, nothing is loaded.
bool StudioController::addTourBacking() {
  if (!tourRunning() || !deps_.seedDemoBacking || !deps_.repository) return false;
  if (!deps_.seedDemoBacking()) return false;
  std::optional<db::BackingRef> demo;
  try {
    demo = deps_.repository->findBackingByKey(DEMO_BACKING_ID);
  } catch (const std::exception&) {
  }
  if (!demo || !demo->backingId) return false;
  loadBacking(LoadRequest{demo->uri, demo->name, std::nullopt, QString::fromStdString(*demo->backingId), false});
  return true;
}

// One load runs at a time, from here through afterPlayerLoad, restoreSettings, listTakes and
// buildPeaks to finishLoad. loading_ stays true all that way, so each early exit after it is set
// must go through finishLoad; otherwise later requests would sit in the queue for good.
void StudioController::loadBacking(LoadRequest request) {
  // Rows, tabs and the last backing are stored text: only a file of the app's own may come of them.
  const auto appFile = foundation::storedAppFile(request.uri);
  if (!appFile) {
    if (!request.silent) Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(kOutsideFileText));
    return;
  }
  request.uri = *appFile;
  if (loading_) {
    queued_ = std::move(request);  // the latest request wins the one slot
    return;
  }
  loading_ = true;
  slowLoad_ = false;
  // Braced initialisers are evaluated from left to right, so the key is worked out before the
  // request is moved away. Keep that order. The run carries the epoch and generation it began
  // with, and later steps compare them with the current ones.
  const LoadRun run{++loadGeneration_, epoch_, backingKeyOf(request), std::move(request)};
  Q_EMIT changed();
  auto alive = alive_;
  later(kSlowLoadMs, [this, alive, generation = run.generation] {
    // The generation test keeps the timer of a load that ended early from marking the next load as
    // slow.
    if (!*alive || generation != loadGeneration_ || !loading_) return;
    slowLoad_ = true;
    Q_EMIT changed();
  });
  // The player's answer and the time limit race; whichever comes first settles the load, and a
  // late answer is ignored here (the next play finds slot 1 not carrying the backing and re-arms).
  auto settled = std::make_shared<bool>(false);
  // The run is captured by value, since request and run are gone by the time the player or the
  // timer calls back. Both callers share one settled flag.
  auto settle = [this, alive, settled, run](double durationSec) {
    if (*settled || !*alive) return;
    *settled = true;
    afterPlayerLoad(run, durationSec);
  };
  // A time limit reports a length of 0, which afterPlayerLoad treats as a failed load.
  later(kLoadTimeoutMs, [settle] { settle(0); });
  // Slot 1 carries the backing; slot 0 belongs to the take lane and is emptied once the new
  // backing has loaded.
  deps_.player->loadPlayerTrack(1, run.request.uri.toStdString(), settle);
}

void StudioController::afterPlayerLoad(const LoadRun& run, double durationSec) {
  slowLoad_ = false;
  // mount and unmount both raise the epoch, so a load begun in an earlier visit ends here: its
  // track is cleared, the shown state is left alone, and finishLoad frees the slot.
  if (run.epoch != epoch_ || !mounted_) {
    deps_.player->clearPlayerTrack(1);
    return finishLoad();
  }
  // Written as a negation so that NaN fails along with zero and negative lengths.
  if (!(durationSec > 0)) {
    // If a backing is on screen, the stored entry belongs to that one and must survive the
    // failure. With none shown, it is dropped so the next visit doesn't try it again.
    if (!backing_) removeLastBacking();
    const bool missing = deps_.files && !deps_.files->getInfo(run.request.uri).exists;
    if (!run.request.silent) {
      // Locating the file is offered just for a stored backing that doesn't come from a recording.
      // The request is kept in missing_ for that; other failures get a plain alert, and silent
      // loads say nothing.
      if (missing && run.request.backingId && !run.request.recordingId) {
        missing_ = run.request;
        Q_EMIT backingMissing(QString::fromUtf8(kLocateFileText));
      } else {
        Q_EMIT alert(QStringLiteral("Tarvello"), QString::fromUtf8(missing ? kMissingFileText : kLoadFailedText));
      }
    }
    // Play was pressed during the load and can't be honoured, so the shown state goes back to not
    // playing at the same position.
    if (playRequested_) {
      playRequested_ = false;
      setCopy(shown_.positionSec, false);
    }
    return finishLoad();
  }
  // The load has succeeded, and what belonged to the former backing is cleared from here on.
  // clearShownBacking keeps a similar list, so a new field that belongs to one backing needs a
  // reset in both.
  deps_.player->player().stopTransport();
  deps_.player->clearPlayerTrack(0);
  lane_.reset();
  switches_ = {};
  // Raised before the old peaks go, so an answer still on its way for the former take can't put
  // them back.
  ++takePeaksGen_;
  delete takePeaksObject_.data();
  takesHidden_ = false;
  takeCount_ = 0;
  stemSong_.reset();
  stemGains_ = Json::object();
  solo_.clear();
  backing_ = Backing{run.request.name, run.request.uri, durationSec};
  lastRequest_ = run.request;
  delete peaksObject_.data();
  // The lookups, tab entry and settings below go by key_, so it has to change before them.
  key_ = run.key;
  oneShots_.clear();
  backingPiece_.reset();
  tempo_.reset();
  if (const auto& id = run.request.backingId; id && deps_.repository) {
    try {
      deps_.repository->touchBackingOpened(id->toStdString());
      deps_.repository->updateBackingDuration(id->toStdString(), durationSec);
      if (auto row = deps_.repository->database().getFirstSync("SELECT piece_id FROM backings WHERE id = ?", {id->toStdString()}))
        if (auto piece = textAt(*row, "piece_id")) backingPiece_ = QString::fromStdString(*piece);
    } catch (const std::exception&) {
      // The backing plays all the same; its row only misses its opening time.
    }
  }
  // Written after success, so the remembered backing is one that did load.
  writeLastBacking(run.request);
  if (deps_.tabs) deps_.tabs->upsertActive({key_, run.request.name, run.request.uri, run.request.recordingId, run.request.backingId});
  if (deps_.videos) {
    // A backing without a video detaches the one left by its predecessor.
    if (auto video = deps_.videos->videoOf(key_); video && deps_.videoAttach) deps_.videoAttach(*video);
    else if (deps_.videoDetach) deps_.videoDetach();
  }
  view_ = {0, durationSec};
  // The signals wait until backing, key, tab and view all agree, so a listener doesn't see a
  // mixture of two backings.
  Q_EMIT changed();
  Q_EMIT positionChanged();  // the timecode shows the new total
  Q_EMIT viewChanged();
  Q_EMIT peaksChanged();
  Q_EMIT stemsChanged();
  if (stemsOffered()) {
    auto song = deps_.library->findSongForSource(key_);
    // A run that is no longer current stops after the lookup, before its stems or settings are
    // applied.
    if (!current(run)) return finishLoad();
    if (song) loadStemsForBacking(*song, key_);
  }
  restoreSettings(run);
}

void StudioController::restoreSettings(const LoadRun& run) {
  std::optional<Json> row;
  // During the tour the demo backing ignores its stored row and starts from what
  // readBackingSettings gives for no row.
  const bool demoInTour = tourRunning() && key_ == QLatin1String(DEMO_BACKING_ID);
  if (deps_.repository && !demoInTour) {
    try {
      row = deps_.repository->getBackingSettings(key_.toStdString());
    } catch (const std::exception&) {
    }
  }
  const BackingSettings s = readBackingSettings(row);
  // Stored values are brought into range before they reach the player, so an odd row can't push
  // speed or pitch past the limits.
  speed_ = std::clamp(s.speedPercent, kSpeedMin, kSpeedMax);
  semitones_ = clampPitch(s.pitchSemitones);
  cents_ = clampCents(s.pitchCents);
  loopStart_ = s.loopStartSec;
  loopEnd_ = s.loopEndSec;
  loopOn_ = s.loopEnabled;
  markers_ = s.markers;
  volumeBacking_ = s.volumeBacking;
  volumeTake_ = s.volumeTake;
  nudgeMs_ = s.takeNudgeMs;
  auto& player = deps_.player->player();
  // The gains are applied after both volumes have been restored, since applyGains works from the
  // members.
  applyGains(1);
  // The controller holds percent and the player takes a factor: 80 becomes 0.8.
  player.setPlayerRate(speed_ / 100.0);
  player.setPitchSemitones(semitones_);
  player.setPitchCents(cents_);
  player.setLoop(loopStart_.value_or(0), loopEnd_.value_or(0), loopOn_);
  // A stored tempo spares the detection, which buildPeaks starts only while tempo_ is empty.
  if (s.detectedBpm) tempo_ = std::pair{*s.detectedBpm, s.detectedBpmConfidence};
  Q_EMIT changed();
  // A press of play during the load is honoured here, once speed, pitch and loop are in the
  // player, so the first sound already has them. With a loop on, playback begins at its start.
  if (playRequested_) {
    playRequested_ = false;
    if (loopOn_ && loopStart_) {
      setCopy(*loopStart_, shown_.isPlaying);
      player.seekTransport(*loopStart_);
    }
    following_ = true;
    setCopy(shown_.positionSec, true);
    if (deps_.metronomeRunning && deps_.metronomeRunning() && deps_.stopMetronome) deps_.stopMetronome();
    startPlayback();
  }
  listTakes(run);
}

void StudioController::listTakes(const LoadRun& run) {
  db::Rows takes;
  if (deps_.repository) {
    try {
      takes = deps_.repository->listTakesForBacking(key_.toStdString());
    } catch (const std::exception&) {
    }
  }
  takeCount_ = static_cast<int>(takes.size());
  // Read just when there are takes; otherwise the flag keeps the false that afterPlayerLoad gave
  // it.
  if (!takes.empty() && deps_.storage)
    takesHidden_ = deps_.storage->get(QStringLiteral("tq_takesHidden:") + key_).value_or(QString()) == QLatin1String("1");
  Q_EMIT changed();
  if (!current(run)) return finishLoad();
  // The first row of the repository's list goes into the lane. The load then goes on to the peaks
  // whether or not there was a take.
  if (!takes.empty() && !takesHidden_) (void)loadTakeIntoLane(laneOf(takes.front()), key_, false);
  buildPeaks(run);
}

// Tolerates incomplete rows: missing text becomes empty and missing numbers 0. The latency stays
// optional, so "not recorded" remains distinct from a latency of 0.
TakeLane StudioController::laneOf(const Json& row) {
  auto number = [&](const char* k) { return row.contains(k) && row[k].is_number() ? std::optional(row[k].get<double>()) : std::nullopt; };
  TakeLane lane;
  lane.id = QString::fromStdString(textAt(row, "id").value_or(""));
  // The repository answers its rows with camel-case keys.
  lane.name = QString::fromStdString(textAt(row, "takeName").value_or(""));
  lane.uri = QString::fromStdString(textAt(row, "filePath").value_or(""));
  lane.durationSec = number("durationSec").value_or(0);
  lane.baseOffsetSec = number("takeOffsetSec").value_or(0);
  lane.latencyMs = number("latencyOffsetMs");
  return lane;
}

// The last stage of a load. Peaks and time limit race as the player and its limit do in
// loadBacking, and the loser finds settled already true. Null peaks leave the waveform empty but
// still end the load.
void StudioController::buildPeaks(const LoadRun& run) {
  auto alive = alive_;
  auto settled = std::make_shared<bool>(false);
  const QString uri = run.request.uri;
  auto answer = [this, alive, settled, run, uri](PeaksPtr peaks) {
    if (*settled || !*alive) return;
    *settled = true;
    if (!current(run)) return finishLoad();
    delete peaksObject_.data();
    if (peaks) peaksObject_ = new waves::WavePeaks(peaks, this);
    Q_EMIT peaksChanged();
    // Started after the peaks are settled and not waited for: with a background runner the load
    // ends while detection goes on.
    if (!tempo_) runDetectTempo(key_, uri);
    finishLoad();
  };
  later(kPeaksTimeoutMs, [answer] { answer(nullptr); });
  if (deps_.peaks) deps_.peaks(uri, this, answer);
  else waves::requestPeaks(uri, this, answer);
}

void StudioController::runDetectTempo(const QString& key, const QString& uri) {
  if (!deps_.detectTempo) return;
  auto detect = deps_.detectTempo;
  // Captures copies and not the controller, so it can run away from this object's thread and
  // outlive it.
  auto work = [detect, uri]() -> Json {
    auto r = detect(uri.toStdString());
    return r ? *r : Json();
  };
  auto answer = [this, alive = alive_, epoch = epoch_, key](Json r) {
    // Detection may end after the user has moved on. The key test keeps its tempo from being shown
    // and saved under another backing; the epoch test does the same across visits.
    if (!*alive || epoch != epoch_ || key != key_ || !r.is_object() || !r.contains("bpm")) return;
    const double bpm = r.value("bpm", 0.0), confidence = r.value("confidence", 0.0);
    // A zero or NaN tempo is neither shown nor saved, so a later load can try again.
    if (!(bpm > 0)) return;
    tempo_ = std::pair{bpm, confidence};
    persist({{"detectedBpm", bpm}, {"detectedBpmConfidence", confidence}});
    Q_EMIT changed();
  };
  if (deps_.background) deps_.background(std::move(work), std::move(answer));
  else answer(work());
}

// If B and then C are requested while A loads, C has replaced B in the slot and starts here when A
// ends. Waiting callbacks run once the slot is empty.
void StudioController::finishLoad() {
  loading_ = false;
  slowLoad_ = false;
  Q_EMIT changed();
  if (!queued_) {
    // The list is swapped out before it is walked, so a callback may register another without
    // disturbing the loop.
    for (auto& then : std::exchange(afterLoads_, {})) then();
    return;
  }
  LoadRequest next = std::move(*queued_);
  // The slot is emptied before the next load starts, or finishLoad would begin the same request
  // again and again.
  queued_.reset();
  loadBacking(std::move(next));
}

void StudioController::writeLastBacking(const LoadRequest& r) {
  if (!deps_.storage) return;
  // Absent ids are written as JSON null, which textAt turns back into "no id" when enterLast reads
  // the entry.
  Json v{{"uri", r.uri.toStdString()}, {"name", r.name.toStdString()},
         {"recordingId", r.recordingId ? Json(r.recordingId->toStdString()) : Json()},
         {"backingId", r.backingId ? Json(r.backingId->toStdString()) : Json()}};
  (void)deps_.storage->set(QString::fromLatin1(kLastBackingKey), QString::fromStdString(toJsJson(v)));
}

void StudioController::removeLastBacking() {
  if (deps_.storage) (void)deps_.storage->remove(QString::fromLatin1(kLastBackingKey));
}

// Puts the player back to neutral: both slots empty, gains and rate 1, no pitch shift, no loop.
// The controller's own fields are left to clearShownBacking.
void StudioController::resetPlayer() {
  auto& player = deps_.player->player();
  player.stopTransport();
  deps_.player->clearPlayerTrack(0);
  deps_.player->clearPlayerTrack(1);
  deps_.player->setTrackGain(0, 1);
  deps_.player->setTrackGain(1, 1);
  player.setPlayerRate(1);
  player.setPitchSemitones(0);
  player.setPitchCents(0);
  player.setLoop(0, 0, false);
}

// Clears the controller's side and doesn't touch the player, so both callers run resetPlayer
// first. The signals come last, when the fields are all blank.
void StudioController::clearShownBacking() {
  backing_.reset();
  lastRequest_.reset();
  stemSong_.reset();
  stemGains_ = Json::object();
  solo_.clear();
  delete peaksObject_.data();
  key_.clear();
  oneShots_.clear();
  lane_.reset();
  switches_ = {};
  ++takePeaksGen_;
  delete takePeaksObject_.data();
  takesHidden_ = false;
  speed_ = 100;
  semitones_ = cents_ = 0;
  loopStart_.reset();
  loopEnd_.reset();
  loopOn_ = false;
  markers_.clear();
  view_ = {0, 0};
  volumeBacking_ = volumeTake_ = 1;
  nudgeMs_ = 0;
  takeCount_ = 0;
  tempo_.reset();
  shown_ = latest_ = audio::TransportStatus{};
  Q_EMIT changed();
  Q_EMIT positionChanged();
  Q_EMIT viewChanged();
  Q_EMIT peaksChanged();
  Q_EMIT stemsChanged();
}

// Unlike unmount, this also forgets the remembered backing, so the next visit doesn't bring it
// back.
void StudioController::unloadStudio() {
  resetPlayer();
  clearShownBacking();
  if (deps_.videoDetach) deps_.videoDetach();
  removeLastBacking();
}

void StudioController::mount() {
  if (mounted_) return;
  mounted_ = true;
  // Sets this visit apart from runs and answers that began before it.
  ++epoch_;
  auto alive = alive_;
  transport_ = deps_.player->subscribeTransport([this, alive](const audio::TransportStatus& s) {
    if (*alive) onTransport(s);
  });
  if (deps_.recorder)
    removeStopper_ = recording::recordingStoppers().add(
        {[this] { return recState_ == RecState::recording || recState_ == RecState::countIn; }, [this] { pressRecord(); }});
  if (deps_.storage) speakerInfoHidden_ = deps_.storage->get(QStringLiteral("tq_speakerInfoHidden")).value_or(QString()) == QLatin1String("1");
  // Read once by hand, since the subscription below reports through its callback and the present
  // route is needed now.
  readRoute();
  if (deps_.subscribeRoute)
    unsubscribeRoute_ = deps_.subscribeRoute([this, alive] {
      if (*alive) readRoute();
    });
  if (deps_.intent)
    connect(deps_.intent, &StudioIntentStore::requested, this, &StudioController::obeyIntent, Qt::UniqueConnection);
  sendTourSignal(QStringLiteral("paMounted"), true);
  Q_EMIT changed();
}

void StudioController::unmount() {
  if (!mounted_) return;
  // A take still running is saved as a take, without its card.
  if (recState_ == RecState::recording) saveOrphanTake();
  ++countInGen_;
  countIn_ = 0;
  recState_ = RecState::idle;
  takeCard_ = QVariant();
  // The member is emptied as the function is called, so the destructor won't call it a second
  // time.
  if (removeStopper_) std::exchange(removeStopper_, nullptr)();
  if (unsubscribeRoute_) std::exchange(unsubscribeRoute_, nullptr)();
  mounted_ = false;
  // loading_ is left as it is: a load still waiting for the player then meets a newer epoch in
  // afterPlayerLoad and ends there. With the queue emptied below, nothing follows it.
  ++epoch_;
  ++routeEffect_;
  ++fade_;
  queued_.reset();
  playRequested_ = false;
  transport_.remove();
  if (deps_.intent) disconnect(deps_.intent, nullptr, this, nullptr);
  resetPlayer();
  // The screen's state goes with it; the next visit restores the last backing.
  clearShownBacking();
  sendTourSignal(QStringLiteral("paMounted"), false);
}

// An unknown id, a deleted row and a database error all answer nullopt, which sends enterRoute on
// to its next choice.
std::optional<LoadRequest> StudioController::requestForBackingRow(const QString& id, bool silent) const {
  if (!deps_.repository || id.isEmpty()) return std::nullopt;
  try {
    auto row = deps_.repository->database().getFirstSync(
        "SELECT file_path, name FROM backings WHERE id = ? AND deleted_at IS NULL", {id.toStdString()});
    if (!row) return std::nullopt;
    return LoadRequest{QString::fromStdString(textAt(*row, "file_path").value_or("")),
                       QString::fromStdString(textAt(*row, "name").value_or("backing")), std::nullopt, id, silent};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Tries the choices from the most to the least specific: backing key, backing id, the route's or
// session's piece, then the last backing. A choice that finds nothing falls through to the next.
// These loads are silent, so a stale route raises no alert.
void StudioController::enterRoute(const QVariantMap& params) {
  if (!mounted_ || tourRunning()) return;
  const std::uint64_t effect = ++routeEffect_;
  auto param = [&](const char* k) {
    const QString v = params.value(k).toString();
    return v.isEmpty() ? std::nullopt : std::optional(v);
  };
  routePiece_ = param("pieceId");
  routeSection_ = param("sectionId");
  const QString key = params.value("backingKey").toString();
  const QString backingId = params.value("backingId").toString();
  if (!key.isEmpty() && deps_.repository) {
    std::optional<db::BackingRef> ref;
    try {
      ref = deps_.repository->findBackingByKey(key.toStdString());
    } catch (const std::exception&) {
    }
    if (ref) {
      auto asText = [](const std::optional<std::string>& s) { return s ? std::optional(QString::fromStdString(*s)) : std::nullopt; };
      return loadBacking(LoadRequest{ref->uri, ref->name, asText(ref->recordingId), asText(ref->backingId), true});
    }
  }
  if (auto r = requestForBackingRow(backingId, true)) return loadBacking(*r);
  QString piece = params.value("pieceId").toString();
  if (piece.isEmpty() && deps_.sessionPiece)
    if (auto p = deps_.sessionPiece()) piece = QString::fromStdString(*p);
  if (!piece.isEmpty() && deps_.repository) {
    db::Rows rows;
    try {
      rows = deps_.repository->database().getAllSync(
          "SELECT id, file_path, name FROM backings WHERE piece_id = ? AND deleted_at IS NULL "
          "ORDER BY last_opened_at IS NULL, last_opened_at DESC, added_at DESC",
          {piece.toStdString()});
    } catch (const std::exception&) {
    }
    if (!rows.empty()) {
      // If the backing on screen already belongs to the piece, it stays, even when another was
      // opened more recently. Its key may be a row id or a file path, so both are compared.
      for (const auto& r : rows)
        if (backing_ && (key_.toStdString() == textAt(r, "id") || key_.toStdString() == textAt(r, "file_path"))) return;
      const auto& first = rows.front();
      return loadBacking(LoadRequest{QString::fromStdString(textAt(first, "file_path").value_or("")),
                                     QString::fromStdString(textAt(first, "name").value_or("backing")), std::nullopt,
                                     QString::fromStdString(textAt(first, "id").value_or("")), true});
    }
  }
  enterLast(effect);
}

void StudioController::enterLast(std::uint64_t effect) {
  if (!deps_.storage || effect != routeEffect_) return;
  const auto text = deps_.storage->get(QString::fromLatin1(kLastBackingKey));
  if (!text) return;
  // Parsing without exceptions turns damaged text into a value that is not an object, and the next
  // line drops it.
  const Json v = Json::parse(text->toStdString(), nullptr, false);
  if (!v.is_object()) return;
  const auto uri = textAt(v, "uri");
  if (!uri || uri->empty()) return;
  auto asText = [&](const char* k) { auto s = textAt(v, k); return s ? std::optional(QString::fromStdString(*s)) : std::nullopt; };
  loadBacking(LoadRequest{QString::fromStdString(*uri), asText("name").value_or(QStringLiteral("backing")),
                          asText("recordingId"), asText("backingId"), true});
}

}  // namespace tq::studio

namespace tq::studio {

// The tab on screen is left alone. Another one loads with alerts on, because the user asked for
// it.
void StudioController::selectTab(const QString& key) {
  if (!deps_.tabs || key == key_) return;
  if (auto t = deps_.tabs->find(key)) loadBacking(LoadRequest{t->uri, t->name, t->recordingId, t->backingId, false});
}

void StudioController::closeTab(const QString& key) {
  if (!deps_.tabs) return;
  const auto closed = deps_.tabs->closeTab(key);
  // Closing a background tab leaves the screen as it is. Closing the active one loads its
  // neighbour silently, or unloads the studio when none is left.
  if (!closed.wasActive) return;
  if (closed.next) loadBacking(LoadRequest{closed.next->uri, closed.next->name, closed.next->recordingId, closed.next->backingId, true});
  else unloadStudio();
}

}  // namespace tq::studio
