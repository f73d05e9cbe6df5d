// What the studio does with a loaded backing while the user listens: the transport copy and its
// pass-on to the screen, play with its re-arm, seeks, speed, pitch, correction, the loop, markers,
// the visible window, the tempo chip and the tuning correction. Every change is kept in the
// backing's settings row at once.
#include <QJsonDocument>
#include <cmath>

#include "audio/player_wrapper.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "stemsplit/library.h"
#include "studio/studio_controller.h"
#include "studio/stem_mix.h"
#include "studio/studio_intent.h"
#include "waves/timeline.h"

namespace tq::studio {

double StudioController::totalSec() const { return durationSec(); }

// The total is a length, to the nearest second: a file under a second long does not read as 0:00.
QString StudioController::timecode() const {
  return mmss(shown_.positionSec) + QStringLiteral(" / ") + foundation::fmtLength(durationSec());
}

QVariant StudioController::loopVariant() const {
  // An unset bound goes out as an invalid QVariant, not 0, so a loop starting at 0 seconds stays
  // distinct from one with no start.
  return QVariantMap{{"startSec", loopStart_ ? QVariant(*loopStart_) : QVariant()},
                     {"endSec", loopEnd_ ? QVariant(*loopEnd_) : QVariant()},
                     {"enabled", loopOn_}};
}

QString StudioController::cycleText() const {
  if (!loopStart_ && !loopEnd_) return QStringLiteral("Drag on the waveform to set the loop");
  // Nearest seconds: a bound a hair short of a second must not read a second early.
  const auto bound = [](const std::optional<double>& b) { return b ? mmss(std::round(*b)) : QStringLiteral("–"); };
  return bound(loopStart_) + QStringLiteral(" \u2192 ") + bound(loopEnd_);
}

QVariantList StudioController::markersVariant() const {
  QVariantList out;
  for (const auto& m : markers_)
    out << QVariantMap{{"id", m.id}, {"timeSec", m.timeSec}, {"label", m.label},
                       {"text", m.label.isEmpty() ? mmss(m.timeSec) : m.label + QStringLiteral(" · ") + mmss(m.timeSec)}};
  return out;
}

QVariantList StudioController::markerTimes() const {
  QVariantList out;
  for (const auto& m : markers_) out << m.timeSec;
  return out;
}

QVariant StudioController::tempoVariant() const {
  if (!tempo_) return {};
  return QVariantMap{{"bpm", tempo_->first}, {"confidence", tempo_->second}};
}

QString StudioController::tempoChipText() const {
  if (!tempo_) return {};
  // A confidence under 0.5 is marked as approximate: 119.6 at 0.4 reads "Detected BPM · ≈ 120", at
  // 0.5 it reads without the sign.
  return QStringLiteral("Detected BPM · ") + (tempo_->second < 0.5 ? QStringLiteral("≈ ") : QString()) +
         QString::number(std::lround(tempo_->first));
}

void StudioController::persist(const Json& patch) {
  // With no backing key or no repository the change lives in memory only.
  if (key_.isEmpty() || !deps_.repository) return;
  try {
    deps_.repository->upsertBackingSettings(key_.toStdString(), patch);
  } catch (const std::exception&) {
    // The change still plays; the row catches up with the next one.
  }
}

void StudioController::trackOnce(const std::string& kind, const std::string& event, const Json& props) {
  const QString name = QString::fromStdString(kind);
  if (oneShots_.contains(name)) return;
  // The kind is noted even when no tracker is set, and it is the kind, not the event, that
  // decides: speed and pitch share one event yet are each told separately.
  oneShots_.insert(name);
  if (deps_.track) deps_.track(event, props);
}

// The transport copy

void StudioController::onTransport(const audio::TransportStatus& s) {
  // latest_ takes each status as it comes, while shown_ is the copy the screen and the other
  // methods read. Only passOn moves one into the other, which keeps frequent position updates from
  // redrawing the screen each time.
  const audio::TransportStatus before = latest_;
  latest_ = s;
  const std::int64_t now = nowMs();
  // A play or pause, or a new duration, must show at once; mere position changes wait until
  // TP_UI_MS has passed since the last pass-on.
  if (s.isPlaying != shown_.isPlaying || s.durationSec != before.durationSec || now - lastPassMs_ >= TP_UI_MS) return passOn();
  // One armed timer is enough: passOn reads latest_ when it fires, so statuses arriving in between
  // are covered.
  if (trailingPending_) return;
  trailingPending_ = true;
  const std::uint64_t trailing = ++trailing_;
  // Waits only for the rest of the interval: if it were 100 ms and the last pass-on 30 ms ago, the
  // timer would run 70. Without it the last status of a burst would never reach the screen.
  later(static_cast<int>(TP_UI_MS - (now - lastPassMs_)), [this, alive = alive_, trailing] {
    // The captured alive flag is tested before any member, since the controller may be gone when
    // the timer fires. A changed trailing_ means a newer pass-on already showed this status.
    if (!*alive || trailing != trailing_) return;
    passOn();
  });
}

void StudioController::passOn() {
  ++trailing_;  // a pass-on cancels a pending trailing one
  trailingPending_ = false;
  lastPassMs_ = nowMs();
  // The copy must be replaced before notePlaying, the signal and follow, which all work from
  // shown_.
  shown_ = latest_;
  notePlaying();
  Q_EMIT positionChanged();
  follow();
}

// Sets the state the user asked for without waiting for the player; callers command the player
// themselves. Both copies are written, because a pending trailing pass-on would otherwise bring
// the old position or play state back from latest_.
void StudioController::setCopy(double positionSec, bool playing) {
  latest_.positionSec = shown_.positionSec = positionSec;
  latest_.isPlaying = shown_.isPlaying = playing;
  notePlaying();
  Q_EMIT positionChanged();
}

// The play-time clock runs while the copy says playing; the session's start is told once until a
// completed session has been reported.
void StudioController::notePlaying() {
  // Equal means the clock already agrees with the play state, so plain position updates end here
  // and a running stretch is not restarted.
  if (shown_.isPlaying == playSinceMs_.has_value()) return;
  if (!shown_.isPlaying) return stopPlayClock();
  playSinceMs_ = nowMs();
  if (sessionStartedSent_) return;
  sessionStartedSent_ = true;
  if (deps_.track) deps_.track("practice_session_started", {{"tool", "playalong"}});
}

void StudioController::stopPlayClock() {
  if (!playSinceMs_) return;
  // Stretches add up in playedMs_ across pauses until setFocused reads and clears the sum.
  playedMs_ += nowMs() - *playSinceMs_;
  playSinceMs_.reset();
}

void StudioController::setFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  // Each change of focus makes older timers stale, so a screen left within 300 ms is not reported
  // as opened.
  const std::uint64_t gen = ++focusGen_;
  if (focused) {
    later(300, [this, alive = alive_, gen] {
      if (!*alive || gen != focusGen_ || !focused_) return;
      // Leaving and coming back shortly after a report does not count as a second opening.
      if (nowMs() - openedSentMs_ < 3000) return;
      openedSentMs_ = nowMs();
      if (deps_.track)
        deps_.track("playalong_opened", {{"has_backing", hasBacking()}, {"multitrack", false}, {"stems", hasStems()}});
    });
    return;
  }
  // Closes the running stretch first, so that its time is in playedMs_ before the sum is read.
  stopPlayClock();
  const auto sec = static_cast<long long>(std::llround(static_cast<double>(playedMs_) / 1000));
  playedMs_ = 0;
  if (shown_.isPlaying) playSinceMs_ = nowMs();  // still playing behind another screen: a new stretch
  // A short visit is dropped, its time already cleared. 59 500 ms rounds to 60 and counts, 59 400
  // rounds to 59 and does not. The start flag stays set then, so the next play does not report a
  // second start.
  if (sec < 60) return;
  sessionStartedSent_ = false;
  if (deps_.track) deps_.track("practice_session_completed", {{"duration_sec", sec}, {"tool", "playalong"}});
  if (deps_.noteSessionForActivation) deps_.noteSessionForActivation();
}

