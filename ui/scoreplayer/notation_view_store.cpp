/*
 * Backs the notation view: it reads a score file, gives the score to an engraving for layout and
 * to a ScorePlayer for sound, and keeps the state the view binds to. setUri clears the previous
 * score and calls load; the sound needs both the score and the soundfont bank, so startPlayer is
 * tried when either arrives. Many playback changes pass through sendCommand as a named command
 * with arguments. While playing, a timer runs followPlayback, which turns the heard tick back into
 * a written bar and a cursor rectangle. Bank loading and audio rendering use detached threads that
 * post their results to the application object's thread and check a shared alive flag there before
 * touching the store.
 */
#include "scoreplayer/notation_view_store.h"

#include "scoretakes/score_recording.h"
#include "scoretakes/wave_lane_item.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <thread>

#include "audio/engine.h"
#include "audio/piano_engine.h"
#include "engraving/quick.h"
#include "foundation/app_files.h"
#include "metronome/transport.h"
#include "notation/read.h"
#include "scoreplayer/instruments.h"
#include "scoreplayer/score_render.h"
#include "scoreprint/export_stores.h"
#include "webview/key_value_store.h"

namespace tq::scoreplayer {

namespace {

// The default bank loader. ensureBank calls it on its own thread, so it must not touch the store.
Result<std::shared_ptr<audio::Sf2Bank>> programBank() {
  auto bytes = audio::TarvelloAudio::instance().loader().readFile(audio::soundFontUrl(kScoreBankName));
  if (!bytes) return tq::fail("sf2: " + bytes.reason());
  return audio::Sf2Bank::fromBytes(std::move(*bytes));
}

// These are callables so that the audio context is asked for when the player needs it, not when
// the store is constructed.
ScorePlayer::Wiring enginePlayerWiring() {
  return {[] { return audio::TarvelloAudio::instance().ensureAudioContext(); },
          [] { return audio::TarvelloAudio::instance().masterBusInput(); }};
}

Result<QByteArray> readScoreBytes(const QString& uri) {
  // These schemes are resolved by the application's file layer; whatever is left is a local file,
  // given as a file URL or a plain path.
  if (uri.startsWith(u"opfs://") || uri.startsWith(u"data:") || uri.startsWith(u"blob:") || uri.startsWith(u"qrc:") ||
      uri.startsWith(u":/"))
    return foundation::appFiles().readUrlAsBytes(uri);
  const QString path = uri.startsWith(u"file:") ? QUrl(uri).toLocalFile() : uri;
  QFile f(path);
  // The reason text reaches the view, since load passes it to fail.
  if (!f.exists()) return tq::fail("HTTP 404");
  if (!f.open(QIODevice::ReadOnly)) return tq::fail(f.errorString().toStdString());
  return f.readAll();
}

// A tablature staff whose tuning cannot hold its notes is shown in standard notation.
void tablatureFallback(notation::Score& score) {
  for (auto& track : score.tracks)
    for (auto& staff : track.staves) {
      if (!staff.showTablature) continue;
      const int strings = static_cast<int>(staff.tuning.size());
      // A staff without a tuning is bad even if it has no notes. Strings count from 1, so with six
      // strings a single note on string 0 or 7 condemns the whole staff.
      bool bad = strings == 0;
      for (const auto& bar : staff.bars)
        for (const auto& voice : bar.voices)
          for (const auto& beat : voice.beats)
            for (const auto& note : beat.notes)
              if (note.string < 1 || note.string > strings) bad = true;
      if (bad) {
        staff.showTablature = false;
        // Switched on together with hiding the tablature, or the staff could be left with no
        // notation to show.
        staff.showStandardNotation = true;
      }
    }
}

bool finiteNumber(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  return v.isValid() && !v.isNull() && ok && std::isfinite(d) && v.typeId() != QMetaType::QString;
}

}  // namespace

NotationViewStore::NotationViewStore(QObject* parent)
    : QObject(parent),
      bankLoader_(programBank),
      ownEngraving_(std::make_unique<engraving::ScoreEngraving>()),
      player_(std::make_unique<ScorePlayer>(enginePlayerWiring())) {
  watchdog_.setSingleShot(true);
  watchdog_.setInterval(SCORE_WATCHDOG_MS);
  // Started by load. If neither a layout nor an error has settled the status in time, the load is
  // declared failed, with a message that depends on whether the score has bars.
  connect(&watchdog_, &QTimer::timeout, this, [this] {
    if (status_ == u"ok" || status_ == u"error") return;
    fail(barCount() > 0 ? QStringLiteral("Loaded %1 bars but rendering didn’t finish.").arg(barCount())
                        : QStringLiteral("The score loaded but produced nothing to render."));
  });
  fallback_.setSingleShot(true);
  fallback_.setInterval(SCORE_PLAY_FALLBACK_MS);
  // Started when the status first becomes ok. The signal goes out just when setting the flag
  // changes what playable() answers.
  connect(&fallback_, &QTimer::timeout, this, [this] {
    const bool was = playable();
    playFallback_ = true;
    if (playable() != was) Q_EMIT playableChanged();
  });
  cursorTimer_.setInterval(SCORE_CURSOR_MS);
  connect(&cursorTimer_, &QTimer::timeout, this, &NotationViewStore::followPlayback);
  // The store's own engraving is used until the view supplies one, and it stays alive as the one
  // to return to.
  engraving_ = ownEngraving_.get();
  connect(engraving_, &engraving::ScoreEngraving::laidOut, this, &NotationViewStore::onLaidOut);
  tourRunning_ = [] { return false; };
}

// Clearing the shared flag comes first, so that results still queued from the bank or render
// thread return without touching the store. The transport is then released under the same owner
// that claimed it in publishMeter.
NotationViewStore::~NotationViewStore() {
  *alive_ = false;
  player_->stop();
  if (transport_) transport_->releaseScore(this);
}

void NotationViewStore::setStorage(webview::KeyValueStore* storage) {
  storage_ = storage;
  // Another storage may hold another value, so the read-once mark is dropped before reading again.
  barsRead_ = false;
  readBarsPref();
}
void NotationViewStore::setBankLoader(BankLoader loader) { bankLoader_ = std::move(loader); }
void NotationViewStore::setPlayerWiring(ScorePlayer::Wiring wiring) {
  player_ = std::make_unique<ScorePlayer>(std::move(wiring));
  // A new player starts empty. With the mark cleared, startPlayer fills it again if the score and
  // bank are there, and otherwise leaves it for a later call.
  playerLoaded_ = false;
  startPlayer();
}

webview::KeyValueStore& NotationViewStore::prefs() const { return storage_ ? *storage_ : webview::localStorage(); }

QObject* NotationViewStore::engravingObject() const { return engraving_; }

void NotationViewStore::setEngravingObject(QObject* e) {
  auto* given = qobject_cast<engraving::ScoreEngraving*>(e);
  // Null, or an object of another type, selects the store's own engraving.
  auto* next = given ? given : ownEngraving_.get();
  if (next == engraving_) return;
  // Without this the former engraving's layouts would still arrive in onLaidOut.
  disconnect(engraving_, nullptr, this, nullptr);
  engraving_ = next;
  external_ = given;
  connect(engraving_, &engraving::ScoreEngraving::laidOut, this, &NotationViewStore::onLaidOut);
  // The body's engraving loses its own object: fall back to ours rather than hold a dangling one.
  if (given)
    connect(given, &QObject::destroyed, this, [this] {
      engraving_ = ownEngraving_.get();
      connect(engraving_, &engraving::ScoreEngraving::laidOut, this, &NotationViewStore::onLaidOut);
    });
  // The new engraving has not been told the chosen bars per row or the shown tracks, so both are
  // sent again.
  applyBars();
  renderTracks(tracksShown());
  Q_EMIT engravingChanged();
  // An engraving that was laid out before it was connected has already sent its signal, so the
  // handler is called by hand; otherwise the watchdog would report a score that is in fact on
  // screen.
  if (score_ && engraving_->score() && engraving_->systemCount() > 0) onLaidOut();
}
QObject* NotationViewStore::transportObject() const { return transport_.data(); }

void NotationViewStore::setTransportObject(QObject* t) {
  auto* store = qobject_cast<metronome::TransportStore*>(t);
  if (store == transport_) return;
  transport_ = store;
  publishMeter();
  Q_EMIT tempoChanged();
}

void NotationViewStore::setScoreId(const QString& id) {
  if (id == scoreId_) return;
  scoreId_ = id;
  // The view may bind the id after the file has loaded: the instruments kept under the id come now.
  applyPrograms(storedPrograms());
  Q_EMIT uriChanged();
}

void NotationViewStore::setContext(const QString& c) {
  if (c == context_) return;
  context_ = c;
  Q_EMIT uriChanged();
}

void NotationViewStore::setDesktop(bool on) {
  // The barsRead_ test lets the first call through even if the flag does not change, so the
  // default and the stored value still get set.
  if (on == desktop_ && barsRead_) return;
  desktop_ = on;
  if (!barsRead_) {
    // The default goes in before the read, so a valid stored value replaces it: 4 or 1 stands when
    // nothing usable is stored.
    barsPerRow_ = desktop_ ? 4 : 1;
    readBarsPref();
  }
  Q_EMIT barsChanged();
}

// ---- bars per row ------------------------------------------------------------------------------

void NotationViewStore::readBarsPref() {
  if (barsRead_) return;
  // Marked before the tour check, so a read skipped during a tour counts as done and later calls
  // return at once.
  barsRead_ = true;
  if (tourRunning()) return;
  const int before = barsPerRow_;
  if (auto v = prefs().get(SCORE_BARS_KEY)) {
    bool ok = false;
    const int n = v->toInt(&ok);
    // Text that is not a number, or a number outside 1 to 12, leaves the current value in place.
    if (ok && n >= 1 && n <= 12) barsPerRow_ = n;
  }
  applyBars();
  // A view bound before the stored value came in would keep showing the default.
  if (barsPerRow_ != before) Q_EMIT barsChanged();
}

void NotationViewStore::writeBarsPref() {
  // Changes made during a tour are shown but not stored, so the user's own choice survives it.
  if (tourRunning()) return;
  (void)prefs().set(SCORE_BARS_KEY, QString::number(barsPerRow_));
}

void NotationViewStore::applyBars() { engraving_->setBarsPerRow(barsPerRow_); }

void NotationViewStore::stepBars(int delta) {
  // At 12 a step of +1 clamps back to 12 and sends nothing. From 0, which the bars command can
  // set, a step either way of one gives 1.
  const int n = std::clamp(barsPerRow_ + delta, 1, 12);
  if (n == barsPerRow_) return;
  sendCommand({{QStringLiteral("cmd"), QStringLiteral("bars")}, {QStringLiteral("n"), n}});
}

// ---- loading -----------------------------------------------------------------------------------

void NotationViewStore::setUri(const QString& uri) {
  if (uri == uri_) return;
  // Does its work for a view that has set neither the desktop flag nor a storage by now; otherwise
  // the value has been read already.
  readBarsPref();
  // The old score is silenced and dropped from the player before the state describing it is
  // cleared.
  player_->stop();
  player_->unload();
  uri_ = uri;
  status_ = QStringLiteral("loading");
  error_.clear();
  playing_ = false;
  playFallback_ = false;
  playerLoaded_ = false;
  scrollContinuous_ = false;
  score_.reset();
  scoreTempo_ = 0;
  // With the user's tempo gone the ratio in speed() is 1, so the new score starts from its own
  // tempo and the speed percentage, which is kept.
  userTempo_ = 0;
  startBar_ = 0;
  currentBar_ = -1;
  cursor_.clear();
  range_.reset();
  selection_.clear();
  tracks_.clear();
  shown_ = {0};
  volumePct_.clear();
  savedVolume_.reset();
  ++loadCounter_;
  fallback_.stop();
  cursorTimer_.stop();
  // The new score plays at the speed the button shows.
  applySpeed();
  // The signals follow the whole reset, so a binding that reads several properties does not see a
  // mix of the old score and the new.
  Q_EMIT uriChanged();
  Q_EMIT statusChanged();
  Q_EMIT scoreChanged();
  Q_EMIT tracksChanged();
  Q_EMIT tempoChanged();
  Q_EMIT positionChanged();
  Q_EMIT playingChanged();
  // An empty uri just closes the score.
  if (uri_.isEmpty()) return;
  load();
}

// Settles a load as failed. This is not final: a layout that arrives later still turns the status
// to ok, because onLaidOut checks for the score and not for an earlier error.
void NotationViewStore::fail(const QString& message) {
  watchdog_.stop();
  status_ = QStringLiteral("error");
  error_ = message;
  Q_EMIT statusChanged();
}

void NotationViewStore::load() {
  auto bytes = readScoreBytes(uri_);
  if (!bytes) return fail(QString::fromStdString(bytes.reason()));
  // This points into the buffer of `bytes`, which must live until the format has been detected
  // below.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->constData());
  auto read = notation::readScore(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes->size())));
  if (!read) return fail(QString::fromStdString(read.reason()));
  notation::Score score = std::move(*read);
  // Content the reader had to leave out is logged and does not fail the load.
  for (const auto& line : score.leftOut) qWarning("score: left out %s", line.c_str());
  // A MusicXML file is a score of parts played together: all of them show, each named. A Guitar Pro
  // file's tracks are alternatives to practise one at a time.
  const bool allParts = notation::detectScoreFormat(std::span<const std::uint8_t>(data, static_cast<std::size_t>(bytes->size()))) ==
                        notation::ScoreFormat::musicXml;
  tablatureFallback(score);
  // Stored instruments go in before score_ is made, so the engraving, the track list and the MIDI
  // start out with them.
  for (auto [track, program] : storedPrograms()) score = withProgram(score, track, program);
  title_ = QString::fromStdString(score.title).trimmed();
  scoreTempo_ = score.tempo > 0 ? score.tempo : 0;
  // A copy, because the local score is moved into the engraving further down.
  score_ = std::make_shared<const notation::Score>(score);
  shown_ = {0};
  QVariantList shownList{0};
  // allParts is part of the loop condition, so for other formats nothing is added and track 0
  // shows alone. A MusicXML score of three parts gives 0, 1, 2.
  for (int t = 1; allParts && t < static_cast<int>(score.tracks.size()); ++t) {
    shown_.push_back(t);
    shownList << t;
  }
  startBar_ = 0;
  ++loadCounter_;
  applyBars();
  // A body's engraving has the score from its own source.
  if (!external_) engraving_->setScore(std::move(score));
  engraving_->setTracks(shownList);
  // If the layout has already finished by now, the timeout finds the status ok and does nothing.
  watchdog_.start();
  rebuildTracks();
  publishMeter();
  applySpeed();
  scrollContinuous_ = false;
  Q_EMIT scrollToTopRequested();
  Q_EMIT scoreChanged();
  Q_EMIT tempoChanged();
  // When the bank is already here, startPlayer does its work at once. Otherwise it returns, and
  // ensureBank's result calls it again, so notation does not wait for the sound.
  ensureBank();
  startPlayer();
}

