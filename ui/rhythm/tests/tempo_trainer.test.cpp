/*
 * Drives the trainer through whole practice runs and compares the tempo bar by bar. The helpers
 * build step settings, start a configured trainer and collect tempo and bell for each bar. The
 * tests then cover steps, ramps, edits during a run, count-in arming and the values reported
 * before and after a run.
 */
#include "rhythm/tempo_trainer.h"

#include <gtest/gtest.h>

using namespace tq::rhythm;

namespace {

TrainerSettings stepRun(double start, double target, double step, int every, bool loop = false) {
  TrainerSettings s;
  // The dial and the start tempo are set alike, so a run begins at the start value.
  s.bpm = start;
  s.trainerMode = TrainerMode::step;
  s.startBpm = start;
  s.rampTargetBpm = target;
  s.stepBpm = step;
  s.everyBars = every;
  s.loop = loop;
  return s;
}

struct Bar {
  double bpm;
  bool bell;
};

// The tempo of bars 1..n (bar 1 is the start; onBar comes at the start of bars 2, 3, ...).
std::vector<Bar> runBars(TempoTrainer& t, int n, double barSec = 2) {
  std::vector<Bar> out{{t.bpm(), false}};
  for (int bar = 2; bar <= n; ++bar) {
    t.onBar((bar - 1) * barSec, true);
    // Taking the bell clears it, so a ring is credited only to the bar where the tempo moved.
    const bool bell = t.takeStepBell();
    out.push_back({t.bpm(), bell});
  }
  return out;
}

std::vector<double> tempos(const std::vector<Bar>& bars) {
  std::vector<double> v;
  for (const auto& b : bars) v.push_back(b.bpm);
  return v;
}

TempoTrainer started(const TrainerSettings& s, double at = 0) {
  TempoTrainer t;
  // configure has to come before start, because start copies its first tempo from the stored
  // settings. The same time serves as the anchor of a ramp.
  t.configure(s, at);
  t.start(at);
  return t;
}

}  // namespace

TEST(StepTrainer, StepsEveryFewBarsUpToTheTargetAndRingsOnlyWhenTheTempoMoves) {
  auto t = started(stepRun(80, 100, 5, 2));
  const auto bars = runBars(t, 12);
  // Two bars pass per step, so 85 first appears in bar 3. Once 100 is reached, later steps leave
  // the tempo alone and the bell stays silent.
  EXPECT_EQ(tempos(bars), (std::vector<double>{80, 80, 85, 85, 90, 90, 95, 95, 100, 100, 100, 100}));
  for (int bar = 1; bar <= 12; ++bar)
    EXPECT_EQ(bars[static_cast<std::size_t>(bar - 1)].bell, bar == 3 || bar == 5 || bar == 7 || bar == 9) << bar;
}

TEST(StepTrainer, LoopsBetweenStartAndTarget) {
  auto t = started(stepRun(80, 100, 5, 1, true));
  // The turning points are not repeated: the step that reaches 100 also flips the direction, so 95
  // follows at once.
  EXPECT_EQ(tempos(runBars(t, 12)), (std::vector<double>{80, 85, 90, 95, 100, 95, 90, 85, 80, 85, 90, 95}));
}

TEST(StepTrainer, GoesDownToATargetBelowTheDialAndIgnoresTheStepSign) {
  auto t = started(stepRun(80, 60, -5, 1));
  EXPECT_EQ(tempos(runBars(t, 7)), (std::vector<double>{80, 75, 70, 65, 60, 60, 60}));
  // The target of 160 lies beyond maxBpm, so each step is clamped: 100 + 5 gives 100 again.
  auto capped = stepRun(90, 160, 5, 1);
  capped.maxBpm = 100;
  auto c = started(capped);
  EXPECT_EQ(tempos(runBars(c, 6)), (std::vector<double>{90, 95, 100, 100, 100, 100}));
}

TEST(StepTrainer, AnEditContinuesFromTheNewTempoKeepingTheBarCount) {
  auto s = stepRun(80, 100, 5, 2);
  auto t = started(s);
  t.onBar(2, true);  // bar 2
  s.bpm = 90;
  // The raised sequence number is what marks this as a user edit. One bar is already counted, so
  // the next onBar completes the pair and steps from 90 to 95.
  s.bpmEditSeq = 1;
  t.configure(s, 3);
  EXPECT_EQ(t.bpm(), 90);
  EXPECT_EQ(t.barsDone(), 1);
  t.onBar(4, true);  // bar 3: a step
  EXPECT_EQ(t.bpm(), 95);

  s.stepBpm = 2;  // re-anchors, keeps the bars
  t.configure(s, 5);
  EXPECT_EQ(t.barsDone(), 2);
  EXPECT_EQ(t.bpm(), 95);
  s.bpm = 95;  // the adapter repeating the tempo without an edit changes nothing
  t.configure(s, 6);
  EXPECT_EQ(t.barsDone(), 2);
}

