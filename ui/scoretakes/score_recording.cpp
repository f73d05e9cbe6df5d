/*
 * Runs the recording of takes over a score and keeps the list, mix and drawn lanes of the takes
 * already made. Starting picks a sound source, builds a recorder port and hands both to a session,
 * whose progress reports drive the state shown to the user. Stopping or cancelling moves the
 * session out of the object first, then handles the capture when the session answers. A saved
 * overdub is read back from the repository into rows_, and from those rows both the playback store
 * and the lanes are rebuilt. Outside services come from one shared set of dependencies, which must
 * be installed before an object is constructed.
 */
#include "scoretakes/score_recording.h"

#include <QDateTime>
#include <QDebug>
#include <cmath>

#include "db/repository.h"
#include "foundation/date_formats.h"
#include "recording/stoppers.h"
#include "recording/take_alerts.h"
#include "recording/take_list.h"
#include "scoretakes/alignment.h"
#include "webview/key_value_store.h"

namespace tq::scoretakes {
namespace {

// A function-local static, built on first use and shared by every ScoreRecording. Callers get a
// reference, so a set installed later is seen by the next call that reads it, but not by copies
// already made for a running session.
ScoreRecordingDeps& depsSlot() {
  static ScoreRecordingDeps deps;
  return deps;
}

// A missing key, a JSON null or a value of another type gives an empty string, so a row with unset
// columns can be read without an exception.
QString textOf(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>()) : QString();
}
// Unset numeric columns fall back to 0 by default. A row with no startMeasure is therefore placed
// at bar 0, and one with no takeStartSec has its music start at second 0.
double numberOf(const Json& row, const char* key, double fallback = 0) {
  return row.contains(key) && row[key].is_number() ? row[key].get<double>() : fallback;
}

const char* const kInterruptedTitle = "Recording interrupted";

}  // namespace

// A session may answer from inside its own call: it goes on the next turn, disposed.
void ScoreRecording::dropLater(std::unique_ptr<ScoreRecordSession> session) {
  if (!session) return;
  // Dispose happens now and deletion later: the caller may still be inside one of the session's
  // own callbacks, and deleting it there would pull the object from under the running code.
  session->dispose();
  ScoreRecordSession* raw = session.release();
  QMetaObject::invokeMethod(this, [raw] { delete raw; }, Qt::QueuedConnection);
}

namespace {

}  // namespace

// Replaces the whole set. The constructor decides from it whether a takes store exists at all, so
// installing a player afterwards gives no store to objects already built.
void installScoreRecordingDeps(ScoreRecordingDeps deps) { depsSlot() = std::move(deps); }
ScoreRecordingDeps& scoreRecordingDeps() { return depsSlot(); }

ScoreRecording::ScoreRecording(QObject* parent) : QObject(parent) {
  ScoreRecordingDeps& d = depsSlot();
  // Space stops a running take from anywhere.
  unregisterStopper_ = recording::recordingStoppers().add({[this] { return active(); }, [this] { toggle(); }});
  // Without a player there is no store, yet recording and listing still work. Code that uses
  // takes_ must test it first, directly or through takesLoaded().
  if (d.player) {
    takes_ = std::make_unique<ScoreTakes>(*d.player, d.services.makeTimer);
    takes_->onChange = [this] { Q_EMIT takesChanged(); };
  }
  // A one-time fix: an earlier seeding set two bars where one was meant.
  if (d.storage && d.storage->get(QString::fromLatin1(COUNTIN_SEEDED_KEY)) == QStringLiteral("1")) {
    (void)d.storage->remove(QString::fromLatin1(COUNTIN_SEEDED_KEY));
    // The key is removed before this test, so the correction runs once per stored key and a user
    // who later picks two bars keeps them. A stored 0 or 1 is left as it is.
    if (d.countInSetting && d.countInSetting() == 2 && d.setCountInSetting) d.setCountInSetting(1);
  }
}

// The stopper and the level subscription go first because their callbacks use this object. A take
// still running is then finished by a callback that holds no pointer to it, so the answer may come
// after destruction. Other callbacks hold a weak pointer to alive_ and test whether it can still
// be locked.
ScoreRecording::~ScoreRecording() {
  if (unregisterStopper_) unregisterStopper_();
  if (levelSub_) levelSub_();
  if (session_) finishAbandonedTake();
  if (takes_ && takes_->state().scoreKey) takes_->reset();
  *alive_ = false;
}

void ScoreRecording::setUri(const QString& uri) {
  // Setting the same value again returns here, which spares a repository query and a full rebuild
  // of the lanes.
  if (uri_ == uri) return;
  uri_ = uri;
  Q_EMIT optionsChanged();
  listTakes();
}

void ScoreRecording::setScoreId(const QString& id) {
  if (scoreId_ == id) return;
  scoreId_ = id;
  Q_EMIT optionsChanged();
  listTakes();
}

QVariant ScoreRecording::measuresValue() const { return QVariant::fromValue(MeasureList{measures_}); }
void ScoreRecording::setMeasuresValue(const QVariant& v) {
  // A variant of another type is ignored and the present bars stay. A MeasureList that holds a
  // null pointer is accepted, and measures() then falls back to the time signatures.
  if (!v.canConvert<MeasureList>()) return;
  measures_ = v.value<MeasureList>().list;
  Q_EMIT optionsChanged();
  // The takes' places are counted in these bars, which may arrive after the list was read.
  pushTakesToStore();
}
void ScoreRecording::setMeasures(std::vector<charts::ChartMeasure> m) {
  measures_ = std::make_shared<const std::vector<charts::ChartMeasure>>(std::move(m));
  Q_EMIT optionsChanged();
  pushTakesToStore();
}

void ScoreRecording::setTimeSigs(const QStringList& sigs) {
  if (timeSigs_ == sigs) return;
  timeSigs_ = sigs;
  Q_EMIT optionsChanged();
  // The signatures stand in for bars when no measures are set, so the origins of the takes may
  // move with them.
  pushTakesToStore();
}

