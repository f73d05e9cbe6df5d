// The displays' moving parts on handed-in times: zones with hysteresis and dwell, the snap on a new
// note, signal loss and the return to the centre, standby, LED counts, the strobe's spin and the
// readout's refresh; and the texts of the cents.
#include <gtest/gtest.h>

#include <cmath>

#include "test_support/fake_clock.h"
#include "tuner/displays.h"
#include "tuner/reading.h"

namespace tq::tuner {
namespace {

void frames(MeterState& m, double seconds, double dt = 0.016) {
  for (double t = 0; t < seconds - 1e-9; t += dt) m.frame(dt);
}

TEST(TunerMeter, ZonesFollowTheRingBoundsWithHysteresis) {
  struct Case {
    double cents;
    int current, zone;
  };
  const std::vector<Case> cases{
      {2.9, NO_ZONE, 4}, {3.4, 4, 4}, {3.7, 4, 5},    {-3.4, 4, 4},  {-3.7, 4, 3},  {7.5, 6, 6},
      {8.5, 6, 6},       {7.3, 6, 5}, {20, NO_ZONE, 7}, {40, NO_ZONE, 8}, {-40, 7, 0}, {0, 8, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(meterZone(c.cents, c.current), c.zone) << c.cents << " from " << c.current;
}

TEST(TunerMeter, ANewZoneNeedsItsDwellAndANewNoteSnaps) {
  MeterState m;
  double now = 0;
  m.reading(2.9, "A", 4, now);
  frames(m, 1);
  EXPECT_EQ(m.zone(), 4);
  m.reading(3.4, "A", 4, now += 16);
  frames(m, 1);
  EXPECT_EQ(m.zone(), 4) << "within 0.6 cents of the 3-cent bound";
  m.reading(3.7, "A", 4, now += 16);
  for (int i = 0; i < 200 && m.displayed() < 3.601; ++i) m.frame(0.016);  // glide past the hysteresis
  ASSERT_EQ(m.zone(), 4);
  frames(m, 0.032);
  EXPECT_EQ(m.zone(), 4) << "before 50 ms of frames in zone 5";
  frames(m, 0.032);
  EXPECT_EQ(m.zone(), 5);

  m.reading(-20, "A#", 4, now += 16);  // a new note: the needle jumps
  m.frame(0.016);
  EXPECT_DOUBLE_EQ(m.displayed(), -20);
  EXPECT_EQ(m.zone(), 1) << "the zone is set at once";
}

TEST(TunerMeter, LosesTheSignalAfter600MsAndReturnsToTheCentreAfter3500Ms) {
  MeterState m;
  m.reading(20, "E", 2, 0);
  frames(m, 2);
  EXPECT_TRUE(m.signal());
  m.check(600);
  EXPECT_TRUE(m.signal());
  m.check(601);
  EXPECT_FALSE(m.signal());
  m.frame(0.016);
  EXPECT_EQ(m.zone(), NO_ZONE);
  EXPECT_NEAR(m.target(), 20, 1e-9);
  m.check(3501);
  EXPECT_EQ(m.target(), 0);
  frames(m, 3);
  EXPECT_NEAR(m.displayed(), 0, 0.01);

  m.reading(10, "E", 2, 4000);
  m.setStandby(true);
  EXPECT_FALSE(m.signal());
  m.reading(30, "G", 2, 4010);  // ignored in standby
  EXPECT_EQ(m.target(), 0);
  m.frame(0.016);
  EXPECT_EQ(m.zone(), NO_ZONE);
}

// A move within a note (no snap) is on the needle at the reading, before any frame: a low string's
// pitch settling a cent a frame would otherwise be drawn a frame or two behind its readings. A move
// under half a cent (a held note's jitter) glides, with a 30 ms time constant; a long frame counts
// as 50 ms.
TEST(TunerMeter, AMoveIsDrawnAtItsReadingAndOnlyJitterGlides) {
  const struct {
    const char* what;
    double from, to;
    double atReading, afterAFrame;  // displayed, the frame 15 ms
  } cases[] = {
      {"a step of 20 cents up", -20, 0, 0, 0},
      {"a step of 20 cents down", 10, -10, -10, -10},
      {"a settling frame of a cent", 5.96, 4.85, 4.85, 4.85},
      {"a settling frame of 0.6 cents", 4.85, 4.25, 4.25, 4.25},
      {"jitter of 0.3 cents", 0.3, 0, 0.3, 0.15},
  };
  for (const auto& c : cases) {
    MeterState m;
    m.reading(c.from, "A", 4, 0);
    m.frame(1.0);
    ASSERT_NEAR(m.displayed(), c.from, 1e-9) << c.what << ": a long frame lands the glide";
    m.reading(c.to, "A", 4, 16);
    EXPECT_NEAR(m.displayed(), c.atReading, 1e-9) << c.what;
    m.frame(0.015);
    EXPECT_NEAR(m.displayed(), c.afterAFrame, 1e-9) << c.what;
    frames(m, 0.3);
    EXPECT_EQ(m.displayed(), c.to) << c.what << ": the glide lands";
  }
}

TEST(TunerMeter, NeedleAndLeds) {
  EXPECT_DOUBLE_EQ(needleFraction(5), 0.25);
  EXPECT_DOUBLE_EQ(needleFraction(-10), -0.5);
  EXPECT_DOUBLE_EQ(needleFraction(30), 0.75);
  EXPECT_DOUBLE_EQ(needleFraction(80), 1.0);
  EXPECT_EQ(meterLedCount(330, true), 15);
  EXPECT_EQ(meterLedCount(200, true), 9);
  EXPECT_EQ(meterLedCount(500, false), 9);
  EXPECT_EQ(litLed(4, 9), 4);
  EXPECT_EQ(litLed(8, 15), 14);
  EXPECT_EQ(litLed(5, 15), 9);
  EXPECT_EQ(litLed(NO_ZONE, 9), -1);
  EXPECT_EQ(litLed(2, 1), 0);
  EXPECT_EQ(ledZone(7, 15), 4);
  EXPECT_EQ(ledZone(14, 15), 8);
}

TEST(StrobeTuner, SpinsAtTheRateOfTheOffsetAndCoastsToAStop) {
  StrobeState s;
  EXPECT_TRUE(s.reading(-25, false, 0)) << "the first reading fades the wheel in";
  EXPECT_FALSE(s.reading(-25, false, 10));
  for (int i = 0; i < 100; ++i) s.frame(0.016);
  EXPECT_NEAR(s.rate(), -3, 1e-3);
  const double before = s.angle();
  s.frame(0.016);
  EXPECT_LT(s.angle(), before) << "flat turns counter-clockwise";
  s.reading(50, false, 20);
  for (int i = 0; i < 100; ++i) s.frame(0.016);
  EXPECT_NEAR(s.rate(), 6, 1e-3);
  s.reading(0, true, 30);
  EXPECT_TRUE(s.inTune());
  EXPECT_TRUE(s.check(631));
  EXPECT_FALSE(s.inTune());
  for (int i = 0; i < 300; ++i) s.frame(0.016);
  EXPECT_NEAR(s.rate(), 0, 1e-3);
}

// Frames are asked for only while something moves, so a display at rest draws nothing.
TEST(TunerMeter, ComesToRestAndAsksForNoFramesOrChecksThen) {
  MeterState m;
  EXPECT_FALSE(m.moving()) << "a meter that never had a reading";
  EXPECT_FALSE(m.waiting());
  m.reading(12, "A", 4, 0);
  EXPECT_TRUE(m.moving());
  int n = 0;
  for (; n < 1000 && m.moving(); ++n) m.frame(0.016);
  EXPECT_LT(n, 1000) << "the glide lands";
  EXPECT_EQ(m.displayed(), 12);
  EXPECT_EQ(m.zone(), 6);
  EXPECT_TRUE(m.waiting()) << "the signal is still to be lost";
  m.check(700);
  EXPECT_TRUE(m.moving()) << "the zone goes out";
  m.frame(0.016);
  m.check(3600);
  for (n = 0; n < 1000 && m.moving(); ++n) m.frame(0.016);
  EXPECT_LT(n, 1000);
  EXPECT_EQ(m.displayed(), 0);
  EXPECT_FALSE(m.waiting()) << "back at the centre, nothing is left to check";
  m.setStandby(true);
  EXPECT_FALSE(m.moving()) << "standby at the centre";
}

TEST(StrobeTuner, StandsStillWithoutFramesOnceItHasCoasted) {
  StrobeState s;
  EXPECT_FALSE(s.moving());
  s.reading(0, true, 0);
  EXPECT_FALSE(s.moving()) << "in tune it stands";
  s.reading(-10, false, 10);
  EXPECT_TRUE(s.moving());
  for (int i = 0; i < 100; ++i) s.frame(0.016);
  EXPECT_TRUE(s.moving()) << "a flat note keeps it turning";
  EXPECT_TRUE(s.check(700));
  int n = 0;
  for (; n < 5000 && s.moving(); ++n) s.frame(0.016);
  EXPECT_LT(n, 5000) << "the coast ends";
  EXPECT_EQ(s.rate(), 0);
  s.reading(20, false, 800);
  s.setActive(false);
  EXPECT_FALSE(s.moving()) << "an inactive strobe stands";
}

// What the eye must see (a new note, a move of a cent) shows at once; the jitter of a held note at
// most every 80 ms, the newest of it when the 80 ms are up.
TEST(TunerReadout, ShowsANewNoteOrAMoveAtOnceAndSmallChangesEvery80Ms) {
  test_support::FakeClock clock;
  setProcessClock(&clock);
  TunerReadout readout;
  auto reading = [&](const char* note, double cents) {
    readout.reading(QVariantMap{{"note", note}, {"octave", 4}, {"cents", cents}, {"hz", 440.0}, {"clarity", 0.95}});
  };
  const struct {
    int atMs;
    const char* note;  // nullptr: the 200 ms check instead of a reading
    double cents, shown;
  } steps[] = {
      {0, "A", 1.0, 1.0},     // the first reading
      {20, "A", 1.5, 1.0},    // jitter waits
      {40, "A", 2.5, 2.5},    // a move of a cent and a half shows at once
      {60, "A#", -40, -40},   // so does a new note
      {80, "A#", -39.5, -40},  // waits: 20 ms after the last shown
      {100, "A#", -39.2, -40},
      {140, nullptr, 0, -39.2},  // the 80 ms are up: the newest waiting one
      {160, "A#", -39.0, -39.2},
      {219, "A#", -38.9, -39.2},
      {220, nullptr, 0, -38.9},
  };
  for (const auto& st : steps) {
    clock.advance(st.atMs - static_cast<int>(clock.monotonicMs()));
    if (st.note) reading(st.note, st.cents);
    else readout.check();
    EXPECT_TRUE(readout.hasReading()) << st.atMs;
    EXPECT_DOUBLE_EQ(readout.cents(), st.shown) << st.atMs;
  }
  clock.advance(601);
  readout.check();
  EXPECT_FALSE(readout.hasReading()) << "600 ms without a reading clears it";
  setProcessClock(nullptr);
}

// A slow low string creeps into tune by fractions of a cent: the step that turns it in tune shows
// at once, the jitter inside the tolerance still waits.
TEST(TunerReadout, AStepIntoTuneShowsAtOnce) {
  test_support::FakeClock clock;
  setProcessClock(&clock);
  TunerReadout readout;
  auto reading = [&](double cents) {
    readout.reading(QVariantMap{{"note", "E"}, {"octave", 2}, {"cents", cents}, {"hz", 82.0},
                                {"clarity", 0.95}, {"inTune", std::abs(cents) <= TUNER_TOLERANCE_CENTS}});
  };
  const double outside = -TUNER_TOLERANCE_CENTS - 0.4, inside = -TUNER_TOLERANCE_CENTS + 0.3;
  reading(outside);
  clock.advance(20);
  reading(inside);
  EXPECT_DOUBLE_EQ(readout.cents(), inside) << "into tune: at once";
  clock.advance(20);
  reading(inside + 0.5);
  EXPECT_DOUBLE_EQ(readout.cents(), inside) << "jitter in tune waits";
  clock.advance(20);
  reading(outside);
  EXPECT_DOUBLE_EQ(readout.cents(), outside) << "out of tune: at once";
  setProcessClock(nullptr);
}

TEST(TunerReadout, CentsTexts) {
  EXPECT_EQ(centsText(3.44, true), QString::fromUtf8("+3.4\u00A2"));
  EXPECT_EQ(centsText(-3.44, true), QString::fromUtf8("\u22123.4\u00A2"));
  EXPECT_EQ(centsText(-3.44, false), QString::fromUtf8("-3.4\u00A2"));
  EXPECT_EQ(centsText(0.02, false), QString::fromUtf8("0.0\u00A2"));
}

}  // namespace
}  // namespace tq::tuner
