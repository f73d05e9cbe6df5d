/*
 * Runs count-in plans on fake timers and records what the run's hooks are called with. Clicks are
 * noted as the run hands them over, and the go, zero and end calls with the clock's milliseconds.
 * The cases are a full run, a cancelled one and one that starts after its times have passed.
 */
#include "bandplay/count_in_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../foundation/tests/fake_timers.h"

using namespace tq;
using namespace tq::bandplay;

namespace {

// The hooks capture this rig, so it has to outlive the run; each test declares it first.
struct CountInRig {
  foundation::testing::FakeTimers timers;
  std::vector<std::string> events;
  std::vector<double> clickTimes;

  CountInHooks hooks() {
    CountInHooks h;
    h.clickAt = [this](int slot, double at, double) {
      clickTimes.push_back(at);
      events.push_back("click" + std::to_string(slot));
    };
    h.nowSec = [this] { return timers.clock.nowMs() / 1000.0; };
    h.onGo = [this] { events.push_back("go@" + std::to_string(timers.clock.nowMs())); };
    h.onZero = [this] { events.push_back("zero@" + std::to_string(timers.clock.nowMs())); };
    h.onEnd = [this] { events.push_back("end@" + std::to_string(timers.clock.nowMs())); };
    h.makeTimer = [this] { return timers.make(); };
    return h;
  }
};

}  // namespace

TEST(CountInRun, HandsEveryClickOverAtOnceThenWakesAtGoZeroAndEnd) {
  CountInRig rig;
  // Two bars of 4 at 120 bpm from 0.35 s, one tail click.
  const auto plan = rhythm::standardCountInPlan({.bars = 2, .beatsPerBar = 4, .secPerBeat = 0.5, .startAt = 0.35, .tailBeats = 1});
  auto run = runStandardCountIn(plan, rig.hooks());
  // 2 × 4 beats and one tail click make 9. The last is at 0.35 + 8 × 0.5 = 4.35 s, which is also
  // the zero time.
  ASSERT_EQ(rig.clickTimes.size(), 9u);
  EXPECT_EQ(rig.events.front(), "click2");
  EXPECT_DOUBLE_EQ(rig.clickTimes.back(), 4.35);
  EXPECT_DOUBLE_EQ(run->zeroTime(), 4.35);
  rig.events.clear();
  rig.timers.advance(5000);
  // Go comes with the second bar, at 0.35 + 4 × 0.5 = 2.35 s.
  EXPECT_EQ(rig.events, (std::vector<std::string>{"go@2350", "zero@4350", "end@4350"}));
  EXPECT_FALSE(run->running());
}

TEST(CountInRun, ACancelledRunFiresNothingMore) {
  CountInRig rig;
  const auto plan = rhythm::standardCountInPlan({.bars = 1, .beatsPerBar = 4, .secPerBeat = 0.5, .startAt = 0.35, .tailBeats = 2});
  auto run = runStandardCountIn(plan, rig.hooks());
  // Drops the clicks noted at the start, so that anything recorded later is a new call.
  rig.events.clear();
  rig.timers.advance(100);
  run->cancel();
  rig.timers.advance(5000);
  EXPECT_TRUE(rig.events.empty());
  run.reset();  // destroying a cancelled run is harmless
}

TEST(CountInRun, TimesAlreadyPastFireOnTheNextTurn) {
  CountInRig rig;
  // The plan runs from 1 s to 2 s, far behind a clock at 10 s.
  rig.timers.clock.advance(10000);
  const auto plan = rhythm::standardCountInPlan({.bars = 1, .beatsPerBar = 2, .secPerBeat = 0.5, .startAt = 1, .tailBeats = 1});
  auto run = runStandardCountIn(plan, rig.hooks());
  rig.events.clear();
  rig.timers.advance(1);
  EXPECT_EQ(rig.events, (std::vector<std::string>{"go@10001", "zero@10001", "end@10001"}));
}
