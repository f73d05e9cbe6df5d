/*
 * Checks the arithmetic that lines takes up and mixes them: latencies, a take's start, solo and
 * mute gains, track offsets and the fader curve. Most tests compare tables of inputs with results
 * worked out by hand, and put bad numbers next to ordinary ones to fix the fallbacks.
 */
#include "scoretakes/alignment.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tq;
using namespace tq::scoretakes;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(ScoreRoundTrip, TakesOnlyLatenciesFromZeroToUnderOneSecond) {
  struct Case {
    Json diagnostics;
    double roundTrip, output;
  };
  // The round trip is output plus input latency, so 40 and 12 ms give 0.052 s. Output is the
  // presentation latency less the stretch, 40 - 30 = 10 ms, or less the larger time-pitch value,
  // 40 - 25 = 15 ms, not less their sum. A latency that is out of range or given as text counts as
  // 0.
  const Case cases[] = {
      {Json{{"playbackPresentationMs", 40}, {"captureInputLatencyMs", 12}}, 0.052, 0.040},
      {Json{{"playbackPresentationMs", 1000}, {"captureInputLatencyMs", 12}}, 0.012, 0},  // 1000 ms is out
      {Json{{"playbackPresentationMs", -5}, {"captureInputLatencyMs", "7"}}, 0, 0},
      {Json{{"playbackPresentationMs", 40}, {"backingStretchMs", 30}, {"captureInputLatencyMs", 0}}, 0.010, 0.010},
      {Json{{"playbackPresentationMs", 40}, {"timePitchALatencyMs", 10}, {"timePitchBLatencyMs", 25}}, 0.015, 0.015},
      {Json(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scoreRoundTripSec(c.diagnostics), c.roundTrip, 1e-12) << c.diagnostics.dump();
    EXPECT_NEAR(scoreOutputLatencySec(c.diagnostics), c.output, 1e-12) << c.diagnostics.dump();
  }
}

TEST(AnchorTakeStart, UsesAMeasuredLeadThenTheMissingAudioThenNothing) {
  struct Case {
    const char* name;
    AnchorInput in;
    double takeStart;
    bool measured;
  };
  // Musical zero 10, capture start 8, round trip 0.05: the unshifted start is 2.05.
  const auto base = [](std::optional<double> lead, std::optional<double> end, std::optional<double> duration) {
    // The unshifted start is 10 - 8 + 0.05 = 2.05, and a lead is subtracted from it: 0.03 gives
    // 2.02.
    return AnchorInput{.captureStartSec = 8, .captureEndSec = end, .durationSec = duration, .musicalZeroSec = 10,
                       .roundTripSec = 0.05, .captureLeadSec = lead};
  };
  // Missing audio is elapsed time less duration: 20 - 8 - 11.9 = 0.1, hence 1.95. A duration of
  // 12.03 leaves -0.03, within the slop, so the lead is 0 yet still measured; 12.1 leaves -0.1 and
  // counts as unmeasured. A given lead of -0.05 is used, while -0.06 is dropped for the missing
  // audio.
  const Case cases[] = {
      {"lead", base(0.03, std::nullopt, std::nullopt), 2.02, true},
      {"lead at the slop", base(-0.05, std::nullopt, std::nullopt), 2.10, true},
      {"lead past the slop falls back", base(-0.06, 20.0, 11.9), 1.95, true},
      {"missing audio", base(std::nullopt, 20.0, 11.9), 1.95, true},
      {"more audio than time", base(std::nullopt, 20.0, 12.1), 2.05, false},  // u = -0.1
      {"small surplus counts as no lead", base(std::nullopt, 20.0, 12.03), 2.05, true},
      {"nothing known", base(std::nullopt, std::nullopt, std::nullopt), 2.05, false},
      {"lead not a number", base(kNaN, 0.0, 4.0), 2.05, false},
  };
  for (const Case& c : cases) {
    const Anchor a = anchorTakeStart(c.in);
    EXPECT_NEAR(a.takeStartSec, c.takeStart, 1e-9) << c.name;
    EXPECT_EQ(a.measured, c.measured) << c.name;
  }
}

TEST(TakeGates, SoloAnywhereSilencesWhatIsNotSoloedAndMuteAlwaysWins) {
  const MixEntry base{BASE_TAKE_ID};
  // The fields after the id are muted, solo and volume, so c is both muted and soloed and must
  // stay silent.
  std::vector<MixEntry> takes{{"a"}, {"b", false, true}, {"c", true, true}, {"d", false, false, 0.4}};
  ScoreGains g = scoreGains(base, takes);
  EXPECT_EQ(g.base, 0);
  EXPECT_EQ(g.takes, (std::vector<double>{0, 1, 0, 0}));

  // With no solo left, only c's mute and d's volume of 0.4 still shape the gains.
  takes[1].solo = takes[2].solo = false;
  g = scoreGains(base, takes);
  EXPECT_EQ(g.base, 1);
  EXPECT_EQ(g.takes, (std::vector<double>{1, 1, 0, 0.4}));

  // Soloing the score's own entry silences every take.
  g = scoreGains(MixEntry{BASE_TAKE_ID, false, true}, takes);
  EXPECT_EQ(g.base, 1);
  EXPECT_EQ(g.takes, (std::vector<double>{0, 0, 0, 0}));

  // Volumes outside 0..1 are clamped; not a number counts as full.
  EXPECT_EQ(takeGains({{"x", false, false, 3}, {"y", false, false, -1}, {"z", false, false, kNaN}}),
            (std::vector<double>{1, 0, 1}));
}

TEST(AlignTakes, PlaysTheSameMusicalTimeFromEveryTake) {
  // The zero is the largest start, 1.20. Each offset is zero less start plus origin, so the second
  // is 1.20 - 0.80 + 2.0 = 2.40.
  const TakeAlignment a = alignTakes({1.20, 0.80}, {0, 2.0});
  EXPECT_DOUBLE_EQ(a.musicalZeroSec, 1.20);
  ASSERT_EQ(a.offsets.size(), 2u);
  EXPECT_NEAR(a.offsets[0], 0, 1e-12);
  EXPECT_NEAR(a.offsets[1], 2.40, 1e-12);
  // At player time zero + m a take with offset o plays its file from (zero + m - o).
  const double m = 2.0;
  // The second take's origin is 2.0, so at m = 2.0 it must be exactly at its own start, 0.80 into
  // the file.
  EXPECT_NEAR(a.musicalZeroSec + m - a.offsets[1], 0.80, 1e-12);
  EXPECT_NEAR(a.musicalZeroSec + m - a.offsets[0], 1.20 + m, 1e-12);

  // Starts below 0 or not numbers count as 0; origins only when above 0.
  const TakeAlignment b = alignTakes({-1, kNaN, 0.5}, {-3, kNaN});
  // The starts become 0, 0 and 0.5, and the third take, which has no origin, gets 0. The first two
  // therefore wait 0.5 s.
  EXPECT_DOUBLE_EQ(b.musicalZeroSec, 0.5);
  EXPECT_EQ(b.offsets, (std::vector<double>{0.5, 0.5, 0}));
  EXPECT_TRUE(alignTakes({}, {}).offsets.empty());
}

TEST(RecordingFader, HasTwoHalvesAboveUnityAndOneBelow) {
  struct Pos {
    double volume, max, pos;
  };
  // With a maximum of 300, volumes 0 to 100 fill the lower half and 100 to 300 the upper: 200 sits
  // at 0.5 + 100 / 400 = 0.75. With a maximum of 100 the scale is a single line. A volume that is
  // not a number counts as 100, and one out of range goes to the nearer end.
  const Pos positions[] = {{100, 300, 0.5}, {50, 300, 0.25}, {300, 300, 1}, {200, 300, 0.75}, {500, 300, 1},
                           {50, 100, 0.5},  {-5, 100, 0},    {kNaN, 100, 1}, {kNaN, 300, 0.5}};
  for (const Pos& p : positions) EXPECT_DOUBLE_EQ(recFaderPos(p.volume, p.max), p.pos) << p.volume << "/" << p.max;
  struct Vol {
    double pos, max;
    int volume;
  };
  // The inverse mapping: a position that is not a number gives 100, and one above 1 gives the
  // maximum.
  const Vol volumes[] = {{0.75, 300, 200}, {0.5, 300, 100}, {0.25, 300, 50}, {1, 300, 300},
                         {kNaN, 300, 100}, {0.5, 100, 50},  {2, 100, 100}};
  for (const Vol& v : volumes) EXPECT_EQ(recFaderVolume(v.pos, v.max), v.volume) << v.pos << "/" << v.max;
  // Volumes are whole numbers, and one unit is 0.005 of the travel in the lower half, so the way
  // back is compared with a tolerance rather than exactly.
  for (int step = 0; step <= REC_FADER_STEPS; step += 125) {
    const double pos = static_cast<double>(step) / REC_FADER_STEPS;
    EXPECT_NEAR(recFaderPos(recFaderVolume(pos, 300), 300), pos, 0.002) << step;
  }
}
