/*
 * Checks the practice figures as plain calculations: sessions, songs and tempo points go in as
 * JSON, and the current time is passed as an argument, so neither a database nor a clock is
 * needed. The helpers build sessions relative to one fixed Monday. The smaller functions are
 * checked on their own, and practiceStats, which gathers their results for the screen, is checked
 * on a few of its fields.
 */
#include "journal/practice_stats.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "foundation/date_formats.h"

namespace tq::journal {
namespace {

using tq::Json;

// Local time on a day of the week of Monday 2026-03-23.
std::int64_t on(int dayFromMonday, int hh = 10) {
  // Day 0 is the Monday and -1 the Sunday before it. addDays keeps the local hour even across a
  // clock change, which adding 24 hours would not.
  return QDateTime(QDate(2026, 3, 23).addDays(dayFromMonday), QTime(hh, 0)).toMSecsSinceEpoch();
}
// A null duration stands for a session that has not ended, a null piece for one without a song.
Json statsSession(std::int64_t started, Json duration, Json piece = nullptr) {
  return {{"startedAt", started}, {"durationSec", duration}, {"pieceId", piece}};
}

TEST(PracticeStats, TheWeekAgainstTheGoal) {
  // Only 1800 + 2700 = 4500 seconds count, or 75 minutes: the 600 belong to the Sunday before, and
  // the open session adds nothing. Against a goal of 60 the progress stops at 1.
  const std::vector<Json> sessions = {statsSession(on(0), 1800), statsSession(on(2), 2700), statsSession(on(-1), 600), statsSession(on(2, 23), nullptr)};
  const Json stats = practiceStats({}, sessions, {}, 60, on(3, 9));
  EXPECT_DOUBLE_EQ(stats["progress"].get<double>(), 1.0);
  EXPECT_EQ(stats["weekSpan"], "1h 15m");
  EXPECT_EQ(stats["daysLine"], "2 days this week");
  EXPECT_EQ(stats["practiceDays"], 2);
  // Without a goal the progress is the share of practised days in the week, 2 of 7.
  const Json noGoal = practiceStats({}, sessions, {}, 0, on(3, 9));
  EXPECT_DOUBLE_EQ(noGoal["progress"].get<double>(), 2.0 / 7);
  const WeekFigures w = weekFigures(secondsPerDay(sessions), on(6, 22));  // Sunday still counts Monday's week
  EXPECT_EQ(w.monday, foundation::startOfDay(on(0)));
  EXPECT_EQ(w.minutes, 75);
}

TEST(PracticeStats, TheStreakStartsTodayOrYesterday) {
  struct Case {
    std::vector<int> practisedDaysBeforeToday;  // 0 = today
    int streak;
  } cases[] = {{{1, 2}, 2}, {{0, 2}, 1}, {{0, 1, 2, 4}, 3}, {{2, 3}, 0}, {{}, 0}};
  // Practice yesterday keeps a streak alive although today is still empty, so {1, 2} gives 2. {0,
  // 2} stops at the gap after one day, and {2, 3} is too old to count.
  for (const auto& c : cases) {
    std::vector<Json> sessions;
    // Today is Thursday, so 4 days back is the Sunday before: a streak is not tied to the week.
    for (int d : c.practisedDaysBeforeToday) sessions.push_back(statsSession(on(3 - d), 300));
    EXPECT_EQ(practiceStreak(secondsPerDay(sessions), on(3, 20)), c.streak) << c.practisedDaysBeforeToday.size();
  }
  EXPECT_EQ(practiceStats({}, {statsSession(on(3), 60)}, {}, 0, on(3, 20))["streakLine"], "1 day streak");
}

TEST(PracticeStats, HeatMinutesRoundButNeverHideADay) {
  struct Case {
    double seconds;
    long long minutes;
  } cases[] = {{0, 0}, {20, 1}, {89, 1}, {90, 2}, {3000, 50}};
  // 89 seconds round down to 1 minute and 90 up to 2. 20 seconds would round to 0 but are raised
  // to 1, so that only a day without practice shows 0.
  for (const auto& c : cases) EXPECT_EQ(heatMinutes(c.seconds), c.minutes) << c.seconds;
  const Json stats = practiceStats({}, {statsSession(on(1), 20)}, {}, 0, on(3));
  // The days are keyed by their local midnight in milliseconds, written as text.
  EXPECT_EQ(stats["dayMinutes"][std::to_string(foundation::startOfDay(on(1)))], 1);
}

TEST(PracticeStats, TimePerSongLeavesOutThePracticePieceAndSongsWithNoTime) {
  std::vector<Json> songs = {{{"id", "p"}, {"title", "Practice"}}, {{"id", "a"}, {"title", "Autumn"}},
                             {{"id", "b"}, {"title", "Blue"}}, {{"id", "c"}, {"title", "Cold"}}};
  // The practice piece has the most time here, so if it were not left out it would come first and
  // set the scale.
  const std::vector<Json> sessions = {statsSession(on(0), 5400, "a"), statsSession(on(1), 1500, "b"), statsSession(on(1), 9000, "p"),
                                      statsSession(on(2), nullptr, "c")};
  const TimePerSong t = timePerSong(songs, sessions);
  ASSERT_EQ(t.songs.size(), 2u);
  EXPECT_EQ(t.songs[0].title, "Autumn");
  EXPECT_DOUBLE_EQ(t.scale, 5400);
  EXPECT_EQ(songTimeText(5400), "1.5h");
  EXPECT_EQ(songTimeText(1500), "25m");
  // The scale is the longest time but at least 60 seconds, so a lone song with 30 seconds does not
  // fill the whole bar.
  EXPECT_EQ(timePerSong(songs, {statsSession(on(0), 30, "a")}).scale, 60);
  for (int i = 0; i < 12; ++i) songs.push_back({{"id", "s" + std::to_string(i)}, {"title", "S"}});
  std::vector<Json> many;
  // Twelve songs have 100 to 111 seconds; the ten longest are kept, so s11 leads and s0 and s1
  // drop out.
  for (int i = 0; i < 12; ++i) many.push_back(statsSession(on(0), 100 + i, "s" + std::to_string(i)));
  const TimePerSong top = timePerSong(songs, many);
  ASSERT_EQ(top.songs.size(), 10u);
  EXPECT_EQ(top.songs[0].id, "s11");
  const Json rows = practiceStats(songs, sessions, {}, 0, on(3))["perSong"];
  // A bar's width is its share of the longest time: 1500 of 5400 seconds is about 27.8 percent.
  EXPECT_DOUBLE_EQ(rows[1]["widthPct"].get<double>(), 1500.0 / 5400 * 100);
}

TEST(PracticeStats, TheTrendFollowsTheThreeMostLoggedSongs) {
  const std::vector<Json> songs = {{{"id", "a"}, {"title", "A"}, {"targetBpm", 100}}, {{"id", "b"}, {"title", ""}, {"targetBpm", 200}},
                                   {{"id", "c"}, {"title", "C"}, {"targetBpm", 0}}, {{"id", "d"}, {"title", "D"}, {"targetBpm", 100}},
                                   {{"id", "p"}, {"title", "Practice"}}};
  auto point = [](const char* piece, double bpm, std::int64_t date) { return Json{{"pieceId", piece}, {"bpm", bpm}, {"date", date}}; };
  // "a" has three points, "b" and "c" two, "d" one, and "p" has the most but is the practice
  // piece. So a, b and c are drawn, and date 6, which only "d" has, is not on the axis.
  const std::vector<Json> progress = {point("a", 60, 1), point("a", 80, 3), point("a", 90, 5), point("b", 100, 2), point("b", 150, 4),
                                      point("c", 1, 4), point("c", 2, 5), point("d", 50, 6), point("p", 99, 1), point("p", 99, 2),
                                      point("p", 99, 3), point("p", 99, 4)};
  const auto trend = tempoTrend(songs, progress);
  ASSERT_TRUE(trend);
  EXPECT_EQ(trend->xs, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(trend->series.size(), 3u);
  EXPECT_EQ(trend->series[0].title, "A");
  // Values are percentages of the target, and a date without a point repeats the last value: "a"
  // has nothing on dates 2 and 4.
  EXPECT_EQ(trend->series[0].values, (std::vector<double>{60, 60, 80, 80, 90}));
  EXPECT_EQ(trend->series[1].title, "\u2014");
  EXPECT_EQ(trend->series[1].values, (std::vector<double>{50, 50, 50, 75, 75}));  // before its first point: the first
  // The percentage is not cut off at 100: 2 bpm against a target of 1 gives 200.
  EXPECT_EQ(trend->series[2].values, (std::vector<double>{100, 100, 100, 100, 200}));  // target 0 counts as 1
  EXPECT_FALSE(tempoTrend(songs, {point("a", 60, 7), point("b", 60, 7)}));  // one date
  EXPECT_FALSE(tempoTrend(songs, {}));
}

}  // namespace
}  // namespace tq::journal