void StudioController::follow() {
  FollowInput in;
  in.window = view_;
  in.totalSec = totalSec();
  in.positionSec = shown_.positionSec;
  in.playing = shown_.isPlaying;
  in.dragging = dragging_;
  in.following = following_;
  in.loopEnabled = loopOn_;
  // smooth_ holds the window's start at the moment of the seek and the time of it, from which
  // followPlayhead works out how far the glide has come.
  if (smooth_) {
    in.smoothFromStart = smooth_->first;
    in.smoothElapsedMs = static_cast<double>(nowMs() - smooth_->second);
  }
  const FollowResult r = followPlayhead(in);
  if (r.endSmooth) smooth_.reset();
  if (r.window) setView(*r.window);
}

void StudioController::setView(ViewWindow w) {
  // follow runs on each pass-on, so an unchanged window must not signal the view again.
  if (w == view_) return;
  view_ = w;
  Q_EMIT viewChanged();
}

// Play

std::vector<std::string> StudioController::stemPaths() const {
  std::vector<std::string> out;
  // An empty list tells callers to use the single backing file instead of stems.
  if (!stemSong_) return out;
  for (const QString& stem : stemSong_->stems) out.push_back(stemsplit::stemPath(*stemSong_, stem).toStdString());
  return out;
}

// Tells whether the player still carries what the studio expects: the backing or its stems on slot
// 1, and the take on slot 0. With no backing there is nothing to re-arm, so the answer is true.
bool StudioController::transportHolds() const {
  if (!backing_) return true;
  const auto stems = stemPaths();
  const bool carries = stems.empty() ? deps_.player->transportCarries(1, backing_->uri.toStdString())
                                     : deps_.player->transportCarriesStems(stems);
  if (!carries) return false;
  // Without a take, slot 0 has to be empty; a leftover source there forces a re-arm, which frees
  // the slot.
  return lane_ ? deps_.player->transportCarries(0, lane_->uri.toStdString()) : deps_.player->transportSource(0).empty();
}