void NotationViewStore::onLaidOut() {
  // Drops a layout that arrives between setUri's reset and the new score, and one the engraving
  // does not report as good.
  if (!score_ || engraving_->status() != u"ok") return;
  if (engraving_->systemCount() == 0) return;  // nothing to show: the watchdog speaks for it
  watchdog_.stop();
  // Later layouts, such as after a change of bars per row, must not announce the status or start
  // the fallback timer again.
  if (status_ != u"ok") {
    status_ = QStringLiteral("ok");
    error_.clear();
    Q_EMIT statusChanged();
    if (!playFallback_) fallback_.start();
  }
  // A new layout moves the bars, so the cursor is placed again now and not at the next timer tick.
  if (playing_) followPlayback();
}

void NotationViewStore::ensureBank() {
  // bankLoading_ keeps a second thread from starting while one runs. It is cleared on failure too,
  // so the next score loaded tries the bank again.
  if (bank_ || bankLoading_ || !bankLoader_) return;
  bankLoading_ = true;
  // The thread gets its own copies, because the store may be destroyed, or given another loader,
  // while it runs.
  auto loader = bankLoader_;
  auto alive = alive_;
  std::thread([this, loader, alive] {
    auto bank = loader();
    // qApp is the context and not `this`, which may be gone by then. The flag is read on the
    // thread that runs this callback, ahead of the first use of a member.
    QMetaObject::invokeMethod(qApp, [this, alive, bank] {
      if (!*alive) return;
      bankLoading_ = false;
      if (!bank) {
        audio::TarvelloAudio::instance().warnOnce("score-bank", "score soundfont unavailable — " + bank.reason());
        return;
      }
      bank_ = *bank;
      // Taken before bankReady_ is set, for a true comparison. The signal waits until startPlayer
      // has run, so a handler that plays at once finds the player loaded if there is a score.
      const bool was = playable();
      bankReady_ = true;
      startPlayer();
      if (playable() != was) Q_EMIT playableChanged();
    });
  }).detach();
}