QVariant ScoreRecording::synthValue() const { return QVariant::fromValue(SynthBridgeHandle{synth_}); }
void ScoreRecording::setSynthValue(const QVariant& v) {
  // A handle with an empty bridge is accepted and clears the synth, after which makeSource()
  // chooses between arranger and click. A value of another type changes nothing.
  if (v.canConvert<SynthBridgeHandle>()) setSynthBridge(v.value<SynthBridgeHandle>().bridge);
}
void ScoreRecording::setSynthBridge(std::shared_ptr<SynthSourceBridge> bridge) {
  synth_ = std::move(bridge);
  Q_EMIT optionsChanged();
}

void ScoreRecording::setContext(const QString& c) {
  if (context_ == c) return;
  context_ = c;
  Q_EMIT optionsChanged();
}

void ScoreRecording::setFocused(bool on) {
  if (focused_ == on) return;
  focused_ = on;
  Q_EMIT optionsChanged();
  // While unfocused the store is not fed, so regaining focus hands it the rows already held in
  // rows_, without a new query. Losing focus resets a store that has a score.
  if (on) pushTakesToStore();
  else if (takes_ && takes_->state().scoreKey) takes_->reset();
}

bool ScoreRecording::available() const {
  // A recorderPort factory counts as a recorder, because makeRecorderPort() uses it in place of
  // the built-in one.
  return (depsSlot().recorder != nullptr || depsSlot().recorderPort != nullptr) && !inPanel();
}

// Real bars win. Otherwise one bar is made per signature: an empty entry leaves the bar's timeSig
// at its default, except that the first bar gets 4/4. For example "", "3/4", "" gives 4/4, 3/4 and
// a bar without a signature of its own. With neither bars nor signatures the result is empty and
// start() refuses to record.
std::vector<charts::ChartMeasure> ScoreRecording::measures() const {
  if (measures_ && !measures_->empty()) return *measures_;
  std::vector<charts::ChartMeasure> out;
  for (int i = 0; i < timeSigs_.size(); ++i) {
    charts::ChartMeasure m;
    if (!timeSigs_[i].isEmpty()) m.timeSig = timeSigs_[i];
    else if (i == 0) m.timeSig = QStringLiteral("4/4");
    out.push_back(std::move(m));
  }
  return out;
}

int ScoreRecording::countInBars() const {
  const auto& d = depsSlot();
  // The stored setting is clamped on reading as well as on writing, so a stored 5 still counts in
  // two bars. With no setting the count-in is one bar.
  return d.countInSetting ? std::clamp(d.countInSetting(), 0, 2) : 1;
}

void ScoreRecording::setCountInBars(int bars) {
  if (auto& d = depsSlot(); d.setCountInSetting) d.setCountInSetting(std::clamp(bars, 0, 2));
  Q_EMIT settingsChanged();
}

// The kind decides where a take ends up: an overdub is stored with its score, bar and music start
// and appears in this list, while a single is stored as an ordinary recording.
QString ScoreRecording::takeKind() const {
  return recMode_ == QLatin1String("wired") ? QStringLiteral("overdub") : QStringLiteral("single");
}

void ScoreRecording::setRecMode(const QString& mode) {
  // Any value but "wired" becomes "speaker", so takeKind() has just two cases to tell apart.
  const QString m = mode == QLatin1String("wired") ? mode : QStringLiteral("speaker");
  if (recMode_ == m) return;
  recMode_ = m;
  Q_EMIT settingsChanged();
}

QString ScoreRecording::routeHint() const {
  return takeKind() == QLatin1String("overdub")
             ? QStringLiteral("Wired headphones detected. Your take will be saved as a separate recording, next to the backing track.")
             : QStringLiteral("Speaker detected. Your take will be saved as one recording that includes the backing track.");
}

// error_ holds the reason code and the sentence is made on demand. A code not listed here gets the
// general microphone sentence at the end, so a new code needs its own branch to say something more
// exact.
QString ScoreRecording::reasonText(const QString& reason) {
  if (reason == QLatin1String("micDenied"))
    return QStringLiteral("Microphone access is blocked. Allow it for Tarvello in your system's privacy settings, then press Record again.");
  if (reason == QLatin1String("micNoAnswer"))
    return QStringLiteral("No answer to the microphone request. Allow microphone access, then press Record again.");
  if (reason == QLatin1String("micUnavailable"))
    return QStringLiteral("No audio input available. Connect a microphone or an interface, then pick it in Settings \u2192 Audio.");
  if (reason == QLatin1String("engine"))
    return QStringLiteral("The recording engine could not start. Nothing was recorded \u2014 please try again.");
  if (reason == QLatin1String("source")) return QStringLiteral("Cannot play this source.");
  if (reason == QLatin1String("bluetooth"))
    return QStringLiteral("Bluetooth headphones delay the sound you hear. Connect wired headphones for a clean take or listen to the speaker.");
  return QStringLiteral("Could not start recording \u2014 check the microphone permission.");
}

QString ScoreRecording::errorText() const { return error_.isEmpty() ? QString() : reasonText(error_); }

void ScoreRecording::clearError() {
  if (error_.isEmpty()) return;
  error_.clear();
  Q_EMIT errorChanged();
}

void ScoreRecording::setState(RecState s) {
  // Cleared before the equality test, so going idle while already idle still drops a leftover
  // report, and listeners to stateChanged find no stale progress.
  if (s == RecState::idle) progress_.reset();
  if (state_ == s) return;
  state_ = s;
  followLevel();
  Q_EMIT stateChanged();
  Q_EMIT progressChanged();
}

