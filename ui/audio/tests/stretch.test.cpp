// Offline stretch: when it applies, output lengths and channels, and that tempo and pitch move as asked.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "audio/stretch.h"

using namespace tq::audio;
using namespace tq::audio::testing;

namespace {

TEST(Stretch, AppliesOnlyBeyondItsThresholds) {
  const struct {
    double rate, cents;
    bool needed;
  } cases[] = {{1, 0, false}, {0, 0, false}, {1.00005, 0, false}, {1, 0.005, false},
               {1, 0.01, true}, {4, 0, true}, {0.5, 0, true}, {1, -100, true}};
  for (const auto& c : cases) EXPECT_EQ(needsStretch(c.rate, c.cents), c.needed) << c.rate << " " << c.cents;
  EXPECT_EQ(clampStretchRate(4), 2.5);
  EXPECT_EQ(clampStretchRate(0), 1);
  EXPECT_EQ(clampStretchRate(0.01), 0.1);
}

TEST(Stretch, NoStretchGivesTheChannelsBack) {
  const auto mono = sineChannels(1, 1000, 44100, 200);
  EXPECT_EQ(stretchChannels(mono, 44100, 1, 0), mono);
}

TEST(Stretch, RateTwoHalvesTheLengthIntoTwoEqualChannels) {
  const auto mono = sineChannels(1, 44100, 44100, 300);
  std::vector<double> progress;
  const auto out = stretchChannels(mono, 44100, 2, 0, [&](double f) { progress.push_back(f); });
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size(), 22050u);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  // Tempo changes, pitch does not.
  EXPECT_NEAR(zeroCrossings(out[0], 2205, 19845), 300 * 0.4, 4);
}

TEST(Stretch, RateFourCountsAsTwoAndAHalf) {
  const auto out = stretchChannels(sineChannels(2, 10000, 48000, 500), 48000, 4, 0);
  EXPECT_EQ(out[0].size(), 4000u);
}

TEST(Stretch, AnOctaveUpDoublesTheFrequencyAtTheSameLength) {
  const auto in = sineChannels(2, 48000, 48000, 220);
  const auto out = stretchChannels(in, 48000, 1, 1200);
  ASSERT_EQ(out[0].size(), 48000u);
  EXPECT_NEAR(zeroCrossings(out[0], 4800, 43200), 440 * 0.8, 6);
}

}  // namespace
