/*
 * Builds the journal rail as JSON: the active songs, sorted and with a tempo badge, and the recent
 * days with their sessions, where neighbouring sessions of one plan form a group. It works on rows
 * passed in and reads no database. The shorter journalRail overloads forward to the longest, which
 * takes one session list for each song's last practice and another for the days. The list for the
 * days must run from newest to oldest, as its loop stops at the first session outside the window.
 * demoRailRows reduces the same kinds of rows to the demo song and plan.
 */
#include "journal/journal_rail.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <map>
#include <optional>

#include "foundation/action_id.h"
#include "foundation/date_formats.h"
#include "foundation/strings.h"
#include "journal/song_progress.h"
#include "tour/demo_content.h"

namespace tq::journal {
namespace {

using foundation::t;

// A missing or null field gives nullopt, so the result also serves as a yes or no test, as with
// deletedAt and archivedAt.
std::optional<std::int64_t> msOf(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return static_cast<std::int64_t>(it->get<double>());
}

QString textOf(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string idOf(const tq::Json& row, const char* key = "id") { return textOf(row, key).toStdString(); }

bool isCatchAll(const tq::Json& song) { return isCatchAllSong(song); }

// Points into the given vector, so the result is valid only while that vector is unchanged.
const tq::Json* findSong(const std::vector<tq::Json>& songs, const std::string& id) {
  for (const auto& s : songs)
    if (idOf(s) == id) return &s;
  return nullptr;
}

// No numeric duration means the session still runs; a duration of 0 or less shows a dash.
QString lengthText(const tq::Json& session) {
  const auto it = session.find("durationSec");
  if (it == session.end() || !it->is_number()) return t("session.inProgress", "in progress");
  const double sec = it->get<double>();
  return sec <= 0 ? QStringLiteral("\u2014") : foundation::fmtSpan(sec);
}

// Numeric hour and two-digit minutes, local time.
QString startTime(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("H:mm")); }

bool running(const tq::Json& session) {
  const auto it = session.find("durationSec");
  return it == session.end() || !it->is_number();
}

QString dayLabel(std::int64_t day, std::int64_t today) { return journalDayLabel(day, today); }

// A session without a song (or on the catch-all) reads its notes or "Metronome".
bool withoutSong(const tq::Json& session, const std::vector<tq::Json>& songs) {
  const std::string piece = idOf(session, "pieceId");
  if (piece.empty()) return true;
  const tq::Json* song = findSong(songs, piece);
  // An id that matches no song answers false: such a session belongs to a song that is gone and is
  // labelled as deleted, not as free practice.
  return song && isCatchAll(*song);
}

// Outside a plan the text is the song label, followed by the notes if there are any. Inside a
// plan, a session without a song shows only its notes, or "Metronome" without notes, and is
// dimmed.
tq::Json sessionEntry(const tq::Json& session, const std::vector<tq::Json>& songs, bool inPlan) {
  const QString id = textOf(session, "id");
  const QString notes = textOf(session, "notes");
  const bool noSong = withoutSong(session, songs);
  const QString label = sessionSongLabel(session, songs);
  QString text = label;
  bool dim = false;
  if (inPlan && noSong) {
    text = notes.isEmpty() ? t("journal.freePractice", "Metronome") : notes;
    dim = true;
  } else if (!notes.isEmpty()) {
    text += QStringLiteral(" \u00B7 ") + notes;
  }
  // Without a song the label would read just "Metronome", so the notes name the session to be
  // deleted where they exist.
  const QString deleteLabel = noSong ? (notes.isEmpty() ? t("journal.freePractice", "Metronome") : notes) : label;
  const std::int64_t started = msOf(session, "startedAt").value_or(0);
  return {{"kind", "session"},
          {"id", id.toStdString()},
          {"startedAt", started},
          {"time", startTime(started).toStdString()},
          {"text", text.toStdString()},
          {"dim", dim},
          {"length", lengthText(session).toStdString()},
          {"running", running(session)},
          {"deletable", !running(session)},
          {"deleteLabel", deleteLabel.toStdString()},
          {"action", foundation::tbId("tap", "session-" + id).toStdString()},
          {"deleteAction", foundation::tbId("tap", "session-del-" + id).toStdString()}};
}

}  // namespace

// Recognised by its title and only while not deleted; a deleted row with that title is treated
// like any other deleted song.
bool isCatchAllSong(const tq::Json& song) { return !msOf(song, "deletedAt") && textOf(song, "title") == CATCH_ALL_TITLE; }

// A song missing from the rows and one still present but marked as deleted read differently,
// because only the second has a title left to show.
QString sessionSongLabel(const tq::Json& session, const std::vector<tq::Json>& songs) {
  const std::string piece = idOf(session, "pieceId");
  if (piece.empty()) return t("journal.freePractice", "Metronome");
  const tq::Json* song = findSong(songs, piece);
  if (!song) return t("journal.deletedSong", "Deleted song");
  if (isCatchAll(*song)) return t("journal.freePractice", "Metronome");
  const QString title = textOf(*song, "title");
  if (msOf(*song, "deletedAt")) return t("journal.deletedSongNamed", "{{title}} (deleted)", {{"title", title}});
  return title;
}

// Below a day it counts whole hours, with at least 1: 20 minutes gives 1h, and so does a time in
// the future. From a day on it counts whole days, so two and a half days gives 2d.
QString recencyLabel(std::optional<std::int64_t> recencyMs, std::int64_t nowMs) {
  if (!recencyMs) return t("journal.neverPracticed", "new");
  const std::int64_t ago = std::max<std::int64_t>(0, nowMs - *recencyMs);
  if (ago < DAY_MS) {
    const auto hours = std::max<std::int64_t>(1, ago / 3'600'000);
    return t("journal.hoursAgo", "{{count}}h", {{"count", qint64(hours)}});
  }
  return t("journal.staleDays", "{{count}}d", {{"count", qint64(ago / DAY_MS)}});
}

tq::Json journalRail(const RailRows& rows, const QString& sort, std::int64_t nowMs) {
  return journalRail(rows.songs, rows.sessions, rows.sections, rows.plans, sort, nowMs);
}

// One session list serves both purposes here, so it has to be in the newest-first order that the
// day list needs.
tq::Json journalRail(const std::vector<tq::Json>& songRows, const std::vector<tq::Json>& sessionRows,
                     const std::vector<tq::Json>& sectionRows, const std::vector<tq::Json>& planRows, const QString& sort,
                     std::int64_t nowMs) {
  return journalRail(songRows, sessionRows, sessionRows, sectionRows, planRows, sort, nowMs);
}

tq::Json journalRail(const std::vector<tq::Json>& songRows, const std::vector<tq::Json>& latestRows,
                     const std::vector<tq::Json>& recentRows, const std::vector<tq::Json>& sectionRows,
                     const std::vector<tq::Json>& planRows, const QString& sort, std::int64_t nowMs) {
  struct {
    const std::vector<tq::Json>& songs;
    const std::vector<tq::Json>& latest;
    const std::vector<tq::Json>& sessions;
    const std::vector<tq::Json>& sections;
    const std::vector<tq::Json>& plans;
  } rows{songRows, latestRows, recentRows, sectionRows, planRows};
  // The newest session of each song.
  std::map<std::string, std::int64_t> lastPractice;
  // Keeps the maximum, so these rows may come in any order and hold several sessions of a song.
  // Rows without a song or a start time are skipped.
  for (const auto& s : rows.latest) {
    const std::string piece = idOf(s, "pieceId");
    const auto started = msOf(s, "startedAt");
    if (piece.empty() || !started) continue;
    auto [it, fresh] = lastPractice.emplace(piece, *started);
    if (!fresh) it->second = std::max(it->second, *started);
  }
  const auto sectionsBySong = groupSectionsByPiece(rows.sections);

  // The row points into the input list. recency, from practice and opening, drives the label and
  // the stale flag; recentKey also takes in updatedAt and only sorts. A song that was just edited
  // but never practised or opened can thus stand first and still read "new".
  struct Song {
    const tq::Json* row;
    std::optional<std::int64_t> recency;
    std::int64_t recentKey;
  };
  std::vector<Song> active;
  int archived = 0;
  for (const auto& song : rows.songs) {
    // This test comes before the archive count, so a song both archived and deleted is not
    // counted.
    if (msOf(song, "deletedAt") || isCatchAll(song)) continue;
    if (msOf(song, "archivedAt")) {
      ++archived;
      continue;
    }
    const std::string id = idOf(song);
    const auto practised = lastPractice.count(id) ? std::optional(lastPractice[id]) : std::nullopt;
    const auto opened = msOf(song, "lastOpenedAt");
    std::optional<std::int64_t> recency = practised;
    if (opened) recency = recency ? std::max(*recency, *opened) : *opened;
    const std::int64_t key = std::max(recency.value_or(0), msOf(song, "updatedAt").value_or(0));
    active.push_back({&song, recency, key});
  }
  if (sort == QLatin1String("az")) {
    // Compares by the rules of the locale rather than by character code; songs with equal titles
    // keep their input order.
    QCollator collator;
    std::stable_sort(active.begin(), active.end(), [&](const Song& a, const Song& b) {
      return collator.compare(textOf(*a.row, "title").toLower(), textOf(*b.row, "title").toLower()) < 0;
    });
  } else {
    std::stable_sort(active.begin(), active.end(), [](const Song& a, const Song& b) { return a.recentKey > b.recentKey; });
  }

  tq::Json songs = tq::Json::array();
  for (const Song& s : active) {
    const tq::Json& song = *s.row;
    const std::string id = idOf(song);
    const auto it = sectionsBySong.find(id);
    const auto& sections = it == sectionsBySong.end() ? NO_SECTIONS() : it->second;
    const SongBpm bpm = songBpm(song, sections);
    // A target of 0 can never be reached. With target 90, a current 96 shows 96 and a tick, 72
    // shows 72 and the target, and no current tempo shows a dash before the target.
    const bool reached = bpm.current && bpm.target > 0 && *bpm.current >= bpm.target;
    QString badge = QStringLiteral("\u2669 ");
    if (reached)
      badge += QString::number(*bpm.current) + QStringLiteral(" \u2713");
    else
      badge += (bpm.current ? QString::number(*bpm.current) : QStringLiteral("\u2013")) + QStringLiteral(" \u2192 ") +
               QString::number(bpm.target);
    const QString title = textOf(song, "title");
    // A song without any recency is not stale, only new. The ring is the level as a fraction, so
    // level 7 gives 0.7.
    songs.push_back({{"id", id},
                     {"title", title.toStdString()},
                     {"composer", textOf(song, "composer").toStdString()},
                     {"stale", s.recency && nowMs - *s.recency >= STALE_AFTER_DAYS * DAY_MS},
                     {"recency", recencyLabel(s.recency, nowMs).toStdString()},
                     {"ring", songLevel(song, sections) / 10.0},
                     {"badge", badge.toStdString()},
                     {"reached", reached},
                     {"action", foundation::tbId("tap", "song-" + title).toStdString()},
                     {"deleteAction", foundation::tbId("tap", "song-delete-" + title).toStdString()},
                     {"swipeAction", foundation::tbId("tap", "song-swipe-delete-" + title).toStdString()}});
  }

  std::map<std::string, QString> planNames;
  for (const auto& p : rows.plans) planNames[idOf(p)] = textOf(p, "name");

  const std::int64_t today = foundation::startOfDay(nowMs);
  // The window starts from the beginning of today rather than from this minute, so the oldest day
  // is not cut off partway.
  const std::int64_t windowStart = foundation::addDays(today, -SESSION_WINDOW_DAYS);
  tq::Json days = tq::Json::array();
  for (const auto& session : rows.sessions) {
    const std::int64_t started = msOf(session, "startedAt").value_or(0);
    // Relies on the newest-first order: after the first older session the rest is skipped. A row
    // without a start time reads as 0 and ends the loop as well.
    if (started < windowStart) break;
    const std::int64_t day = foundation::startOfDay(started);
    // Only the last day is compared, which is enough because the sorted rows of one day stand
    // together.
    if (days.empty() || days.back()["day"] != day)
      days.push_back({{"day", day},
                      {"label", dayLabel(day, today).toStdString()},
                      {"action", foundation::tbId("tap", "day-" + QString::number(day)).toStdString()},
                      {"entries", tq::Json::array()}});
    // This reference stays valid for the rest of the pass, since days grows only at the top of the
    // loop.
    tq::Json& entries = days.back()["entries"];
    const std::string plan = idOf(session, "planId");
    if (plan.empty()) {
      entries.push_back(sessionEntry(session, rows.songs, false));
      continue;
    }
    // A running session adds 0 to the plan's total.
    const double sec = session.contains("durationSec") && session["durationSec"].is_number() ? session["durationSec"].get<double>() : 0;
    // Joins only the entry just before it on the same day: plan, free session, same plan gives two
    // groups, which keeps the order of the day.
    if (!entries.empty() && entries.back()["kind"] == "plan" && entries.back()["planId"] == plan) {
      tq::Json& group = entries.back();
      // Later rows are older, so the group's start moves back to its earliest block.
      group["startedAt"] = std::min(group["startedAt"].get<std::int64_t>(), started);
      group["totalSec"] = group["totalSec"].get<double>() + sec;
      group["blocks"].push_back(sessionEntry(session, rows.songs, true));
      continue;
    }
    const auto name = planNames.find(plan);
    // A plan that is not among the rows, or has no name, gets the general title.
    const QString planName = name == planNames.end() || name->second.isEmpty() ? t("plan.untitled", "Session plan") : name->second;
    entries.push_back({{"kind", "plan"},
                       {"planId", plan},
                       {"startedAt", started},
                       {"name", planName.toStdString()},
                       {"totalSec", sec},
                       {"blocks", tq::Json::array({sessionEntry(session, rows.songs, true)})}});
  }
  // Time, block count and length are filled in only now, when the groups are complete. Blocks are
  // turned into order of playing, while days and entries stay newest first. Blocks of 300 and 600
  // seconds and one still running make three blocks with a total of 900.
  for (auto& day : days)
    for (auto& entry : day["entries"]) {
      if (entry["kind"] != "plan") continue;
      auto& blocks = entry["blocks"];
      std::stable_sort(blocks.begin(), blocks.end(),
                       [](const tq::Json& a, const tq::Json& b) { return a["startedAt"].get<std::int64_t>() < b["startedAt"].get<std::int64_t>(); });
      const double total = entry["totalSec"].get<double>();
      entry["time"] = startTime(entry["startedAt"].get<std::int64_t>()).toStdString();
      entry["line"] = t("plan.planGroup", "{{count}} blocks · plan", {{"count", qint64(blocks.size())}}).toStdString();
      entry["length"] = total <= 0 ? std::string("\u2014") : foundation::fmtSpan(total).toStdString();
    }

  // Archived songs and any session row rule out a first run, while deleted songs and the catch-all
  // alone do not.
  return {{"firstRun", active.empty() && archived == 0 && rows.latest.empty()},
          {"activeCount", active.size()},
          {"archivedCount", archived},
          {"songs", songs},
          {"days", days}};
}

// Keeps the demo song with its sections, the recent sessions of that song or of the demo plan, and
// the latest rows of that song.
DemoRailRows demoRailRows(const std::vector<tq::Json>& songs, const std::vector<tq::Json>& latest,
                          const std::vector<tq::Json>& recent, const std::vector<tq::Json>& sections) {
  const tq::Json song = tour::DEMO_PIECE_BLACKBIRD_ID;
  const tq::Json plan = tour::DEMO_PLAN_ID;
  // Rows that are not objects give null instead of an exception, and so match no id.
  auto field = [](const tq::Json& row, const char* key) { return row.is_object() ? row.value(key, tq::Json()) : tq::Json(); };
  DemoRailRows out;
  for (const auto& s : songs)
    if (field(s, "id") == song) out.songs.push_back(s);
  for (const auto& s : sections)
    if (field(s, "pieceId") == song) out.sections.push_back(s);
  std::optional<double> newest;
  auto note = [&newest](const tq::Json& at) {
    if (at.is_number() && (!newest || at.get<double>() > *newest)) newest = at.get<double>();
  };
  for (const auto& s : recent)
    if (field(s, "pieceId") == song || field(s, "planId") == plan) {
      out.recent.push_back(s);
      note(field(s, "startedAt"));
    }
  for (const auto& l : latest)
    if (field(l, "pieceId") == song) {
      out.latest.push_back(l);
      note(field(l, "startedAt"));
    }
  // Adds a row without a song at the newest time found. journalRail skips it for a song's last
  // practice, but it keeps the latest list from being empty, so a demo with only plan sessions
  // does not read as a first run.
  if (newest) out.latest.push_back({{"pieceId", nullptr}, {"startedAt", static_cast<std::int64_t>(*newest)}});
  return out;
}

// Both values must be starts of days, because they are compared for equality. Yesterday is found
// with addDays instead of subtracting 24 hours, as days can be longer or shorter when clocks
// change.
QString journalDayLabel(std::int64_t day, std::int64_t today) {
  if (day == today) return t("journal.todayLabel", "Today");
  if (day == foundation::addDays(today, -1)) return t("journal.yesterdayLabel", "Yesterday");
  return foundation::fmtLocaleDate(QLocale(), QDateTime::fromMSecsSinceEpoch(day).date(), QStringLiteral("ddd d MMM"));
}

}  // namespace tq::journal
