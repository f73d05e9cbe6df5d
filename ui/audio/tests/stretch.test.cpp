// Offline stretch: when it applies, output lengths and channels, and that tempo and pitch move as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

namespace {

// A 120 bpm click track: on every beat a 1 kHz click that dies away over 30 ms.
Channels clickTrack(double seconds, double sampleRate) {
  std::vector<float> x(static_cast<std::size_t>(seconds * sampleRate), 0.f);
  const auto beat = static_cast<std::size_t>(0.5 * sampleRate), ring = static_cast<std::size_t>(0.03 * sampleRate);
  for (std::size_t b = 0; b < x.size(); b += beat)
    for (std::size_t i = 0; i < ring && b + i < x.size(); ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      x[b + i] = static_cast<float>(0.8 * std::exp(-t / 0.005) * std::sin(2 * 3.141592653589793 * 1000 * t));
    }
  return {x};
}

// Where each click begins, as the desk's onset finder reads a recording: past 0.2 s of quiet, the
// first frame above a tenth of full scale.
std::vector<double> onsets(const std::vector<float>& x, double sampleRate) {
  std::vector<double> at;
  const auto gap = static_cast<std::size_t>(0.2 * sampleRate);
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) <= 0.1f) continue;
    if (at.empty() || i - quiet >= gap) at.push_back(static_cast<double>(i) / sampleRate);
    quiet = i;
  }
  return at;
}

}  // namespace

// Every render keeps the beat grid: 60 s of rendered clicks, none lost, each near its beat time
// over the speed (within 0.5 ms at 75 % and 150 %), and no drift from the first ten beats to the
// last ten. Held back by R3's onset lead, half speed is left with R3's saw-tooth across its hops,
// 4.2 ms wide whatever the feed, pitch method or channels (without the lead, clicks came 4 to 8 ms
// early); a stretcher that resyncs every few beats put them up to 87 ms early in a saw-tooth.
TEST(Stretch, ARenderKeepsTheBeatGridAtEverySpeed) {
  const double sr = 48000;
  const struct {
    double rate, within;
  } cases[] = {{0.5, 0.0022}, {0.75, 0.0005}, {1.5, 0.0005}};
  for (const auto& c : cases) {
    const double inputSec = 60 * c.rate;
    const auto out = stretchChannels(clickTrack(inputSec, sr), sr, c.rate, 0);
    const auto at = onsets(out[0], sr);
    ASSERT_EQ(at.size(), static_cast<std::size_t>(inputSec / 0.5)) << c.rate;
    std::vector<double> err;
    for (std::size_t k = 0; k < at.size(); ++k) err.push_back(at[k] - 0.5 * static_cast<double>(k) / c.rate);
    for (std::size_t k = 0; k < err.size(); ++k) EXPECT_LT(std::abs(err[k]), c.within) << "speed " << c.rate << " beat " << k;
    const auto mean = [&](std::size_t from) {
      double sum = 0;
      for (std::size_t k = from; k < from + 10; ++k) sum += err[k];
      return sum / 10;
    };
    EXPECT_NEAR(mean(err.size() - 10), mean(1), 0.001) << "speed " << c.rate;
  }
}
