/*
 * Checks tap-tempo arithmetic on a bare list of timestamps, then runs menu commands by id against
 * a real TransportStore with a fake engine. The store and the commands share one hand-moved clock,
 * so intervals between taps are exact. Steps build on the tempo left by earlier ones.
 */
#include "metronome/commands.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "metronome/transport.h"

namespace tq::metronome::test {
namespace {

// One tap has no interval, so it yields no tempo; 1000 and 1500 are 500 ms apart, and 60000 / 500
// = 120.
TEST(TapTempo, AveragesTheLastFiveTapsAndForgetsAfterAPause) {
  std::vector<std::int64_t> taps;
  EXPECT_FALSE(tapTempo(taps, 1000));
  EXPECT_EQ(tapTempo(taps, 1500), 120);
  EXPECT_EQ(tapTempo(taps, 2100), 109);  // mean of 500 and 600 ms
  for (std::int64_t t = 2700; t <= 4500; t += 600) (void)tapTempo(taps, t);
  EXPECT_EQ(taps.size(), TAP_WINDOW);
  EXPECT_EQ(tapTempo(taps, 5100), 100);  // only the last five: all 600 ms apart
  EXPECT_FALSE(tapTempo(taps, 7200));    // more than 2 s later: a new history
  EXPECT_EQ(taps.size(), 1u);
}

TEST(MetronomeCommands, MenuCommandsDriveTheTransport) {
  FakeEngine engine;
  FakeClock clock;
  TransportDeps deps;
  deps.engine = &engine;
  deps.saveTimer = std::make_unique<HandTimer>(std::make_shared<HandTimer::Log>());
  deps.clock = &clock;
  TransportStore transport(std::move(deps));
  MetronomeCommands commands(transport, &clock);

  // The fraction shows that a step lands on a whole tempo: 99.5 plus 1 gives 101, not 100.5.
  transport.setMetronome(Json{{"bpm", 99.5}});
  struct Case {
    const char* command;
    double bpm;
  };
  for (const Case& c : {Case{"met.bpm.plus1", 101}, Case{"met.bpm.minus10", 91}, Case{"met.bpm.plus10", 101},
                        Case{"met.bpm.minus1", 100}}) {
    EXPECT_TRUE(commands.run(c.command));
    EXPECT_EQ(transport.metronome().bpm, c.bpm) << c.command;
  }
  // 295 + 10 would be 305; the result stops at 300.
  transport.setMetronome(Json{{"bpm", 295}});
  commands.run("met.bpm.plus10");
  EXPECT_EQ(transport.metronome().bpm, 300);

  EXPECT_TRUE(commands.run("met.toggle"));
  EXPECT_TRUE(transport.isMetronomeRunning());
  EXPECT_TRUE(commands.run("met.toggle"));
  EXPECT_FALSE(transport.isMetronomeRunning());

  commands.run("met.tap");
  clock.advance(400);
  commands.run("met.tap");
  EXPECT_EQ(transport.metronome().bpm, 150);
  EXPECT_FALSE(commands.run("met.nothing"));
  EXPECT_EQ(transport.metronome().bpm, 150);
}

}  // namespace
}  // namespace tq::metronome::test
