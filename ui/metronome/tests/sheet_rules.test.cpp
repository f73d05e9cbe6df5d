/*
 * Checks the arithmetic behind the metronome sheet's controls without building a view or a store.
 * Tables of inputs and expected results run through plain functions that turn positions into
 * values, values into text and typed text into settings. Input outside a range is expected to land
 * on the nearest limit, and conversions that have an inverse are checked in both directions.
 */
#include "metronome/sheet_rules.h"

#include <gtest/gtest.h>

using namespace tq::metronome;
using namespace tq::rhythm;

// The left half of the slider covers swing 0 to 0.667 and the right half 0.667 to 1. So 0.25 gives
// 0.3335, and 0.75 gives 0.667 + 0.333 / 2 = 0.8335. Positions outside 0..1 are clamped and cannot
// be recovered, which is why the inverse is skipped for them.
TEST(SwingSlider, TwoStraightSegmentsMeetAtTheShuffleInTheMiddle) {
  struct Case {
    double position, swing;
  };
  const Case cases[] = {{0, 0}, {0.25, 0.3335}, {0.5, 0.667}, {0.75, 0.8335}, {1, 1}, {-0.2, 0}, {1.3, 1}};
  for (const Case& c : cases) {
    EXPECT_NEAR(swingAtSliderPosition(c.position), c.swing, 1e-12) << c.position;
    if (c.position >= 0 && c.position <= 1) {
      EXPECT_NEAR(sliderPositionOfSwing(c.swing), c.position, 1e-12) << c.swing;
    }
  }
  // What a move writes is rounded to thousandths; the left end writes 0.
  EXPECT_EQ(swingWrittenAt(0.3), 0.4);
  // 0.1 / 0.5 x 0.667 = 0.1334, written as 0.133.
  EXPECT_EQ(swingWrittenAt(0.1), 0.133);
  // 0.667 + 0.8 x 0.333 = 0.9334, written as 0.933.
  EXPECT_EQ(swingWrittenAt(0.9), 0.933);
  EXPECT_EQ(swingWrittenAt(0), 0);
  EXPECT_EQ(swingWrittenAt(SWING_SLIDER_MARK), SHUFFLE_SWING);
}

TEST(SwingSlider, ValueReadsDashOffOrTheOffbeatsPlace) {
  struct Case {
    int subdivision;
    double swing;
    const char* text;
    bool on;
  };
  const Case cases[] = {
      {1, 0.667, "\u2014", false}, {3, 0.667, "\u2014", false}, {6, 0, "\u2014", false},
      {2, 0, "", false},           {2, 0.667, "67%", true},     {4, 1, "75%", true},
      {4, 0.333, "58%", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swingValueText(c.subdivision, c.swing), c.text) << c.subdivision << " " << c.swing;
    EXPECT_EQ(swingOn(c.subdivision, c.swing), c.on) << c.subdivision << " " << c.swing;
  }
}