void NotationViewStore::startPlayer() {
  // Callers need not check which part is still absent: the call does nothing until the bank and
  // score are both present, and nothing again once this score is loaded.
  if (!bank_ || !score_ || playerLoaded_) return;
  player_->load(prepareScore(score_, *bank_));
  playerLoaded_ = true;
  // A range or volume chosen before this point was kept in the store, and the player's load resets
  // the mixes, so both are applied now. The speed is sent too, because a player put in by
  // setPlayerWiring starts at 1.
  applyRange();
  for (std::size_t i = 0; i < score_->tracks.size(); ++i) {
    const int t = static_cast<int>(i);
    if (auto it = volumePct_.find(t); it != volumePct_.end()) setTrackVolume(t, it->second);
  }
  applySpeed();
  rebuildTracks();
}

void NotationViewStore::rebuildTracks() {
  tracks_.clear();
  if (score_) {
    for (std::size_t i = 0; i < score_->tracks.size(); ++i) {
      const notation::Track& t = score_->tracks[i];
      const int index = static_cast<int>(i);
      // Until the player is loaded the file's own mute and solo flags stand in for the mix.
      const TrackMix mix = playerLoaded_ ? player_->trackMix(index) : TrackMix{t.playback.mute, t.playback.solo, 1};
      QVariantMap info{{QStringLiteral("i"), index},
                       {QStringLiteral("name"), t.name.empty() ? QStringLiteral("Track %1").arg(index + 1) : QString::fromStdString(t.name)},
                       {QStringLiteral("short"), QString::fromStdString(t.shortName)},
                       {QStringLiteral("program"), t.hasPlayback ? t.playback.program : 0},
                       {QStringLiteral("perc"), t.percussion},
                       {QStringLiteral("mute"), mix.mute},
                       {QStringLiteral("solo"), mix.solo}};
      // The key is left out for a track whose volume has not been set here, so the view can tell
      // that from 100.
      if (auto it = volumePct_.find(index); it != volumePct_.end()) info.insert(QStringLiteral("vol"), it->second);
      tracks_ << info;
    }
  }
  Q_EMIT tracksChanged();
}

