/*
 * Checks the arithmetic of meters: reading a signature, splitting the bar into groups of pulses,
 * and deriving slots, back beats and a ranking of points from those groups. Group sizes are
 * counted in pulses, whereas positions and lengths are in quarters, so an expected value has to be
 * read in the right unit. Most bar tests build a BarMeter from a signature and an optional
 * grouping, then hand it to the function under test.
 */
#include "charts/meters.h"

// Before gtest, so failures print texts.
#include "print_text.h"

#include <gtest/gtest.h>

using namespace tq::charts;

namespace {
// Drops position and role, so that a test can compare the sizes alone with a Grouping.
std::vector<int> pulsesOf(const std::vector<BeatGroup>& groups) {
  std::vector<int> out;
  for (const auto& g : groups) out.push_back(g.pulses);
  return out;
}
}  // namespace

TEST(MeterText, ParsesWithSpacesAndFallsBack) {
  EXPECT_EQ(parseTimeSig(" 7 / 8 "), (TimeSig{7, 8}));
  EXPECT_EQ(parseTimeSig("waltz"), (TimeSig{4, 4}));
  EXPECT_EQ(parseTimeSig("0/4", "3/4"), (TimeSig{3, 4}));
  // The fallback text is parsed too; when it is just as unreadable, 4/4 is the last resort.
  EXPECT_EQ(parseTimeSig("x", "nonsense"), (TimeSig{4, 4}));
  // A number too large for an int counts as unreadable instead of wrapping round.
  EXPECT_EQ(parseTimeSig("99999999999/4"), (TimeSig{4, 4}));
  // Quarters are the upper number times 4 over the lower one: 7 * 4 / 8 = 3.5.
  EXPECT_DOUBLE_EQ(barQuarters("7/8"), 3.5);
  EXPECT_DOUBLE_EQ(barQuarters("3/2"), 6);
  EXPECT_DOUBLE_EQ(barQuarters("bad", 5), 5);
  EXPECT_DOUBLE_EQ(quarterBeats("12/8"), 6);
  EXPECT_DOUBLE_EQ(quarterBeats("4/0"), 4);
  EXPECT_DOUBLE_EQ(pulseQuarters(16), 0.25);
}

// The short form exists for some meters only. 12/8 shortens to "T12", while 5/1 needs the long
// "TS" form although both its numbers are single digits. Unreadable text is written as 4/4.
TEST(MeterText, TimeAnnotations) {
  const struct { const char* meter; const char* annot; } cases[] = {
      {"4/4", "T44"}, {"3/4", "T34"}, {"6/8", "T68"}, {"2/2", "T22"}, {"12/8", "T12"},
      {"7/16", "TS7/16"}, {"11/4", "TS11/4"}, {"5/1", "TS5/1"}, {"waltz", "T44"}, {"", "T44"},
  };
  for (const auto& c : cases) EXPECT_EQ(timeAnnot(c.meter), c.annot) << c.meter;
}