void StudioController::applyLoopToPlayer() {
  // A take runs straight through; the flag is applied once it ends.
  const bool taking = recState_ == RecState::starting || recState_ == RecState::recording;
  // Unset bounds are passed as 0, which is harmless because the flag is then off: looping needs
  // both bounds.
  deps_.player->player().setLoop(loopStart_.value_or(0), loopEnd_.value_or(0), loopOn_ && loopStart_ && loopEnd_ && !taking);
}

// Puts the studio's sources and settings back on the player in a chain of callbacks. The epoch and
// key taken here let each stage notice that another backing took over meanwhile. done can run with
// false after the controller is gone, so a caller must test its own alive flag before touching
// members.
void StudioController::rearmTransport(std::function<void(bool)> done) {
  if (!backing_) return done(false);
  const std::uint64_t epoch = epoch_;
  const QString key = key_;
  std::function<void(bool)> ensured = [this, alive = alive_, epoch, key, done](bool ok) {
    if (!*alive || !ok || epoch != epoch_ || key != key_) return done(false);
    if (!lane_) deps_.player->ensureSlotFree(0);
    auto& player = deps_.player->player();
    // The player takes a factor, so 80 percent becomes 0.8. Rate, pitch, loop and gains are sent
    // again rather than assumed to have survived the change of sources.
    player.setPlayerRate(speed_ / 100.0);
    player.setPitchSemitones(semitones_);
    player.setPitchCents(cents_);
    applyLoopToPlayer();
    applyGains(1);
    if (stemSong_) applyStemGains();
    // The position is read now, not when the re-arm began, so a seek made during the loading is
    // kept.
    player.seekTransport(shown_.positionSec);
    done(true);
  };
  if (lane_) {
    // The take goes back on slot 0 first, at its offset.
    auto inner = std::move(ensured);
    // Wraps the earlier step, which makes the order backing or stems, then the take, then the
    // settings in inner.
    ensured = [this, alive = alive_, epoch, key, inner, done, uri = lane_->uri](bool ok) {
      if (!*alive || !ok || epoch != epoch_ || key != key_) return done(false);
      deps_.player->ensurePlayerTrack(0, uri.toStdString(), [this, alive, inner](bool laneOk) {
        if (!*alive) return;
        if (laneOk) applyLaneOffset();
        // A take that fails to load does not stop playback: the backing goes on without it.
        inner(true);
      });
    };
  }
  const auto stems = stemPaths();
  if (stems.empty()) deps_.player->ensurePlayerTrack(1, backing_->uri.toStdString(), ensured);
  else deps_.player->ensurePlayerStems(stems, ensured);
}

