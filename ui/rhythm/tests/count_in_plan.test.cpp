#include "rhythm/count_in_plan.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tq::rhythm;

TEST(CountInPlan, OneBarAtOneHundredTwentyClicksEachBeatAndLandsTheZeroAfterTheBar) {
  const CountInPlan p = standardCountInPlan({.bars = 1, .beatsPerBar = 4, .secPerBeat = 0.5, .startAt = 10, .tailBeats = 1});
  ASSERT_EQ(p.clicks.size(), 5u);  // four beats and the accented zero
  const double at[] = {10, 10.5, 11, 11.5, 12};
  const int slot[] = {2, 1, 1, 1, 2};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(p.clicks[k].atSec, at[k]) << k;
    EXPECT_EQ(p.clicks[k].slot, slot[k]) << k;
    EXPECT_DOUBLE_EQ(p.clicks[k].gain, slot[k] == 2 ? COUNTIN_ACCENT_GAIN : COUNTIN_NORMAL_GAIN) << k;
  }
  EXPECT_EQ(p.total, 4);
  EXPECT_EQ(p.goAt, 1);
  EXPECT_DOUBLE_EQ(p.zeroTime, 12);
  EXPECT_DOUBLE_EQ(p.goTime, 10);
  EXPECT_DOUBLE_EQ(p.endTime, 12);
}

TEST(CountInPlan, RoundsItsCountsAndKeepsTheGoPointOnTheLastBar) {
  struct Case {
    double bars, beats, tail;
    int total, goAt, clicks;
  };
  const Case cases[] = {
      {2, 3, 2, 6, 4, 8},      // the go point is the first beat of bar two
      {1.6, 6.8, 2, 14, 8, 16},  // 2 bars of 7
      {0, 4, 2, 0, 1, 2},      // no count-in: only the tail
      {-3, 0, 0, 0, 1, 1},     // counts never below their floors
      {std::numeric_limits<double>::quiet_NaN(), 4, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const CountInPlan p = standardCountInPlan({.bars = c.bars, .beatsPerBar = c.beats, .secPerBeat = 1, .tailBeats = c.tail});
    EXPECT_EQ(p.total, c.total) << c.bars << " x " << c.beats;
    EXPECT_EQ(p.goAt, c.goAt) << c.bars << " x " << c.beats;
    EXPECT_EQ(static_cast<int>(p.clicks.size()), c.clicks) << c.bars << " x " << c.beats;
    EXPECT_DOUBLE_EQ(p.goTime, p.goAt - 1.0);
  }
}

TEST(CountInPlan, TheTailCarriesTheBarOnAndTheBeatHasAFloor) {
  const CountInPlan p = standardCountInPlan({.bars = 1, .beatsPerBar = 3, .secPerBeat = 0, .startAt = 0, .tailBeats = 4});
  EXPECT_DOUBLE_EQ(p.secPerBeat, 0.01);
  ASSERT_EQ(p.clicks.size(), 7u);
  EXPECT_EQ(p.clicks[3].slot, 2);  // the zero is a bar's first beat
  EXPECT_EQ(p.clicks[4].slot, 1);
  EXPECT_EQ(p.clicks[6].slot, 2);
  EXPECT_DOUBLE_EQ(p.endTime, 0.06);
}

TEST(AlignBounce, PutsMusicalZeroWhereTheBandAndEveryTakeCanReachIt) {
  BounceAlignment b = alignBounce(0, {1.2}, {0}, 2.0);
  EXPECT_DOUBLE_EQ(b.preRollSec, 2.0);
  EXPECT_DOUBLE_EQ(b.bandShiftSec, 2.0);
  ASSERT_EQ(b.takeAtSec.size(), 1u);
  EXPECT_NEAR(b.takeAtSec[0], 0.8, 1e-12);
  EXPECT_NEAR(b.preRollSec - b.takeAtSec[0], 1.2, 1e-12);  // the take's zero lands on musical zero

  // A take starting late in its file sets the pre-roll; the band moves right.
  b = alignBounce(0.5, {3.0, 1.0}, {0, 1.0}, 0);
  EXPECT_DOUBLE_EQ(b.preRollSec, 3.0);
  EXPECT_DOUBLE_EQ(b.bandShiftSec, 2.5);
  EXPECT_EQ(b.takeAtSec, (std::vector<double>{0, 3.0}));

  // Starts below 0 or not numbers count as 0, origins only above 0, a missing origin as 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  b = alignBounce(nan, {nan, -1.0, 2.0}, {-3.0, nan}, nan);
  EXPECT_DOUBLE_EQ(b.preRollSec, 2.0);
  EXPECT_DOUBLE_EQ(b.bandShiftSec, 2.0);
  EXPECT_EQ(b.takeAtSec, (std::vector<double>{2.0, 2.0, 0}));
}

TEST(CountInPlan, BeatCountsAloneAgreeWithThePlan) {
  struct Case {
    double bars, beats, tail;
    int total, goAt, endAt;
  };
  const Case cases[] = {{2, 3, 2, 6, 4, 8}, {1, 4, 1, 4, 1, 5}, {0, 4, 2, 0, 1, 2}, {1, 0, 0, 1, 1, 2}};
  for (const Case& c : cases) {
    const CountInBeats b = countInPlan(c.bars, c.beats, c.tail);
    EXPECT_EQ(b.total, c.total) << c.bars << " x " << c.beats;
    EXPECT_EQ(b.goAt, c.goAt) << c.bars << " x " << c.beats;
    EXPECT_EQ(b.endAt, c.endAt) << c.bars << " x " << c.beats;
    const CountInPlan p = standardCountInPlan({.bars = c.bars, .beatsPerBar = c.beats, .secPerBeat = 1, .tailBeats = c.tail});
    EXPECT_EQ(static_cast<int>(p.clicks.size()), b.endAt);
  }
}
