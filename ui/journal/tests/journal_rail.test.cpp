/*
 * Checks the JSON that journalRail builds from song, plan, section and session rows: songs with
 * recency, tempo badge and ring, and days with their sessions and plan groups. Small builders make
 * the rows around one fixed noon, kNow, which is also passed in as the current time, so results do
 * not depend on the day the tests run.
 */
#include "journal/journal_rail.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "foundation/date_formats.h"

namespace tq::journal {
namespace {

using tq::Json;

// Local time on 2026-03-25 (a Wednesday) at hh:mm, moved by `days`.
std::int64_t at(int days, int hh = 12, int mm = 0) {
  return QDateTime(QDate(2026, 3, 25).addDays(days), QTime(hh, mm)).toMSecsSinceEpoch();
}
const std::int64_t kNow = at(0, 12);

// Defaults to a target of 120 BPM and equal created and updated times; extra is merged last, so
// its keys win.
Json song(const std::string& id, const std::string& title, std::int64_t updated, Json extra = Json::object()) {
  Json s{{"id", id}, {"title", title}, {"targetBpm", 120}, {"updatedAt", updated}, {"createdAt", updated}};
  s.update(extra);
  return s;
}
// A null piece means no song and a null duration a session still running.
Json railSession(const std::string& id, Json piece, std::int64_t started, Json duration, Json extra = Json::object()) {
  Json s{{"id", id}, {"pieceId", piece}, {"startedAt", started}, {"durationSec", duration}};
  s.update(extra);
  return s;
}
std::vector<std::string> titles(const Json& rail) {
  std::vector<std::string> out;
  for (const auto& s : rail["songs"]) out.push_back(s["title"]);
  return out;
}

TEST(JournalRail, TheCatchAllAloneWithMetronomeSessionsIsNoFirstRun) {
  RailRows rows;
  rows.songs = {song("p", "Practice", at(-3))};
  rows.sessions = {railSession("s1", "p", at(0, 9), 300), railSession("s2", nullptr, at(0, 8), 60)};
  const Json rail = journalRail(rows, "recent", kNow);
  // The only song is the catch-all named Practice: it is kept out of the list, and its sessions
  // read like those without a song.
  EXPECT_FALSE(rail["firstRun"]);
  EXPECT_TRUE(rail["songs"].empty());
  ASSERT_EQ(rail["days"].size(), 1u);
  EXPECT_EQ(rail["days"][0]["label"], "Today");
  EXPECT_EQ(rail["days"][0]["entries"][0]["text"], "Metronome");
  EXPECT_EQ(rail["days"][0]["entries"][1]["text"], "Metronome");

  // Empty rows make a first run; one archived song is enough to end it, though the active count is
  // 0.
  EXPECT_TRUE(journalRail({}, "recent", kNow)["firstRun"]);
  RailRows archivedOnly;
  archivedOnly.songs = {song("a", "Old", at(-3), {{"archivedAt", at(-1)}})};
  const Json archived = journalRail(archivedOnly, "recent", kNow);
  EXPECT_FALSE(archived["firstRun"]);
  EXPECT_EQ(archived["archivedCount"], 1);
  EXPECT_EQ(archived["activeCount"], 0);
}

TEST(JournalRail, TheWindowHoldsTodayAndThirteenDaysBefore) {
  RailRows rows;
  // The limit goes by calendar day: half past midnight 13 days back is in, and 23:50 the evening
  // before is out, though that is less than 14 times 24 hours ago.
  rows.sessions = {railSession("in", nullptr, at(-13, 0, 30), 60), railSession("out", nullptr, at(-14, 23, 50), 60)};
  const Json rail = journalRail(rows, "recent", kNow);
  ASSERT_EQ(rail["days"].size(), 1u);
  EXPECT_EQ(rail["days"][0]["entries"][0]["id"], "in");
  EXPECT_EQ(rail["days"][0]["day"], foundation::startOfDay(at(-13)));
  EXPECT_EQ(rail["days"][0]["action"], "tap:day-" + std::to_string(foundation::startOfDay(at(-13))));
}

TEST(JournalRail, PlanBlocksGatherOnlyWhileNothingLiesBetween) {
  RailRows rows;
  rows.songs = {song("a", "Autumn Leaves", at(-5))};
  rows.plans = {{{"id", "plan"}, {"name", "Warm-up"}}};
  // Newest first: two blocks, a manual session, two more blocks of the same plan.
  rows.sessions = {railSession("b4", nullptr, at(0, 11, 20), 300, {{"planId", "plan"}, {"notes", "Scales"}}),
                   railSession("b3", "a", at(0, 11, 10), 600, {{"planId", "plan"}}),
                   railSession("m", "a", at(0, 10), 900, {{"notes", "slow"}}),
                   railSession("b2", nullptr, at(0, 9, 10), 0, {{"planId", "plan"}}),
                   railSession("b1", "gone", at(0, 9), 240, {{"planId", "plan"}})};
  const Json rail = journalRail(rows, "recent", kNow);
  const Json& entries = rail["days"][0]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["kind"], "plan");
  EXPECT_EQ(entries[0]["name"], "Warm-up");
  EXPECT_EQ(entries[0]["line"], "2 blocks · plan");
  // A group takes the start of its earliest block and the sum of its lengths: 600 + 300 seconds is
  // 15 min.
  EXPECT_EQ(entries[0]["time"], "11:10");
  EXPECT_EQ(entries[0]["length"], "15 min");
  EXPECT_EQ(entries[0]["blocks"][0]["id"], "b3");  // in order of start
  EXPECT_EQ(entries[0]["blocks"][0]["text"], "Autumn Leaves");
  EXPECT_EQ(entries[0]["blocks"][1]["text"], "Scales");
  // A block without a song falls back to its notes and is dimmed.
  EXPECT_TRUE(entries[0]["blocks"][1]["dim"]);
  EXPECT_EQ(entries[1]["kind"], "session");
  EXPECT_EQ(entries[1]["text"], "Autumn Leaves · slow");
  EXPECT_EQ(entries[2]["kind"], "plan");
  // The song id gone has no row, so its block reads as deleted; the block with neither song nor
  // notes reads Metronome, and its zero length shows as a dash.
  EXPECT_EQ(entries[2]["blocks"][0]["text"], "Deleted song");
  EXPECT_EQ(entries[2]["blocks"][1]["text"], "Metronome");
  EXPECT_EQ(entries[2]["blocks"][1]["length"], "\u2014");
  rows.plans.clear();
  EXPECT_EQ(journalRail(rows, "recent", kNow)["days"][0]["entries"][0]["name"], "Session plan");
}

TEST(JournalRail, SongLabelsDegradeForDeletedAndMissingSongs) {
  const std::vector<Json> songs = {song("d", "Blackbird", at(-9), {{"deletedAt", at(-1)}}),
                                   song("ar", "Misty", at(-9), {{"archivedAt", at(-1)}}), song("p", "Practice", at(-9))};
  // A deleted song that still has its row keeps its title with a mark, while an id with no row can
  // only read Deleted song. Archiving changes nothing in the label.
  struct Case {
    Json piece;
    const char* label;
  } cases[] = {{"d", "Blackbird (deleted)"}, {"ar", "Misty"}, {"p", "Metronome"}, {"nowhere", "Deleted song"}, {nullptr, "Metronome"}};
  for (const auto& c : cases)
    EXPECT_EQ(sessionSongLabel(railSession("s", c.piece, 0, 1), songs).toStdString(), c.label) << c.piece.dump();
}

TEST(JournalRail, RecencyStaleMarksAndOrder) {
  RailRows rows;
  rows.songs = {song("opened", "banana", at(-20), {{"lastOpenedAt", kNow - 2 * 3'600'000}}),
                song("new", "Cherry", at(0, 8)), song("old", "apple", at(-30))};
  rows.sessions = {railSession("s", "opened", at(-10), 600), railSession("t", "old", at(-8), 600)};
  const Json rail = journalRail(rows, "recent", kNow);
  // Opening counts as well as practising: banana was last practised 10 days ago but opened 2 hours
  // ago, so it leads. Cherry has no session and goes by its row's own times, 8:00 today.
  EXPECT_EQ(titles(rail), (std::vector<std::string>{"banana", "Cherry", "apple"}));
  EXPECT_EQ(rail["songs"][0]["recency"], "2h");
  EXPECT_FALSE(rail["songs"][0]["stale"]);
  EXPECT_EQ(rail["songs"][1]["recency"], "new");
  EXPECT_FALSE(rail["songs"][1]["stale"]);
  EXPECT_EQ(rail["songs"][2]["recency"], "8d");
  EXPECT_TRUE(rail["songs"][2]["stale"]);
  EXPECT_EQ(rail["songs"][2]["action"], "tap:song-apple");
  // Sorted without regard to case; by character code Cherry would come first.
  EXPECT_EQ(titles(journalRail(rows, "az", kNow)), (std::vector<std::string>{"apple", "banana", "Cherry"}));
  // A single minute is already shown as 1h.
  EXPECT_EQ(recencyLabel(kNow - 60'000, kNow), "1h");
}

TEST(JournalRail, TempoBadgeAndRing) {
  RailRows rows;
  rows.songs = {song("r", "Reached", at(-1), {{"currentBpm", 130}, {"studyLevel", 10}}),
                song("n", "None", at(-2)), song("s", "Sections", at(-3), {{"currentBpm", 90}})};
  rows.sections = {{{"id", "x"}, {"pieceId", "s"}, {"studyLevel", 3}, {"bpmCurrent", 80}},
                   {{"id", "y"}, {"pieceId", "s"}, {"studyLevel", 4}, {"bpmCurrent", 72}},
                   {{"id", "z"}, {"pieceId", "s"}, {"studyLevel", 4}}};
  const Json rail = journalRail(rows, "recent", kNow);
  // 130 is past the target of 120, so the badge ticks it off and leaves the target out.
  EXPECT_EQ(rail["songs"][0]["badge"], "\u2669 130 \u2713");
  EXPECT_TRUE(rail["songs"][0]["reached"]);
  EXPECT_DOUBLE_EQ(rail["songs"][0]["ring"].get<double>(), 1.0);
  EXPECT_EQ(rail["songs"][1]["badge"], "\u2669 \u2013 \u2192 120");
  // Tempos of the sections count before the song's own 90, and the slowest known one is shown: 72
  // out of 80, 72 and a section without a tempo.
  EXPECT_EQ(rail["songs"][2]["badge"], "\u2669 72 \u2192 120");
  // The ring is a level over ten: 3, 4 and 4 give 0.4, not the plain mean of about 0.37.
  EXPECT_DOUBLE_EQ(rail["songs"][2]["ring"].get<double>(), 0.4);
}

TEST(JournalRail, ARunningSessionReadsInProgressAndCannotBeDeleted) {
  RailRows rows;
  rows.sessions = {railSession("run", nullptr, at(0, 11), nullptr, {{"notes", "Long tones"}}), railSession("done", nullptr, at(0, 10), 125)};
  const Json rail = journalRail(rows, "recent", kNow);
  const Json& entries = rail["days"][0]["entries"];
  EXPECT_EQ(entries[0]["length"], "in progress");
  // A session with no duration yet is still running, so it offers no deletion.
  EXPECT_FALSE(entries[0]["deletable"]);
  EXPECT_EQ(entries[0]["deleteLabel"], "Long tones");
  EXPECT_EQ(entries[1]["length"], "2 min");
  EXPECT_TRUE(entries[1]["deletable"]);
  EXPECT_EQ(entries[1]["deleteLabel"], "Metronome");
  EXPECT_EQ(entries[1]["time"], "10:00");
}

}  // namespace
}  // namespace tq::journal
