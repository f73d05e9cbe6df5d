#pragma once
// The tempo trainer: moves the metronome's tempo while it runs, by a step every few bars or along a
// ramp, towards a target and, with `loop`, back and forth between the start tempo and the target.
// It also tells the beat scheduler when a step owes the bell or a count-in. The scheduler owns one,
// configures it with every configuration and hands it every bar start after the first beat. Its
// times are audio-clock seconds. Single-threaded: the scheduler's thread.

#include <optional>

#include "rhythm/metronome_config.h"

namespace tq::rhythm {

// What the trainer reads of the engine's configuration.
struct TrainerSettings {
  double bpm = 120;
  int bpmEditSeq = 0;
  TrainerMode trainerMode = TrainerMode::off;
  double startBpm = 120;
  double stepBpm = 5;
  int everyBars = 2;
  double rampTargetBpm = 120;
  double rampSeconds = 30;
  double maxBpm = 300;
  double minBpm = 1;
  bool loop = false;
  bool countInEachStep = false;
  CountInPlacement countInPlacement = CountInPlacement::extraBar;
};

class TempoTrainer {
 public:
  struct StepPreview {
    double bpm;
    bool flip;
  };

  bool isActive() const;
  double bpm() const;
  void configure(const TrainerSettings& settings, double nowSec);
  void start(double firstBeatSec);
  void stop();
  void onBar(double barStartSec, bool countInSoundsLoaded);
  bool takeStepBell();
  bool takeStepCountIn();
  int barsDone() const { return bars_; }
  StepPreview stepPreview(double bpm, int direction) const;
  bool stepMoves() const;
  bool stepCountInArms(bool stepMovesTempo, bool countInSoundsLoaded) const;
  bool lastBarCountInArms(bool countInSoundsLoaded) const;
  int direction() const { return dir_; }
  bool running() const { return running_; }

 private:
  double clampTempo(double x) const;
  double lo() const;
  double hi() const;
  void anchor(double atSec, bool resetDirection, bool keepBars);
  double rampLoopTempo(double elapsedSec) const;

  std::optional<TrainerSettings> cfg_;
  double live_ = 120;
  double anchorBpm_ = 120;
  double anchorAt_ = 0;
  int dir_ = 1;
  int bars_ = 0;
  int lastBpmEditSeq_ = 0;
  bool running_ = false;
  bool stepBell_ = false;
  bool stepCountIn_ = false;
};

}  // namespace tq::rhythm
