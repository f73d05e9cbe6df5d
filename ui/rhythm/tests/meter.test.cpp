/*
 * Checks tempo rounding, the grouping of meters, the accents and beat numbers built on those
 * groups, and the sample tables. The groups come first because the default accents and the
 * counting restarts follow from them.
 */
#include "rhythm/meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rhythm/sound_assets.h"

using namespace tq::rhythm;
using V = std::vector<int>;

TEST(Tempo, ClampsToWholeAndFineSteps) {
  EXPECT_EQ(clampBpmFine(0.04), 1);
  // Fine tempos keep one decimal and whole ones round halves up. Both have a floor of 1; the fine
  // clamp is shown stopping at 300.
  EXPECT_EQ(clampBpmFine(123.456), 123.5);
  EXPECT_EQ(clampBpmFine(1000), 300);
  EXPECT_EQ(clampBpm(72.5), 73);
  EXPECT_EQ(clampBpm(-5), 1);
  EXPECT_TRUE(shuffleFeelApplies(2) && shuffleFeelApplies(4));
  EXPECT_FALSE(shuffleFeelApplies(8) || shuffleFeelApplies(16));
}

TEST(MeterGroups, FollowTheSimpleAndCompoundRules) {
  struct Case {
    double beats;
    int denominator;
    V groups;
  };
  // Beat counts are rounded and raised to at least 1, so 3.6 acts as 4 and 0 as 1. In 17/4, three
  // fours leave 5, which splits into 3 and 2 so that no group of one remains.
  const Case cases[] = {
      {4, 8, {4}},         {2, 16, {2}},          {6, 8, {3, 3}},       {7, 8, {2, 2, 3}},
      {9, 8, {3, 3, 3}},   {16, 8, V(8, 2)},      {7, 4, {4, 3}},       {9, 4, {3, 3, 3}},
      {16, 4, {4, 4, 4, 4}}, {0, 4, {1}},         {5, 8, {2, 3}},       {17, 8, {2, 2, 2, 2, 2, 3, 2, 2}},
      {8, 4, {4, 4}},      {17, 4, {4, 4, 4, 3, 2}}, {13, 8, {2, 2, 2, 3, 2, 2}}, {3, 4, {3}},
      {5, 4, {3, 2}},      {11, 4, {4, 4, 3}},    {14, 8, {2, 2, 3, 2, 2, 3}}, {3.6, 4, {4}},
  };
  for (const auto& c : cases) EXPECT_EQ(meterGroups(c.beats, c.denominator), c.groups) << c.beats << "/" << c.denominator;
  EXPECT_EQ(compoundGroups(4), (V{2, 2}));
}

TEST(Accents, DefaultsMarkEachGroupAndFittingKeepsOnlyListsOfTheRightLength) {
  EXPECT_EQ(defaultAccentsFor(4, 4), (V{3, 1, 1, 1}));
  EXPECT_EQ(defaultAccentsFor(6, 8), (V{3, 1, 1, 2, 1, 1}));
  // 3 marks the bar's first beat, 2 the start of each later group and 1 the rest, here for groups
  // of 2, 2 and 3.
  EXPECT_EQ(defaultAccentsFor(7, 8), (V{3, 1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(defaultAccentsFor(5, 4), (V{3, 1, 1, 2, 1}));
  // Entries are clamped to 0 to 3. A list of the wrong length is replaced whole by the defaults,
  // while a NaN entry becomes 1 here.
  EXPECT_EQ(accentsForMeter({2, 9, -4}, 3, 4), (V{2, 3, 0}));
  EXPECT_EQ(accentsForMeter({3, 1}, 3, 4), (V{3, 1, 1}));
  EXPECT_EQ(accentsForMeter({3, std::numeric_limits<double>::quiet_NaN(), 1.6}, 3, 4), (V{3, 1, 2}));
  EXPECT_EQ(accentsForMeter({}, 0, 4), (V{3}));
}

TEST(BeatNumbers, CountWithinGroups) {
  EXPECT_EQ(beatNumbers(5, 4), (V{1, 2, 3, 4, 5}));
  // An accent of 2 restarts the count at beat four. Without inner accents, the next case restarts
  // at the meter's own groups of four.
  EXPECT_EQ(beatNumbers(8, 4, std::vector<double>{3, 1, 1, 2, 1, 1, 1, 1}), (V{1, 2, 3, 1, 2, 3, 4, 5}));
  EXPECT_EQ(beatNumbers(8, 4, std::vector<double>{3, 1, 1, 1, 1, 1, 1, 1}), (V{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_EQ(beatNumbers(6, 8), (V{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(beatNumbers(7, 8, std::vector<double>{3, 1, 2, 1, 2, 1, 1}), (V{1, 2, 1, 2, 1, 2, 3}));
  EXPECT_EQ(beatNumbers(4, 8), (V{1, 2, 3, 4}));  // 4/8 is one group
  // A missing accent entry counts 0.
  EXPECT_EQ(beatNumbers(8, 4, std::vector<double>{3, 1, 1, 1, 2}), (V{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(SoundAssets, NameEverySampleTheRecordCanChoose) {
  for (auto id : BUILT_IN_SOUNDS) EXPECT_TRUE(builtInClickSamples(id)) << id;
  EXPECT_EQ(builtInClickSamples("wood")->accent, "");
  EXPECT_EQ(builtInClickSamples("kick")->accent, "sounds/clicks/kick_accent.wav");
  EXPECT_FALSE(builtInClickSamples("custom"));
  EXPECT_EQ(drumSamplePath(DrumSlot::hihat16th), "sounds/drums/hihat_16th.wav");
  EXPECT_EQ(countInOnsetMs("six.wav"), 101.2);
  EXPECT_EQ(countInOnsetMs("and.wav"), 27.1);
  EXPECT_FALSE(countInOnsetMs("seven.wav"));
}