// The level is followed while armed, counting in or recording. levelSub_ holds the function that
// ends the subscription, and it also serves as the sign that one exists, so repeated state changes
// do not subscribe twice.
void ScoreRecording::followLevel() {
  const bool wanted = state_ == RecState::armed || state_ == RecState::countIn || state_ == RecState::recording;
  auto& d = depsSlot();
  if (wanted && !levelSub_ && d.subscribeRecordLevel) {
    levelSub_ = d.subscribeRecordLevel([this, alive = std::weak_ptr(alive_)](double peak) {
      if (!alive.lock()) return;
      // A peak that is NaN or infinite becomes 0 and the rest is held between 0 and 1, so 1.3 is
      // shown as 1.
      level_ = std::isfinite(peak) ? std::clamp(peak, 0.0, 1.0) : 0;
      Q_EMIT levelChanged();
    });
  } else if (!wanted && levelSub_) {
    levelSub_();
    levelSub_ = nullptr;
  }
  // No further peaks arrive after unsubscribing, so the last level would otherwise stay on the
  // meter.
  if (!wanted && level_ != 0) {
    level_ = 0;
    Q_EMIT levelChanged();
  }
}

QVariantMap ScoreRecording::progressMap() const {
  if (!progress_) return {};
  const ScoreRecProgress& p = *progress_;
  QVariantMap m{{"state", recStateName(p.state)}, {"countInBarsLeft", p.countInBarsLeft}, {"countInBeat", p.countInBeat},
                {"positionSec", p.positionSec}, {"bar", p.bar}, {"pass", p.pass}, {"elapsedSec", p.elapsedSec}};
  // The key is left out until the music start is known, which lets a reader tell "not known yet"
  // from a start at second 0.
  if (p.takeStartSec) m.insert("takeStartSec", *p.takeStartSec);
  return m;
}

QString ScoreRecording::statusText() const {
  switch (state_) {
    case RecState::preparing:
    case RecState::armed: return QStringLiteral("Waiting for the microphone\u2026");
    case RecState::countIn: {
      const int n = session_ ? session_->countInBars() : countInBars();
      // Before the first report all bars count as left. With n = 2, two bars left gives 2 - 2 + 1
      // = 1, shown as "1 / 2", and one bar left gives "2 / 2".
      const int left = progress_ ? progress_->countInBarsLeft : n;
      QString s = QStringLiteral("COUNT-IN \u00b7 %1 / %2").arg(n - left + 1).arg(n);
      if (progress_ && progress_->countInBeat > 0) s += QStringLiteral(" \u00b7 ") + QString::number(progress_->countInBeat);
      return s;
    }
    case RecState::recording: {
      // Positions before the music starts are negative and shown as zero. Bars are counted from 0
      // inside, so bar 4 reads "Bar 5", and a negative or missing bar reads "Bar 1".
      const double pos = progress_ ? std::max(0.0, progress_->positionSec) : 0;
      const int bar = progress_ && progress_->bar >= 0 ? progress_->bar + 1 : 1;
      return clockText(pos) + QStringLiteral(" \u00b7 Bar ") + QString::number(bar);
    }
    case RecState::saving: return QStringLiteral("Saving\u2026");
    default: return {};
  }
}

// The order of the tests is the priority: a synth bridge wins over the arranger, the arranger
// needs both its switch and a style, and the click is what remains. Each call makes a new source,
// so changed options reach the next take and not the running one.
std::shared_ptr<RecordSource> ScoreRecording::makeSource() const {
  auto& d = depsSlot();
  auto clock = d.audioNow;
  if (synth_) return std::make_shared<SynthSource>(*synth_, clock);
  if (arrangerOn_ && !styleId_.isEmpty()) {
    ArrangerSourceOptions a;
    a.measures = measures();
    a.style = styleId_;
    a.seed = uri_;
    a.feel = feel_ == QLatin1String("straight") ? band::Feel::straight
             : feel_ == QLatin1String("swing")  ? band::Feel::swing
                                                 : band::Feel::automatic;
    a.constantEighths = constantEighths_;
    a.extensions = extensions_;
    a.sink = d.bandSink;
    a.prepareVoices = d.bandPrepare;
    // The tempo is copied here, so the arranger source keeps the value it was made with even if
    // bpm_ changes, unlike the session's own bpm callback, which reads the member each time.
    a.bpm = [bpm = bpm_] { return bpm; };
    return std::make_shared<ArrangerSource>(std::move(a));
  }
  return std::make_shared<ClickSource>(measures(), clock, denominator_ > 0 ? std::optional(denominator_) : std::nullopt, loops_);
}

// Used twice: for the first side file, when no session exists yet and the count-in comes from the
// setting, and for later patches, when the session's own count is used. For a single take the
// score fields are written as null, so a patch replaces values left from an overdub.
Json ScoreRecording::recoveryTakeFields() const {
  const QString kind = takeKind();
  const bool overdub = kind == QLatin1String("overdub");
  return Json{{"takeKind", kind.toStdString()},
              {"scoreId", overdub && !scoreId_.isEmpty() ? Json(scoreId_.toStdString()) : Json()},
              {"scoreUri", overdub ? Json(uri_.toStdString()) : Json()},
              {"startMeasure", startBar_},
              {"countInBars", session_ ? session_->countInBars() : countInBars()}};
}

