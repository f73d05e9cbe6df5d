/*
 * Records a take beside a play-along source. A start prepares the source, opens the microphone,
 * then counts in or begins at once; a frame timer ticks the source and reports progress until
 * stop() hands back the capture with its place in the music, or cancel() ends the run without
 * aligning it. Musical times are measured from zeroSec_, the clock time at which the music begins.
 * Most steps finish in callbacks, so start, stop, cancel and dispose each raise gen_ to void older
 * answers, and a weak hold on alive_ tells late ones that the session is gone. The pending
 * microphone start and the holder count are shared by all sessions.
 */
#include "scoretakes/record_session.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "rhythm/count_in_plan.h"
#include "scoretakes/alignment.h"

namespace tq::scoretakes {
namespace {

// The one microphone start in flight for all sessions, and how many sessions hold the capture.
struct MicStart {
  std::vector<std::function<void(bool)>> waiters;
};
// Null while no start is in flight.
std::shared_ptr<MicStart>& pendingMic() {
  static std::shared_ptr<MicStart> pending;
  return pending;
}
// Raised in micAnswered and lowered in release(). A microphone that opens for a start no longer
// wanted is stopped only when this is 0, since another session may be recording through it.
int& holders() {
  static int n = 0;
  return n;
}

void startMicShared(const RecorderPort& port, std::function<void(bool)> answer) {
  if (auto& pending = pendingMic()) {
    pending->waiters.push_back(std::move(answer));
    return;
  }
  auto mine = std::make_shared<MicStart>();
  mine->waiters.push_back(std::move(answer));
  // Published before the port is called, because the port may answer at once.
  pendingMic() = mine;
  auto settle = [mine](bool ok) {
    // Cleared before the waiters run, so one that asks again begins a new start instead of growing
    // the list being walked. The comparison keeps a repeated answer from clearing a newer start.
    if (pendingMic() == mine) pendingMic().reset();
    for (auto& w : mine->waiters) w(ok);
  };
  try {
    port.start(settle);
  } catch (const std::exception&) {
    settle(false);
  }
}

}  // namespace

QString recStateName(RecState s) {
  switch (s) {
    case RecState::preparing: return QStringLiteral("preparing");
    case RecState::armed: return QStringLiteral("armed");
    case RecState::countIn: return QStringLiteral("countIn");
    case RecState::recording: return QStringLiteral("recording");
    case RecState::saving: return QStringLiteral("saving");
    case RecState::error: return QStringLiteral("error");
    case RecState::idle: break;
  }
  return QStringLiteral("idle");
}

int ScoreRecordSession::captureHolders() { return holders(); }

ScoreRecordSession::ScoreRecordSession(SessionOptions options) : o_(std::move(options)) {
  if (o_.countInBars < 0) o_.countInBars = 0;
  frameTimer_ = makeTimer();
  clickStopTimer_ = makeTimer();
  micTimer_ = makeTimer();
}

ScoreRecordSession::~ScoreRecordSession() {
  dispose();
  *alive_ = false;
}

std::unique_ptr<foundation::OneShotTimer> ScoreRecordSession::makeTimer() {
  return o_.services.makeTimer ? o_.services.makeTimer() : foundation::makeQtTimer();
}

void ScoreRecordSession::log(const QString& line) const {
  if (o_.services.log) o_.services.log(line);
  else qInfo().noquote() << "[tq] score take:" << line;
}

// A source clock that reads 0 or is not finite counts as not running, and the recorder's clock is
// used instead.
double ScoreRecordSession::now() const {
  const double s = o_.source ? o_.source->now() : 0;
  if (std::isfinite(s) && s != 0) return s;
  return o_.recorder.now ? o_.recorder.now() : 0;
}

std::function<void()> ScoreRecordSession::subscribe(Listener listener) {
  const int id = nextListener_++;
  listeners_.emplace_back(id, std::move(listener));
  // The returned function removes by id, so calling it twice, or after the session has gone, does
  // nothing.
  return [this, id, alive = std::weak_ptr(alive_)] {
    if (alive.lock()) std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  };
}

// The session's own tempo wins over the metronome's. A metronome value that is not finite and
// positive becomes 120, while an own tempo of 0.5 or one that is not finite becomes 1. A missing
// or non-positive half of the meter becomes 4.
void ScoreRecordSession::readTempoAndMeter() {
  double metronome = o_.services.metronomeBpm ? o_.services.metronomeBpm() : 120;
  if (!(std::isfinite(metronome) && metronome > 0)) metronome = 120;
  if (o_.bpm) {
    const double b = o_.bpm();
    bpm_ = std::isfinite(b) ? std::max(1.0, b) : 1;
  } else {
    bpm_ = std::max(1.0, metronome);
  }
  Meter m = o_.meter ? *o_.meter : (o_.services.metronomeMeter ? o_.services.metronomeMeter() : Meter{});
  meter_.beatsPerBar = m.beatsPerBar > 0 ? m.beatsPerBar : 4;
  meter_.denominator = m.denominator > 0 ? m.denominator : 4;
}

// originSec_ is where the starting bar lies in the map: with bars of 2 s, bar index 4 gives 8.
// Positions count from the start of the recorded music, so this is added before asking the map for
// a bar.
void ScoreRecordSession::buildMap() {
  map_ = std::make_shared<const charts::TimelineMap>(o_.source->timelineMap(bpm_));
  originSec_ = 0;
  if (startMeasure_ > 0) {
    const double at = map_->secondsForBar(startMeasure_);
    originSec_ = std::isfinite(at) && at > 0 ? at : 0;
  }
}

// Reports progress only on a real change. Code that assigns state_ directly either reports by
// itself once its other fields are set, or means to stay silent.
void ScoreRecordSession::setState(RecState s) {
  if (state_ == s) return;
  state_ = s;
  emitProgress(now());
}

void ScoreRecordSession::arm(std::uint64_t gen, std::function<void(bool)> done) {
  setState(RecState::preparing);
  readTempoAndMeter();
  // The source may answer long after the call, so a newer start, a stop or a disposal in between
  // turns this answer into a plain refusal without an error report.
  auto answered = [this, gen, done, alive = std::weak_ptr(alive_)](bool ok) {
    if (!alive.lock() || gen != gen_ || disposed_) return done(false);
    if (!ok) {
      fail(QStringLiteral("source"));
      return done(false);
    }
    buildMap();
    setState(RecState::armed);
    done(true);
  };
  try {
    o_.source->prepare(answered);
  } catch (const std::exception&) {
    answered(false);
  }
}

// A start while another is still preparing replaces it: the raised gen_ makes the older one answer
// false.
void ScoreRecordSession::start(int measure, std::function<void(bool)> done) {
  if (disposed_ || !o_.source || state_ == RecState::countIn || state_ == RecState::recording ||
      state_ == RecState::saving)
    return done(false);
  const std::uint64_t gen = ++gen_;
  startMeasure_ = std::max(0, static_cast<int>(std::lround(measure)));
  if (state_ == RecState::armed) return afterArm(gen, std::move(done));
  arm(gen, [this, gen, done, alive = std::weak_ptr(alive_)](bool ok) {
    if (!ok || !alive.lock() || gen != gen_) return done(false);
    afterArm(gen, done);
  });
}

void ScoreRecordSession::afterArm(std::uint64_t gen, std::function<void(bool)> done) {
  // Read again because tempo or meter may have changed while the source prepared, and the map must
  // match the tempo recorded with.
  readTempoAndMeter();
  buildMap();
  setState(RecState::preparing);
  auto settled = std::make_shared<bool>(false);
  // The timeout and the microphone race for the settled flag, and only the first to set it goes on
  // to micAnswered.
  micTimer_->start(std::max(0, o_.micWaitMs), [this, gen, done, settled] {
    if (*settled) return;
    *settled = true;
    micAnswered(gen, false, true, done);
  });
  // A copy, so that a late answer can still stop the recorder when the session no longer exists.
  const RecorderPort port = o_.recorder;
  startMicShared(port, [this, gen, done, settled, port, alive = std::weak_ptr(alive_)](bool ok) {
    if (*settled || !alive.lock()) {
      // A start nobody waits for any more: stop it again and keep nothing of it.
      if (ok && holders() == 0 && port.stop)
        port.stop([port](std::optional<recording::TakeCapture> c) {
          if (c && port.discard) port.discard(*c);
        });
      return;
    }
    *settled = true;
    micTimer_->cancel();
    micAnswered(gen, ok, false, done);
  });
}

void ScoreRecordSession::micAnswered(std::uint64_t gen, bool ok, bool timedOut, std::function<void(bool)> done) {
  if (!ok || timedOut || gen != gen_ || disposed_) {
    if (ok && holders() == 0 && o_.recorder.stop) {
      const RecorderPort port = o_.recorder;
      port.stop([port](std::optional<recording::TakeCapture> c) {
        if (c && port.discard) port.discard(*c);
      });
    }
    // A superseded attempt reports no error, because the state now belongs to the newer call.
    if (gen != gen_ || disposed_) return done(false);
    fail(micFailureReason(timedOut));
    return done(false);
  }
  holding_ = true;
  ++holders();
  // Taken as soon as the microphone answers. Elapsed time and the anchoring of the take both count
  // from here.
  captureStartSec_ = now();
  roundTripSec_ = o_.recorder.roundTripSec ? o_.recorder.roundTripSec() : 0;
  captureLeadSec_ = o_.recorder.captureLeadSec ? o_.recorder.captureLeadSec() : std::nullopt;
  zeroKnown_ = sourceStarted_ = zeroMeasured_ = false;
  countInTotal_ = o_.countInBars * std::max(1, meter_.beatsPerBar);
  if (o_.countInBars > 0) {
    // Set directly so that nothing is reported until the plan has fixed zeroSec_; the report
    // follows once the count-in runs.
    state_ = RecState::countIn;
    const rhythm::CountInPlan plan = rhythm::standardCountInPlan({.bars = static_cast<double>(o_.countInBars),
                                                                 .beatsPerBar = static_cast<double>(meter_.beatsPerBar),
                                                                 .secPerBeat = secPerBeat(),
                                                                 .startAt = captureStartSec_ + COUNT_IN_LEAD_SEC,
                                                                 .tailBeats = 1});
    zeroSec_ = plan.zeroTime;
    zeroKnown_ = true;
    // The source learns the zero while it is still ahead, so it can schedule its first sound for
    // that moment.
    o_.source->start(zeroSec_, startMeasure_);
    sourceStarted_ = true;
    // The metronome's own click would sound over the count-in's clicks. clickMuted_ makes
    // teardown() undo the muting.
    if (o_.services.muteMetronomeClick) {
      o_.services.muteMetronomeClick(true);
      clickMuted_ = true;
    }
    bandplay::CountInHooks hooks;
    hooks.clickAt = [this](int slot, double at, double gain) {
      if (o_.services.clickAt) o_.services.clickAt(slot, at, gain);
    };
    hooks.nowSec = [this] { return now(); };
    hooks.onZero = [this, alive = std::weak_ptr(alive_)] {
      // frame() may already have noticed the zero and moved to recording, so the state check lets
      // the change happen only once.
      if (alive.lock() && state_ == RecState::countIn) enterRecording();
    };
    hooks.makeTimer = o_.services.makeTimer;
    countIn_ = bandplay::runStandardCountIn(plan, std::move(hooks));
    emitProgress(now());
  } else {
    // Even without a count-in the zero lies a little ahead, giving the source time to begin.
    zeroSec_ = now() + NO_COUNT_IN_LEAD_SEC;
    zeroKnown_ = true;
    o_.source->start(zeroSec_, startMeasure_);
    sourceStarted_ = true;
    state_ = RecState::recording;
    emitProgress(now());
  }
  scheduleFrame();
  done(true);
}

// The recorder's own reason is used first, except after a timeout. Then permission decides: a
// timeout with permission denied gives micDenied, and any other timeout gives micNoAnswer. A
// permission query that throws counts as no answer.
QString ScoreRecordSession::micFailureReason(bool timedOut) const {
  if (!timedOut) {
    const QString f = o_.recorder.startFailure ? o_.recorder.startFailure() : QString();
    if (f == QLatin1String("denied")) return QStringLiteral("micDenied");
    if (f == QLatin1String("undetermined")) return QStringLiteral("micNoAnswer");
    if (f == QLatin1String("no-input")) return QStringLiteral("micUnavailable");
    if (f == QLatin1String("verify-fail") || f == QLatin1String("engine") || f == QLatin1String("busy"))
      return QStringLiteral("engine");
  }
  QString permission;
  try {
    permission = o_.recorder.permission ? o_.recorder.permission() : QString();
  } catch (const std::exception&) {
  }
  if (permission == QLatin1String("denied")) return QStringLiteral("micDenied");
  if (timedOut) return QStringLiteral("micNoAnswer");
  if (permission == QLatin1String("granted")) return QStringLiteral("micUnavailable");
  if (permission == QLatin1String("prompt")) return QStringLiteral("micDenied");
  return QStringLiteral("mic");
}

void ScoreRecordSession::enterRecording() {
  state_ = RecState::recording;
  armClickStop();
  emitProgress(now());
}

void ScoreRecordSession::armClickStop() {
  if (o_.keepClickAfterCountIn) return;
  // The mute falls 20 ms after the zero: with the zero 0.5 s ahead the timer gets 520 ms, and once
  // that moment has passed it gets 0.
  const double delaySec = std::max(0.0, zeroSec_ - now() + 0.02);
  clickStopTimer_->start(static_cast<int>(std::lround(delaySec * 1000)), [this] {
    if (o_.services.muteMetronomeClick) {
      o_.services.muteMetronomeClick(true);
      clickMuted_ = true;
    }
  });
}

void ScoreRecordSession::scheduleFrame() {
  frameTimer_->start(REC_FRAME_MS, [this] { frame(); });
}

// Each frame schedules the next. The state check ends the chain, including a frame scheduled just
// after a listener stopped the session from inside the report.
void ScoreRecordSession::frame() {
  if (state_ != RecState::countIn && state_ != RecState::recording) return;
  const double t = now();
  if (sourceStarted_) o_.source->tick(t);
  if (sourceStarted_ && zeroKnown_ && !zeroMeasured_) {
    if (const auto measured = o_.source->measuredZeroSec(); measured && std::isfinite(*measured)) {
      // Only the first finite measurement is considered, even if it is then rejected. With a
      // planned zero of 10.000, a measured 10.050 replaces it, 10.001 is too close to matter and
      // 12 is too far off to believe.
      zeroMeasured_ = true;
      const double diff = std::abs(*measured - zeroSec_);
      if (diff <= 1.5 && diff > 0.002) zeroSec_ = *measured;
    }
  }
  // Covers the case where a frame sees the zero before the count-in's own callback does.
  if (state_ == RecState::countIn && zeroKnown_ && t >= zeroSec_) {
    state_ = RecState::recording;
    armClickStop();
  }
  emitProgress(t);
  scheduleFrame();
}

ScoreRecProgress ScoreRecordSession::progressAt(double t) const {
  ScoreRecProgress p;
  p.state = state_;
  const bool running = state_ == RecState::countIn || state_ == RecState::recording;
  if (!running) return p;
  // Negative before the zero. The source's own position, when it has one, replaces this clock
  // estimate.
  double position = zeroKnown_ ? t - zeroSec_ : -INFINITY;
  if (sourceStarted_)
    if (const auto own = o_.source->positionSec(t); own && std::isfinite(*own)) position = *own;
  p.positionSec = std::isfinite(position) ? position : 0;
  p.elapsedSec = std::max(0.0, t - captureStartSec_);
  if (state_ == RecState::countIn && zeroKnown_) {
    const double beat = secPerBeat();
    const int perBar = std::max(1, meter_.beatsPerBar);
    // Beats still to come. With a 0.5 s beat and one bar of 4, position -1.2 leaves 3, so beat 2
    // is sounding. The tiny subtraction keeps rounding noise at an exact beat from adding one, and
    // the lead before the first click shows as beat 1.
    const int left = std::max(0, static_cast<int>(std::ceil(-position / beat - 1e-9)));
    p.countInBarsLeft = (left + perBar - 1) / perBar;
    p.countInBeat = ((std::max(1, countInTotal_ - left + 1) - 1) % perBar) + 1;
  }
  if (zeroKnown_ && position >= 0 && map_) {
    p.bar = map_->barAtSeconds(position + originSec_);
    p.pass = map_->passAtSeconds(position + originSec_);
  }
  // A provisional figure while the file is still growing: its length is estimated as the time
  // since the capture began less the lead, so 4 s with a lead of 0.2 counts as 3.8. stop() works
  // it out again from the real duration.
  if (zeroKnown_ && captureLeadSec_) {
    const double lead = *captureLeadSec_;
    p.takeStartSec = anchorTakeStart({.captureStartSec = captureStartSec_,
                                      .captureEndSec = t,
                                      .durationSec = std::max(0.0, t - captureStartSec_ - lead),
                                      .musicalZeroSec = zeroSec_,
                                      .roundTripSec = roundTripSec_,
                                      .captureLeadSec = lead})
                         .takeStartSec;
  }
  return p;
}

void ScoreRecordSession::emitProgress(double t) {
  if (!o_.onProgress && listeners_.empty()) return;
  const ScoreRecProgress p = progressAt(t);
  if (o_.onProgress) o_.onProgress(p);
  // Walks a copy, since a listener may subscribe or unsubscribe while being called. One that
  // throws does not keep the others from being told.
  const auto listeners = listeners_;
  for (const auto& [id, l] : listeners) {
    try {
      l(p);
    } catch (const std::exception&) {
    }
  }
}

// Every step checks or tolerates having nothing to undo, so this can run at any stage and more
// than once. It leaves the recorder and state_ to the caller.
void ScoreRecordSession::teardown() {
  frameTimer_->cancel();
  clickStopTimer_->cancel();
  micTimer_->cancel();
  if (countIn_) {
    countIn_->cancel();
    countIn_.reset();
    // Cancelling the count-in is followed by cancelling the clicks it already handed to the
    // service.
    if (o_.services.clickCancel) o_.services.clickCancel();
  }
  if (clickMuted_ && o_.services.muteMetronomeClick) o_.services.muteMetronomeClick(false);
  clickMuted_ = false;
  if (sourceStarted_ && o_.source) o_.source->stop();
  sourceStarted_ = false;
}

// holding_ makes a second call harmless, so a session is never subtracted twice.
void ScoreRecordSession::release() {
  if (!holding_) return;
  holding_ = false;
  holders() = std::max(0, holders() - 1);
}

// Listeners see the error state once, after everything has been torn down. The move to idle is
// silent, so the error stays the last thing reported, and a new start is possible.
void ScoreRecordSession::fail(const QString& reason) {
  log(QStringLiteral("failed: ") + reason);
  teardown();
  setState(RecState::error);
  if (o_.onError) {
    try {
      o_.onError(reason);
    } catch (const std::exception&) {
    }
  }
  state_ = RecState::idle;
}

void ScoreRecordSession::stop(std::function<void(std::optional<ScoreTakeResult>)> done) {
  if (disposed_ || state_ == RecState::idle || state_ == RecState::saving) return done(std::nullopt);
  ++gen_;
  const bool zeroKnown = zeroKnown_;
  setState(RecState::saving);
  teardown();
  release();
  // Read before the recorder is asked to stop, because its answer may come much later.
  const double end = now();
  // The recorder may know when the file's first sample was taken. An origin of 10.25 against a
  // capture start of 10.0 gives a lead of 0.25, which replaces the earlier value only within the
  // allowed range.
  if (const auto origin = o_.recorder.fileOriginSec ? o_.recorder.fileOriginSec() : std::nullopt;
      origin && captureStartSec_ > 0) {
    const double lead = *origin - captureStartSec_;
    if (std::isfinite(lead) && lead >= -ORIGIN_SLOP_SEC && lead <= MAX_CAPTURE_LEAD_SEC) captureLeadSec_ = lead;
  }
  auto answered = [this, done, end, zeroKnown, alive = std::weak_ptr(alive_)](std::optional<recording::TakeCapture> capture) {
    if (!alive.lock()) return done(std::nullopt);
    setState(RecState::idle);
    if (!capture) return done(std::nullopt);
    ScoreTakeResult r;
    r.capture = *capture;
    r.map = map_ ? map_ : std::make_shared<const charts::TimelineMap>(o_.source->timelineMap(bpm_));
    r.takeStartSec = zeroKnown ? anchorTakeStart({.captureStartSec = captureStartSec_,
                                                  .captureEndSec = end,
                                                  .durationSec = capture->durationSec,
                                                  .musicalZeroSec = zeroSec_,
                                                  .roundTripSec = roundTripSec_,
                                                  .captureLeadSec = captureLeadSec_})
                                     .takeStartSec
                               : 0;
    // What precedes the music is not counted: a 20 s capture with the music starting at 2.5 has
    // 17.5 s of it.
    r.musicalDurationSec = capture->durationSec - r.takeStartSec;
    // The round trip read at the start wins, so 0.012 s gives 12 ms; otherwise the capture's own
    // figure is used, or 0.
    r.latencyMs = roundTripSec_ > 0 ? roundTripSec_ * 1000 : capture->latencyMs.value_or(0);
    r.bpm = bpm_;
    r.countInBars = o_.countInBars;
    r.startMeasure = startMeasure_;
    r.sourceType = sourceType();
    done(r);
  };
  if (!o_.recorder.stop) return answered(std::nullopt);
  try {
    o_.recorder.stop(answered);
  } catch (const std::exception&) {
    answered(std::nullopt);
  }
}

void ScoreRecordSession::cancel(std::function<void(std::optional<recording::TakeCapture>)> done) {
  if (disposed_ || state_ == RecState::idle) return done(std::nullopt);
  ++gen_;
  // Kept before release() clears it. Without a hold the recorder is left alone here, and a
  // microphone still opening is dealt with when it answers, as gen_ has moved on.
  const bool held = holding_;
  teardown();
  release();
  setState(RecState::idle);
  if (!held || !o_.recorder.stop) return done(std::nullopt);
  try {
    // The capture goes to the caller as it is, and discarding it is the caller's task.
    o_.recorder.stop(done);
  } catch (const std::exception&) {
    done(std::nullopt);
  }
}

// Final: with disposed_ set, later calls to start, stop and cancel answer at once. The listeners
// are dropped and state_ is set directly, so the end is not reported.
void ScoreRecordSession::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++gen_;
  release();
  teardown();
  if (o_.source) o_.source->dispose();
  listeners_.clear();
  o_.onProgress = nullptr;
  o_.onError = nullptr;
  state_ = RecState::idle;
}

}  // namespace tq::scoretakes