// Answers where the view should scroll to so that the playing system can be seen, or contentY
// unchanged if it need not move.
double NotationViewStore::followScroll(double contentY, double viewHeight, double contentHeight) const {
  if (!engraving_ || cursor_.value(QStringLiteral("y")).isNull() || viewHeight <= 0) return contentY;
  const double top = cursor_.value(QStringLiteral("y")).toDouble();
  const double bottom = top + cursor_.value(QStringLiteral("height")).toDouble();
  const int system = cursor_.value(QStringLiteral("system")).toInt();
  const double systemTop = engraving_->systemTop(system), systemBottom = systemTop + engraving_->systemHeight(system);
  const bool fits = systemBottom - systemTop <= viewHeight;
  // A system that fits the view must be visible whole; for a taller one it is enough that the
  // cursor is.
  if (fits ? systemTop >= contentY && systemBottom <= contentY + viewHeight : top >= contentY && bottom <= contentY + viewHeight)
    return contentY;
  // In a view 400 high, a system from 1000 to 1300 gives 1000, its top. One from 1000 to 1600 with
  // the cursor from 1350 to 1550 gives 1150, which puts the cursor's foot at the bottom edge.
  const double from = std::max(systemTop, std::min(bottom - viewHeight, top));
  // Keeps the result inside the content; content shorter than the view gives 0.
  return std::max(0.0, std::min(from, contentHeight - viewHeight));
}

QVariantList NotationViewStore::tracksShown() const {
  QVariantList out;
  for (int t : shown_) out << t;
  return out;
}

// The meter of the first bar. An invalid variant means there is none to show, and publishMeter
// relies on that.
QVariant NotationViewStore::scoreMeter() const {
  if (!score_ || score_->masterBars.empty()) return {};
  const auto& b = score_->masterBars.front();
  if (b.timeNumerator <= 0 || b.timeDenominator <= 0) return {};
  return QVariantMap{{QStringLiteral("num"), b.timeNumerator}, {QStringLiteral("den"), b.timeDenominator}};
}

QVariantList NotationViewStore::meterChanges() const {
  QVariantList out;
  if (!score_) return out;
  // Starting from 0/0 makes the first bar count as a change. Bars in 4/4, 4/4 and 3/4 give "4/4",
  // an empty entry and "3/4", so positions still match bar numbers.
  int num = 0, den = 0;
  for (const auto& b : score_->masterBars) {
    if (b.timeNumerator != num || b.timeDenominator != den)
      out << QStringLiteral("%1/%2").arg(b.timeNumerator).arg(b.timeDenominator);
    else
      out << QVariant();
    num = b.timeNumerator;
    den = b.timeDenominator;
  }
  return out;
}

void NotationViewStore::publishMeter() {
  if (!transport_) return;
  const QVariant meter = scoreMeter();
  // The claim names this store as the owner before the values are set.
  transport_->claimScore(this);
  if (meter.isValid()) {
    const QVariantMap m = meter.toMap();
    transport_->setScoreTimeSig(metronome::ScoreTimeSig{m.value(QStringLiteral("num")).toInt(), m.value(QStringLiteral("den")).toInt(), std::nullopt});
  } else {
    // Sent even without a meter, so that the previous score's signature does not stay in force;
    // the tempo below is treated the same way.
    transport_->setScoreTimeSig(std::nullopt);
  }
  const double bpm = effectiveTempo();
  transport_->setScoreBpm(bpm > 0 ? std::optional<double>(bpm) : std::nullopt);
}

// ---- tempo and speed ---------------------------------------------------------------------------

double NotationViewStore::speed() const {
  // A score at 120 with a user tempo of 90 and a speed of 50 percent plays at 0.75 * 0.5 = 0.375.
  // If either tempo is unknown the ratio is 1.
  const double ratio = userTempo_ > 0 && scoreTempo_ > 0 ? userTempo_ / scoreTempo_ : 1;
  return std::clamp(ratio * speedPercent_ / 100.0, kMinSpeed, kMaxSpeed);
}

void NotationViewStore::applySpeed() {
  sendCommand({{QStringLiteral("cmd"), QStringLiteral("speed")}, {QStringLiteral("v"), speed()}});
}

void NotationViewStore::setSpeedPercent(int pct) {
  // Clamped before the comparison, so asking for more than a limit already in force sends nothing.
  pct = std::clamp(pct, SPEED_PCT_MIN, SPEED_PCT_MAX);
  if (pct == speedPercent_) return;
  speedPercent_ = pct;
  applySpeed();
  Q_EMIT tempoChanged();
}

