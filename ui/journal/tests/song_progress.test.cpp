/*
 * Checks the figures behind a song's progress display: level and tempo worked out from its
 * sections, the grouping of sections by song, the colour of a level, and the coordinates of two
 * charts. The functions take JSON rows or plain numbers and return values, so each expectation can
 * be worked out by hand.
 */
#include "journal/song_progress.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tq::journal {
namespace {

// A tempo that is not given stays in the row as null instead of being left out.
tq::Json section(double level, std::optional<double> current = {}, std::optional<double> target = {}) {
  tq::Json s = {{"pieceId", "p"}, {"studyLevel", level}, {"bpmCurrent", nullptr}, {"bpmTarget", nullptr}};
  if (current) s["bpmCurrent"] = *current;
  if (target) s["bpmTarget"] = *target;
  return s;
}

TEST(SongProgress, LevelIsTheRoundedMeanOfTheSections) {
  const tq::Json song = {{"studyLevel", 9}, {"phase", "review"}};
  // 11 / 3 is 3.67 and rounds to 4; the song's own 9 counts only without sections. A lone section
  // at 0 still gives 0, and with neither sections nor a level the phase decides.
  EXPECT_EQ(songLevel(song, {section(3), section(4), section(4)}), 4);
  EXPECT_EQ(songLevel(song, {section(0)}), 0);
  EXPECT_EQ(songLevel(song, {}), 9);
  EXPECT_EQ(songLevel({{"studyLevel", nullptr}, {"phase", "refinement"}}, {}), 7);
}

TEST(SongProgress, TempoIsTheSlowestSectionAndTheHighestTarget) {
  const tq::Json song = {{"currentBpm", 90}, {"targetBpm", 160}};
  // The section without a tempo is skipped, so 72 is the slowest. The target is the highest of the
  // song's 160 and the section's 120, and the last field is true when there are sections.
  EXPECT_EQ(songBpm(song, {section(1, 80, 120), section(1, 72), section(1)}), (SongBpm{72, 160, true}));
  const tq::Json noTempo = {{"currentBpm", nullptr}, {"targetBpm", 150}};
  // Sections without any tempo give no current value, not zero.
  EXPECT_EQ(songBpm(noTempo, {section(1), section(2)}), (SongBpm{std::nullopt, 150, true}));
  EXPECT_EQ(songBpm(song, {section(1, 100, 180)}), (SongBpm{100, 180, true}));
  EXPECT_EQ(songBpm(song, {}), (SongBpm{90, 160, false}));
}

TEST(SongProgress, GroupsKeepTheGivenOrder) {
  tq::Json a = section(1), b = section(2), c = section(3);
  c["pieceId"] = "q";
  auto groups = groupSectionsByPiece({a, c, b});
  EXPECT_EQ(groups["p"], (std::vector<tq::Json>{a, b}));
  EXPECT_EQ(groups["q"].size(), 1u);
  EXPECT_FALSE(groups.count("r"));
  EXPECT_TRUE(NO_SECTIONS().empty());
}

TEST(SongProgress, ColourScale) {
  // Levels outside 1 to 10 take the colour of the nearer end, and a NaN takes the low one.
  struct Case {
    double level;
    const char* colour;
  } cases[] = {{0, "#F4554A"}, {1, "#F4554A"}, {5, "#DDEB49"}, {10, "#4ADE80"}, {12, "#4ADE80"},
               {-3, "#F4554A"}, {std::nan(""), "#F4554A"}};
  for (const auto& c : cases) EXPECT_EQ(progressColor(c.level).toStdString(), c.colour) << c.level;
}

TEST(SongProgress, Sparkline) {
  EXPECT_TRUE(sparklinePoints({80}, 200).empty());
  EXPECT_TRUE(sparklinePoints({80, 90}, 0).empty());
  // A width of 108 less 4 on each side leaves 100, so three points stand 50 apart.
  EXPECT_EQ(sparklinePoints({80, 80, 80}, 108),
            (std::vector<ChartPoint>{{4, 50}, {54, 50}, {104, 50}}));  // flat at the bottom margin
  // The lowest value sits at y 50 and the highest at y 6.
  EXPECT_EQ(sparklinePoints({60, 120}, 108), (std::vector<ChartPoint>{{4, 50}, {104, 6}}));
}

TEST(SongProgress, HistoryOnOneDaySpreadsByIndexWithOneDateLabel) {
  const std::int64_t day = QDateTime(QDate(2026, 3, 5), QTime(10, 0)).toMSecsSinceEpoch();
  // The points share one timestamp, so dates cannot separate them: the 200 units between x 40 and
  // 240 are divided by index instead.
  const HistoryChart c = historyChart({{80, day}, {84, day}, {88, day}}, 100, 250);
  ASSERT_TRUE(c.drawn);
  EXPECT_EQ(c.points.front().x, 40);
  EXPECT_EQ(c.points[1].x, 140);
  EXPECT_EQ(c.points.back().x, 240);
  ASSERT_EQ(c.dateLabels.size(), 1u);
  EXPECT_EQ(c.dateLabels[0].text, "5 Mar");
  // a target above every tempo: at the top, its label below the line
  EXPECT_EQ(c.targetY, 16);
  EXPECT_TRUE(c.targetLabelBelow);
  EXPECT_EQ(c.points.front().y, 176);
}

TEST(SongProgress, HistoryOverTimePlacesPointsByDate) {
  const std::int64_t d0 = QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toMSecsSinceEpoch();
  const std::int64_t dayMs = 86'400'000;
  // The second point lies one day into a span of four, a quarter of the way. The target 90 is
  // halfway between 80 and 100, so its line lies midway between y 16 and 176, at 96.
  const HistoryChart c = historyChart({{80, d0}, {90, d0 + dayMs}, {100, d0 + 4 * dayMs}}, 90, 250);
  EXPECT_EQ(c.points[1].x, 40 + 0.25 * 200);
  EXPECT_EQ(c.targetY, 96);
  EXPECT_FALSE(c.targetLabelBelow);
  EXPECT_EQ(c.dateLabels.size(), 3u);
  // One point is not enough for a chart.
  EXPECT_FALSE(historyChart({{80, d0}}, 90, 250).drawn);
}

}  // namespace
}  // namespace tq::journal