void StudioController::startStep() {
  // The first callback tells whether play is still wanted; a pause in the meantime turns it false.
  deps_.player->playTransportAwake([this, alive = alive_] { return *alive && shown_.isPlaying; },
                                   [this, alive = alive_, epoch = epoch_](bool confirmed) {
                                     if (!*alive || confirmed) return;
                                     // A start that was not confirmed puts the copy back to
                                     // paused, unless the epoch has moved on and the state belongs
                                     // to something else.
                                     if (epoch == epoch_ && shown_.isPlaying) setCopy(shown_.positionSec, false);
                                   });
}

void StudioController::startPlayback() {
  if (transportHolds()) return startStep();
  rearmTransport([this, alive = alive_](bool ok) {
    if (!*alive) return;
    if (ok) return startStep();
    // The copy was set to playing before the re-arm, so a failed one has to take that back.
    if (shown_.isPlaying) setCopy(shown_.positionSec, false);
  });
}

void StudioController::togglePlay() {
  if (shown_.isPlaying) {
    setCopy(shown_.positionSec, false);
    playRequested_ = false;
    deps_.player->player().pauseTransport();
    return;
  }
  if (loading_) {
    // While loading, play is only remembered and shown. A second press finds the copy playing,
    // takes the branch above and withdraws the request.
    playRequested_ = true;
    setCopy(shown_.positionSec, true);
    return;
  }
  if (!backing_) return;
  // With the loop on, play starts from the loop's start wherever the playhead stands. The copy is
  // moved too, because a re-arm seeks to the copy's position.
  if (loopOn_ && loopStart_) {
    setCopy(*loopStart_, false);
    deps_.player->player().seekTransport(*loopStart_);
    if (loopEnd_) setView(loopPlayWindow(*loopStart_, *loopEnd_, totalSec()));
  }
  following_ = true;
  // Must come before startPlayback, whose callbacks read shown_.isPlaying to see whether play is
  // still wanted.
  setCopy(shown_.positionSec, true);
  if (deps_.metronomeRunning && deps_.metronomeRunning() && deps_.stopMetronome) deps_.stopMetronome();
  startPlayback();
}

void StudioController::seekTo(double sec, bool smooth) {
  // Clamping would let a NaN through, so it is refused first.
  if (!std::isfinite(sec)) return;
  sec = std::clamp(sec, 0.0, totalSec());
  following_ = true;
  // Only a smooth seek during playback glides, from the window's present start; any other seek
  // ends a glide under way.
  if (smooth && shown_.isPlaying) smooth_ = std::pair{view_.start, nowMs()};
  else smooth_.reset();
  setCopy(sec, shown_.isPlaying);
  deps_.player->player().seekTransport(sec);
}

void StudioController::toStart() {
  const double at = loopOn_ && loopStart_ ? *loopStart_ : 0;
  // The seek goes first and ends any glide, so the window set next is not pulled back to an old
  // one.
  seekTo(at);
  setView(toStartWindow(at, totalSec()));
}

void StudioController::skip(double deltaSec) { seekTo(std::clamp(shown_.positionSec + deltaSec, 0.0, totalSec())); }

// Speed, pitch, correction

void StudioController::changeSpeed(double percent) {
  // clampSpeed gives no value for input it refuses, and the speed then stays as it was.
  const auto v = clampSpeed(percent);
  if (!v || !backing_) return;
  trackOnce("speed", "playback_adjusted", {{"kind", "speed"}});
  speed_ = *v;
  deps_.player->player().setPlayerRate(speed_ / 100.0);
  persist({{"speedPercent", speed_}});
  Q_EMIT changed();
}

void StudioController::changePitch(double semitones) {
  if (!backing_) return;
  trackOnce("pitch", "playback_adjusted", {{"kind", "pitch"}});
  semitones_ = clampPitch(semitones);
  deps_.player->player().setPitchSemitones(semitones_);
  persist({{"pitchSemitones", semitones_}});
  Q_EMIT changed();
}

void StudioController::changeCents(double cents) {
  if (!backing_) return;
  cents_ = clampCents(cents);
  deps_.player->player().setPitchCents(cents_);
  persist({{"pitchCents", cents_}});
  Q_EMIT changed();
}

// Loop

