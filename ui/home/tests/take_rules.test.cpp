/*
 * Checks two rules: how the metronome's state at the start and at the stop of a take becomes its
 * click, tempo and accompaniment, and which alerts a stop raises, in which order.
 */
#include "home/take_rules.h"

#include <gtest/gtest.h>

using namespace tq::home;

TEST(TakeClick, TheClickTempoAndAccompanimentComeFromTheStartAndTheStop) {
  struct Case {
    const char* name;
    MetronomeMoment start, stop;
    bool withClick;
    int bpm;
    const char* accompaniment;
  };
  // Running at either moment counts as a click. The tempo comes from the stop if the metronome
  // still runs then, else from the start, and is rounded: 96.5 gives 97, 110.4 gives 110. In these
  // takes, drums at either moment win over the plain click.
  const Case cases[] = {
      {"never started", {false, 120, false}, {false, 96, false}, false, 0, "none"},
      {"started during the take", {false, 120, false}, {true, 96.5, false}, true, 97, "click"},
      {"ran at the start, stopped before", {true, 110.4, false}, {false, 140, false}, true, 110, "click"},
      {"drums at the start only", {true, 90, true}, {true, 92, false}, true, 92, "drums"},
      {"drums switched on during the take", {false, 90, false}, {true, 100, true}, true, 100, "drums"},
  };
  for (const Case& c : cases) {
    const TakeClick t = takeClick(c.start, c.stop);
    EXPECT_EQ(t.withClick, c.withClick) << c.name;
    EXPECT_EQ(t.bpm, c.bpm) << c.name;
    EXPECT_EQ(t.accompaniment, c.accompaniment) << c.name;
  }
}

TEST(TakeAlerts, AWriteFailureOutranksADeviceChangeAndAnInterruptionAdds) {
  EXPECT_TRUE(takeAlerts(false, false, false).empty());
  // Three flags yield two alerts, because the device change is dropped in favour of the write
  // failure.
  const auto both = takeAlerts(true, true, true);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].title, "Tarvello");
  EXPECT_NE(both[0].message.find("saving to disk"), std::string::npos);
  EXPECT_EQ(both[1].title, "Recording interrupted");
  const auto device = takeAlerts(false, true, false);
  ASSERT_EQ(device.size(), 1u);
  EXPECT_NE(device[0].message.find("device changed"), std::string::npos);
  EXPECT_EQ(recordingErrorText("no audio file"), "Recording error: no audio file");
}