RecorderPort ScoreRecording::makeRecorderPort(const QString& sourceKind) {
  auto& d = depsSlot();
  RecorderPort p;
  recording::TakeRecorder* rec = d.recorder;
  Json recovery{{"origin", "score"},
                {"sourceType", sourceKind.toStdString()},
                {"bpm", bpm_},
                {"withClick", sourceKind == QLatin1String("click")},
                {"pieceId", d.currentSong && d.currentSong() ? Json(*d.currentSong()) : Json()},
                {"sessionId", d.sessionId && d.sessionId() ? Json(*d.sessionId()) : Json()}};
  // What the take belongs to is in the side file from its first sample: a kill before the first
  // progress still recovers a take laid under its score at its bar.
  recovery.update(recoveryTakeFields());
  // A supplied factory gets the same recovery fields but replaces the whole port, so none of the
  // functions below apply to it.
  if (d.recorderPort) return d.recorderPort(recovery);
  p.start = [rec, recovery](std::function<void(bool)> done) {
    if (!rec) return done(false);
    recording::TakeRecorder::Options o;
    o.recovery = recovery;
    o.cue = false;
    // Success needs both a call without an error and a true value inside the result.
    rec->start(o, [done](Result<bool> ok) { done(ok.ok() && *ok); });
  };
  p.stop = [rec](std::function<void(std::optional<recording::TakeCapture>)> done) {
    if (!rec) return done(std::nullopt);
    rec->stopAndSave(std::move(done));
  };
  p.discard = [rec](const recording::TakeCapture& c) {
    if (rec) rec->discard(c);
  };
  p.now = [clock = d.audioNow] {
    // Without a clock, or with a reading that is not finite, the time is 0, so later sums are not
    // spoiled by NaN.
    const double t = clock ? clock() : 0;
    return std::isfinite(t) ? t : 0;
  };
  p.roundTripSec = [diag = d.timingDiagnostics] { return diag ? scoreRoundTripSec(diag()) : 0; };
  p.captureLeadSec = [diag = d.timingDiagnostics]() -> std::optional<double> {
    if (!diag) return std::nullopt;
    const Json j = diag();
    if (!j.contains("recCaptureLeadMs") || !j["recCaptureLeadMs"].is_number()) return std::nullopt;
    const double ms = j["recCaptureLeadMs"].get<double>();
    // Zero is a valid lead, while negative, non-finite or one-second-and-longer values count as
    // unknown. A reading of 12 ms gives 0.012 s.
    return std::isfinite(ms) && ms >= 0 && ms < 1000 ? std::optional(ms / 1000) : std::nullopt;
  };
  p.fileOriginSec = [diag = d.timingDiagnostics]() -> std::optional<double> {
    if (!diag) return std::nullopt;
    const Json j = diag();
    if (!j.contains("recFileOriginAudioSec") || !j["recFileOriginAudioSec"].is_number()) return std::nullopt;
    const double s = j["recFileOriginAudioSec"].get<double>();
    // Unlike the capture lead, zero counts as unknown here, since the origin must be a positive
    // time on the audio clock.
    return std::isfinite(s) && s > 0 ? std::optional(s) : std::nullopt;
  };
  p.permission = d.permission ? d.permission : [] { return QStringLiteral("unknown"); };
  p.startFailure = d.startFailure ? d.startFailure : [] { return QString(); };
  return p;
}

void ScoreRecording::start() {
  // busy_ covers the wait for an answer to a start or a stop, and session_ covers the take in
  // between. Both are needed, as stop() empties session_ long before its answer arrives.
  if (inPanel() || busy_ || session_ || !enabled_ || !available()) return;
  if (measures().empty()) return;
  clearError();
  busy_ = true;
  auto& d = depsSlot();
  if (d.prepareClicks) d.prepareClicks();
  std::shared_ptr<RecordSource> source = makeSource();
  SessionOptions o;
  o.source = source;
  port_ = makeRecorderPort(source->kind());
  // The port is also kept in port_, because captures are discarded through it after the session
  // has been moved out.
  o.recorder = port_;
  o.services = d.services;
  o.countInBars = countInBars();
  o.bpm = [this] { return bpm_; };
  o.meter = Meter{beatsPerBar_, denominator_};
  o.onProgress = [this](const ScoreRecProgress& p) {
    // Stored before setState(), so listeners to stateChanged already read the new values. The
    // error state is not taken over; the reason arrives through onError.
    progress_ = p;
    if (p.state != state_ && p.state != RecState::error) setState(p.state);
    // The side file learns where the music starts, so a rebuilt take keeps its alignment.
    // From the count-in on: a kill before the music starts keeps the alignment too.
    const bool running = p.state == RecState::countIn || p.state == RecState::recording;
    // The patch goes through the built-in recorder, so it is skipped when a supplied port does the
    // recording.
    if (running && p.takeStartSec && depsSlot().recorder && !depsSlot().recorderPort) {
      Json patch = recoveryTakeFields();
      const QString key = QString::fromStdString(patch["takeKind"].get<std::string>()) + u':' +
                          QString::number(*p.takeStartSec, 'f', 4);
      // Progress comes often but the side file is patched just when the kind or the start changes.
      // The key looks like "overdub:2.1250"; with four decimals, changes that round to the same
      // tenth of a millisecond cause no write.
      if (key != lastRecoveryKey_) {
        lastRecoveryKey_ = key;
        patch["takeStartSec"] = *p.takeStartSec;
        depsSlot().recorder->updateRecovery(patch);
      }
    }
    Q_EMIT progressChanged();
  };
  o.onError = [this](const QString& reason) {
    error_ = reason;
    Q_EMIT errorChanged();
  };
  // A new take has a new side file, so its first patch must go out even if kind and start equal
  // those of the previous take.
  lastRecoveryKey_.clear();
  session_ = std::make_unique<ScoreRecordSession>(std::move(o));
  ScoreRecordSession* mine = session_.get();
  // Set before start(), because the session may answer inside that call and a later assignment
  // would overwrite the outcome.
  setState(RecState::preparing);
  mine->start(startBar_, [this, mine, alive = std::weak_ptr(alive_)](bool ok) {
    if (!alive.lock()) return;
    busy_ = false;
    // cancel() may have taken the session away while the start was pending. The raw pointer is
    // just compared, not followed, and on a mismatch the session is no longer this callback's to
    // drop.
    if (session_.get() != mine) return;
    if (!ok) {
      dropLater(std::move(session_));
      setState(RecState::idle);
      return;
    }
    // The kind is fixed once recording has begun, so plugging or unplugging headphones during the
    // take does not change how it is saved.
    fixedKind_ = takeKind();
    Q_EMIT stateChanged();
  });
}

// During preparation stop() would return at once because busy_ is set, so the take is cancelled
// instead. While a stop is awaiting its answer session_ is empty, and start() is refused by busy_.
void ScoreRecording::toggle() {
  if (!session_) return start();
  if (state_ == RecState::preparing) return cancel();
  stop();
}

void ScoreRecording::alert(const QString& title, const QString& message) {
  if (auto& d = depsSlot(); d.alert) d.alert(title, message);
}

