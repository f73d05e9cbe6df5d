/*
 * Checks how a base64 blob of bin triples turns into float peaks, and which gains, levels and
 * columns follow from them. The cases mostly write plain amplitudes with blobOf, decode them and
 * hand the result to the function under test. Values on that path are rounded to int16, hence the
 * tolerances. Levels above full scale cannot take it, so one case changes the decoded arrays
 * instead.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "waves/peaks.h"

namespace tq::waves {
namespace {

double fromDb(double db) { return std::pow(10.0, db / 20); }

// A blob as the engine writes it: int16 little-endian (min, max, rms) triples in base64.
Json blobOf(const std::vector<std::array<double, 3>>& bins, double rate = 48000, int perBin = 480,
            std::size_t claimedBins = 0, std::size_t dropBytes = 0) {
  QByteArray bytes;
  for (const auto& b : bins)
    for (double v : b) {
      // Clamping comes first so that the product fits an int16. Scaling by 32767 maps -1 to
      // -32767, and lround takes halves away from zero: 0.5 becomes 16383.5 and then 16384.
      const auto q = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
      bytes.append(static_cast<char>(static_cast<std::uint16_t>(q) & 0xff));
      bytes.append(static_cast<char>(static_cast<std::uint16_t>(q) >> 8));
    }
  // Cuts only the data; length and bins below still describe the full list. Three bins are 18
  // bytes, so dropping 4 leaves 14: two whole triples and 2 spare bytes.
  bytes.chop(static_cast<qsizetype>(dropBytes));
  return Json{{"sampleRate", rate},
              {"samplesPerBin", perBin},
              {"length", bins.size() * static_cast<std::size_t>(perBin)},
              {"bins", claimedBins ? claimedBins : bins.size()},
              {"data", bytes.toBase64().toStdString()}};
}

// Equal bins make the peak and any percentile the same number. n must be at least 1, since
// decodePeaks refuses a blob without bins and the result is dereferenced at once.
DecodedPeaks flat(std::size_t n, double magnitude, double rms) {
  std::vector<std::array<double, 3>> bins(n, {-magnitude, magnitude, rms});
  return *decodePeaks(blobOf(bins));
}

TEST(DecodePeaks, ReadsTriplesAsFullScaleFloatsWithTheFileDuration) {
  const auto p = decodePeaks(blobOf({{-0.5, 0.25, 0.1}, {-1, 1, 0.7}}, 44100, 512));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bins, 2u);
  EXPECT_NEAR(p->mins[0], -0.5, 1e-4);
  EXPECT_NEAR(p->maxs[0], 0.25, 1e-4);
  EXPECT_NEAR(p->rms[0], 0.1, 1e-4);
  EXPECT_NEAR(p->mins[1], -1, 1e-4);
  EXPECT_NEAR(p->durationSec, 1024.0 / 44100, 1e-12);
  EXPECT_NEAR(p->binSec(), 512.0 / 44100, 1e-12);
}

TEST(DecodePeaks, KeepsOnlyWholeTriplesAndRefusesEmptyBlobs) {
  const auto shortData = decodePeaks(blobOf({{0, 0.1, 0}, {0, 0.2, 0}, {0, 0.3, 0}}, 48000, 480, 3, 4));
  ASSERT_TRUE(shortData);
  EXPECT_EQ(shortData->bins, 2u) << "a blob whose data holds fewer triples than its bins";
  const auto claimedFewer = decodePeaks(blobOf({{0, 0.1, 0}, {0, 0.2, 0}, {0, 0.3, 0}}, 48000, 480, 1));
  EXPECT_EQ(claimedFewer->bins, 1u);
  EXPECT_FALSE(decodePeaks(Json()));
  EXPECT_FALSE(decodePeaks(Json{{"bins", 3}, {"data", ""}}));
  // Eight base64 characters are 6 bytes, one whole triple, so what is refused here is the claim of
  // 0 bins.
  EXPECT_FALSE(decodePeaks(Json{{"bins", 0}, {"data", "AAAAAAAA"}}));
  EXPECT_FALSE(decodePeaks(Json{{"bins", 2}}));
  const auto noRate = decodePeaks(Json{{"bins", 1}, {"data", "AAAAAAAA"}, {"length", 10}});
  ASSERT_TRUE(noRate);
  EXPECT_EQ(noRate->durationSec, 0) << "no rate, no duration";
  EXPECT_EQ(noRate->binSec(), 1) << "a bin counts as a second when its length is not a number";
}

TEST(WaveViewGain, DrawsQuietPeaksLargerUpToTwelveTimes) {
  struct Case {
    double peak, gain;
  } cases[] = {{0.5, 2}, {1, 1}, {0.05, 12}, {0.00005, 1}, {0.1, 10}};
  // The gain is 1 over the peak: 0.1 gives 10. At 0.05 it would be 20 and is held at 12, while
  // 0.00005 is left at 1.
  for (const auto& c : cases) EXPECT_NEAR(waveViewGain(flat(4, c.peak, 0)), c.gain, 1e-3) << c.peak;
  const auto negative = decodePeaks(blobOf({{-0.25, 0.1, 0}}));
  EXPECT_NEAR(waveViewGain(*negative), 4, 1e-3) << "a negative excursion counts";
}

TEST(TakeAutoGain, EvensOutLoudnessWithinItsLimits) {
  struct Case {
    const char* what;
    double peakDb, bodyDb, gain;
  } cases[] = {
      {"near silence is left alone", -45, -60, 1},
      {"stopped by the 0 dBFS ceiling", -9, -30, fromDb(9)},
      {"a loud take is not lowered", -1, -10, 1},
      {"boost at most 12 dB", -30, -50, fromDb(12)},
      {"the body target wins", -6, -26, fromDb(6)},
      {"the peak target wins", -12, -22, fromDb(9)},
  };
  // In the last case 9 dB lifts the peak from -12 to -3 dB. In the one before it 6 dB lifts the
  // body from -26 to -20 dB, which also puts the -6 dB peak exactly on the ceiling.
  for (const auto& c : cases) EXPECT_NEAR(takeAutoGain(flat(100, fromDb(c.peakDb), fromDb(c.bodyDb))), c.gain, 2e-3) << c.what;
}

TEST(TakeAutoGain, AnOverloudTakeIsBroughtDownExactlyToFullScale) {
  // int16 peaks cannot exceed full scale, so the level is made up from the arrays directly.
  DecodedPeaks p = flat(10, 1, 0.5);
  for (auto& v : p.maxs) v = 1.5f;
  // The mins are still -1, so the larger magnitude, 1.5, has to decide the gain.
  EXPECT_NEAR(takeAutoGain(p), 1 / 1.5, 1e-6);
}

TEST(TakeLevelTest, MeasuresFromTheTakeStartUnlessTooLittleIsLeft) {
  // 10 bins of a second: loud count-in clicks in the first 5, a quiet take after.
  std::vector<std::array<double, 3>> bins;
  for (int i = 0; i < 10; ++i) bins.push_back(i < 5 ? std::array<double, 3>{-0.9, 0.9, 0.5} : std::array<double, 3>{-0.1, 0.1, 0.05});
  // 1000 samples a bin at 1000 Hz make a bin last one second, so the start times below are also
  // bin numbers: 5 leaves bins 5 to 9, while 7 leaves only three.
  const auto p = *decodePeaks(blobOf(bins, 1000, 1000));
  const TakeLevel fromStart = takeLevel(p, 5);
  EXPECT_EQ(fromStart.bins, 5u);
  EXPECT_NEAR(fromStart.peak, 0.1, 1e-4);
  EXPECT_NEAR(fromStart.robustPeak, 0.1, 1e-4);
  EXPECT_NEAR(fromStart.body, 0.05, 1e-4);
  const TakeLevel late = takeLevel(p, 7);
  EXPECT_EQ(late.bins, 10u) << "fewer than 4 bins past the start: the whole take";
  EXPECT_NEAR(late.peak, 0.9, 1e-4);
  EXPECT_EQ(takeLevel(p, -3).bins, 10u);
  EXPECT_EQ(takeLevelReport(p, 5), QStringLiteral("from=5.00 bins=5 peak=-20.0 robust=-20.0 body=-26.0 dBFS"));
}

TEST(TakeLevelTest, RobustPeakAndBodyArePercentilesSoASingleSpikeDoesNotCount) {
  std::vector<std::array<double, 3>> bins(200, {-0.1, 0.1, 0.02});
  // One bin in 200 is half a per cent, too little to move the percentiles, while the plain peak
  // still reads 1.
  bins[7] = {-1, 1, 0.9};
  const auto p = *decodePeaks(blobOf(bins));
  const TakeLevel level = takeLevel(p);
  EXPECT_NEAR(level.peak, 1, 1e-4);
  EXPECT_NEAR(level.robustPeak, 0.1, 1e-4);
  EXPECT_NEAR(level.body, 0.02, 1e-4);
}

TEST(ColumnsForView, ReducesTheBinsOfTheWindowIntoColumns) {
  // Bin i has max i/10, min -i/20, rms i/40; 10 bins of a second.
  std::vector<std::array<double, 3>> bins;
  for (int i = 0; i < 10; ++i) bins.push_back({-i / 20.0, i / 10.0, i / 40.0});
  const auto p = *decodePeaks(blobOf(bins, 1000, 1000));
  struct Case {
    double from, to;
    int columns;
    std::vector<float> maxs;
  } cases[] = {
      {0, 10, 5, {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}},    // two bins a column
      {0, 10, 2, {0.4f, 0.9f}},
      {2, 4, 4, {0.2f, 0.2f, 0.3f, 0.3f}},           // more columns than bins: each at least one bin
      {5, 100, 5, {0.5f, 0.6f, 0.7f, 0.8f, 0.9f}},   // the end is limited to the bins
      {-1, 2, 2, {0.0f, 0.1f}},
  };
  for (const auto& c : cases) {
    const auto cols = columnsForView(p, c.from, c.to, c.columns);
    ASSERT_EQ(cols.size(), c.maxs.size());
    // A column takes the largest max of its bins: with two columns, bins 0 to 4 give 0.4 and bins
    // 5 to 9 give 0.9.
    for (std::size_t k = 0; k < cols.size(); ++k) EXPECT_NEAR(cols[k].max, c.maxs[k], 1e-4) << c.from << ".." << c.to << " #" << k;
  }
  const auto two = columnsForView(p, 0, 10, 2);
  EXPECT_NEAR(two[1].min, -0.45, 1e-4);
  // The loudest bin again, 9 / 40; the mean over bins 5 to 9 would be 0.175.
  EXPECT_NEAR(two[1].rms, 0.225, 1e-4);
  const auto offset = columnsForView(*decodePeaks(blobOf({{0.1, 0.3, 0.2}}, 1000, 1000)), 0, 1, 1);
  EXPECT_EQ(offset[0].min, 0) << "the minimum starts from 0";
  EXPECT_NEAR(offset[0].max, 0.3, 1e-4);
  const auto past = columnsForView(p, 50, 60, 3);
  for (const auto& col : past) EXPECT_EQ(col.max, 0) << "a window past the end has no bins";
  EXPECT_TRUE(columnsForView(p, 0, 1, 0).empty());
}

}  // namespace
}  // namespace tq::waves
