/*
 * Turns raw session, song and progress rows into the figures of a practice statistics view,
 * returned as one JSON object. Sessions are first summed per local day, and the week, the streak
 * and the daily minutes all read that one map, whose keys are local midnights in milliseconds.
 * Time per song and the tempo trend are worked out separately from the song rows, leaving out the
 * catch-all piece. Nothing is kept between calls, and the current time is passed in.
 */
#include "journal/practice_stats.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/date_formats.h"
#include "foundation/strings.h"
#include "journal/journal_rail.h"

namespace tq::journal {
namespace {

using foundation::t;

double numberOf(const tq::Json& row, const char* key, double fallback = 0) {
  const auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string idText(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The catch-all piece is recognised by its exact title, so a song given that same title is left
// out of the statistics too.
bool isPracticePiece(const tq::Json& song) {
  const auto it = song.find("title");
  return it != song.end() && it->is_string() && it->get<std::string>() == CATCH_ALL_TITLE;
}

long long jsRound(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

double secondsOn(const std::map<std::int64_t, double>& perDay, std::int64_t day) {
  const auto it = perDay.find(day);
  return it == perDay.end() ? 0 : it->second;
}

}  // namespace

// A session counts wholly toward the day it started on, even if it ran past midnight. Rows without
// a numeric startedAt are skipped.
std::map<std::int64_t, double> secondsPerDay(const std::vector<tq::Json>& sessions) {
  std::map<std::int64_t, double> out;
  // Local midnights cost a time-zone lookup each; sessions come day by day, so one lookup a day.
  std::int64_t dayStart = 0, nextDay = 0;
  for (const auto& s : sessions) {
    const auto it = s.find("startedAt");
    if (it == s.end() || !it->is_number()) continue;
    const auto started = static_cast<std::int64_t>(it->get<double>());
    // The cached day is the half-open range from dayStart to nextDay. Both begin at 0, an empty
    // range, so the first session always triggers a lookup. Unsorted input still sums correctly,
    // at the cost of more lookups.
    if (started < dayStart || started >= nextDay) {
      dayStart = foundation::startOfDay(started);
      nextDay = foundation::addDays(dayStart, 1);
    }
    out[dayStart] += numberOf(s, "durationSec");
  }
  return out;
}

WeekFigures weekFigures(const std::map<std::int64_t, double>& perDay, std::int64_t nowMs) {
  WeekFigures w;
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // Qt numbers Monday as 1, so a Wednesday (3) goes back two days. The days derived from it must
  // equal the map's keys exactly, or secondsOn reads them as 0.
  w.monday = foundation::addDays(foundation::startOfDay(nowMs), -(today.dayOfWeek() - 1));
  for (int i = 0; i < 7; ++i) {
    const double sec = secondsOn(perDay, foundation::addDays(w.monday, i));
    w.seconds += sec;
    if (sec > 0) ++w.practiceDays;
  }
  // Rounding happens once, on the sum. Seven days of 40 seconds make 280 seconds and so 5 minutes,
  // while heatMinutes would show 1 minute for each of those days.
  w.minutes = jsRound(w.seconds / 60);
  return w;
}

int practiceStreak(const std::map<std::int64_t, double>& perDay, std::int64_t nowMs) {
  std::int64_t day = foundation::startOfDay(nowMs);
  // A day without practice so far does not break the streak, which then counts back from
  // yesterday. With practice on Monday and Tuesday and none yet on Wednesday, the result is 2.
  if (secondsOn(perDay, day) <= 0) day = foundation::addDays(day, -1);
  int streak = 0;
  while (secondsOn(perDay, day) > 0) {
    ++streak;
    day = foundation::addDays(day, -1);
  }
  return streak;
}

// Any practice at all shows as at least one minute, so a 10 second day differs from an empty one.
// 90 seconds round up to 2.
long long heatMinutes(double seconds) { return seconds <= 0 ? 0 : std::max(1LL, jsRound(seconds / 60)); }

TimePerSong timePerSong(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& sessions) {
  std::map<std::string, double> sums;
  for (const auto& s : sessions) sums[idText(s, "pieceId")] += numberOf(s, "durationSec");
  TimePerSong out;
  for (const auto& song : songs) {
    if (isPracticePiece(song)) continue;
    const std::string id = idText(song, "id");
    // Looking up with count first avoids adding an empty entry to sums for songs that were not
    // practised.
    const double sec = sums.count(id) ? sums[id] : 0;
    if (sec <= 0) continue;
    out.songs.push_back({id, QString::fromStdString(song.value("title", std::string())), sec});
  }
  // Sorting must come before the cut to ten, so that the longest times survive. Songs with equal
  // times keep their input order.
  std::stable_sort(out.songs.begin(), out.songs.end(), [](const SongTime& a, const SongTime& b) { return a.seconds > b.seconds; });
  if (out.songs.size() > 10) out.songs.resize(10);
  // The longest time becomes the full bar width. Listed songs have more than 0 seconds, so
  // practiceStats can divide by the scale without meeting a zero.
  for (const auto& s : out.songs) out.scale = std::max(out.scale, s.seconds);
  return out;
}

QString songTimeText(double seconds) {
  // Dividing by 360 counts tenths of an hour, so 5400 seconds give 15 tenths, shown as 1.5h. Just
  // below the limit, 3599 seconds still read 60m.
  if (seconds >= 3600) return QString::number(std::round(seconds / 360) / 10, 'f', 1) + QStringLiteral("h");
  return QString::number(jsRound(seconds / 60)) + QStringLiteral("m");
}

std::optional<TempoTrend> tempoTrend(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& progress) {
  struct Point {
    std::int64_t date;
    double percent;
  };
  struct Series {
    QString title;
    std::vector<Point> points;
  };
  // These pointers refer into progress, which stays unchanged for the whole call. Copy the rows if
  // they ever need to outlive it.
  std::map<std::string, std::vector<const tq::Json*>> bySong;
  for (const auto& p : progress) bySong[idText(p, "pieceId")].push_back(&p);
  std::vector<Series> all;
  for (const auto& song : songs) {
    if (isPracticePiece(song)) continue;
    const std::string id = idText(song, "id");
    // A missing, zero or negative target becomes 1 to keep the division below defined. With a
    // target of 120, a tempo of 90 becomes 75 percent.
    const double target = std::max(1.0, numberOf(song, "targetBpm"));
    Series series;
    const auto title = song.find("title");
    series.title = title != song.end() && title->is_string() && !title->get<std::string>().empty()
                       ? QString::fromStdString(title->get<std::string>())
                       : QStringLiteral("\u2014");
    const auto points = bySong.find(id);
    if (points == bySong.end()) continue;
    for (const tq::Json* p : points->second)
      series.points.push_back({static_cast<std::int64_t>(numberOf(*p, "date")), double(jsRound(numberOf(*p, "bpm") / target * 100))});
    if (series.points.empty()) continue;
    std::stable_sort(series.points.begin(), series.points.end(), [](const Point& a, const Point& b) { return a.date < b.date; });
    all.push_back(std::move(series));
  }
  // The three songs with the most measurements are kept. Ties follow the order of the songs
  // argument.
  std::stable_sort(all.begin(), all.end(), [](const Series& a, const Series& b) { return a.points.size() > b.points.size(); });
  if (all.size() > 3) all.resize(3);
  std::set<std::int64_t> dates;
  for (const auto& s : all)
    for (const auto& p : s.points) dates.insert(p.date);
  // A trend needs at least two distinct dates among the chosen songs together, as a single one has
  // no direction.
  if (all.empty() || dates.size() < 2) return std::nullopt;
  TempoTrend out;
  out.xs.assign(dates.begin(), dates.end());
  for (const auto& s : all) {
    TrendSeries series{s.title, {}};
    for (const std::int64_t x : out.xs) {
      // Every series gets one value per shared date. Dates before a song's first point take that
      // first value, and later gaps repeat the last one: points of 60 on day 2 and 80 on day 3
      // give 60, 60, 80 over days 1 to 3. Of several points on one date, the last in input order
      // wins.
      double v = s.points.front().percent;
      for (const auto& p : s.points)
        if (p.date <= x) v = p.percent;
      series.values.push_back(v);
    }
    out.series.push_back(std::move(series));
  }
  return out;
}

// Uses the same sessions for the daily figures and for the song totals.
tq::Json practiceStats(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& sessions,
                       const std::vector<tq::Json>& progress, long long goalMinutes, std::int64_t nowMs) {
  return practiceStats(songs, sessions, sessions, progress, goalMinutes, nowMs);
}

// The two session lists may differ: days feeds the week, the streak and the daily minutes, while
// songTotals feeds only the time per song. A caller can thus cover different periods with each.
tq::Json practiceStats(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& days,
                       const std::vector<tq::Json>& songTotals, const std::vector<tq::Json>& progress,
                       long long goalMinutes, std::int64_t nowMs) {
  const auto perDay = secondsPerDay(days);
  const WeekFigures week = weekFigures(perDay, nowMs);
  const int streak = practiceStreak(perDay, nowMs);
  // With a goal, this is the share of its minutes, capped at 1: 90 of 120 gives 0.75. Without one,
  // it is the share of the week's days with practice, so 4 days give about 0.57.
  const double progressValue =
      goalMinutes > 0 ? std::min(1.0, double(week.minutes) / double(goalMinutes)) : week.practiceDays / 7.0;
  tq::Json dayMinutes = tq::Json::object();
  for (const auto& [day, sec] : perDay) dayMinutes[std::to_string(day)] = heatMinutes(sec);
  const TimePerSong perSong = timePerSong(songs, songTotals);
  tq::Json rows = tq::Json::array();
  // Bars have a minimum width of 2 percent to stay visible: 60 seconds against a longest 7200
  // would otherwise be 0.83 percent.
  for (const auto& s : perSong.songs)
    rows.push_back({{"id", s.id},
                    {"title", s.title.toStdString()},
                    {"time", songTimeText(s.seconds).toStdString()},
                    {"widthPct", std::max(2.0, s.seconds / perSong.scale * 100)}});
  // Stays null when there is too little data, so a reader can tell no trend from an empty one.
  tq::Json trend = nullptr;
  if (const auto tt = tempoTrend(songs, progress)) {
    trend = {{"xs", tq::Json::array()}, {"labels", tq::Json::array()}, {"series", tq::Json::array()}};
    for (const auto x : tt->xs) {
      trend["xs"].push_back(x);
      trend["labels"].push_back(foundation::fmtShort(x).toStdString());
    }
    for (const auto& s : tt->series) trend["series"].push_back({{"title", s.title.toStdString()}, {"values", s.values}});
  }
  return {{"weekSec", week.seconds},
          {"weekSpan", foundation::fmtSpan(week.seconds).toStdString()},
          {"practiceDays", week.practiceDays},
          {"goalMinutes", goalMinutes},
          {"progress", progressValue},
          {"daysLine", t("journal.stripDays", "{{count}} days this week", {{"count", week.practiceDays}}).toStdString()},
          {"streak", streak},
          {"streakLine", t("journal.streak", "{{count}} day streak", {{"count", streak}}).toStdString()},
          {"dayMinutes", dayMinutes},
          {"perSong", rows},
          {"trend", trend}};
}

}  // namespace tq::journal