void ScoreRecording::discardCapture(const recording::TakeCapture& c) {
  if (port_.discard) port_.discard(c);
}

void ScoreRecording::stop() {
  if (busy_ || !session_) return;
  busy_ = true;
  std::unique_ptr<ScoreRecordSession> owned = std::move(session_);
  ScoreRecordSession* s = owned.get();
  const QString kind = fixedKind_;
  const QString sourceType = s->sourceType();
  // The callback must own the session until it answers, and std::function needs a copyable
  // callable, so the unique_ptr travels inside a shared_ptr. The raw pointer s stays valid for the
  // call below.
  auto holder = std::make_shared<std::unique_ptr<ScoreRecordSession>>(std::move(owned));
  s->stop([this, holder, kind, sourceType, alive = std::weak_ptr(alive_)](std::optional<ScoreTakeResult> r) {
    if (!alive.lock()) return;
    setState(RecState::idle);
    // The repository may throw while saving. Catching here lets the lines after the block run,
    // which drop the session and clear busy_; without that no new take could start.
    try {
      if (r) {
        for (const auto& a : recording::takeAlerts(r->capture.writeFailed, false, false))
          alert(QString::fromStdString(a.title), QString::fromStdString(a.message));
        if (r->capture.interrupted)
          alert(QString::fromLatin1(kInterruptedTitle),
                r->musicalDurationSec > 0
                    ? QStringLiteral("Audio was interrupted while recording (a call or another app). Listen to the take to check it.")
                    : QStringLiteral("Audio was interrupted while recording (a call or another app). Nothing was saved."));
        // Stopped before the music began: nothing is kept, so nothing comes back at the next start.
        if (!(r->musicalDurationSec > 0)) discardCapture(r->capture);
        else saveResult(*r, kind, sourceType);
      }
    } catch (const std::exception& e) {
      qWarning("[tq] score take not saved: %s", e.what());
      alert(QStringLiteral("Tarvello"), QStringLiteral("Recording could not be saved."));
    }
    dropLater(std::move(*holder));
    busy_ = false;
    Q_EMIT stateChanged();
  });
}

void ScoreRecording::cancel() {
  if (!session_) return;
  std::unique_ptr<ScoreRecordSession> owned = std::move(session_);
  ScoreRecordSession* s = owned.get();
  auto holder = std::make_shared<std::unique_ptr<ScoreRecordSession>>(std::move(owned));
  // Cleared by hand so that a cancel during preparation leaves the object ready for a new start
  // without waiting for the session's answer.
  busy_ = false;
  setState(RecState::idle);
  s->cancel([this, holder, alive = std::weak_ptr(alive_)](std::optional<recording::TakeCapture> c) {
    if (c) discardCapture(*c);
    if (alive.lock()) dropLater(std::move(*holder));
  });
}

void ScoreRecording::saveResult(const ScoreTakeResult& r, const QString& kind, const QString& sourceType) {
  auto& d = depsSlot();
  if (!d.repository) return;
  db::NewRecording row;
  const std::int64_t now = d.nowMs ? d.nowMs() : QDateTime::currentMSecsSinceEpoch();
  const std::optional<std::string> piece = d.currentSong ? d.currentSong() : std::nullopt;
  const bool overdub = kind == QLatin1String("overdub");
  if (overdub) {
    // The number is taken from the takes listed now: with three rows the new one is named "take
    // 4". It is part of the name, and the row is identified by its id.
    const long long n = static_cast<long long>(rows_.size()) + 1;
    row.takeName = title_ + QStringLiteral(" \u2014 take ") + QString::number(n);
    row.scoreId = scoreId_.isEmpty() ? std::nullopt : std::optional(scoreId_.toStdString());
    row.scoreUri = uri_;
    // Bar, count-in and music start come from the session's result, since the options of this
    // object may have changed during the take.
    row.startMeasure = r.startMeasure;
    row.countInBars = r.countInBars;
    row.takeStartSec = r.takeStartSec;
  } else {
    row.takeName = d.fmtDateTime ? d.fmtDateTime(now) : QString::number(now);
  }
  row.pieceId = piece;
  row.sessionId = d.sessionId ? d.sessionId() : std::nullopt;
  // The stored tempo is a whole number, so 92.5 is saved as 93, and the list later computes the
  // take's position from that rounded value.
  row.bpm = std::llround(r.bpm);
  row.durationSec = r.capture.durationSec;
  row.filePath = r.capture.uri;
  row.latencyOffsetMs = r.latencyMs;
  row.origin = "score";
  row.withClick = sourceType == QLatin1String("click");
  row.takeKind = kind.toStdString();
  row.sourceType = sourceType.toStdString();
  const QString id = QString::fromStdString(d.repository->logRecording(row));
  if (overdub) {
    // Must come before listTakes(), where originFor() and the lanes look for the map by id.
    // Without it they would use a map calculated from the bars.
    rememberedMaps_[id] = r.map;
    if (takes_) takes_->setActive(id);
    listTakes();
    // Set again because the list push in between can make another take active through
    // consumeTakeOnOpen.
    if (takes_) takes_->setActive(id);
  } else if (d.announceSavedTake) {
    // A single take does not join this score's list, so it is announced with what others need to
    // show it.
    recording::SavedTake t;
    t.id = id;
    t.uri = r.capture.uri;
    t.name = row.takeName;
    t.durationSec = r.capture.durationSec;
    if (piece) t.pieceId = QString::fromStdString(*piece);
    d.announceSavedTake(t);
  }
  Q_EMIT takeSaved(id, kind);
}