void NotationViewStore::commitTempo(const QVariant& value) {
  // The user's tempo acts as a ratio to the score's, so without a score tempo there is nothing to
  // relate it to.
  if (scoreTempo_ <= 0) return;
  bool ok = false;
  const double v = value.toString().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) {
    Q_EMIT tempoChanged();  // the field shows the tempo in force again
    return;
  }
  userTempo_ = std::clamp(std::round(v), static_cast<double>(TEMPO_MIN), static_cast<double>(TEMPO_MAX));
  sendCommand({{QStringLiteral("cmd"), QStringLiteral("tempo")}, {QStringLiteral("bpm"), userTempo_}});
  applySpeed();
  // The transport is given the tempo now in force, so this has to follow the change of userTempo_.
  publishMeter();
  Q_EMIT tempoChanged();
}

// ---- playback ----------------------------------------------------------------------------------

void NotationViewStore::setPlaying(bool on) {
  if (on == playing_) return;
  // Holds what was asked for; the cursor timer runs for as long as it is set, and followPlayback
  // clears it when the piece ends.
  playing_ = on;
  if (on) cursorTimer_.start();
  else cursorTimer_.stop();
  Q_EMIT playingChanged();
}

void NotationViewStore::togglePlay() {
  if (!playable()) return;
  sendCommand({{QStringLiteral("cmd"), playing_ ? QStringLiteral("pause") : QStringLiteral("play")}});
}

void NotationViewStore::stopPressed() {
  sendCommand({{QStringLiteral("cmd"), QStringLiteral("stop")}});
  // The command clears this itself, but it can fail part way, and then the button must still fall
  // back.
  setPlaying(false);
}

void NotationViewStore::seekBar(int bar) {
  if (!score_ || !player_->loaded() || bar < 0 || bar >= barCount()) return;
  const auto& played = player_->program().timeline->bars();
  // A repeated bar appears in the timeline more than once; the seek goes to its first pass.
  for (const auto& p : played)
    if (p.masterBar == bar) {
      player_->seekTick(static_cast<double>(p.startTick));
      break;
    }
  startBar_ = bar;
  // Set here so that the view moves at once even while paused, when no timer runs followPlayback.
  currentBar_ = bar;
  Q_EMIT positionChanged();
}

// Unlike meterChanges, this names the signature of each bar, repeated or not.
QStringList NotationViewStore::barMeters() const {
  QStringList out;
  if (!score_) return out;
  for (const auto& bar : score_->masterBars)
    out << QString::number(bar.timeNumerator) + QLatin1Char('/') + QString::number(bar.timeDenominator);
  return out;
}

void NotationViewStore::playAtAudio(double audioTime) {
  if (!player_->loaded()) return;
  scrollContinuous_ = true;
  player_->playAt(audioTime);
  setPlaying(true);
}

QVariantMap NotationViewStore::resumePosition() const {
  QVariantMap out{{QStringLiteral("bar"), 0}, {QStringLiteral("fraction"), 0.0}};
  if (!score_ || !player_->loaded()) return out;
  const auto& bars = player_->program().timeline->bars();
  if (bars.empty()) return out;
  const double tick = player_->startTick();
  // Finds the first played bar that starts after the tick, so the one before it holds the tick;
  // the bars must be in played order. With bars at 0, 3840 and 7680, tick 4800 falls in the
  // second, and at a length of 3840 the fraction is 960 / 3840 = 0.25.
  auto it = std::upper_bound(bars.begin(), bars.end(), tick,
                             [](double t, const notation::PlayedBar& b) { return t < static_cast<double>(b.startTick); });
  const notation::PlayedBar& played = it == bars.begin() ? bars.front() : *(it - 1);
  const auto& master = score_->masterBars[static_cast<std::size_t>(played.masterBar)];
  // At least 1, so a bar of no length cannot cause a division by zero.
  const double length = std::max(1, master.lengthTicks());
  out[QStringLiteral("bar")] = played.masterBar;
  out[QStringLiteral("fraction")] = std::clamp((tick - static_cast<double>(played.startTick)) / length, 0.0, 1.0);
  return out;
}

QVariant NotationViewStore::recordingBridge() {
  auto bridge = std::make_shared<scoretakes::SynthSourceBridge>();
  // Bar lengths are in quarter notes: 6/8 gives 4 * 6 / 8 = 3. A denominator that is not positive
  // counts as a bar of 4.
  if (score_)
    for (const auto& bar : score_->masterBars)
      bridge->barLengthsQ.push_back(bar.timeDenominator > 0 ? 4.0 * bar.timeNumerator / bar.timeDenominator : 4.0);
  bridge->bpm = effectiveTempo() * speed();
  // The bridge is handed out and may outlive the store; the guarded pointer then reads as null and
  // the callbacks do nothing.
  QPointer<NotationViewStore> self(this);
  bridge->prepare = [self](std::function<void(bool)> done) { done(self && self->playable() && self->player_->loaded()); };
  bridge->playAt = [self](double at, int bar) {
    if (!self) return;
    // The seek must come before the start, which plays from the position last sought.
    self->seekBar(bar);
    self->playAtAudio(at);
  };
  bridge->stop = [self] {
    if (self) self->sendCommand({{QStringLiteral("cmd"), QStringLiteral("pause")}});
  };
  return QVariant::fromValue(scoretakes::SynthBridgeHandle{bridge});
}

void NotationViewStore::clickScore(double x, double y) {
  const QVariantMap hit = engraving_->beatAt(x, y);
  if (hit.isEmpty()) return;
  seekBar(hit.value(QStringLiteral("bar")).toInt());
}

