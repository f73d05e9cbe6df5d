/*
 * Moves the tempo of a practice run from bar to bar, either in steps or along a timed ramp.
 * configure stores the settings, start begins a run, and onBar, called at each later bar start,
 * updates live_, which bpm() reports while the trainer is active. Steps depend on the bar count
 * and direction, ramps on the time since the anchor. Bells and count-ins wait as flags until the
 * take methods collect them.
 */
#include "rhythm/tempo_trainer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "rhythm/meter.h"

namespace tq::rhythm {

namespace {
constexpr double kSame = 0.01;
bool differs(double a, double b) { return std::abs(a - b) > kSame; }
}  // namespace

bool TempoTrainer::isActive() const { return running_ && cfg_ && cfg_->trainerMode != TrainerMode::off; }

double TempoTrainer::bpm() const {
  if (isActive()) return live_;
  return cfg_ ? cfg_->bpm : live_;
}

// lo, hi and clampTempo read cfg_ unchecked, so call them only once a configuration is present.
double TempoTrainer::lo() const { return std::min(cfg_->startBpm, cfg_->rampTargetBpm); }
double TempoTrainer::hi() const { return std::max(cfg_->startBpm, cfg_->rampTargetBpm); }
double TempoTrainer::clampTempo(double x) const { return std::min(cfg_->maxBpm, std::max(cfg_->minBpm, x)); }

void TempoTrainer::anchor(double atSec, bool resetDirection, bool keepBars) {
  anchorBpm_ = live_;
  anchorAt_ = atSec;
  if (!keepBars) bars_ = 0;
  if (resetDirection) dir_ = cfg_ && cfg_->rampTargetBpm < live_ ? -1 : 1;
}

void TempoTrainer::configure(const TrainerSettings& c, double nowSec) {
  const bool wasActive = isActive();
  const std::optional<TrainerSettings> p = cfg_;
  cfg_ = c;
  const bool edited = c.bpmEditSeq != lastBpmEditSeq_;
  lastBpmEditSeq_ = c.bpmEditSeq;
  if (!running_ || c.trainerMode == TrainerMode::off) return;
  // The incoming tempo counts only after an edit or when the trainer becomes active. Otherwise a
  // caller echoing an older tempo would undo the progress made.
  if (edited || !wasActive) live_ = c.bpm;
  const bool startChanged = p && differs(p->startBpm, c.startBpm);
  const bool shapeChanged = !p || p->trainerMode != c.trainerMode || p->loop != c.loop ||
                            p->everyBars != c.everyBars || differs(p->rampTargetBpm, c.rampTargetBpm) ||
                            differs(p->stepBpm, c.stepBpm) || differs(p->rampSeconds, c.rampSeconds);
  if (edited || startChanged || shapeChanged || !wasActive) {
    const bool targetChanged = p && differs(p->rampTargetBpm, c.rampTargetBpm);
    // A new loop, step size, bar interval or duration keeps the current direction. The bar count
    // survives if the trainer was already active, so an edit does not delay the next step.
    anchor(nowSec, !p || edited || startChanged || targetChanged || !wasActive, wasActive);
  }
}

void TempoTrainer::start(double firstBeatSec) {
  running_ = true;
  stepBell_ = stepCountIn_ = false;
  if (cfg_) live_ = cfg_->bpm;
  anchor(firstBeatSec, true, false);
}

void TempoTrainer::stop() {
  running_ = false;
  stepBell_ = stepCountIn_ = false;
}

TempoTrainer::StepPreview TempoTrainer::stepPreview(double x, int d) const {
  if (!cfg_) return {x, false};
  // The sign of stepBpm is ignored; d alone gives the direction. Looping between 80 and 100 in
  // steps of 5, 95 going up gives 100 with flip set, so the next step goes down to 95.
  double next = x + d * std::abs(cfg_->stepBpm);
  bool flip = false;
  if (d > 0) {
    const double limit = cfg_->loop ? hi() : cfg_->rampTargetBpm;
    if (next >= limit) {
      next = limit;
      flip = cfg_->loop;
    }
  } else {
    const double limit = cfg_->loop ? lo() : cfg_->rampTargetBpm;
    if (next <= limit) {
      next = limit;
      flip = cfg_->loop;
    }
  }
  return {clampTempo(next), flip};
}

bool TempoTrainer::stepMoves() const { return stepPreview(live_, dir_).bpm != live_; }

bool TempoTrainer::stepCountInArms(bool stepMovesTempo, bool countInSoundsLoaded) const {
  return cfg_ && cfg_->countInEachStep && cfg_->trainerMode == TrainerMode::step && stepMovesTempo &&
         countInSoundsLoaded;
}

bool TempoTrainer::lastBarCountInArms(bool countInSoundsLoaded) const {
  if (!isActive() || cfg_->countInPlacement != CountInPlacement::lastBar || cfg_->trainerMode != TrainerMode::step)
    return false;
  const int n = std::max(1, cfg_->everyBars);
  // bars_ counts finished bars. With everyBars 2, bars_ = 1 means the second bar is playing and
  // the next onBar will step.
  return bars_ % n == n - 1 && stepCountInArms(stepMoves(), countInSoundsLoaded);
}

double TempoTrainer::rampLoopTempo(double elapsedSec) const {
  const double low = lo(), high = hi(), span = high - low;
  double distance = span / std::max(0.1, cfg_->rampSeconds) * std::max(0.0, elapsedSec);
  double x = anchorBpm_;
  int d = cfg_->rampTargetBpm >= x ? 1 : -1;
  // An anchor outside the range first travels to the nearer edge at the ramp's own speed. For 80
  // to 160 in 120 s, an anchor of 200 reaches 160 after 60 s and turns down from there.
  if (x > high) {
    if (distance < x - high) return x - distance;
    distance -= x - high;
    x = high;
    d = -1;
  } else if (x < low) {
    if (distance < low - x) return x + distance;
    distance -= low - x;
    x = low;
    d = 1;
  }
  // q is the place on a triangle of period 2: 0 to 1 rises, 1 to 2 falls. The division needs a
  // span above zero, which onBar checks before calling.
  double q = (x - low) / span;
  if (d < 0) q = 2 - q;
  q = std::fmod(q + distance / span, 2.0);
  return q <= 1 ? low + span * q : low + span * (2 - q);
}

void TempoTrainer::onBar(double barStartSec, bool countInSoundsLoaded) {
  if (!isActive()) return;
  ++bars_;
  switch (cfg_->trainerMode) {
    case TrainerMode::step: {
      if (bars_ % std::max(1, cfg_->everyBars) != 0) return;
      const StepPreview next = stepPreview(live_, dir_);
      if (next.flip) dir_ = -dir_;
      const bool moves = next.bpm != live_;
      if (moves) stepBell_ = true;
      live_ = next.bpm;
      if (cfg_->countInPlacement != CountInPlacement::lastBar && stepCountInArms(moves, countInSoundsLoaded))
        stepCountIn_ = true;
      return;
    }
    case TrainerMode::ramp:
      if (!cfg_->loop) {
        const double f = std::clamp((barStartSec - anchorAt_) / std::max(0.1, cfg_->rampSeconds), 0.0, 1.0);
        live_ = clampTempo(roundHalfUp(anchorBpm_ + (cfg_->rampTargetBpm - anchorBpm_) * f));
      } else if (hi() - lo() < kSame) {
        live_ = clampTempo(roundHalfUp(cfg_->rampTargetBpm));
      } else {
        live_ = clampTempo(roundHalfUp(rampLoopTempo(barStartSec - anchorAt_)));
      }
      return;
    case TrainerMode::off:
      return;
  }
}

bool TempoTrainer::takeStepBell() { return std::exchange(stepBell_, false); }
bool TempoTrainer::takeStepCountIn() { return std::exchange(stepCountIn_, false); }

}  // namespace tq::rhythm