void ScoreRecording::finishAbandonedTake(std::function<void(std::optional<QString>)> done) {
  if (!done) done = [](std::optional<QString>) {};
  // A session already saving is left alone, and done is still called, so a caller waiting for an
  // answer gets one on this path too.
  if (!session_ || session_->state() == RecState::saving) return done(std::nullopt);
  std::unique_ptr<ScoreRecordSession> owned = std::move(session_);
  ScoreRecordSession* s = owned.get();
  // State, kind, source and tempo are read before cancel(), which ends the session and could
  // change them.
  const bool wasRecording = s->state() == RecState::recording;
  const QString kind = fixedKind_, sourceType = s->sourceType();
  const double bpm = s->bpm();
  auto holder = std::make_shared<std::unique_ptr<ScoreRecordSession>>(std::move(owned));
  // Captures no this, and takes the port by value, so the callback works after the object is
  // destroyed. The answer is a bare capture without a map or music start, so the row is built from
  // it and the values read above.
  s->cancel([holder, wasRecording, kind, sourceType, bpm, done, port = port_](std::optional<recording::TakeCapture> c) {
    auto finish = [&](std::optional<QString> id) {
      if (*holder) (*holder)->dispose();
      done(id);
    };
    auto& d = depsSlot();
    if (!c || c->uri.isEmpty()) return finish(std::nullopt);
    // Stopped during preparation or count-in, so the capture holds no music and is thrown away.
    if (!wasRecording) {
      if (port.discard) port.discard(*c);
      return finish(std::nullopt);
    }
    if (!d.repository) return finish(std::nullopt);
    try {
      db::NewRecording row;
      row.takeName = d.fmtDateTime ? d.fmtDateTime(d.nowMs ? d.nowMs() : 0) : QString();
      row.pieceId = d.currentSong ? d.currentSong() : std::nullopt;
      row.sessionId = d.sessionId ? d.sessionId() : std::nullopt;
      row.bpm = std::llround(bpm);
      row.durationSec = c->durationSec;
      row.filePath = c->uri;
      row.latencyOffsetMs = c->latencyMs;
      row.origin = "score";
      row.takeKind = kind.toStdString();
      row.withClick = sourceType == QLatin1String("click");
      row.sourceType = sourceType.toStdString();
      const QString id = QString::fromStdString(d.repository->logRecording(row));
      if (c->interrupted && d.alert)
        d.alert(QString::fromLatin1(kInterruptedTitle),
                QStringLiteral("Audio was interrupted while recording (a call or another app). Listen to the take to check it."));
      finish(id);
    } catch (const std::exception&) {
      if (d.alert) d.alert(QStringLiteral("Tarvello"), QStringLiteral("The take was recorded but could not be added to Recordings."));
      finish(std::nullopt);
    }
  });
}

// The id is preferred and the uri is used when there is none. With neither there is no key, and
// listTakes() leaves the list empty.
std::optional<QString> ScoreRecording::scoreKey() const {
  if (!scoreId_.isEmpty()) return scoreId_;
  if (!uri_.isEmpty()) return uri_;
  return std::nullopt;
}

void ScoreRecording::reloadTakes() { listTakes(); }

QString ScoreRecording::durationText(double sec) { return foundation::fmtLength(sec); }

double ScoreRecording::audioNow() const {
  auto& d = depsSlot();
  const double t = d.audioNow ? d.audioNow() : 0;
  return std::isfinite(t) ? t : 0;
}

// Bars count from 0, and bar 0 or below starts at 0. The fraction moves within the bar: if it runs
// from 2 s to 4 s, 0.25 gives 2 + 0.25 * 2 = 2.5 s, and anything above 1 stops at 4 s. A fraction
// or bar end that cannot be used gives the start of the bar.
double ScoreRecording::musicalSecondsOfBar(int bar, double fraction) const {
  const charts::TimelineMap map = arithmeticMapAt(bpm_);
  const double start = bar <= 0 ? 0 : map.secondsForBar(bar);
  if (!std::isfinite(start) || start < 0) return 0;
  const double end = map.secondsAfterBar(std::max(0, bar));
  if (!std::isfinite(fraction) || fraction <= 0 || !std::isfinite(end) || end <= start) return start;
  return start + std::min(1.0, fraction) * (end - start);
}

void ScoreRecording::listTakes() {
  auto& d = depsSlot();
  // Cleared before the query, so after a failure, in a panel or without a key the push below
  // removes the old takes instead of showing those of another score.
  rows_.clear();
  if (!inPanel() && d.repository && scoreKey()) {
    try {
      rows_ = d.repository->listScoreTakes(scoreId_.isEmpty() ? std::nullopt : std::optional(scoreId_.toStdString()),
                                           uri_.isEmpty() ? std::nullopt : std::optional(uri_));
    } catch (const std::exception& e) {
      qWarning("[tq] score takes not listed: %s", e.what());
    }
  }
  pushTakesToStore();
}

// Takes the given tempo if positive, then the current one, then 120, so the map is not built on a
// zero or negative tempo.
charts::TimelineMap ScoreRecording::arithmeticMapAt(double bpm) const {
  return charts::arithmeticTimelineMap({.measures = measures(), .bpm = bpm > 0 ? bpm : (bpm_ > 0 ? bpm_ : 120),
                                        .denominator = denominator_ > 0 ? std::optional(denominator_) : std::nullopt,
                                        .loops = loops_});
}

// Finds where on the score's timeline a take begins, at the take's own tempo. A map remembered
// from the recording is preferred, rescaled to that tempo; other takes use one calculated from the
// bars. In plain 4/4 at 120 a bar lasts 2 s, so start bar 4 gives 8 s. A result that is not finite
// or not positive becomes 0.
double ScoreRecording::originFor(int startMeasure, double bpm, const QString& id) const {
  if (startMeasure <= 0) return 0;
  double at = 0;
  if (auto it = rememberedMaps_.find(id); it != rememberedMaps_.end() && it->second)
    at = it->second->withBpm(bpm > 0 ? bpm : it->second->bpm()).secondsForBar(startMeasure);
  else
    at = arithmeticMapAt(bpm).secondsForBar(startMeasure);
  return std::isfinite(at) && at > 0 ? at : 0;
}

