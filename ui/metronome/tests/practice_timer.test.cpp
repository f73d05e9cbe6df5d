/*
 * Checks the practice countdown against a real transport store, with a fake clock and a hand-fired
 * tick timer in place of real time. Starting the metronome sets an armed countdown going, and the
 * countdown's end stops the metronome and plays the chime. The remaining time is worked out from
 * the clock and not by counting ticks, so the tests can move the two separately.
 */
#include "metronome/practice_timer.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "metronome/transport.h"

namespace tq::metronome::test {
namespace {

// The timer points at the transport, and the transport at the engine and the clock, so the members
// must keep this order. `ticks` is shared with the timer, which lets pass() fire it.
struct TimerRig {
  FakeEngine engine;
  FakeClock clock;
  std::shared_ptr<HandTimer::Log> ticks = std::make_shared<HandTimer::Log>();
  int chimes = 0;
  TransportStore transport{[this] {
    TransportDeps d;
    d.engine = &engine;
    d.saveTimer = std::make_unique<HandTimer>(std::make_shared<HandTimer::Log>());
    d.clock = &clock;
    return d;
  }()};
  PracticeTimer timer{[this] {
    PracticeTimerDeps d;
    d.transport = &transport;
    d.tickTimer = std::make_unique<HandTimer>(ticks);
    d.clock = &clock;
    d.playTimerEnd = [this] { ++chimes; };
    return d;
  }()};
  // Lets `ms` pass on the clock, firing the 250 ms looks as they fall due.
  void pass(std::int64_t ms) {
    // Moves in whole ticks, so an `ms` that is no multiple of the tick is rounded up. Time
    // advances before the look, and when the timer isn't running, firing does nothing.
    for (std::int64_t t = 0; t < ms; t += TIMER_TICK_MS) {
      clock.advance(TIMER_TICK_MS);
      fire(*ticks);
    }
  }
};

TEST(PracticeTimer, AnArmedMinuteStartsWithTheMetronomeAndStopsIt) {
  TimerRig rig;
  rig.timer.armTimer();
  EXPECT_TRUE(rig.timer.armed());
  EXPECT_TRUE(rig.timer.enabled());
  EXPECT_FALSE(rig.timer.active());
  rig.pass(5000);
  EXPECT_EQ(rig.timer.remaining(), 0);  // not counting while armed

  rig.transport.startMetronome();
  EXPECT_TRUE(rig.timer.active());
  EXPECT_FALSE(rig.timer.armed());
  EXPECT_EQ(rig.timer.total(), 60);
  rig.transport.setMetronome(Json{{"bpm", 100}});  // other changes leave the countdown alone
  rig.pass(30000);
  EXPECT_EQ(rig.timer.remaining(), 30);
  rig.pass(29500);  // half a second left still shows 1
  EXPECT_TRUE(rig.transport.isMetronomeRunning());
  // The seconds left are rounded to the nearest: after 59.5 s, 0.5 still shows 1, and after 59.75
  // s, 0.25 rounds to 0 and ends the countdown.
  rig.pass(250);
  EXPECT_FALSE(rig.transport.isMetronomeRunning());
  EXPECT_FALSE(rig.timer.active());
  EXPECT_EQ(rig.timer.timesUpTrigger(), 1);
  EXPECT_EQ(rig.chimes, 1);
  EXPECT_TRUE(rig.timer.enabled());
  rig.pass(5000);
  EXPECT_EQ(rig.timer.timesUpTrigger(), 1);  // once
}

TEST(PracticeTimer, StoppingByHandLeavesTheCountdownRunning) {
  TimerRig rig;
  rig.timer.setM(0);
  rig.timer.setS(10);
  rig.transport.startMetronome();
  rig.timer.armTimer();  // running already: starts at once
  EXPECT_TRUE(rig.timer.active());
  rig.pass(4000);
  rig.transport.stopMetronome();
  rig.pass(6000);
  EXPECT_EQ(rig.timer.timesUpTrigger(), 1);
  EXPECT_EQ(rig.chimes, 1);
  // The end of the countdown finds the metronome already stopped, so it chimes without sending the
  // engine another stop.
  EXPECT_EQ(rig.engine.calls, (std::vector<std::string>{"start", "stop"}));  // no second stop
}

TEST(PracticeTimer, TheWallClockCountsWhileAway) {
  TimerRig rig;
  rig.timer.startTimer();
  rig.pass(1000);
  rig.clock.advance(30000);  // in the background: no looks
  // Coming back takes a fresh look at once: 60 - 1 - 30 leaves 29, though no tick fired in
  // between.
  rig.timer.applicationActive();
  EXPECT_EQ(rig.timer.remaining(), 29);
  rig.timer.setPaused(true);
  rig.clock.advance(20000);
  rig.timer.applicationActive();
  EXPECT_EQ(rig.timer.remaining(), 29);  // paused keeps it
  // The 20 s spent paused are left out, so one more second gives 28 and not 8.
  rig.timer.setPaused(false);
  rig.pass(1000);
  EXPECT_EQ(rig.timer.remaining(), 28);
}

TEST(PracticeTimer, ZeroDurationsDoNothingAndCancelKeepsTheSetting) {
  TimerRig rig;
  // Minutes and seconds are both zero now, and neither starting nor arming may change any of the
  // three flags.
  rig.timer.setM(0);
  rig.timer.startTimer();
  rig.timer.armTimer();
  EXPECT_FALSE(rig.timer.active() || rig.timer.armed() || rig.timer.enabled());
  rig.timer.setS(20);
  rig.timer.startTimer();
  rig.pass(2000);
  rig.timer.cancelTimer();
  EXPECT_FALSE(rig.timer.active());
  EXPECT_EQ(rig.timer.remaining(), 0);
  EXPECT_TRUE(rig.timer.enabled());
  EXPECT_EQ(rig.timer.s(), 20);
  // Cancelling also clears the waiting tick, so no later look can act on the abandoned countdown.
  EXPECT_FALSE(rig.ticks->pending);
}

}  // namespace
}  // namespace tq::metronome::test
