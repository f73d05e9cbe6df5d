#include "scoretakes/lanes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>

using namespace tq;
using namespace tq::scoretakes;

namespace {

// Peaks of a take that is silent for `silentSec` and then holds a steady level: one bin = 0.1 s.
waves::DecodedPeaks steadyPeaks(double durationSec, double silentSec, float level) {
  waves::DecodedPeaks p;
  p.sampleRate = 1000;
  p.samplesPerBin = 100;
  p.bins = static_cast<size_t>(std::lround(durationSec * 10));
  p.durationSec = durationSec;
  for (size_t i = 0; i < p.bins; ++i) {
    const float v = i * 0.1 >= silentSec - 1e-9 ? level : 0;
    p.maxs.push_back(v);
    p.mins.push_back(-v);
    p.rms.push_back(v / 2);
  }
  return p;
}

charts::TimelineMap fourFourBars(int bars, double bpm, bool loops = false) {
  std::vector<charts::ChartMeasure> measures(static_cast<size_t>(bars));
  measures[0].timeSig = QStringLiteral("4/4");
  return charts::arithmeticTimelineMap({.measures = measures, .bpm = bpm, .denominator = 4, .loops = loops});
}

}  // namespace

TEST(TakeWindow, RepairsAnUnusableDurationFromTheDecodedOne) {
  struct Case {
    double start, duration, decoded;
    double wantStart, wantDuration;
    bool repaired;
  };
  const Case cases[] = {
      {1.5, 10, 9, 1.5, 10, false},
      {1.5, 0, 9, 1.5, 9, true},    // stored duration 0: drawn over the decoded one
      {12, 10, 9, 0, 9, true},      // the start past the decoded end goes back to 0
      {-2, NAN, 0, 0, 0, false},    // nothing decoded: as stored
      {NAN, 4, 3, 0, 4, false},
  };
  for (const Case& c : cases) {
    const TakeWindow w = drawableTakeWindow(c.start, c.duration, c.decoded);
    EXPECT_DOUBLE_EQ(w.takeStartSec, c.wantStart) << c.start << " " << c.duration;
    EXPECT_DOUBLE_EQ(w.durationSec, c.wantDuration) << c.start << " " << c.duration;
    EXPECT_EQ(w.repaired, c.repaired) << c.start << " " << c.duration;
  }
}

TEST(BarLanes, ATakeStartingAtBarThreeIsDrawnUnderBarsThreeOnward) {
  // 120 bpm, bars of 2 s. The take's music starts at bar 2 (0-based), 2.0 s into its file (the
  // count-in); the player is silent until 1 s after that.
  const charts::TimelineMap map = fourFourBars(8, 120);
  const waves::DecodedPeaks peaks = steadyPeaks(8.0, 3.0, 0.5f);
  const std::vector<BarLane> lanes = buildBarLanes(
      {.peaks = &peaks, .map = &map, .takeStartSec = 2.0, .durationSec = 8.0, .originSec = map.secondsForBar(2)});
  ASSERT_EQ(lanes.size(), 3u);  // 6 s of music: bars 2, 3, 4
  EXPECT_EQ(lanes[0].bar, 2);
  EXPECT_EQ(lanes[2].bar, 4);
  for (const BarLane& lane : lanes) ASSERT_EQ(lane.max.size(), static_cast<size_t>(LANE_COLS_PER_BAR));
  // Bar 2 covers file 2..4 s: silent up to 3 s, then the level (drawn with the view gain 1 / 0.5).
  EXPECT_FLOAT_EQ(lanes[0].max.front(), 0);
  EXPECT_FLOAT_EQ(lanes[0].max.back(), 1);
  EXPECT_FLOAT_EQ(lanes[1].min[5], -1);
  EXPECT_FLOAT_EQ(lanes[1].rms[5], 0.5f);
}

TEST(BarLanes, ALoopingMapShowsTheLoudestPassOfABar) {
  const charts::TimelineMap map = fourFourBars(2, 120, true);  // passes of 4 s
  waves::DecodedPeaks peaks = steadyPeaks(8.0, 0, 0.2f);
  for (size_t i = 40; i < 60; ++i) peaks.maxs[i] = 0.8f;  // the second pass of bar 0 is louder
  const std::vector<BarLane> lanes = buildBarLanes({.peaks = &peaks, .map = &map, .takeStartSec = 0, .durationSec = 8, .colsPerBar = 2});
  ASSERT_EQ(lanes.size(), 2u);
  ASSERT_EQ(lanes[0].max.size(), 4u);  // never fewer than 4 columns
  const float gain = static_cast<float>(waves::waveViewGain(peaks));
  EXPECT_FLOAT_EQ(lanes[0].max[0], std::min(1.0f, 0.8f * gain));
  EXPECT_FLOAT_EQ(lanes[1].max[0], 0.2f * gain);
}