// Rebuilds everything derived from rows_ without querying the repository, so it can run again
// whenever bars, signatures or focus change. The store is fed just while focused and outside a
// panel; the lanes are refreshed in any case.
void ScoreRecording::pushTakesToStore() {
  std::vector<ScoreTake> takes;
  QStringList ids;
  for (const Json& row : rows_) {
    ScoreTake t;
    t.id = textOf(row, "id");
    t.uri = textOf(row, "filePath");
    t.name = textOf(row, "takeName");
    t.durationSec = numberOf(row, "durationSec");
    t.takeStartSec = numberOf(row, "takeStartSec");
    t.bpm = numberOf(row, "bpm");
    t.sourceType = textOf(row, "sourceType");
    t.recordedAt = textOf(row, "recordedAt");
    t.originSec = originFor(static_cast<int>(numberOf(row, "startMeasure")), t.bpm, t.id);
    takes.push_back(t);
    ids << t.id;
  }
  if (takes_ && focused_ && !inPanel()) {
    // A take whose place moved (its bars arrived after the list) is aligned again.
    const std::vector<ScoreTake>& before = takes_->state().takes;
    // Compared before setTakes() is called, since "before" refers to the store's own list, which
    // that call replaces.
    bool moved = before.size() != takes.size();
    for (size_t i = 0; !moved && i < takes.size(); ++i)
      moved = before[i].id != takes[i].id || before[i].originSec != takes[i].originSec || before[i].takeStartSec != takes[i].takeStartSec;
    takes_->setTakes(scoreKey(), takes);
    // Loading is skipped when the takes are loaded and in place, so a push that changes nothing
    // does not disturb them.
    if (!takes.empty() && (!takes_->state().loaded || moved)) takes_->load();
    if (auto& d = depsSlot(); d.consumeTakeOnOpen && !ids.isEmpty())
      if (auto open = d.consumeTakeOnOpen(ids)) takes_->setActive(*open);
  }
  // Lanes of takes no longer listed go; new ones are built from their peaks.
  std::erase_if(laneTakes_, [&](const auto& kv) { return !ids.contains(kv.first); });
  for (const ScoreTake& t : takes) {
    auto it = laneTakes_.find(t.id);
    // Entries survive from one push to the next, so peaks are requested once per take and not each
    // time the bars change.
    if (it == laneTakes_.end()) {
      LaneTake lane;
      lane.id = t.id;
      it = laneTakes_.emplace(t.id, std::move(lane)).first;
      auto& d = depsSlot();
      if (d.peaks) {
        // The answer may come after the take has left the list, so the callback looks the entry up
        // by id again and does not hold a reference to it.
        d.peaks(t.uri, this, [this, id = t.id, start = t.takeStartSec](std::shared_ptr<const waves::DecodedPeaks> p) {
          auto found = laneTakes_.find(id);
          if (found == laneTakes_.end() || !p) return;
          found->second.peaks = p;
          if (takes_) takes_->setTakeAutoGain(id, waves::takeAutoGain(*p, start));
          buildLanes(id);
        });
      }
    }
    LaneTake& lane = it->second;
    std::shared_ptr<const charts::TimelineMap> map;
    if (auto m = rememberedMaps_.find(t.id); m != rememberedMaps_.end() && m->second)
      map = std::make_shared<const charts::TimelineMap>(m->second->withBpm(t.bpm > 0 ? t.bpm : m->second->bpm()));
    else
      map = std::make_shared<const charts::TimelineMap>(arithmeticMapAt(t.bpm));
    lane.map = map;
    lane.originSec = t.originSec;
    lane.window = drawableTakeWindow(t.takeStartSec, t.durationSec, lane.peaks ? lane.peaks->durationSec : 0);
    // If the peaks arrived inside the request above, buildLanes() returned early for want of a
    // map. The map is set by now, so the lanes are built here.
    if (lane.peaks) buildLanes(t.id);
  }
  // The revision grows together with each lanesChanged, which gives readers a value that differs
  // after every change.
  ++lanesRevision_;
  Q_EMIT lanesChanged();
  Q_EMIT takesChanged();
}

// Does nothing until the entry has a map. The window is worked out again from the row, because the
// decoded length may have become known since the last push.
void ScoreRecording::buildLanes(const QString& id) {
  auto it = laneTakes_.find(id);
  if (it == laneTakes_.end() || !it->second.map) return;
  LaneTake& lane = it->second;
  const double decoded = lane.peaks ? lane.peaks->durationSec : 0;
  for (const Json& row : rows_)
    if (textOf(row, "id") == id)
      lane.window = drawableTakeWindow(numberOf(row, "takeStartSec"), numberOf(row, "durationSec"), decoded);
  lane.lanes = buildBarLanes({.peaks = lane.peaks.get(), .map = lane.map.get(), .takeStartSec = lane.window.takeStartSec,
                              .durationSec = lane.window.durationSec, .originSec = lane.originSec});
  ++lanesRevision_;
  Q_EMIT lanesChanged();
}

// Null while the peaks are still awaited, so a caller that gets a pointer can rely on peaks being
// there.
const LaneTake* ScoreRecording::activeLaneTake() const {
  auto it = laneTakes_.find(activeTakeId());
  return it == laneTakes_.end() || !it->second.peaks ? nullptr : &it->second;
}

const std::vector<BarLane>& ScoreRecording::lanes() const {
  // The method returns a reference, so it needs an empty vector that outlives the call for takes
  // with no peaks yet.
  static const std::vector<BarLane> none;
  const QString active = activeTakeId();
  auto it = laneTakes_.find(active);
  return it == laneTakes_.end() || !it->second.peaks ? none : it->second.lanes;
}

// With no take chosen in the store, the first listed row counts as active; an empty list gives an
// empty id.
QString ScoreRecording::activeTakeId() const {
  if (takes_ && takes_->state().activeId) return *takes_->state().activeId;
  return rows_.empty() ? QString() : textOf(rows_.front(), "id");
}

int ScoreRecording::activeTakeNumber() const {
  const int n = static_cast<int>(rows_.size());
  const QString active = activeTakeId();
  // Numbers run down the list: of three rows the first is 3 and the last 1, which fits
  // saveResult() naming a new take with the row count plus one. An unknown id gives the row count,
  // so 0 for an empty list.
  for (int i = 0; i < n; ++i)
    if (textOf(rows_[static_cast<size_t>(i)], "id") == active) return n - i;
  return n;
}