TEST(StepTrainer, SwitchingOnMidRunCountsFromThenAndSwitchingOffKeepsTheReachedTempo) {
  auto s = stepRun(80, 100, 5, 1);
  s.trainerMode = TrainerMode::off;
  auto t = started(s);
  t.onBar(2, true);
  t.onBar(4, true);
  // Bars played while the mode is off are not counted. After switching on, two bars with a step
  // each lead from 80 to 90.
  EXPECT_EQ(t.barsDone(), 0);
  s.trainerMode = TrainerMode::step;
  t.configure(s, 5);
  EXPECT_EQ(t.barsDone(), 0);
  t.onBar(6, true);
  t.onBar(8, true);
  EXPECT_EQ(t.bpm(), 90);
  s.trainerMode = TrainerMode::off;
  s.bpm = 90;  // the store sends the tempo the trainer reached
  t.configure(s, 9);
  EXPECT_FALSE(t.isActive());
  EXPECT_EQ(t.bpm(), 90);
}

TEST(RampTrainer, RunsFromTheAnchorToTheTargetInWholeBpm) {
  TrainerSettings s;
  s.bpm = 80;
  s.trainerMode = TrainerMode::ramp;
  s.startBpm = 80;
  s.rampTargetBpm = 160;
  s.rampSeconds = 120;
  auto t = started(s, 10);
  // The ramp gains 80 BPM in 120 s from its anchor at 10 s. After 61 s that is 120.67, rounded to
  // 121, and past the end the target holds.
  const std::pair<double, double> at[] = {{10 + 60, 120}, {10 + 61, 121}, {10 + 120, 160}, {10 + 500, 160}};
  for (auto [time, bpm] : at) {
    t.onBar(time, true);
    EXPECT_EQ(t.bpm(), bpm) << time;
  }
  EXPECT_FALSE(t.takeStepBell());
}

TEST(RampTrainer, LoopsOnATriangleAndFallsIntoTheRangeFromAbove) {
  TrainerSettings s;
  s.bpm = 80;
  s.trainerMode = TrainerMode::ramp;
  s.startBpm = 80;
  s.rampTargetBpm = 160;
  s.rampSeconds = 120;
  s.loop = true;
  auto t = started(s);
  // One way takes 120 s, so 300 s is 60 s into the second rise. The last entry goes back in time
  // to show that the tempo depends on elapsed time alone, not on earlier bars.
  const std::pair<double, double> loop[] = {{120, 160}, {240, 80}, {300, 120}, {60, 120}};
  for (auto [time, bpm] : loop) {
    t.onBar(time, true);
    EXPECT_EQ(t.bpm(), bpm) << time;
  }
  s.bpm = 200;
  auto above = started(s);
  // Starting above the range, the tempo falls by 80 / 120 = 2/3 BPM per second: 20 after 30 s, and
  // 160 is reached after 60 s. From there it follows the triangle downwards.
  const std::pair<double, double> fall[] = {{30, 180}, {60, 160}, {120, 120}, {180, 80}, {240, 120}};
  for (auto [time, bpm] : fall) {
    above.onBar(time, true);
    EXPECT_EQ(above.bpm(), bpm) << time;
  }
  s.bpm = 100;
  // Equal ends leave no range to loop over, so the tempo jumps to the target at the next bar.
  s.startBpm = s.rampTargetBpm = 140;
  auto flat = started(s);
  flat.onBar(10, true);
  EXPECT_EQ(flat.bpm(), 140);
}

TEST(StepTrainer, ArmsStepCountInsByPlacement) {
  auto s = stepRun(80, 90, 5, 2);
  s.countInEachStep = true;
  auto t = started(s);
  EXPECT_FALSE(t.lastBarCountInArms(true));  // an extra bar is not spoken over a bar
  t.onBar(2, true);                          // bar 2: the last before the step
  EXPECT_FALSE(t.takeStepCountIn());
  t.onBar(4, true);  // bar 3: the step moves to 85
  EXPECT_TRUE(t.takeStepCountIn());
  EXPECT_FALSE(t.takeStepCountIn());  // one-shot
  t.onBar(6, false);                  // sounds not loaded
  t.onBar(8, false);                  // bar 5: 90, but no count-in without sounds
  EXPECT_EQ(t.bpm(), 90);
  EXPECT_FALSE(t.takeStepCountIn());

  s.countInPlacement = CountInPlacement::lastBar;
  auto last = started(s);
  EXPECT_FALSE(last.lastBarCountInArms(true));
  last.onBar(2, true);
  EXPECT_TRUE(last.lastBarCountInArms(true));
  EXPECT_FALSE(last.lastBarCountInArms(false));
  last.onBar(4, true);
  EXPECT_FALSE(last.takeStepCountIn());  // spoken over the last bar instead
  // The step at 8 s reaches 90, the target. The bar at 10 s is again the last before a step, but
  // as that step cannot move the tempo, no count-in arms.
  last.onBar(6, true);
  last.onBar(8, true);  // at the target now
  last.onBar(10, true);
  EXPECT_FALSE(last.lastBarCountInArms(true));  // the next step would not move the tempo
}

TEST(Trainer, WithoutARunItFollowsTheConfiguration) {
  TempoTrainer t;
  EXPECT_EQ(t.bpm(), 120);
  auto s = stepRun(70, 100, 5, 1);
  t.configure(s, 0);
  EXPECT_FALSE(t.isActive());
  EXPECT_EQ(t.bpm(), 70);
  t.start(0);
  t.onBar(1, true);
  EXPECT_EQ(t.bpm(), 75);
  t.stop();
  // After stop the configured tempo is reported again, not the 75 the run had reached.
  EXPECT_EQ(t.bpm(), 70);
}