void StudioController::setLoopRegion(std::optional<double> start, std::optional<double> end, bool enable) {
  if (!backing_) return;
  // Bounds that do not make a valid loop are still kept, shown and stored; only the loop's flag
  // falls.
  const bool on = enable && loopIsValid(start, end);
  if (on) trackOnce("loop", "loop_used", Json::object());
  loopStart_ = start;
  loopEnd_ = end;
  loopOn_ = on;
  applyLoopToPlayer();
  // An unset bound is stored as null, so a cleared loop does not come back as one starting at 0.
  persist({{"loopStartSec", start ? Json(*start) : Json()}, {"loopEndSec", end ? Json(*end) : Json()}, {"loopEnabled", on ? 1 : 0}});
  Q_EMIT changed();
}

void StudioController::setLoop(double startSec, double endSec) {
  if (!std::isfinite(startSec) || !std::isfinite(endSec)) return;
  // A drag from right to left works too: 42 to 30 becomes 30 to 42.
  setLoopRegion(std::min(startSec, endSec), std::max(startSec, endSec), true);
}

void StudioController::clearLoop() { setLoopRegion(std::nullopt, std::nullopt, false); }

void StudioController::toggleLoop() {
  if (loopStart_ && loopEnd_) setLoopRegion(loopStart_, loopEnd_, !loopOn_);
}

void StudioController::setLoopStartHere() {
  const double at = shown_.positionSec;
  // With the end at 20, a start at 12 turns the loop on, even if it was off before; a start at 25
  // is stored but leaves it off.
  setLoopRegion(at, loopEnd_, loopEnd_ && *loopEnd_ > at);
}

void StudioController::setLoopEndHere() {
  const double at = shown_.positionSec;
  setLoopRegion(loopStart_, at, loopStart_ && at > *loopStart_);
}

// Markers

void StudioController::storeMarkers() {
  // The sort is stable, so markers at the same time keep their order.
  std::stable_sort(markers_.begin(), markers_.end(), [](const auto& a, const auto& b) { return a.timeSec < b.timeSec; });
  persist({{"markers", markersText(markers_)}});
  Q_EMIT changed();
}

QString StudioController::addMarker() {
  if (!backing_) return {};
  const double at = shown_.positionSec;
  StudioMarker m{newMarkerId(markers_, at), at, {}};
  markers_.push_back(m);
  storeMarkers();
  // m is a separate copy, so its id holds although the sort has moved the stored marker.
  return m.id;
}

void StudioController::labelMarker(const QString& id, const QVariant& label) {
  for (auto& m : markers_)
    if (m.id == id) m.label = label.isNull() || !label.isValid() ? QString() : label.toString().trimmed();
  storeMarkers();
}

void StudioController::moveMarker(const QString& id, double timeSec, bool done) {
  if (!std::isfinite(timeSec)) return;
  for (auto& m : markers_)
    if (m.id == id) m.timeSec = std::max(0.0, timeSec);
  // During a drag the markers are neither sorted nor written; the last call, with done set, does
  // both once.
  if (done) storeMarkers();
  else Q_EMIT changed();
}

QVariantMap StudioController::deleteMarker(const QString& id) {
  auto it = std::find_if(markers_.begin(), markers_.end(), [&](const StudioMarker& m) { return m.id == id; });
  if (it == markers_.end()) return {};
  // Taken before the erase, which ends the iterator. The backing key goes along so that
  // restoreMarker can tell where the marker belongs.
  const QVariantMap gone{{"id", it->id}, {"timeSec", it->timeSec}, {"label", it->label}, {"backingKey", key_}};
  markers_.erase(it);
  storeMarkers();
  return gone;
}

void StudioController::restoreMarker(const QVariantMap& marker) {
  // An undo that arrives after another backing took the screen has nothing to put back here.
  const QString id = marker.value("id").toString();
  bool ok = false;
  const double at = marker.value("timeSec").toDouble(&ok);
  if (!backing_ || id.isEmpty() || !ok || !std::isfinite(at) || marker.value("backingKey").toString() != key_) return;
  // A repeated undo must not add the same marker twice.
  if (std::any_of(markers_.begin(), markers_.end(), [&](const StudioMarker& m) { return m.id == id; })) return;
  markers_.push_back(StudioMarker{id, std::max(0.0, at), marker.value("label").toString()});
  storeMarkers();
}

void StudioController::playFromMarker(const QString& id) {
  auto it = std::find_if(markers_.begin(), markers_.end(), [&](const StudioMarker& m) { return m.id == id; });
  if (it == markers_.end() || !backing_) return;
  // Read before setCopy overwrites it: a playing transport only needs the seek, a paused one has
  // to be started.
  const bool wasPlaying = shown_.isPlaying;
  setCopy(it->timeSec, true);
  deps_.player->player().seekTransport(it->timeSec);
  if (wasPlaying) return;
  if (deps_.metronomeRunning && deps_.metronomeRunning() && deps_.stopMetronome) deps_.stopMetronome();
  startPlayback();
}