QVariantList ScoreRecording::takesList() const {
  QVariantList out;
  const bool solo = soloActive();
  const QString active = activeTakeId();
  for (const Json& row : rows_) {
    const QString id = textOf(row, "id");
    const recording::RecordingLabel label = recording::recordingLabelInfo(row);
    // Mute and solo feed the dimmed flag below: a take is dimmed if it is muted, if something else
    // is soloed and it is not, or if it is not the active one.
    const bool muted = isMuted(id), soloed = isSoloed(id);
    out << QVariantMap{{"id", id},
                       {"name", textOf(row, "takeName")},
                       {"durationText", foundation::fmtLength(numberOf(row, "durationSec"))},
                       {"label", label.label},
                       {"multitrack", label.multitrack},
                       {"active", id == active},
                       {"muted", muted},
                       {"solo", soloed},
                       {"dimmed", muted || (solo && !soloed) || id != active}};
  }
  return out;
}

QVariantList ScoreRecording::mixTakes() const {
  QVariantList out;
  if (!takes_) return out;
  const auto& s = takes_->state();
  // Gains are matched to takes by position, so scoreGains() must keep the order of the mix. A take
  // with no gain at its index is given 0 and stays silent.
  const ScoreGains g = scoreGains(s.base, s.mix);
  for (size_t i = 0; i < s.takes.size(); ++i) {
    const ScoreTake& t = s.takes[i];
    out << QVariantMap{{"uri", t.uri}, {"gain", i < g.takes.size() ? g.takes[i] : 0.0}, {"takeStartSec", t.takeStartSec},
                       {"originSec", t.originSec}, {"durationSec", t.durationSec}};
  }
  return out;
}

bool ScoreRecording::isMuted(const QString& id) const {
  if (!takes_) return false;
  const auto& s = takes_->state();
  // The base is kept apart from the mix, so its id is tested first. An id found in neither counts
  // as not muted.
  if (id == s.base.id) return s.base.muted;
  for (const MixEntry& e : s.mix)
    if (e.id == id) return e.muted;
  return false;
}

bool ScoreRecording::isSoloed(const QString& id) const {
  if (!takes_) return false;
  const auto& s = takes_->state();
  if (id == s.base.id) return s.base.solo;
  for (const MixEntry& e : s.mix)
    if (e.id == id) return e.solo;
  return false;
}

bool ScoreRecording::soloActive() const {
  if (!takes_) return false;
  return takes_->state().base.solo || anySolo(takes_->state().mix);
}
// With no store, or in a panel, the base plays at gain 1, unaffected by any take mix.
double ScoreRecording::baseGain() const { return takes_ && !inPanel() ? takes_->state().baseGain : 1; }
bool ScoreRecording::baseMuted() const { return takes_ && takes_->state().base.muted; }
bool ScoreRecording::baseSoloed() const { return takes_ && takes_->state().base.solo; }
bool ScoreRecording::takesLoaded() const { return takes_ && !inPanel() && takes_->state().loaded; }
bool ScoreRecording::loadError() const { return takes_ && takes_->state().loadError; }

void ScoreRecording::setActiveTake(const QString& id) {
  if (takes_) takes_->setActive(id);
  // lanes() follows the active take, so choosing another one changes what should be drawn even
  // though no lane was rebuilt.
  ++lanesRevision_;
  Q_EMIT lanesChanged();
}
void ScoreRecording::toggleMute(const QString& id) {
  if (takes_) takes_->toggleMute(id);
}
void ScoreRecording::toggleSolo(const QString& id) {
  if (takes_) takes_->toggleSolo(id);
  ++lanesRevision_;
  Q_EMIT lanesChanged();
}

void ScoreRecording::deleteTake(const QString& id) {
  auto& d = depsSlot();
  if (!d.repository || id.isEmpty()) return;
  try {
    d.repository->softDeleteRecording(id.toStdString());
  } catch (const std::exception& e) {
    qWarning("[tq] score take not deleted: %s", e.what());
  }
  // Runs after a failed delete too, so the list shows what the repository really holds.
  listTakes();
}

void ScoreRecording::playTakes(double s) {
  if (!takesLoaded()) return;
  takes_->seekMusical(s);
  takes_->play();
}

void ScoreRecording::playTakesAt(double s, double at) { startTakesAt(s, at, false); }
void ScoreRecording::playTakesInStepAt(double s, double at) { startTakesAt(s, at, true); }

double ScoreRecording::takesStartTime(double soonest) {
  if (!takesLoaded()) return soonest;
  // A little beyond the lead: the clock moves on between this answer and the start.
  constexpr double kMarginSec = 0.01;
  // With the clock at 10.00, a lead of 0.05 and soonest at 10.02, the answer is the later of 10.02
  // and 10.06, so 10.06. Without loaded takes soonest is returned unchanged.
  return std::max(soonest, audioNow() + takes_->startLeadSec() + kMarginSec);
}

void ScoreRecording::startTakesAt(double s, double at, bool inStep) {
  if (!takesLoaded()) return;
  // If the store refuses the timed start, the takes are sought to s and started at once, so they
  // still play, though not at the requested moment.
  if (!(inStep ? takes_->playAtMusicalInStep(s, at) : takes_->playAtMusical(s, at))) {
    takes_->seekMusical(s);
    takes_->play();
  }
}

void ScoreRecording::pauseTakes() {
  if (takesLoaded()) takes_->pause();
}

void ScoreRecording::syncTakes(double s, double now) {
  if (!takesLoaded()) return;
  // The store compares the positions; here a reported drift is just logged, and an empty answer
  // logs nothing.
  if (const auto drift = takes_->syncMusical(s, now)) qInfo("[tq] score takes drifted %.3f s; seeking", *drift);
}

}  // namespace tq::scoretakes
