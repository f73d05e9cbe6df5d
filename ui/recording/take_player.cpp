/*
 * Plays a recorded take on track 0 of the audio engine and keeps what its screen shows: status,
 * position, visible window, loop, trim, rate, pitch and gain. setTake() compares id and path, lets
 * the old take go with release() and starts the new one with open(), which reads the stored edits
 * and loads the file through arm(). From then on the engine's reports enter at onTransport() and
 * move the position and the window. The engine can be taken over by others, so carries() is asked
 * before track 0 is changed or started from here. Late answers are sorted out by generation_ (a
 * newer load or a release) and alive_ (a destroyed model).
 */
#include "recording/take_player.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "audio/player_wrapper.h"
#include "audio/render_wrapper.h"
#include "base/clock.h"
#include "foundation/app_files.h"
#include "foundation/date_formats.h"
#include "recording/recordings_store.h"
#include "recording/stoppers.h"
#include "recording/take_files.h"
#include "waves/gain_scale.h"
#include "waves/timeline.h"

namespace tq::recording {

QString takeStatusName(TakeStatus s) {
  switch (s) {
    case TakeStatus::loading: return QStringLiteral("loading");
    case TakeStatus::ready: return QStringLiteral("ready");
    case TakeStatus::stale: return QStringLiteral("stale");
    case TakeStatus::unplayable: return QStringLiteral("unplayable");
  }
  return QStringLiteral("loading");
}

// A running take can be paused whatever its status, so that test comes first. A ready status alone
// is not enough to play: if another file has since been put in the slot, the answer is reload, as
// it is for a stale load. Loading and unplayable both end in blocked.
TakeGate takeToggleGate(bool playing, TakeStatus status, bool slotCarriesTake) {
  if (playing) return TakeGate::pause;
  if (status == TakeStatus::stale) return TakeGate::reload;
  if (status != TakeStatus::ready) return TakeGate::blocked;
  return slotCarriesTake ? TakeGate::play : TakeGate::reload;
}

// A view of {0, 0} stands for the whole take. Otherwise the width is settled first and the start
// is then held to duration - span, so a window past the end slides back instead of shrinking: {55,
// 75} in a 60 s take becomes {40, 60}, given a kMinViewSpanSec of 20 or less. The negated test
// also sends a NaN duration to {0, 0}.
TakeView clampView(TakeView v, double duration) {
  if (!(duration > 0) || (v.start == 0 && v.end == 0)) return {0, std::max(0.0, duration)};
  double span = std::clamp(v.end - v.start, std::min(kMinViewSpanSec, duration), duration);
  double start = std::clamp(v.start, 0.0, duration - span);
  return {start, start + span};
}

// Gives the window to move to, or nothing if it should stay. Past the right edge it turns the page
// even with a loop or after a pan, leaving the position a tenth of the way in: at 21 s, {0, 20} of
// a 100 s take becomes {19, 39}. Inside the window it centres on the position, but only when
// following without a loop.
std::optional<TakeView> followView(TakeView view, double pos, double duration, bool following, bool hasLoop) {
  // With no duration the window is 0 wide, and 0 >= 0.001 - 0.001 then ends the function two lines
  // on.
  const double d = duration > 0 ? duration : 0.001;
  const TakeView v = clampView(view, duration);
  const double span = v.end - v.start;
  if (span >= d - 0.001) return std::nullopt;
  double start;
  if (pos > v.end) {
    start = pos - 0.1 * span;
  } else if (following && !hasLoop) {
    start = pos - span / 2;
  } else {
    return std::nullopt;
  }
  start = std::clamp(start, 0.0, std::max(0.0, duration - span));
  // Near either end the clamp yields the same start again and again; without this test the caller
  // would announce a change at every report.
  if (std::abs(start - v.start) < 0.001) return std::nullopt;
  return TakeView{start, start + span};
}

// The centre is pulled into the current window first, and the last clampView slides the result
// back inside the take. Halving {0, 40} around 30 gives a span of 20 and so {20, 40}.
TakeView zoomView(TakeView view, double duration, double factor, double centre) {
  const TakeView v = clampView(view, duration);
  const double span = std::clamp((v.end - v.start) * factor, std::min(kMinViewSpanSec, duration), duration);
  const double c = std::clamp(centre, v.start, v.end);
  return clampView({c - span / 2, c + span / 2}, duration);
}

namespace {

// A missing key, text that is no number, NaN and infinity all become 0, which the callers treat as
// unknown.
double mapNumber(const QVariantMap& m, const char* key) {
  bool ok = false;
  const double v = m.value(key).toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

QString mss(double sec) { return foundation::fmtDuration(std::max(0.0, sec)); }

}  // namespace

TakePlayerModel::TakePlayerModel(QObject* parent)
    : TakePlayerModel(TakePlayerDeps{&audio::PlayerWrapper::instance(), &audio::RenderWrapper::instance(),
                                     &foundation::appFiles(), &TakeEditsStore::instance(), nullptr,
                                     [](std::function<QVariantList()> work, std::function<void(QVariantList)> answer) {
                                       // Created on the calling thread, so the queued call below
                                       // brings the answer back to that thread and not to the
                                       // pool's. It deletes itself after the answer, which needs
                                       // an event loop running there.
                                       auto* receiver = new QObject;
                                       QThreadPool::globalInstance()->start([work, answer, receiver] {
                                         QVariantList out = work();
                                         QMetaObject::invokeMethod(receiver, [answer, out, receiver] {
                                           answer(out);
                                           receiver->deleteLater();
                                         }, Qt::QueuedConnection);
                                       });
                                     }},
                      parent) {}

TakePlayerModel::TakePlayerModel(TakePlayerDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

// release() still needs the members and the engine; after it, callbacks that hold a copy of alive_
// see false and return before touching the model.
TakePlayerModel::~TakePlayerModel() {
  release();
  *alive_ = false;
}

std::int64_t TakePlayerModel::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

QObject* TakePlayerModel::storeObject() const { return store_; }
// An object of another type becomes null through the cast, and the model then has no store.
void TakePlayerModel::setStoreObject(QObject* store) {
  store_ = qobject_cast<RecordingsStore*>(store);
  // A store that names its own engine (a test's) lends it, with its files, renders and edits.
  if (store_ && store_->deps().player && store_->deps().player != deps_.player) {
    const RecordingsDeps& d = store_->deps();
    const bool wasOpen = !openedId_.isEmpty();
    // Has to run while deps_.player is still the old engine, or the old one would keep the take.
    // The opened id and path survive release(), so open() can load the same take on the new
    // engine.
    if (wasOpen) release();
    deps_.player = d.player;
    if (d.renders) deps_.renders = d.renders;
    if (d.files) deps_.files = d.files;
    if (d.edits) deps_.edits = d.edits;
    if (d.clock) deps_.clock = d.clock;
    if (wasOpen) open();
  }
  Q_EMIT takeChanged();
}

QString TakePlayerModel::takeId() const { return take_.toMap().value("id").toString(); }
QString TakePlayerModel::takePath() const { return take_.toMap().value("filePath").toString(); }

// A record with the same id and path only refreshes the shown data and leaves playback alone. With
// an empty id or path the old take is let go and nothing is opened.
void TakePlayerModel::setTake(const QVariant& take) {
  take_ = take;
  Q_EMIT takeChanged();
  const QString id = takeId(), path = takePath();
  if (id == openedId_ && path == openedPath_) return;
  // Comes before the new path is stored, because carries() compares track 0 with openedPath_ and
  // must still see the old one.
  release();
  openedId_ = id;
  openedPath_ = path;
  if (!id.isEmpty() && !path.isEmpty()) open();
}

// The engine's own reports win, then the length given by the load, then the record's. The first
// two are zeroed by release(), so a new take starts from its record.
double TakePlayerModel::durationSec() const {
  if (engineDuration_ > 0) return engineDuration_;
  if (loadedDuration_ > 0) return loadedDuration_;
  return std::max(0.0, mapNumber(take_.toMap(), "durationSec"));
}

double TakePlayerModel::viewEnd() const { return clampView(view_, durationSec()).end; }

QVariant TakePlayerModel::trimVariant() const {
  return trim_ ? QVariant(QVariantMap{{"start", trim_->start}, {"end", trim_->end}}) : QVariant();
}
QVariant TakePlayerModel::loopVariant() const {
  return loop_ ? QVariant(QVariantMap{{"start", loop_->start}, {"end", loop_->end}}) : QVariant();
}

void TakePlayerModel::setStatus(TakeStatus s) {
  if (status_ == s) return;
  status_ = s;
  Q_EMIT changed();
}

// True only while track 0 holds exactly this file. The path is compared, not the status, since
// status_ does not change when something else is loaded over the take.
bool TakePlayerModel::carries() const {
  return deps_.player && !openedPath_.isEmpty() && deps_.player->transportCarries(0, openedPath_.toStdString());
}

void TakePlayerModel::open() {
  // A recordings row is stored text: it plays only a file of the app's own (or the engine's object
  // URL of a take it could not write).
  if (!foundation::storedAppFile(openedPath_) && !openedPath_.startsWith(QLatin1String("blob:"))) {
    setStatus(TakeStatus::unplayable);
    return;
  }
  setStatus(TakeStatus::loading);
  loop_.reset();
  bars_.clear();
  Q_EMIT barsChanged();
  const std::string path = openedPath_.toStdString();
  // The work gets the renderer and the path by value and no pointer to the model, since it may run
  // on another thread while the model changes or goes away.
  if (deps_.background && deps_.renders) {
    auto alive = alive_;
    const QString openedFor = openedPath_;
    audio::RenderWrapper* renders = deps_.renders;
    deps_.background(
        [renders, path] {
          QVariantList out;
          for (double level : renders->getWaveform(path, 64)) out << level;
          return out;
        },
        [this, alive, openedFor](QVariantList levels) {
          // The levels may come after another take was opened, and would then draw the wrong
          // waveform.
          if (!*alive || openedFor != openedPath_) return;
          bars_ = levels;
          Q_EMIT barsChanged();
        });
  }
  TakeEdits edits = deps_.edits ? deps_.edits->read(openedId_, openedPath_) : normalizeTakeEdits(Json(), openedPath_);
  const double ceiling = gainCeiling();
  rate_ = edits.rate;
  pitch_ = edits.pitch;
  // Stored gain may exceed what is possible here: with a ceiling of 0, a stored 6 dB becomes 0.
  // The capped value is written back below.
  gainDb_ = std::min(edits.gainDb, ceiling);
  trim_ = edits.trim;
  Q_EMIT changed();
  writeEdits({{"gainDb", gainDb_}});
  const QString forId = openedId_;
  // The id is compared again because the answer can arrive after a switch to another take. A
  // trimmed take is moved to its trim's start, while the window shows the full length.
  arm(rate_, pitch_, std::nullopt, [this, forId](TakeStatus result, double duration) {
    if (forId != openedId_ || result != TakeStatus::ready) return;
    view_ = {0, duration};
    if (trim_ && deps_.player) deps_.player->player().seekTransport(trim_->start);
    Q_EMIT changed();
  });
}

// Loads openedPath_ into track 0 and reports through done: ready, stale or unplayable. Raising
// generation_ makes an earlier load that is still under way answer stale. If the model is
// destroyed first, done is not called.
void TakePlayerModel::arm(double rate, double pitch, std::optional<TakeTrim> loop, Armed done) {
  const std::uint64_t gen = ++generation_;
  if (!deps_.player) {
    setStatus(TakeStatus::unplayable);
    return done(TakeStatus::unplayable, 0);
  }
  audio::Player& p = deps_.player->player();
  // Track 1 and the stems are emptied so that nothing left there sounds along with the take.
  deps_.player->clearPlayerTrack(1);
  deps_.player->clearPlayerStems();
  p.setPlayerRate(rate);
  p.setPitchSemitones(pitch);
  p.setPitchCents(0);
  if (loop) {
    p.setLoop(loop->start, loop->end, true);
  } else {
    p.setLoop(0, 0, false);
  }
  deps_.player->clearPlayerTrack(0);
  setStatus(TakeStatus::loading);
  const std::string path = openedPath_.toStdString();
  transport_.remove();
  auto alive = alive_;
  transport_ = deps_.player->subscribeTransportFor(0, path, [this, alive](const audio::TransportStatus& s) {
    if (*alive) onTransport(s.positionSec, s.durationSec, s.isPlaying);
  });
  deps_.player->loadPlayerTrack(0, path, [this, alive, gen, path, done](double duration) {
    if (!*alive) return;
    // A newer load or a release has taken over, so status_ is left as that one set it.
    if (gen != generation_) return done(TakeStatus::stale, duration);
    // A length alone does not prove the take is in place: another file may have gone into the slot
    // meanwhile. That case ends as stale below, and the next togglePlay() loads again.
    if (duration > 0 && deps_.player->transportCarries(0, path)) {
      // Uses gainDb_ as it is now, so a gain set during the load, when setGain() may have had no
      // track to apply it to, takes effect here.
      deps_.player->setTrackGain(0, waves::dbToGain(gainDb_));
      loadedDuration_ = duration;
      setStatus(TakeStatus::ready);
      return done(TakeStatus::ready, duration);
    }
    if (duration > 0) {
      setStatus(TakeStatus::stale);
      return done(TakeStatus::stale, duration);
    }
    setStatus(TakeStatus::unplayable);
    done(TakeStatus::unplayable, 0);
  });
}

// Without headroom in the engine the ceiling is 0 dB: a take can be made quieter but not louder.
double TakePlayerModel::gainCeiling() const { return audio::TRACK_GAIN_HEADROOM_AVAILABLE ? waves::GAIN_HEADROOM_DB : 0; }

QString TakePlayerModel::gainText(double gainDb) const { return waves::fmtGainDb(gainDb); }

// One decimal if the hundredths end in 0, otherwise two: 1.5 gives "1.5×", 0.75 has 75 hundredths
// and gives "0.75×".
QString TakePlayerModel::rateText(double rate) const {
  const double hundredths = std::round(rate * 100);
  return QString::number(rate, 'f', std::fmod(hundredths, 10) == 0 ? 1 : 2) + "×";
}

void TakePlayerModel::togglePlay() {
  switch (takeToggleGate(playing_, status_, carries())) {
    case TakeGate::pause:
      // Also calls off a start that is still waiting for the engine to wake, since its condition
      // tests wanted_.
      wanted_ = false;
      if (deps_.player) deps_.player->player().pauseTransport();
      return;
    case TakeGate::blocked: return;
    case TakeGate::play: return start(false);
    case TakeGate::reload: {
      const QString forId = openedId_;
      // The current rate, pitch and loop are passed along so the reload keeps them. Playback
      // starts only if the same take is still open once it is ready.
      arm(rate_, pitch_, loop_, [this, forId](TakeStatus result, double) {
        if (forId == openedId_ && result == TakeStatus::ready) start(true);
      });
      return;
    }
  }
}

// Starts from the present position unless that lies outside the loop, or outside the trim if there
// is no loop.
void TakePlayerModel::start(bool wake) {
  if (!carries()) return;
  audio::Player& p = deps_.player->player();
  const double pos = p.position();
  const std::optional<TakeTrim> range = loop_ ? loop_ : trim_;
  // A position within kTrimEndLeadSec of the end counts as the end, or a finished take would stop
  // again at once. With a range of 2 to 8 s, both 1 and 8 go back to 2.
  if (range && (pos < range->start || pos >= range->end - kTrimEndLeadSec)) p.seekTransport(range->start);
  wanted_ = true;
  following_ = true;
  if (wake) {
    const std::uint64_t gen = generation_;
    auto alive = alive_;
    // The condition lets a pause, a newer load or a change of take cancel the start. *alive must
    // be tested first, as the rest reads members.
    deps_.player->playTransportAwake([this, alive, gen] { return *alive && wanted_ && gen == generation_ && carries(); },
                                     [](bool) {});
  } else {
    p.playTransport();
  }
}

// Takes in one report from the engine. The change of playing is worked out before playing_ is
// overwritten, as the return to the trim's start must happen once per stop, not at every report
// made while paused.
void TakePlayerModel::onTransport(double pos, double duration, bool playing) {
  const bool playingChanged = playing != playing_;
  position_ = pos;
  playing_ = playing;
  if (duration > 0 && duration != engineDuration_) {
    engineDuration_ = duration;
    Q_EMIT changed();
  }
  // The player stops the sound at the trim's end and pauses once that is heard (asked again at
  // each report: every run starts without it); then back to the trim's start.
  if (playing) armTrimEnd();
  // A pause by the user before the trim's end keeps its place; the small tolerance absorbs
  // rounding in the reported position.
  if (playingChanged && !playing && trim_ && !loop_ && pos >= trimEndAt() - 1e-9 && deps_.player) {
    wanted_ = false;
    deps_.player->player().seekTransport(trim_->start);
  }
  Q_EMIT positionChanged();
  if (playingChanged || playing) follow();
}

// The single place for the trim's audible end: start(), onTransport() and armTrimEnd() must agree
// on it, or a stop at the end would not be recognised as one.
double TakePlayerModel::trimEndAt() const { return trim_ ? trim_->end - kTrimEndLeadSec : 0; }

// No pause point is set during a loop, because a loop that ends at the trim's end would otherwise
// be stopped there instead of going round.
void TakePlayerModel::armTrimEnd() {
  if (deps_.player) deps_.player->player().setPauseAt(trim_ && !loop_ ? trimEndAt() : 0);
}

// The window holds still while the trim is being set or the waveform dragged, so it does not slide
// away under the pointer.
void TakePlayerModel::follow() {
  if (!playing_ || trimOpen_ || waveDragging_) return;
  if (auto next = followView(view_, position_, durationSec(), following_, loop_.has_value())) {
    view_ = *next;
    Q_EMIT changed();
  }
}

// Does nothing unless track 0 holds this take. A seek also turns following back on after a pan.
void TakePlayerModel::seek(double sec, bool clampToTrim) {
  if (!deps_.player || !carries()) return;
  double t = std::clamp(sec, 0.0, durationSec());
  if (trim_ && clampToTrim) t = std::clamp(t, trim_->start, trim_->end);
  following_ = true;
  deps_.player->player().seekTransport(t);
  // Set at once, without waiting for the engine's report, so quick steps add up: two steps forward
  // from 10 s lead to 15 and then 20.
  position_ = t;
  Q_EMIT positionChanged();
}

void TakePlayerModel::seekFraction(double f) { seek(std::clamp(f, 0.0, 1.0) * durationSec()); }

void TakePlayerModel::step(int direction) { seek(position_ + (direction < 0 ? -5 : 5)); }

void TakePlayerModel::writeEdits(const Json& patch) {
  if (deps_.edits && !openedId_.isEmpty()) (void)deps_.edits->write(openedId_, openedPath_, patch);
}

// Rounds before comparing, so small movements within a step cause no write: 0.77 gives 15.4, then
// 15, then 0.75. NaN is turned away first because it would pass through the clamp and be stored.
void TakePlayerModel::setRate(double rate) {
  if (!std::isfinite(rate)) return;
  // Steps of 5 %, so 75 % can be set.
  const double r = std::clamp(std::round(rate * 20) / 20, TAKE_RATE_MIN, TAKE_RATE_MAX);
  if (r == rate_) return;
  rate_ = r;
  if (deps_.player) deps_.player->player().setPlayerRate(r);
  writeEdits({{"rate", r}});
  Q_EMIT changed();
}

// Whole semitones only, within TAKE_PITCH_MAX either way; 2.4 becomes 2.
void TakePlayerModel::setPitch(double semitones) {
  if (!std::isfinite(semitones)) return;
  const double st = std::clamp(std::round(semitones), -TAKE_PITCH_MAX, TAKE_PITCH_MAX);
  if (st == pitch_) return;
  pitch_ = st;
  if (deps_.player) deps_.player->player().setPitchSemitones(st);
  writeEdits({{"pitch", st}});
  Q_EMIT changed();
}

// The take's own gain is saved at every change, also during a drag. The default gain is saved only
// when not dragging, so values passed on the way do not reach it.
void TakePlayerModel::setGain(double gainDb, bool dragging) {
  if (!std::isfinite(gainDb)) return;
  const double ceiling = gainCeiling();
  const double g = std::clamp(waves::quantizeDb(gainDb), waves::GAIN_MIN_DB, ceiling);
  gainDragging_ = dragging;
  // A drag's last call often repeats the value already set, and the default must still be stored
  // then.
  if (g == gainDb_) {
    if (!dragging && deps_.edits) deps_.edits->setDefaultGainDb(g);
    return;
  }
  gainDb_ = g;
  if (deps_.player && carries()) deps_.player->setTrackGain(0, waves::dbToGain(g));
  writeEdits({{"gainDb", g}});
  if (!dragging && deps_.edits) deps_.edits->setDefaultGainDb(g);
  Q_EMIT changed();
}

void TakePlayerModel::endGainDrag() {
  gainDragging_ = false;
  if (deps_.edits) deps_.edits->setDefaultGainDb(gainDb_);
}

// The ends may come in either order and are held inside the trim: with a trim of 10 to 20, a drag
// from 25 to 15 loops 15 to 20. One wholly outside, 22 to 25, shrinks to nothing. A range of
// kMinLoopSec or less removes the loop.
void TakePlayerModel::setLoopSelection(double s, double e) {
  double a = std::min(s, e), b = std::max(s, e);
  if (trim_) {
    a = std::clamp(a, trim_->start, trim_->end);
    b = std::clamp(b, trim_->start, trim_->end);
  }
  if (b - a > kMinLoopSec) {
    loop_ = TakeTrim{a, b};
    if (deps_.player) deps_.player->player().setLoop(a, b, true);
  } else {
    loop_.reset();
    if (deps_.player) deps_.player->player().setLoop(0, 0, false);
  }
  Q_EMIT changed();
}

void TakePlayerModel::clearLoop() {
  if (!loop_) return;
  loop_.reset();
  if (deps_.player) deps_.player->player().setLoop(0, 0, false);
  Q_EMIT changed();
}

void TakePlayerModel::zoomIn() {
  view_ = zoomView(view_, durationSec(), 0.5, position_);
  Q_EMIT changed();
}

void TakePlayerModel::zoomOut() {
  view_ = zoomView(view_, durationSec(), 2, position_);
  Q_EMIT changed();
}

// {0, 0} rather than the present length, so the window still means the whole take if the duration
// changes.
void TakePlayerModel::fit() {
  view_ = {0, 0};
  Q_EMIT changed();
}

// The distance is in window widths: with 20 s in view, 0.5 moves by 10 s. Following is switched
// off so the window is not centred again until a seek or a start.
void TakePlayerModel::pan(double d) {
  const TakeView v = clampView(view_, durationSec());
  const double shift = d * (v.end - v.start);
  view_ = clampView({v.start + shift, v.end + shift}, durationSec());
  following_ = false;
  Q_EMIT changed();
}

void TakePlayerModel::zoomBy(double scale, double focus) {
  const TakeView v = clampView(view_, durationSec());
  const waves::TimeWindow w = waves::zoomWindow({v.start, v.end}, scale, focus, durationSec(), kMinViewSpanSec);
  view_ = clampView({w.startSec, w.endSec}, durationSec());
  Q_EMIT changed();
}

void TakePlayerModel::setWaveDragging(bool on) {
  if (waveDragging_ == on) return;
  waveDragging_ = on;
  // Catches up with the position as soon as the drag ends; when one begins, follow() returns at
  // its own test.
  follow();
}

void TakePlayerModel::setView(double s, double e) {
  view_ = clampView({s, e}, durationSec());
  following_ = false;
  Q_EMIT changed();
}

// The selection is a working copy, so closing the trim view this way leaves trim_ as it was.
void TakePlayerModel::toggleTrim() {
  trimOpen_ = !trimOpen_;
  if (trimOpen_) trimSel_ = trim_ ? *trim_ : TakeTrim{0, durationSec()};
  Q_EMIT scrub(trimOpen_);
  Q_EMIT changed();
}

void TakePlayerModel::setTrimSelection(double s, double e) {
  const double d = durationSec();
  trimSel_ = {std::clamp(std::min(s, e), 0.0, d), std::clamp(std::max(s, e), 0.0, d)};
  Q_EMIT changed();
}

// Stores the trim as marks and leaves the audio file alone. A selection within 0.02 s of both ends
// counts as the whole take and removes the marks, as 0.01 to 59.99 does in 60 s; so does an empty
// one.
void TakePlayerModel::keepAsTrim(double start, double end) {
  const double d = durationSec();
  const double a = std::clamp(start, 0.0, d), b = std::clamp(end, 0.0, d);
  const bool whole = a <= 0.02 && b >= d - 0.02;
  if (whole || !(b > a)) {
    trim_.reset();
    writeEdits({{"trim", nullptr}});
  } else {
    trim_ = TakeTrim{a, b};
    writeEdits({{"trim", {{"start", a}, {"end", b}}}});
  }
}

// An empty selection closes with nothing changed. The whole take, or an engine that cannot trim,
// is settled here with marks. Anything else returns "confirm" and stays open, since confirmTrim()
// replaces the file.
QString TakePlayerModel::applyTrim() {
  const double d = durationSec();
  const bool whole = trimSel_.start <= 0.02 && trimSel_.end >= d - 0.02;
  if (!(trimSel_.end > trimSel_.start)) {
    trimOpen_ = false;
    Q_EMIT scrub(false);
    Q_EMIT changed();
    return QStringLiteral("closed");
  }
  if (whole || !audio::TRIM_AVAILABLE) {
    trimOpen_ = false;
    clearLoop();
    // clearLoop() returns early when loop_ is empty, so the engine's loop is switched off here in
    // any case.
    if (deps_.player) deps_.player->player().setLoop(0, 0, false);
    keepAsTrim(trimSel_.start, trimSel_.end);
    Q_EMIT scrub(false);
    Q_EMIT changed();
    Q_EMIT trimmed(false);
    return QStringLiteral("closed");
  }
  return QStringLiteral("confirm");
}

// Renders the selection to a new file and moves the take to it. If a step up to the writing of
// that file fails, the old file stays and the selection is kept as marks instead.
void TakePlayerModel::confirmTrim() {
  const double d = durationSec();
  const double a = std::clamp(trimSel_.start, 0.0, d), b = std::clamp(trimSel_.end, 0.0, d);
  trimOpen_ = false;
  loop_.reset();
  Q_EMIT scrub(false);
  Q_EMIT changed();
  if (!deps_.player || !deps_.renders || !deps_.files) return keepAsTrim(a, b);
  deps_.player->player().setLoop(0, 0, false);
  deps_.player->player().stopTransport();
  const QString id = openedId_, oldPath = openedPath_;
  auto alive = alive_;
  deps_.renders->trimRecordingFile(oldPath.toStdString(), a, b, [this, alive, id, oldPath, a, b](std::optional<audio::RenderResult> r) {
    if (!*alive || id != openedId_) return;
    if (!r) {
      keepAsTrim(a, b);
      Q_EMIT changed();
      return;
    }
    const QString address = QString::fromStdString(r->uri);
    auto bytes = deps_.files->readUrlAsBytes(address);
    // The bytes are in memory by now, so a render left in the cache directory is no longer needed.
    if (address.startsWith(foundation::cacheDirectory)) (void)deps_.files->deleteAsync(address);
    const QString newPath = QString(kRecordingsFolder) + "trim_" + QString::number(nowMs()) + ".wav";
    if (!bytes.ok() || bytes->isEmpty() || !deps_.files->writeAsBytes(newPath, *bytes).ok() || !store_) {
      keepAsTrim(a, b);
      Q_EMIT changed();
      return;
    }
    // The record moves to the new file before the old one is removed, so a stop in between leaves
    // a spare file and not a record without audio.
    store_->takeFileReplaced(id, newPath, r->durationSec);
    // The new file holds only the selection; marks measured in the old one would cut it a second
    // time.
    if (deps_.edits) (void)deps_.edits->write(id, newPath, {{"trim", nullptr}});
    trim_.reset();
    (void)removeTakeFile(*deps_.files, oldPath);
    Q_EMIT changed();
    Q_EMIT trimmed(true);
    // The host passes the updated record; until then the player shows the new file.
    QVariantMap t = take_.toMap();
    t["filePath"] = newPath;
    t["durationSec"] = r->durationSec;
    // Same id but another path, so setTake() releases the old file and opens the new one.
    setTake(t);
  });
}

void TakePlayerModel::deleteTake() {
  if (deps_.player) deps_.player->player().stopTransport();
  const QString id = openedId_;
  if (store_) store_->remove(id);
  release();
  Q_EMIT deleted();
}

// Raises generation_ first, so a load under way answers stale. The engine is reset only if it
// still holds this take, with the gain back at 1 for whatever comes next. The opened id and path
// stay, as setStoreObject() needs them to open again.
void TakePlayerModel::release() {
  ++generation_;
  transport_.remove();
  if (deps_.player && carries()) {
    deps_.player->player().stopTransport();
    deps_.player->player().setLoop(0, 0, false);
    deps_.player->setTrackGain(0, 1);
    deps_.player->clearPlayerTrack(0);
  }
  wanted_ = false;
  playing_ = false;
  position_ = 0;
  engineDuration_ = loadedDuration_ = 0;
  trimOpen_ = false;
  loop_.reset();
  view_ = {};
  Q_EMIT scrub(false);
}

// The path is cleared after release(), which needs it to recognise its track. With both forgotten,
// setting the same take later opens it anew.
void TakePlayerModel::close() {
  release();
  openedId_.clear();
  openedPath_.clear();
  Q_EMIT changed();
}

// A recording that the key can stop goes before playback. The key counts as used in both cases.
bool TakePlayerModel::spaceKey() {
  if (recordingStoppers().spaceStops()) return true;
  togglePlay();
  return true;
}

void TakePlayerModel::setInfoOn(bool on) {
  if (on == infoOn_) return;
  infoOn_ = on;
  Q_EMIT changed();
}

QString TakePlayerModel::infoText() const {
  const QVariantMap t = take_.toMap();
  QString text = foundation::fmtDayLabel(static_cast<std::int64_t>(mapNumber(t, "recordedAt")), nowMs());
  const double bpm = mapNumber(t, "bpm");
  if (bpm > 0) text += " · " + QString::number(std::lround(bpm)) + " BPM";
  return text + " · " + foundation::fmtLength(mapNumber(t, "durationSec"));
}

// While the trim view is open the label stays plain, as trim_ then need not match the selection
// being made.
QString TakePlayerModel::trimLabel() const {
  if (trim_ && !trimOpen_) return "Trim · " + mss(trim_->start) + "–" + mss(trim_->end);
  return QStringLiteral("Trim");
}

}  // namespace tq::recording