// The visible window

void StudioController::setViewWindow(double start, double end) { setView(studio::setViewWindow(view_, start, end, totalSec())); }

void StudioController::zoomIn() {
  std::optional<std::pair<double, double>> loop;
  // The loop is handed on only when it is on with both bounds; otherwise the zoom has just the
  // playhead to go by.
  if (loopOn_ && loopStart_ && loopEnd_) loop = std::pair{*loopStart_, *loopEnd_};
  setView(zoomWindow(view_, 0.5, totalSec(), shown_.positionSec, loop));
}

void StudioController::zoomOut() {
  std::optional<std::pair<double, double>> loop;
  if (loopOn_ && loopStart_ && loopEnd_) loop = std::pair{*loopStart_, *loopEnd_};
  setView(zoomWindow(view_, 2, totalSec(), shown_.positionSec, loop));
}

void StudioController::fit() { setView({0, totalSec()}); }

void StudioController::setWindowFromBar(double start, double end) {
  if (!std::isfinite(start) || !std::isfinite(end)) return;
  // Moving the window by hand stops it following the playhead; the next seek or togglePlay start
  // turns following on again.
  following_ = false;
  setViewWindow(start, end);
}

void StudioController::zoomBy(double scale, double focus) {
  if (!std::isfinite(scale) || !std::isfinite(focus) || totalSec() <= 0) return;
  const waves::TimeWindow w = waves::zoomWindow({view_.start, viewEnd()}, scale, focus, totalSec(), kMinSpanSec);
  setViewWindow(w.startSec, w.endSec);
}

void StudioController::pan(double fraction) {
  if (!std::isfinite(fraction)) return;
  following_ = false;
  const double span = spanOf(view_, totalSec());
  // The fraction is of the visible span: a window from 30 to 40 moved by 0.25 asks for 32.5 to
  // 42.5, and a negative fraction moves it left.
  setViewWindow(view_.start + fraction * span, view_.start + span + fraction * span);
}

void StudioController::setDragging(bool on) { dragging_ = on; }

// Tempo and tuning

void StudioController::useTempoAsMetronome() {
  if (tempo_ && deps_.setMetronomeBpm) deps_.setMetronomeBpm(static_cast<int>(std::lround(tempo_->first)));
}

void StudioController::redetectTempo() {
  if (!backing_) return;
  // Cleared first, so the chip does not show the old estimate while the new one is worked out.
  tempo_.reset();
  Q_EMIT changed();
  runDetectTempo(key_, backing_->uri);
}

void StudioController::detectTuning() {
  if (!backing_ || tuningBusy_ || !deps_.detectTuning) return;
  tuningBusy_ = true;
  Q_EMIT changed();
  auto detect = deps_.detectTuning;
  const QString uri = backing_->uri;
  // Captures copies and not the controller, because the work may run in the background and outlast
  // it.
  auto work = [detect, uri]() -> Json {
    auto r = detect(uri.toStdString());
    return r ? *r : Json();
  };
  auto answer = [this, alive = alive_, key = key_](Json r) {
    if (!*alive) return;
    // The busy flag falls even when another backing is now loaded; only the result is dropped
    // then, by the key test below.
    tuningBusy_ = false;
    Q_EMIT changed();
    if (key != key_) return;
    // A detection without a result arrives as null and fails the object test; fewer than 20 peaks
    // counts as too little to judge.
    if (!r.is_object() || r.value("peaks", 0) < 20) {
      Q_EMIT alert(QStringLiteral("Tarvello"), QStringLiteral("Could not detect the tuning (not enough tonal content)"));
      return;
    }
    const double offset = r.value("centsOffset", 0.0);
    // The correction runs against the offset: a recording 12 cents sharp is moved by -12.
    const int correction = clampCents(-offset);
    const QString hz = QString::number(r.value("a4Hz", 440.0), 'f', 1);
    const QString cents = QString::number(std::lround(offset));
    const double confidence = r.value("confidence", 0.0);
    // From 0.5 up the correction is applied at once; below that the user is asked, and nothing
    // changes until then.
    if (confidence >= 0.5) {
      changeCents(correction);
      Q_EMIT alert(QStringLiteral("Tarvello"), QStringLiteral("Detected %1 Hz (%2¢) → corrected to 440").arg(hz, cents));
      return;
    }
    Q_EMIT tuningUnclear(QStringLiteral("Busy mix — tuning unclear. Best estimate %1 Hz (%2¢), %3% confidence. Apply anyway?")
                             .arg(hz, cents, QString::number(std::lround(confidence * 100))),
                         correction);
  };
  if (deps_.background) deps_.background(std::move(work), std::move(answer));
  else answer(work());
}