// Every row adds up to its n. The quarter table avoids a leftover group of 1: 13 is 4 + 4 + 3 + 2,
// not 4 + 4 + 4 + 1. The longer odd eighth rows (13, 17, 19) hold a single 3, placed before the
// last two 2s.
TEST(DefaultGrouping, EighthAndQuarterTables) {
  const struct { int n; Grouping eighths; Grouping quarters; } cases[] = {
      {1, {1}, {1}},
      {4, {2, 2}, {4}},
      {5, {2, 3}, {3, 2}},
      {6, {3, 3}, {3, 3}},
      {7, {2, 2, 3}, {4, 3}},
      {8, {3, 3, 2}, {4, 4}},
      {9, {3, 3, 3}, {3, 3, 3}},
      {10, {3, 3, 2, 2}, {3, 2, 3, 2}},
      {11, {3, 3, 3, 2}, {4, 4, 3}},
      {13, {2, 2, 2, 3, 2, 2}, {4, 4, 3, 2}},
      {14, {2, 2, 3, 2, 2, 3}, {4, 3, 4, 3}},
      {16, {2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4}},
      {17, {2, 2, 2, 2, 2, 3, 2, 2}, {4, 4, 4, 3, 2}},
      {19, {2, 2, 2, 2, 2, 2, 3, 2, 2}, {4, 4, 4, 4, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(groups8(c.n), c.eighths) << c.n;
    EXPECT_EQ(groups4(c.n), c.quarters) << c.n;
  }
  // Two or four eighths are one group; other eighth meters use the eighth table.
  EXPECT_EQ(meterGroups(4, 8), Grouping{4});
  EXPECT_EQ(meterGroups(2, 16), Grouping{2});
  EXPECT_EQ(meterGroups(7, 8), (Grouping{2, 2, 3}));
  EXPECT_EQ(meterGroups(7, 4), (Grouping{4, 3}));
  // A bar shorter than one pulse still gets one group, so callers find a first element.
  EXPECT_EQ(meterGroups(0.2, 4), Grouping{1});
}

TEST(BarGroups, HalfNoteMetersCountInQuarters) {
  auto groups = barGroups("3/2", std::nullopt);
  EXPECT_EQ(pulsesOf(groups), (Grouping{3, 3}));
  EXPECT_DOUBLE_EQ(groups[1].at, 3);
  BarMeter meter = barMeterOf("3/2", std::nullopt);
  EXPECT_DOUBLE_EQ(meter.beats, 6);
  EXPECT_DOUBLE_EQ(meter.pulse, 1);
  EXPECT_FALSE(isPulseMeter(meter));
  // The grouping is also measured in quarters: 2 + 2 + 2 makes the six quarters of 3/2, not its
  // three halves.
  EXPECT_TRUE(groupingFits({2, 2, 2}, "3/2"));
}

TEST(BarGroups, SixEightIsAPulseMeterOfTwoDottedBeats) {
  BarMeter meter = barMeterOf("6/8", std::nullopt);
  EXPECT_TRUE(isPulseMeter(meter));
  EXPECT_DOUBLE_EQ(meter.pulse, 0.5);
  ASSERT_EQ(meter.cells.size(), 2u);
  EXPECT_DOUBLE_EQ(meter.cells[0].at, 0);
  // Three pulses of 0.5 quarters put the second group at 1.5.
  EXPECT_DOUBLE_EQ(meter.cells[1].at, 1.5);
  EXPECT_EQ(meter.cells[0].role, GroupRole::head);
  EXPECT_EQ(meter.cells[1].role, GroupRole::S);
  EXPECT_TRUE(meter.cells[1].tail);
  EXPECT_EQ(backBeatsOf(meter), std::vector<double>{1.5});
}

TEST(BarGroups, SevenEightDefaultsToTwoTwoThree) {
  BarMeter meter = barMeterOf("7/8", std::nullopt);
  EXPECT_EQ(pulsesOf(meter.cells), (Grouping{2, 2, 3}));
  EXPECT_EQ(groupStarts(meter.cells), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(meter.cells[2].role, GroupRole::K);
  // Of the groups at 0, 1 and 2 only the middle one is a back beat; the last has role K and is
  // left out.
  EXPECT_EQ(backBeatsOf(meter), std::vector<double>{1});
  // The default comes first, then its rotations, each moving the last group to the front: 2 2 3, 3
  // 2 2, 2 3 2.
  EXPECT_EQ(groupingOptions("7/8"), (std::vector<Grouping>{{2, 2, 3}, {3, 2, 2}, {2, 3, 2}}));
  EXPECT_EQ(groupingOptions("7/8", 2).size(), 2u);
  EXPECT_EQ(groupingLabel("7/8", Grouping{3, 2, 2}), "3 + 2 + 2");
}

TEST(BarGroups, AGroupingThatDoesNotFitIsIgnored) {
  BarMeter meter = barMeterOf("7/8", Grouping{3, 3});
  EXPECT_EQ(pulsesOf(meter.cells), (Grouping{2, 2, 3}));
  // 3 + 3 covers six of the seven pulses, so the default groups are used and the field stays
  // empty, which tells callers that no choice took effect.
  EXPECT_FALSE(meter.grouping.has_value());
  BarMeter chosen = barMeterOf("7/8", Grouping{3, 2, 2});
  EXPECT_EQ(chosen.grouping, (Grouping{3, 2, 2}));
  EXPECT_FALSE(groupingFits({}, "4/4"));
  // The sum is right, but a group of zero pulses is refused.
  EXPECT_FALSE(groupingFits({4, 0}, "4/4"));
}

TEST(GroupingOptions, PresetsAndRotations) {
  EXPECT_EQ(groupingOptions("4/4"), std::vector<Grouping>{{4}});
  EXPECT_EQ(groupingOptions("5/4"), (std::vector<Grouping>{{3, 2}, {2, 3}}));
  EXPECT_EQ(groupingOptions("6/8"), (std::vector<Grouping>{{3, 3}, {2, 2, 2}}));
  // The second argument is an upper limit: 4 4 3 has just three distinct rotations, so five are
  // not filled up.
  EXPECT_EQ(groupingOptions("11/4", 5), (std::vector<Grouping>{{4, 4, 3}, {3, 4, 4}, {4, 3, 4}}));
  EXPECT_EQ(groupingOptions("9/4"), (std::vector<Grouping>{{3, 3, 3}, {4, 5}, {2, 2, 2, 3}}));
}

// Without separators each digit is a group, so "32" is 3 and 2, while "12+4" keeps 12 whole. One
// bad piece rejects the entire text.
TEST(GroupingText, ParseAndFormat) {
  const struct { const char* text; std::optional<Grouping> groups; } cases[] = {
      {"3+2", Grouping{3, 2}}, {"32", Grouping{3, 2}}, {"3+x", std::nullopt}, {" 2, 2 3 ", Grouping{2, 2, 3}},
      {"", std::nullopt},      {"  ", std::nullopt},   {"3+0", std::nullopt}, {"+3", std::nullopt},
      {"12+4", Grouping{12, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseGrouping(c.text), c.groups) << c.text;
  EXPECT_EQ(formatGrouping({3, 2}), "3 + 2");
}

TEST(BarSlots, QuarterMetersWalkQuarters) {
  const BarMeter& meter = fourFour();
  // A slot is a start, relative to where the walk begins, and a length. A span of 2.5 quarters
  // yields two whole slots, and 0.5 still yields one.
  EXPECT_EQ(walkSlotsFor(meter, 1, 2.5), (std::vector<Slot>{{0, 1}, {1, 1}}));
  EXPECT_EQ(walkSlotsFor(meter, 0, 0.5), (std::vector<Slot>{{0, 1}}));
  EXPECT_EQ(backBeatsOf(meter), (std::vector<double>{1, 3}));
}

TEST(BarSlots, PulseMetersWalkGroupsAndSplitFours) {
  BarMeter meter = barMeterOf("12/8", Grouping{4, 4, 4});
  // Each group of four eighths lasts two quarters and is split into two slots of 1, giving six
  // instead of three.
  EXPECT_EQ(walkSlotsFor(meter, 0, 6),
            (std::vector<Slot>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  BarMeter seven = barMeterOf("7/8", std::nullopt);
  // From inside the first group: the walk starts where it was asked to.
  EXPECT_EQ(walkSlotsFor(seven, 0.5, 3), (std::vector<Slot>{{0, 0.5}, {0.5, 1}, {1.5, 1.5}}));
}

TEST(MetricGrid, StrongestPointsFirst) {
  // The half beats follow in the same order as the beats: 0, 2, 1, 3, then each plus 0.5.
  EXPECT_EQ(metricGrid(fourFour()), (std::vector<double>{0, 2, 1, 3, 0.5, 2.5, 1.5, 3.5}));
  EXPECT_DOUBLE_EQ(barSplitOf(fourFour()), 2);
  BarMeter seven = barMeterOf("7/8", std::nullopt);
  std::vector<double> grid = metricGrid(seven);
  EXPECT_EQ(std::vector<double>(grid.begin(), grid.begin() + 4), (std::vector<double>{0, 2, 1, 3}));
  EXPECT_EQ(grid.size(), 14u);  // seven pulses and seven half pulses
  EXPECT_DOUBLE_EQ(barSplitOf(seven), 2);
  // With a single beat there is no later beat to split at, so the split falls on its half.
  EXPECT_DOUBLE_EQ(barSplitOf(barMeterOf("1/4", std::nullopt)), 0.5);
}

TEST(Cycles, BarsPerCycle) {
  EXPECT_EQ(barsPerCycleFor(8, 4), 2);
  // Three does not divide 8, and in the next case the cycle is shorter than the bar; both count as
  // one bar.
  EXPECT_EQ(barsPerCycleFor(8, 3), 1);
  EXPECT_EQ(barsPerCycleFor(2, 4), 1);
}
