#pragma once
// The statistics page's figures from the live rows of pieces, sessions and bpm_progress (camel-case
// keys): seconds per local day, the week from Monday against the weekly goal, the streak, the heat
// map's minutes per day, time per song and the tempo trend of the most-logged songs. A session
// counts on the day it started; a running one (no duration) counts 0. Pure apart from the local
// time zone.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

// Local midnight -> seconds practised that day.
std::map<std::int64_t, double> secondsPerDay(const std::vector<tq::Json>& sessions);

struct WeekFigures {
  std::int64_t monday = 0;
  double seconds = 0;
  int practiceDays = 0;
  long long minutes = 0;  // rounded
};
WeekFigures weekFigures(const std::map<std::int64_t, double>& perDay, std::int64_t nowMs);
// Consecutive practised days back from today, or from yesterday when today has none yet.
int practiceStreak(const std::map<std::int64_t, double>& perDay, std::int64_t nowMs);
// 0 for an unpractised day, else at least 1.
long long heatMinutes(double seconds);

struct SongTime {
  std::string id;
  QString title;
  double seconds = 0;
};
struct TimePerSong {
  std::vector<SongTime> songs;  // the ten largest, largest first
  double scale = 60;
};
TimePerSong timePerSong(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& sessions);
// "1.5h" from an hour up, else whole minutes "25m".
QString songTimeText(double seconds);

struct TrendSeries {
  QString title;
  std::vector<double> values;  // one per x
};
struct TempoTrend {
  std::vector<std::int64_t> xs;  // distinct dates, ascending
  std::vector<TrendSeries> series;
};
// None with no series or fewer than two dates.
std::optional<TempoTrend> tempoTrend(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& progress);

// Everything the page shows: {weekSec, weekSpan, practiceDays, goalMinutes, progress, goalLine,
// daysLine, streak, streakLine, dayMinutes: {"<day ms>": minutes}, perSong: [{id, title, time,
// widthPct}], trend: null or {labels, xs, series: [{title, values}]}}.
tq::Json practiceStats(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& sessions,
                       const std::vector<tq::Json>& progress, long long goalMinutes, std::int64_t nowMs);
// The same from sessions summed by the database: `days`, one row a local day with sessions
// ({startedAt: one of that day's starts, durationSec: the day's sum}), and `songTotals`, one row a
// song ({pieceId, durationSec: its sum}).
tq::Json practiceStats(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& days,
                       const std::vector<tq::Json>& songTotals, const std::vector<tq::Json>& progress,
                       long long goalMinutes, std::int64_t nowMs);

}  // namespace tq::journal