// Under an engraved bar a column for every two pixels, at most 400: the onset a quarter into bar 3
// shows a quarter across it.
TEST(BarLanes, AnEngravedBarIsDrawnAtAColumnForEveryTwoPixels) {
  const charts::TimelineMap map = fourFourBars(8, 120);
  const waves::DecodedPeaks peaks = steadyPeaks(8.0, 4.5, 0.5f);  // file 4.5 s: bar 3, a quarter in
  const BarLaneInput take{.peaks = &peaks, .map = &map, .takeStartSec = 2.0, .durationSec = 8.0, .originSec = map.secondsForBar(2)};
  BarLaneInput wide = take;
  wide.colsPerBar = notationLaneColumns(200);
  const auto bar3 = buildBarLane(wide, 3);
  ASSERT_TRUE(bar3.has_value());
  ASSERT_EQ(bar3->max.size(), 100u);
  EXPECT_FLOAT_EQ(bar3->max[20], 0);
  EXPECT_FLOAT_EQ(bar3->max[30], 1);
  EXPECT_FALSE(buildBarLane(wide, 6).has_value());  // past the take's end
  EXPECT_EQ(buildBarLane(take, 2)->max.size(), static_cast<size_t>(LANE_COLS_PER_BAR));
  for (auto [px, cols] : std::initializer_list<std::pair<double, int>>{{0, 1}, {3, 2}, {210, 105}, {1200, 400}, {NAN, 1}})
    EXPECT_EQ(notationLaneColumns(px), cols) << px;
}

TEST(BarLanes, WithoutPeaksOrMusicThereAreZerosOrNothing) {
  const charts::TimelineMap map = fourFourBars(4, 120);
  std::vector<BarLane> lanes = buildBarLanes({.peaks = nullptr, .map = &map, .takeStartSec = 0, .durationSec = 3});
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_FLOAT_EQ(lanes[1].max[3], 0);
  EXPECT_TRUE(buildBarLanes({.peaks = nullptr, .map = &map, .takeStartSec = 5, .durationSec = 4}).empty());
}

TEST(WaveRuns, NeighbouringBarsOfARowJoin) {
  struct Case {
    std::vector<int> bars;
    double perRow;
    std::vector<std::tuple<int, int, int>> runs;  // row, col0, bars
  };
  const Case cases[] = {
      {{2, 3, 4, 6}, 4, {{0, 2, 2}, {1, 0, 1}, {1, 2, 1}}},
      {{0, 1, 2, 3}, 0, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}}},  // per row not above 0: one a row
      {{5, 6, 7}, 8.9, {{0, 5, 3}}},
      {{}, 4, {}},
  };
  for (const Case& c : cases) {
    std::vector<BarLane> lanes;
    for (int b : c.bars) lanes.push_back({b, {}, {}, {}});
    std::vector<std::tuple<int, int, int>> got;
    for (const WaveRun& r : waveRuns(lanes, c.perRow)) got.emplace_back(r.row, r.col0, r.bars);
    EXPECT_EQ(got, c.runs) << c.bars.size() << " bars, " << c.perRow << " a row";
  }
}

TEST(BarPlacement, SharesTheWidthLessTheGutter) {
  const BarPlacement p = barLaneX(840, 4, 40);
  EXPECT_DOUBLE_EQ(p.barW, 200);
  EXPECT_DOUBLE_EQ(p.x(0), 40);
  EXPECT_DOUBLE_EQ(p.x(2.5), 540);
  EXPECT_DOUBLE_EQ(barLaneX(100, 2, 500).barW, 0);  // the gutter never wider than the row
  EXPECT_DOUBLE_EQ(barLaneX(100, -1, NAN).barW, 100);
}

TEST(WaveSegments, ScaleToThePeaksTimeAndSignAChange) {
  const charts::TimelineMap map = fourFourBars(8, 120);
  const TakeWindow w{2.0, 8.0, false};
  const std::vector<WaveSegment> s = waveSegments(map, w, map.secondsForBar(2), 8.4);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s.front().bar, 2);
  EXPECT_NEAR(s.front().tStart, 2.0 * 8.4 / 8, 1e-9);
  EXPECT_NEAR(s.back().tEnd, 8.4, 1e-9);
  const QString sig = waveShipSig(84, 672, s);
  EXPECT_EQ(sig, QStringLiteral("84:672:3:2@2.100:4@8.400"));
  EXPECT_NE(sig, waveShipSig(84, 672, waveSegments(map, w, map.secondsForBar(2), 8.5)));
  EXPECT_EQ(waveShipSig(0, 0, {}), QStringLiteral("0:0:0:-:-"));
}

TEST(RecMeter, LightsTwentyFourSegmentsRedAtTheTopAndReadsDecibels) {
  struct Case {
    double level;
    int lit;
    const char* text;
  };
  const Case cases[] = {{1.0, 24, "0 dB"}, {0, 0, "\u2212\u221e"}, {0.5, 12, "-6 dB"}, {0.0004, 0, "\u2212\u221e"},
                        {0.001, 0, "-60 dB"}, {2, 24, "6 dB"}, {NAN, 0, "\u2212\u221e"}};
  for (const Case& c : cases) {
    EXPECT_EQ(recMeterLit(c.level), c.lit) << c.level;
    EXPECT_EQ(recMeterText(c.level), QString::fromUtf8(c.text)) << c.level;
  }
  EXPECT_EQ(recMeterColour(18), MeterColour::green);
  EXPECT_EQ(recMeterColour(19), MeterColour::amber);
  EXPECT_EQ(recMeterColour(22), MeterColour::amber);
  EXPECT_EQ(recMeterColour(23), MeterColour::red);
  EXPECT_EQ(clockText(125.7), QStringLiteral("2:05"));
  EXPECT_EQ(clockText(-3), QStringLiteral("0:00"));
}