// The same pulse count has another name under another denominator: 4 pulses are eighths in a half
// note but 64ths in a sixteenth. An unlisted denominator such as 3 falls back to a general name,
// and 5 pulses have none, so the text is empty.
TEST(SubdivisionNames, FollowTheDenominatorsGroup) {
  struct Case {
    int pulses, denominator;
    const char* name;
  };
  const Case cases[] = {
      {1, 4, "Quarter"},        {2, 4, "Eighths"},        {6, 4, "16th triplet"}, {3, 2, "Quarter triplet"},
      {4, 2, "Eighths"},        {1, 8, "Eighth"},         {6, 8, "32nd triplet"}, {2, 16, "32nds"},
      {4, 16, "64ths"},         {3, 3, "Triplet"},        {5, 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(subdivisionName(c.pulses, c.denominator), c.name) << c.pulses << "/" << c.denominator;
  EXPECT_EQ(subKey(12), "sub");
}

TEST(RangeSlider, TouchesGiveStepsOfFiveWithinTheRange) {
  // 292 wide: 270 usable pixels for 30..300, one pixel a BPM.
  const RangeSliderTrack t{30, 300, 5, 292};
  struct Case {
    double x, value;
  };
  // The handle's centre lies 11 pixels in, so x = 13 means 32 BPM, which rounds to 30, and x = 14
  // means 33, which rounds to 35. Touches beyond either end give the end's value.
  const Case cases[] = {{0, 30}, {11, 30}, {13, 30}, {14, 35}, {11 + 135, 165}, {281, 300}, {400, 300}, {-50, 30}};
  for (const Case& c : cases) EXPECT_EQ(t.valueAt(c.x), c.value) << c.x;
  // handleX is the handle's left edge, without the 11 pixels to its centre; values outside the
  // range stop at 0 and 270.
  EXPECT_EQ(t.handleX(30), 0);
  EXPECT_EQ(t.handleX(165), 135);
  EXPECT_EQ(t.handleX(500), 270);
  EXPECT_EQ(t.handleX(10), 0);
}

TEST(RangeSlider, TheNearerHandleTakesThePressAndATieGoesToA) {
  const RangeSliderTrack t{30, 300, 5, 292};
  // a = 80 centred at 61, b = 160 centred at 141.
  EXPECT_EQ(t.pick(70, 80, 160), RangeHandle::a);
  EXPECT_EQ(t.pick(120, 80, 160), RangeHandle::b);
  // 101 is 40 pixels from both centres, the tie.
  EXPECT_EQ(t.pick(101, 80, 160), RangeHandle::a);
  // Crossed handles: a above b still picks by distance.
  EXPECT_EQ(t.pick(120, 200, 100), RangeHandle::b);
  // With a = 200 centred at 181 and b = 100 at 81, a press at 191 is 10 from a and 110 from b. The
  // press at 120 above is 61 from a and 39 from b.
  EXPECT_EQ(t.pick(191, 200, 100), RangeHandle::a);
  // Both on one spot: a.
  EXPECT_EQ(t.pick(300, 120, 120), RangeHandle::a);
  // A track narrower than a handle still has a length.
  const RangeSliderTrack narrow{30, 300, 5, 10};
  // 10 less the 22 of the handle would be negative; holding the length at 1 keeps the division in
  // valueAt defined.
  EXPECT_EQ(narrow.usable(), 1);
  EXPECT_EQ(narrow.valueAt(50), 300);
}

// The position is the bars played modulo the cycle, plus one: 6 bars of 4 give 6 mod 4 + 1 = 3. A
// cycle is rounded first, so 2.6 counts as 3. During a count-in the position is still worked out
// but no segment is filled.
TEST(StepMeter, CountsBarsInSegmentsOfAtMostThirtyTwo) {
  struct Case {
    double everyBars;
    int barsPlayed;
    bool countingIn;
    int every, position, segments, filled;
    const char* value;
  };
  const Case cases[] = {
      {40, 4, false, 40, 5, 32, 4, "5/40"},    // bar 5 of 40: max(1, round(5/40 x 32))
      {40, 39, false, 40, 40, 32, 32, "40/40"},
      {40, 40, false, 40, 1, 32, 1, "1/40"},   // the next cycle; round(0.8) is 1
      {4, -1, false, 4, 0, 4, 0, "\u2014/4"},  // stopped
      {4, 2, true, 4, 3, 4, 0, "Count-in"},
      {4, 0, false, 4, 1, 4, 1, "1/4"},
      {4, 6, false, 4, 3, 4, 3, "3/4"},
      {0, 3, false, 1, 1, 1, 1, "1/1"},        // at least one bar
      {2.6, 1, false, 3, 2, 3, 2, "2/3"},
      {100, 0, false, 100, 1, 32, 1, "1/100"}, // never fewer than one filled once playing
  };
  for (const Case& c : cases) {
    const StepMeterState m = stepMeter(c.everyBars, c.barsPlayed, c.countingIn);
    EXPECT_EQ(m.every, c.every) << c.everyBars << " " << c.barsPlayed;
    EXPECT_EQ(m.position, c.position) << c.everyBars << " " << c.barsPlayed;
    EXPECT_EQ(m.segments, c.segments) << c.everyBars << " " << c.barsPlayed;
    EXPECT_EQ(m.filled, c.filled) << c.everyBars << " " << c.barsPlayed;
    EXPECT_EQ(m.value, c.value) << c.everyBars << " " << c.barsPlayed;
  }
  EXPECT_EQ(compactStepMeterWidth(100), 170);
  EXPECT_EQ(compactStepMeterWidth(300), 234);
  EXPECT_EQ(compactStepMeterWidth(1000), 280);
}

// Text without a leading integer gives no value at all, which differs from a typed 0: that one is
// raised to 1. Decimals are dropped, so 7.9 is 7.
TEST(TrainerKeypad, ReadsTheLeadingIntegerAndFitsItToTheField) {
  struct Case {
    AccelField field;
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {AccelField::everyBars, "0", 1},     {AccelField::everyBars, "12", 12},   {AccelField::stepBpm, "-4", 1},
      {AccelField::rampTargetBpm, "500", 300}, {AccelField::startBpm, "0", 1}, {AccelField::startBpm, " 95", 95},
      {AccelField::stepBpm, "7.9", 7},     {AccelField::stepBpm, "", std::nullopt},
      {AccelField::everyBars, "abc", std::nullopt}, {AccelField::startBpm, "-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(accelPadValue(c.field, c.text), c.value) << c.text;
  // The views pass fields by name, so each name has to lead back to its own field.
  for (AccelField f : {AccelField::stepBpm, AccelField::everyBars, AccelField::startBpm, AccelField::rampTargetBpm})
    EXPECT_EQ(accelFieldNamed(accelFieldName(f)), f);
  EXPECT_EQ(accelPadTitle(AccelField::everyBars), "Every (bars)");
  EXPECT_EQ(accelFieldNamed("bpm"), std::nullopt);
}

// The two tempo fields move by 5 and the other two by 1. The move is made first and then limited:
// 298 + 5 = 303 becomes 300, and 3 - 5 = -2 becomes 1.
TEST(TrainerSteppers, StayWithinTheirLimits) {
  struct Case {
    AccelField field;
    double current;
    int direction;
    double next;
  };
  const Case cases[] = {
      {AccelField::startBpm, 1, -1, 1},    {AccelField::startBpm, 298, 1, 300}, {AccelField::startBpm, 80, 1, 85},
      {AccelField::rampTargetBpm, 3, -1, 1}, {AccelField::rampTargetBpm, 300, 1, 300},
      {AccelField::stepBpm, 1, -1, 1},     {AccelField::stepBpm, 5, 1, 6},      {AccelField::everyBars, 1, -1, 1},
      {AccelField::everyBars, 40, 1, 41},
  };
  for (const Case& c : cases) EXPECT_EQ(accelStepped(c.field, c.current, c.direction), c.next) << c.current;
}

// 125 s is 2 min 5 s. Setting the minutes to 60 keeps the 5 s: 3600 + 5 = 3605. Setting the
// seconds to 59 keeps the 2 min: 120 + 59 = 179.
TEST(RampWheels, EachWheelKeepsTheOthersPart) {
  EXPECT_EQ(rampMinutes(125), 2);
  EXPECT_EQ(rampSecondsPart(125), 5);
  EXPECT_EQ(rampSecondsWithMinutes(125, 0), 5);
  EXPECT_EQ(rampSecondsWithMinutes(125, 60), 3605);
  EXPECT_EQ(rampSecondsWithSeconds(125, 59), 179);
  EXPECT_EQ(rampSecondsWithSeconds(5, 0), 0);  // zero is allowed
}

// 30 of 60 s is half of 360 degrees, and more time than the total stops at a full circle. An empty
// total takes the same tiny arc as no time left instead of dividing by zero.
TEST(TimerRing, ArcIsTheRemainingShareAndNeverZero) {
  EXPECT_EQ(timerArcDegrees(30, 60), 180);
  EXPECT_EQ(timerArcDegrees(90, 60), 360);
  EXPECT_EQ(timerArcDegrees(0, 60), 0.001);
  EXPECT_EQ(timerArcDegrees(10, 0), 0.001);
}

TEST(TimesUpPlate, HeightIsTheSumOfItsParts) {
  // 24 + 56 + 14 + 24 + 22, and 6 + round(33.6) with a time.
  EXPECT_EQ(timesUpPlate(false).height(false), 140);
  // round(33.6) is 34, so the time adds 40 to the 140.
  EXPECT_EQ(timesUpPlate(false).height(true), 180);
  // 30 + 68 + 18 + round(28.8) + 28, and 8 + round(40.8).
  EXPECT_EQ(timesUpPlate(true).height(true), 222);
  EXPECT_EQ(timesUpPlate(true).width, 340);
}