void NotationViewStore::selectRange(double x0, double y0, double x1, double y1) {
  const engraving::ScoreLayout* layout = engraving_->layout();
  if (!layout || !score_) return;
  const auto from = layout->beatAt(QPointF(x0, y0));
  const auto to = layout->beatAt(QPointF(x1, y1));
  if (!from || !to) return;
  const engraving::TickRange r = layout->rangeBetween(*from, *to);
  // An empty drag changes nothing, so an earlier range stays.
  if (r.endTick <= r.startTick) return;
  range_ = std::make_pair(r.startTick, r.endTick);
  selection_.clear();
  // One rectangle for each bar, since a range can run over several systems. The first and last are
  // trimmed to where the range begins and ends, and a bar without a place in the layout is
  // skipped.
  for (int bar = r.firstBar; bar <= r.lastBar; ++bar) {
    const auto& master = score_->masterBars[static_cast<std::size_t>(bar)];
    const auto g = layout->cursorAt(master.startTick);
    if (!g) continue;
    double left = g->bar.left(), right = g->bar.right();
    if (bar == r.firstBar)
      if (auto c = layout->cursorAt(r.startTick)) left = std::max(left, c->line.x());
    // A range that ends exactly at the bar's end keeps the bar's own right edge, because that tick
    // is already the start of the next bar.
    if (bar == r.lastBar && r.endTick < master.startTick + master.lengthTicks())
      if (auto c = layout->cursorAt(r.endTick)) right = std::min(right, c->line.x());
    // At least 2 wide, so a very short range can still be seen.
    selection_ << QVariantMap{{QStringLiteral("x"), left}, {QStringLiteral("y"), g->bar.y()},
                              {QStringLiteral("width"), std::max(2.0, right - left)}, {QStringLiteral("height"), g->bar.height()}};
  }
  applyRange();
  Q_EMIT playingChanged();
}

void NotationViewStore::clearRange() {
  if (!range_) return;
  range_.reset();
  selection_.clear();
  player_->setLoop(std::nullopt);
  Q_EMIT playingChanged();
}

// The loop is in played ticks: the range's first time through, which a repeat may place later.
void NotationViewStore::applyRange() {
  if (!range_ || !player_->loaded()) return;
  const auto& bars = player_->program().timeline->bars();
  const auto played = [&](int scoreTick, bool end, std::int64_t after) -> std::optional<double> {
    for (const auto& p : bars) {
      if (p.startTick < after) continue;
      const auto& master = score_->masterBars[static_cast<std::size_t>(p.masterBar)];
      const int offset = scoreTick - master.startTick;
      // The tick just past a bar counts as part of it for the end of a range alone. A range over a
      // first bar of 3840 ticks therefore ends at offset 3840 of that bar, even when a repeat
      // plays some other bar next.
      if (offset >= 0 && (offset < master.lengthTicks() || (end && offset == master.lengthTicks())))
        return static_cast<double>(p.startTick + offset);
    }
    return std::nullopt;
  };
  const auto start = played(range_->first, false, 0);
  if (!start) return;
  const auto end = played(range_->second, true, static_cast<std::int64_t>(*start));
  if (!end) return;
  player_->setLoop(std::make_pair(*start, *end));
  const double heard = player_->heardTick();
  // Playback already inside the loop goes on undisturbed; otherwise the position moves to the
  // loop's start. The end tick itself counts as outside.
  if (!player_->isPlaying() || heard < *start || heard >= *end) player_->seekTick(*start);
}

void NotationViewStore::followPlayback() {
  if (!player_->loaded()) return;
  const auto& timeline = *player_->program().timeline;
  const auto& bars = timeline.bars();
  if (bars.empty()) return;
  const double tick = player_->heardTick();
  auto it = std::upper_bound(bars.begin(), bars.end(), tick,
                             [](double t, const notation::PlayedBar& b) { return t < static_cast<double>(b.startTick); });
  const notation::PlayedBar& played = it == bars.begin() ? bars.front() : *(it - 1);
  const auto& master = score_->masterBars[static_cast<std::size_t>(played.masterBar)];
  // The offset into the played bar is added to the bar's written place. On a second pass that
  // starts at played tick 7680 of a bar written at 0, tick 8640 gives 960. The clamp holds the
  // cursor at the bar's end when the tick runs past it.
  const int scoreTick = master.startTick + std::clamp(static_cast<int>(tick - static_cast<double>(played.startTick)), 0, master.lengthTicks());
  // Stays empty when there is no layout or no place for the tick, which takes the cursor away.
  QVariantMap c;
  if (const engraving::ScoreLayout* layout = engraving_->layout())
    if (auto g = layout->cursorAt(scoreTick)) {
      c = {{QStringLiteral("x"), g->line.x()},        {QStringLiteral("y"), g->line.y()},
           {QStringLiteral("width"), g->line.width()}, {QStringLiteral("height"), g->line.height()},
           {QStringLiteral("barX"), g->bar.x()},       {QStringLiteral("barWidth"), g->bar.width()},
           {QStringLiteral("system"), g->system},      {QStringLiteral("bar"), g->masterBar}};
    }
  // Compared before the new values are stored, so timer ticks that change nothing send no signal.
  const bool moved = played.masterBar != currentBar_ || c != cursor_;
  currentBar_ = played.masterBar;
  cursor_ = c;
  if (moved) Q_EMIT positionChanged();
  // The count tells the end of the piece apart from a pause, or from a start the audio thread has
  // not yet reported. If it is playing again by now, the ending is noted and playback is left
  // alone.
  if (player_->endings() != endingsSeen_) {
    endingsSeen_ = player_->endings();
    if (!player_->isPlaying()) {
      player_->stop();
      scrollContinuous_ = false;
      setPlaying(false);
    }
  }
}

// ---- commands ----------------------------------------------------------------------------------