void StudioController::applyGains(double factor) {
  const LaneMix mix = laneMixNow();
  deps_.player->setTrackGain(1, mix.backingGain * factor);
  if (lane_) deps_.player->setTrackGain(0, mix.takeGain * factor);
  if (!stemSong_) return;
  for (int i = 0; i < stemSong_->stems.size(); ++i)
    deps_.player->player().setStemGain(i, effectiveStemGain(stemSong_->stems[i], stemGains_, solo_) * factor);
}

void StudioController::fadeOut(int ms) {
  if (ms <= 0) return;
  // A new fade outdates the steps of an earlier one, so two never work on the gains together.
  const std::uint64_t fade = ++fade_;
  const std::int64_t startedMs = nowMs();
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, alive = alive_, fade, startedMs, ms, weak = std::weak_ptr(step)] {
    if (!*alive || fade != fade_) return;
    // Progress comes from the clock, not from counting steps, so late timers do not stretch the
    // fade: 250 ms into 1000 gives a factor of 0.75.
    const double t = static_cast<double>(nowMs() - startedMs) / ms;
    applyGains(std::max(0.0, 1 - t));
    if (t < 1) {
      // The step holds only a weak pointer to itself, as a strong one would keep it alive for
      // good; the timer running it holds the strong one, so the lock succeeds here.
      if (auto next = weak.lock()) later(25, [next] { (*next)(); });
      return;
    }
    // Shortly after reaching silence the gains go back to full, otherwise the next play would be
    // unheard.
    later(120, [this, alive, fade] {
      if (*alive && fade == fade_) applyGains(1);
    });
  };
  // The chain holds itself only through the timers it arms.
  later(0, [step] { (*step)(); });
}

// Requests of the guided tour, in their fixed order.
void StudioController::obeyIntent() {
  if (!deps_.intent || !mounted_) return;
  const QVariantMap r = deps_.intent->request();
  // Where false, 0 or an empty value is a request of its own, the key's presence is tested instead
  // of its value.
  if (r.contains("stemsSheet")) Q_EMIT stemsSheetWanted(r.value("stemsSheet").toBool());
  if (const int ms = r.value("fadeOutMs").toInt(); ms > 0) fadeOut(ms);
  if (r.value("rewind").toBool()) seekTo(0);
  // togglePlay only flips the state, so the play test on this line and the next makes each request
  // go one way.
  if (r.value("pause").toBool() && shown_.isPlaying) togglePlay();
  if (r.value("play").toBool() && !shown_.isPlaying) togglePlay();
  if (r.contains("speedPct")) changeSpeed(r.value("speedPct").toDouble());
  if (r.contains("pitchSt")) changePitch(r.value("pitchSt").toDouble());
  if (r.contains("soloStem")) {
    // The request replaces the whole solo set, and an empty name leaves no stem soloed.
    solo_.clear();
    if (const QString s = r.value("soloStem").toString(); !s.isEmpty()) solo_.insert(s);
    applyStemGains();
    Q_EMIT stemsChanged();
  }
  if (r.contains("stemGains")) {
    // Parsing is set not to throw; anything that is not an object becomes an empty one in the next
    // line.
    stemGains_ = Json::parse(QJsonDocument::fromVariant(r.value("stemGains")).toJson().toStdString(), nullptr, false);
    if (!stemGains_.is_object()) stemGains_ = Json::object();
    applyStemGains();
    Q_EMIT stemsChanged();
  }
  if (r.contains("loadBackingId"))
    if (auto req = requestForBackingRow(r.value("loadBackingId").toString(), true)) loadBacking(*req);
  if (r.value("unloadBacking").toBool() && backing_) unloadStudio();
}

}  // namespace tq::studio
