#pragma once
// What the journal's practice rail shows, from its four live queries' rows: the songs with their
// recency, stale mark, tempo badge and ring, the archive count, whether the first-run view shows,
// and the "Previous sessions" of today and the 13 days before, grouped by day and by plan. Rows are
// keyed in camel case as the repository answers them. Pure apart from the local time zone and the
// locale's collation.

#include <QString>
#include <cstdint>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

inline constexpr std::int64_t DAY_MS = 86'400'000;
inline constexpr int SESSION_WINDOW_DAYS = 13;
inline constexpr int STALE_AFTER_DAYS = 7;
// The piece that collects metronome practice without a chosen song.
inline constexpr const char* CATCH_ALL_TITLE = "Practice";

struct RailRows {
  std::vector<tq::Json> songs;     // every piece, deleted ones included
  std::vector<tq::Json> sessions;  // not deleted, newest first
  std::vector<tq::Json> sections;  // not deleted
  std::vector<tq::Json> plans;     // id and name of every plan, deleted ones included
};

// {firstRun, activeCount, archivedCount,
//  songs: [{id, title, composer, stale, recency, ring, badge, reached, action, deleteAction, swipeAction}],
//  days: [{day, label, action, entries: [entry]}]}
// entry: {kind: "session", id, time, text, length, running, deletable, deleteLabel, action, deleteAction}
//     or {kind: "plan", planId, time, name, line, length, blocks: [{..session.., dim}]}
tq::Json journalRail(const RailRows& rows, const QString& sort, std::int64_t nowMs);
// The same over rows held elsewhere (a live query's), without copying them.
tq::Json journalRail(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& sessions,
                     const std::vector<tq::Json>& sections, const std::vector<tq::Json>& plans, const QString& sort,
                     std::int64_t nowMs);
// The same with the sessions as a database answers them cheaply: `latest`, {pieceId, startedAt} of
// each song's newest session (pieceId null for the newest of all, so empty means none at all), and
// `recent`, the sessions of the window (or more), newest first.
tq::Json journalRail(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& latest,
                     const std::vector<tq::Json>& recent, const std::vector<tq::Json>& sections,
                     const std::vector<tq::Json>& plans, const QString& sort, std::int64_t nowMs);

// The rows narrowed to the tour's demo: the demo song, its sections, its sessions and the demo
// plan's; `latest` keeps the demo song's entry and the newest of those as the entry of all.
struct DemoRailRows {
  std::vector<tq::Json> songs, latest, recent, sections;
};
DemoRailRows demoRailRows(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& latest,
                          const std::vector<tq::Json>& recent, const std::vector<tq::Json>& sections);

// A day's heading (a local midnight against today's): "Today", "Yesterday" or the locale's short date.
QString journalDayLabel(std::int64_t day, std::int64_t today);

// The catch-all piece of metronome practice without a song: no song of the user's.
bool isCatchAllSong(const tq::Json& song);

// A session's song label: "Metronome" without a song or for the catch-all, the title of a song that
// is not deleted, "<title> (deleted)" for a deleted one, "Deleted song" for one found nowhere.
QString sessionSongLabel(const tq::Json& session, const std::vector<tq::Json>& songs);

// "new" without a recency time, "<h>h" under a day, else "<d>d".
QString recencyLabel(std::optional<std::int64_t> recencyMs, std::int64_t nowMs);

}  // namespace tq::journal