bool NotationViewStore::sendCommand(const QVariantMap& command) {
  const QString cmd = command.value(QStringLiteral("cmd")).toString();
  // A missing, non-numeric or non-finite argument gives the fallback, so the casts to int below do
  // not meet NaN.
  auto num = [&](const char* key, double fallback = 0) {
    bool ok = false;
    const double v = command.value(QString::fromLatin1(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
  };
  // A missing index becomes -1, which setTrackVolume and setProgram refuse.
  auto index = [&] { return static_cast<int>(num("i", -1)); };
  try {
    if (cmd == u"bars") {
      const int n = static_cast<int>(num("n"));
      // Zero or less is held as 0, outside the 1 to 12 that stepBars moves in, and is not written
      // to storage.
      barsPerRow_ = n > 0 ? std::clamp(n, 1, 12) : 0;
      applyBars();
      if (barsPerRow_ > 0) writeBarsPref();
      Q_EMIT barsChanged();
    } else if (cmd == u"play") {
      if (!player_->loaded()) return false;
      scrollContinuous_ = true;
      player_->play();
      setPlaying(true);
    } else if (cmd == u"pause") {
      player_->pause();
      setPlaying(false);
    } else if (cmd == u"stop") {
      player_->stop();
      scrollContinuous_ = false;
      setPlaying(false);
      // No bar is current after a stop, as after a fresh load.
      currentBar_ = -1;
      cursor_.clear();
      Q_EMIT positionChanged();
      Q_EMIT playingChanged();
      Q_EMIT scrollToTopRequested();
    } else if (cmd == u"speed") {
      player_->setSpeed(std::clamp(num("v", 1), kMinSpeed, kMaxSpeed));
    } else if (cmd == u"baseGain") {
      // Forgets the volume saved by an earlier fade, so the next fade saves the level set here.
      savedVolume_.reset();
      player_->setMasterVolume(num("v") > 0 ? 1 : 0);
    } else if (cmd == u"masterFade") {
      masterFade(command.value(QStringLiteral("to")), command.value(QStringLiteral("ms")));
    } else if (cmd == u"tempo") {
      // The tempo is applied through "speed".
    } else if (cmd == u"renderTracks") {
      renderTracks(command.value(QStringLiteral("idx")));
    } else if (cmd == u"mute" || cmd == u"solo") {
      const int i = index();
      const bool on = command.value(QStringLiteral("on")).toBool();
      if (cmd == u"mute") player_->setTrackMute(i, on);
      else player_->setTrackSolo(i, on);
      rebuildTracks();
    } else if (cmd == u"vol") {
      // Sets the player's gain as given. Unlike trackVolume it neither scales by the file's volume
      // nor records the value, so it is lost when the player is loaded again.
      player_->setTrackGain(index(), num("v", 1));
    } else if (cmd == u"trackVolume") {
      setTrackVolume(index(), command.value(QStringLiteral("pct")));
      rebuildTracks();
    } else if (cmd == u"program") {
      setProgram(index(), static_cast<int>(num("p")));
    } else if (cmd == u"scale") {
      const double v = num("v");
      // Zero, which a missing value also gives, means normal size. Others are held to the limits:
      // 3 becomes 2.5 and 0.1 becomes 0.5.
      engraving_->setScale(v == 0 ? 1 : std::clamp(v, 0.5, 2.5));
    } else if (cmd == u"wave" || cmd == u"waveTake" || cmd == u"waveRemove" || cmd == u"waveClear") {
      return false;  // take lanes come with score takes
    } else {
      return false;
    }
  } catch (const std::exception& e) {
    // The exception ends here as a logged warning and a false answer, so it does not pass on to
    // the caller.
    audio::TarvelloAudio::instance().log(audio::LogLevel::warning,
                                         "[tq] score command " + cmd.toStdString() + " failed: " + e.what());
    return false;
  }
  return true;
}

void NotationViewStore::masterFade(const QVariant& toValue, const QVariant& msValue) {
  const double toNum = finiteNumber(toValue) ? toValue.toDouble() : -1;
  // A target that is not a number, or lies outside 0 to 1, means silence.
  const double to = toNum >= 0 && toNum <= 1 ? toNum : 0;
  const double ms = finiteNumber(msValue) && msValue.toDouble() > 0 ? msValue.toDouble() : 0;
  const double start = player_->masterVolume();
  // The first fade saves the volume and later ones keep it, so going down in several steps does
  // not lose the level to come back to.
  if (!savedVolume_) savedVolume_ = start;
  if (ms == 0) {
    // An immediate fade to 1 means back to the saved volume and not to full: from 0.6 down to 0,
    // then to 1 with no duration, gives 0.6 again.
    if (to == 1) {
      player_->setMasterVolume(*savedVolume_);
      savedVolume_.reset();
    } else {
      player_->setMasterVolume(to);
    }
    return;
  }
  // The duration is rounded to whole steps, with at least one: a time of 2.6 steps lasts 3.
  const double steps = std::max(1.0, std::round(ms / SCORE_FADE_STEP_MS));
  player_->fadeMasterVolume(to, steps * SCORE_FADE_STEP_MS);
}

void NotationViewStore::renderTracks(const QVariant& idx) {
  std::vector<int> shown;
  const int count = score_ ? static_cast<int>(score_->tracks.size()) : 0;
  for (const QVariant& v : idx.toList()) {
    bool ok = false;
    const int i = v.toInt(&ok);
    // Invalid, out-of-range and repeated entries are skipped and the order is kept: with three
    // tracks, 2, 5, 2, 0 gives 2, 0.
    if (ok && i >= 0 && i < count && std::find(shown.begin(), shown.end(), i) == shown.end()) shown.push_back(i);
  }
  // Also the result when there is no score yet, as when an engraving is set before the first load.
  if (shown.empty()) shown = {0};
  shown_ = shown;
  QVariantList list;
  for (int t : shown_) list << t;
  engraving_->setTracks(list);
  Q_EMIT tracksChanged();
}

void NotationViewStore::setTrackVolume(int i, const QVariant& pctValue) {
  if (!score_ || i < 0 || i >= static_cast<int>(score_->tracks.size())) return;
  const double percent = finiteNumber(pctValue) ? pctValue.toDouble() : 100;
  const double factor = std::clamp(std::round(percent) / 100.0, 0.0, 1.0);
  const notation::Track& t = score_->tracks[static_cast<std::size_t>(i)];
  // The file's volume is out of 16, and the user's percentage multiplies it: 50 percent on a track
  // at 8 gives 0.5 * 0.5 = 0.25. A track without playback data counts as 16.
  const double base = std::clamp((t.hasPlayback ? t.playback.volume : 16) / 16.0, 0.0, 1.0);
  player_->setTrackGain(i, factor * base);
  // The percentage is kept without the file's share, so that startPlayer can pass it in again
  // without counting the file's volume twice.
  volumePct_[i] = static_cast<int>(std::lround(100 * factor));
}

std::map<int, int> NotationViewStore::storedPrograms() const {
  std::map<int, int> out;
  const auto text = prefs().get(SCORE_PROGRAMS_KEY);
  if (!text) return out;
  // The text is one JSON object with an entry for each score key, and in it the track index mapped
  // to a program. Text that does not parse gives an empty object and so an empty map.
  const QJsonObject all = QJsonDocument::fromJson(text->toUtf8()).object();
  const QJsonObject mine = all.value(programsKey()).toObject();
  for (auto it = mine.begin(); it != mine.end(); ++it) {
    bool ok = false;
    const int track = it.key().toInt(&ok);
    // A value that is not a number reads as -1, which the range check below drops.
    const double p = it.value().toDouble(-1);
    if (ok && track >= 0 && track < notation::kMaxTracks && p >= 0 && p <= 127) out[track] = static_cast<int>(p);
  }
  return out;
}

void NotationViewStore::storeProgram(int i, int program) {
  // Without a key there is nowhere to keep the choice; it still applies to the open score.
  if (programsKey().isEmpty()) return;
  // The whole text is read again and a single entry replaced, so the choices for other scores and
  // tracks survive.
  const auto text = prefs().get(SCORE_PROGRAMS_KEY);
  QJsonObject all = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
  QJsonObject mine = all.value(programsKey()).toObject();
  mine.insert(QString::number(i), program);
  all.insert(programsKey(), mine);
  (void)prefs().set(SCORE_PROGRAMS_KEY, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

void NotationViewStore::setProgram(int i, int program) {
  if (!score_ || i < 0 || i >= static_cast<int>(score_->tracks.size())) return;
  program = std::clamp(program, 0, 127);
  storeProgram(i, program);
  applyPrograms({{i, program}});
}

void NotationViewStore::applyPrograms(const std::map<int, int>& programs) {
  if (!score_ || programs.empty()) return;
  // The current score is const and shared with the player's program, so a copy is changed and then
  // put in its place.
  notation::Score score = *score_;
  // A stored index past this score's last track is ignored.
  for (auto [track, program] : programs)
    if (track < static_cast<int>(score.tracks.size())) score = withProgram(score, track, program);
  score_ = std::make_shared<const notation::Score>(std::move(score));
  // Replaced rather than loaded, which would stop playback and reset the mixes. If the player is
  // not loaded yet, startPlayer will build from the new score_ later.
  if (bank_ && playerLoaded_) player_->replaceProgram(prepareScore(score_, *bank_));
  rebuildTracks();
}

QString NotationViewStore::gmNameOf(int program) const { return QString::fromUtf8(gmName(program).data(), static_cast<qsizetype>(gmName(program).size())); }
QString NotationViewStore::instrumentNameOf(int program) const {
  const std::string_view name = instrumentName(program);
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QVariantList NotationViewStore::curatedInstruments() const {
  QVariantList out;
  for (const auto& c : CURATED_INSTRUMENTS)
    out << QVariantMap{{QStringLiteral("label"), QString::fromUtf8(c.label.data(), static_cast<qsizetype>(c.label.size()))},
                       {QStringLiteral("program"), c.program}};
  return out;
}

// ---- audio render ------------------------------------------------------------------------------

void NotationViewStore::renderAudio() {
  // Refusals are reported through renderFinished like results, so the view has one signal to wait
  // for.
  if (!score_ || !bank_ || !player_->loaded()) {
    Q_EMIT renderFinished({{QStringLiteral("error"), QStringLiteral("not ready")}});
    return;
  }
  if (rendering_) {
    Q_EMIT renderFinished({{QStringLiteral("error"), QStringLiteral("busy")}});
    return;
  }
  auto file = audio::TarvelloAudio::instance().renderFiles().create("wav");
  if (!file) {
    Q_EMIT renderFinished({{QStringLiteral("error"), QString::fromStdString(file.reason())}});
    return;
  }
  rendering_ = true;
  Q_EMIT renderingChanged();
  // The worker gets copies: the shared pointers keep the sequence and presets alive, and the mixes
  // stay as they are now, even if another score is loaded or a track muted meanwhile.
  const ScoreProgram program = player_->program();
  const std::vector<TrackMix> mixes = player_->mixes();
  auto alive = alive_;
  const auto target = *file;
  std::thread([this, alive, program, mixes, target] {
    // Called on the render thread, so it just posts the fraction; the signal is sent from the
    // application object's thread if the store still exists.
    auto progress = [this, alive](double f) {
      QMetaObject::invokeMethod(qApp, [this, alive, f] {
        if (*alive) Q_EMIT renderProgress(f);
      });
    };
    auto r = renderScoreWav(*program.sequence, program.presets, mixes, target.path, progress);
    QMetaObject::invokeMethod(qApp, [this, alive, r, target] {
      if (!*alive) return;
      // Cleared before renderFinished goes out, so that a handler can start the next render at
      // once without being told it is busy.
      rendering_ = false;
      Q_EMIT renderingChanged();
      if (!r) Q_EMIT renderFinished({{QStringLiteral("error"), QString::fromStdString(r.reason())}});
      else
        Q_EMIT renderFinished({{QStringLiteral("uri"), QString::fromStdString(target.uri)},
                               {QStringLiteral("durationSec"), r->durationSec()}});
    });
  }).detach();
}

void registerScoreViewTypes() {
  // The static initialiser runs once however often this is called, so the types are not registered
  // twice.
  static const bool once = [] {
    qmlRegisterType<NotationViewStore>("Tarvello.ScorePlayer", 1, 0, "NotationViewStore");
    // The view's toolbar opens the export and print sheets.
    scoreprint::registerScorePrintTypes();
    scoretakes::registerScoreTakesTypes();  // the takes over the score
    return true;
  }();
  (void)once;
}

}  // namespace tq::scoreplayer
