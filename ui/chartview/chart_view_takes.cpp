// The chart view's takes: the takes recorded over the chart play in step with the band or the piano
// from the bar playback starts at, are kept in step while it plays, and their mix gates the chart's
// own sound.
#include <QPointer>
#include <cmath>

#include "chartview/chart_view_store.h"
#include "metronome/transport.h"
#include "scoretakes/score_recording.h"

namespace tq::chartview {

namespace {

double numberIn(const QVariantMap& m, const char* key) {
  bool ok = false;
  const double v = m.value(QLatin1String(key)).toDouble(&ok);
  return ok && std::isfinite(v) ? v : 0;
}

TakesPort takesPortOf(scoretakes::ScoreRecording* rec) {
  QPointer<scoretakes::ScoreRecording> r(rec);
  TakesPort p;
  p.loaded = [r] { return r && r->takesLoaded(); };
  p.recording = [r] { return r && r->active(); };
  p.playAt = [r](double musicalSec, double at) {
    if (r) r->playTakesInStepAt(musicalSec, at);
  };
  p.play = [r](double musicalSec) {
    if (r) r->playTakes(musicalSec);
  };
  p.pause = [r] {
    if (r) r->pauseTakes();
  };
  p.sync = [r](double musicalSec, double now) {
    if (r) r->syncTakes(musicalSec, now);
  };
  p.baseGain = [r] { return r ? r->baseGain() : 1.0; };
  p.setBusGain = [r](double gain) {
    if (r && r->store()) r->store()->setTakeBusGain(gain);
  };
  p.mix = [r] {
    std::vector<AudibleTake> out;
    if (!r) return out;
    for (const QVariant& v : r->mixTakes()) {
      const QVariantMap m = v.toMap();
      out.push_back({m.value(QStringLiteral("uri")).toString(), numberIn(m, "durationSec"), numberIn(m, "takeStartSec"),
                     numberIn(m, "originSec"), numberIn(m, "gain")});
    }
    return out;
  };
  return p;
}

}  // namespace

void ChartViewStore::setTakesPort(std::optional<TakesPort> port) {
  stopTakes();
  takesPort_ = std::move(port);
  busGainSent_.reset();
  watchMix();
  takesMixChanged();
}

// Only a view with takes follows the mixer's recordings strip.
void ChartViewStore::watchMix() {
  disconnect(mixWatch_);
  if (takesPort_ && band_ && band_->watchMix) mixWatch_ = band_->watchMix(this, [this] { applyTakesBusGain(); });
}

void ChartViewStore::setRecordingObject(QObject* recording) {
  if (recording == recording_) return;
  if (recording_) disconnect(recording_, nullptr, this, nullptr);
  recording_ = recording;
  auto* rec = qobject_cast<scoretakes::ScoreRecording*>(recording);
  if (rec) {
    connect(rec, &scoretakes::ScoreRecording::takesChanged, this, &ChartViewStore::takesMixChanged);
    connect(rec, &scoretakes::ScoreRecording::progressChanged, this, [this, rec] {
      if (rec->state() == scoretakes::RecState::recording) followRecordingBar(rec->progressMap().value(QStringLiteral("bar"), -1).toInt());
    });
    connect(rec, &scoretakes::ScoreRecording::stateChanged, this, [this, rec] {
      if (!rec->active()) followRecordingBar(-1);
    });
  }
  setTakesPort(rec ? std::optional(takesPortOf(rec)) : std::nullopt);
  Q_EMIT recordingChanged();
}

std::vector<AudibleTake> ChartViewStore::exportTakes() const {
  return takesPort_ && takesPort_->mix ? takesPort_->mix() : std::vector<AudibleTake>{};
}

double ChartViewStore::baseGain() const {
  if (!takesPort_ || !takesPort_->baseGain) return 1;
  const double g = takesPort_->baseGain();
  return std::isfinite(g) ? g : 1;
}

// The takes keep the fader's gain through their loads: it is sent only when the mixer moves it.
void ChartViewStore::applyTakesBusGain() {
  if (!takesPort_ || !takesPort_->setBusGain || !band_ || !band_->recordingsGain) return;
  const double gain = band_->recordingsGain();
  if (busGainSent_ && *busGainSent_ == gain) return;
  busGainSent_ = gain;
  takesPort_->setBusGain(gain);
}

void ChartViewStore::takesMixChanged() {
  applyTakesBusGain();
  const double gain = baseGain();
  if (band_ && band_->baseGate) band_->baseGate(gain);
  if (transport_) transport_->setScoreBaseMuted(gain <= 0);
  const bool loaded = takesPort_ && takesPort_->loaded && takesPort_->loaded();
  // Takes that finish loading while the chart plays join it where it is.
  if (loaded && playing_ && !takesPlaying_) startTakes();
  if (!loaded) takesPlaying_ = false;
}

void ChartViewStore::followRecordingBar(int bar) {
  // A take that ended leaves the start bar shown, where playing starts.
  if (bar < 0) {
    if (!followingTake_ || playing_ || countingIn_) return;
    followingTake_ = false;
    currentBar_ = -1;
    Q_EMIT positionChanged();
    Q_EMIT paintChanged();
    return;
  }
  if (bar >= barCount() || bar == currentBar_) return;
  followingTake_ = true;
  currentBar_ = bar;
  Q_EMIT positionChanged();
  Q_EMIT paintChanged();
  scrollToBar(bar);
}

double ChartViewStore::takesMusicalSecAt(double audioSec) const {
  const double t = tempo();
  if (!bandMode_) return posQ_ * 60.0 / t;
  double q = anchorQ_ + std::max(0.0, audioSec - anchorSec_) * t / 60.0;
  // A loop brings the takes back with it; a chorus after the first goes on in the take.
  const double span = rangeEnd_ - rangeStart_;
  if (loop_ && span > 0 && q >= rangeEnd_) q = rangeStart_ + std::fmod(q - rangeStart_, span);
  return q * 60.0 / t;
}

void ChartViewStore::startTakes() {
  takesPlaying_ = false;
  if (!takesPort_ || !takesPort_->loaded || !takesPort_->loaded()) return;
  if (takesPort_->recording && takesPort_->recording()) return;
  const double now = audioNow();
  if (bandMode_) {
    const double at = std::max(anchorSec_, now + TAKES_START_LEAD_SEC);
    if (takesPort_->playAt) takesPort_->playAt(takesMusicalSecAt(at), at);
  } else if (anchorAudio_ && *anchorAudio_ > now) {
    if (takesPort_->playAt) takesPort_->playAt(takesMusicalSecAt(*anchorAudio_), *anchorAudio_);
  } else if (takesPort_->play) {
    takesPort_->play(takesMusicalSecAt(now));
  }
  takesPlaying_ = true;
  lastTakesSync_ = now;
  lastTakesMusical_ = takesMusicalSecAt(now);
}

void ChartViewStore::stopTakes() {
  if (takesPlaying_ && takesPort_ && takesPort_->pause) takesPort_->pause();
  takesPlaying_ = false;
}

void ChartViewStore::syncTakesIfDue() {
  if (!takesPlaying_ || !playing_ || !takesPort_ || !takesPort_->sync) return;
  const double now = audioNow();
  // Before the music's first beat the takes wait for their timed start.
  if (bandMode_ ? now < anchorSec_ : holdUntilWall_.has_value()) return;
  const double at = takesMusicalSecAt(now);
  // A loop's return is followed at once rather than at the next sync.
  const bool wrapped = at < lastTakesMusical_ - 0.05;
  lastTakesMusical_ = at;
  if (!wrapped && now - lastTakesSync_ < TAKES_SYNC_SEC) return;
  lastTakesSync_ = now;
  takesPort_->sync(at, now);
}

}  // namespace tq::chartview
