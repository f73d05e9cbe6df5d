/*
 * Checks the view models of the song page and the section page, which are built as JSON from plain
 * rows and a given time, with no database or widgets. Small helpers for weekly gain, typed tempo,
 * level taps and diary heads are tested first, then whole pages. Sections change what the song
 * page shows: their levels are averaged and their slowest tempo stands for the song. A section
 * lacking a tempo falls back on the song's. All times are offsets from one fixed Monday, so labels
 * such as "Today" come out the same on any run.
 */
#include "journal/piece_page.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "journal/journal_actions.h"

namespace tq::journal {
namespace {

using tq::Json;

// Local time on a day of the week of Monday 2026-03-23.
std::int64_t weekDay(int dayFromMonday, int hh = 10, int mm = 0) {
  // Offsets below zero fall in the week before: 3 is Thursday 26 March, -2 is Saturday 21 March.
  return QDateTime(QDate(2026, 3, 23).addDays(dayFromMonday), QTime(hh, mm)).toMSecsSinceEpoch();
}
Json point(int bpm, std::int64_t date) { return {{"bpm", bpm}, {"date", date}}; }

TEST(PiecePage, ThisWeeksGainIsOverTheLastPointBeforeTheWeekOrItsFirst) {
  const std::int64_t monday = weekStart(weekDay(3));
  EXPECT_EQ(monday, QDateTime(QDate(2026, 3, 23), QTime(0, 0)).toMSecsSinceEpoch());
  // The first case starts from Friday's 80, the last point before Monday, and ends at 88: a gain
  // of 8. With nothing earlier, the week's own first point is the base, 86 - 80 = 6. The third
  // rose by 10, but wholly before this week, so it counts as 0.
  struct Case {
    std::vector<Json> points;
    long long gain;
  } cases[] = {{{point(80, weekDay(-3)), point(84, weekDay(1)), point(88, weekDay(2))}, 8},
               {{point(80, weekDay(0)), point(86, weekDay(2))}, 6},
               {{point(80, weekDay(-9)), point(90, weekDay(-2))}, 0},
               {{}, 0}};
  for (const auto& c : cases) EXPECT_EQ(weekBpmGain(c.points, monday), c.gain) << c.points.size();
}

TEST(PiecePage, TypedTempiAreClampedAndLevelTapsToggleTheTopBox) {
  // Numbers out of range are pulled to the limits of 30 and 300, while text that is no whole
  // number gives no value at all.
  struct Case {
    const char* typed;
    std::optional<int> stored;
  } tempi[] = {{"20", 30}, {"400", 300}, {"120", 120}, {"", std::nullopt}, {"1.5", std::nullopt}, {"abc", std::nullopt}};
  for (const auto& c : tempi) EXPECT_EQ(typedPageTempo(c.typed), c.stored) << c.typed;
  // Tapping the box that marks the current level takes one step down; any other tap sets the
  // tapped level, as 3 does here.
  EXPECT_EQ(tappedLevel(7, 7), 6);
  EXPECT_EQ(tappedLevel(7, 3), 3);
  EXPECT_EQ(tappedLevel(0, 1), 1);
}

TEST(PiecePage, ThePracticeButtonCutsLongTitles) {
  EXPECT_EQ(practiceLabel("Blackbird"), "\u25B6  Practice Blackbird");
  EXPECT_EQ(practiceLabel(QString(22, 'a')), "\u25B6  Practice " + QString(22, 'a'));
  const QString thirty = "Concerto for Guitar in D major";
  ASSERT_EQ(thirty.size(), 30);
  // A title of 22 characters fits whole. A longer one keeps 21 and gets an ellipsis, so it also
  // fills 22.
  EXPECT_EQ(practiceLabel(thirty), "\u25B6  Practice " + thirty.left(21) + "\u2026");
}

TEST(PiecePage, DiaryHeadsShowTimesOnlyOnBusyDaysAndNameTheSection) {
  const std::int64_t now = weekDay(3, 18);
  const std::vector<Json> sections = {{{"id", "s1"}, {"name", "Verse"}}};
  const std::vector<Json> notes = {{{"id", "a"}, {"createdAt", weekDay(3, 9, 5)}, {"sectionId", "s1"}},
                                   {{"id", "b"}, {"createdAt", weekDay(3, 8, 0)}},
                                   {{"id", "c"}, {"createdAt", weekDay(1, 8, 0)}, {"sectionId", "gone"}}};
  // The first two notes share a Thursday, so both show their time; the third is alone on its day
  // and shows just the date. Its section id matches no section, so no name is added. Passing false
  // leaves section names out altogether.
  const auto heads = diaryHeads(notes, sections, true, now);
  EXPECT_EQ(heads[0], "Today \u00B7 9:05  \u00B7  Verse");
  EXPECT_EQ(heads[1], "Today \u00B7 8:00");
  EXPECT_EQ(heads[2], "24 Mar");
  EXPECT_EQ(diaryHeads(notes, sections, false, now)[0], "Today \u00B7 9:05");
}

TEST(PiecePage, ASongWithSectionsShowsTheSlowestTempoAndReadOnlyBoxes) {
  PieceRows rows;
  rows.song = Json{{"id", "p"}, {"title", "Blackbird"}, {"targetBpm", 96}, {"currentBpm", 70}, {"studyLevel", 7}};
  Json page = piecePage(rows, weekDay(3));
  EXPECT_FALSE(page["hasSections"].get<bool>());
  EXPECT_EQ(page["level"], 7);
  EXPECT_EQ(page["tempo"]["button"], "Save new BPM");
  // 70 of 96 is 72.9 percent, rounded to 73.
  EXPECT_EQ(page["tempo"]["percentLine"], "You're at 73%");
  // The boxes are indexed from 0 but levels count from 1, so index 6 is level 7.
  EXPECT_EQ(page["boxes"][6]["action"], "tap:level-7");
  EXPECT_EQ(page["boxes"][6]["label"], "Progress 7/10");
  EXPECT_TRUE(page["boxes"][6]["filled"].get<bool>());
  EXPECT_FALSE(page["boxes"][7]["filled"].get<bool>());

  rows.sections = {{{"id", "s1"}, {"name", "Intro"}, {"studyLevel", 3}, {"bpmCurrent", 80}},
                   {{"id", "s2"}, {"name", "Solo"}, {"studyLevel", 4}, {"bpmCurrent", 62}, {"bpmTarget", 110}},
                   {{"id", "s3"}, {"name", "Outro"}, {"studyLevel", 4}}};
  page = piecePage(rows, weekDay(3));
  // The levels 3, 4 and 4 average 3.67, which rounds to 4; the song's own 7 is no longer used.
  EXPECT_EQ(page["level"], 4);
  EXPECT_EQ(page["tempo"]["current"], 62);
  // Current and target come from the same slowest section, Solo, and not from the song's 96.
  EXPECT_EQ(page["tempo"]["target"], 110);
  EXPECT_EQ(page["tempo"]["sectionsLine"], "Slowest of 3 sections");
  EXPECT_EQ(page["tempo"]["button"], "Save the song's base tempo");
  EXPECT_EQ(page["tempo"]["keypadCurrent"], 70);  // the song's own, not the sections'
  EXPECT_EQ(page["levelLine"], "Average of 3 sections \u2014 set it on each one below");
  // Outro has neither tempo nor target, so it shows the song's 70 and 96.
  EXPECT_EQ(page["sections"][2]["tempo"], "\u2669 70 \u2192 96");
  EXPECT_TRUE(page["sections"][0]["first"].get<bool>());
  EXPECT_TRUE(page["sections"][2]["last"].get<bool>());

  rows.song->erase("currentBpm");
  rows.sections.clear();
  EXPECT_EQ(piecePage(rows, weekDay(3))["tempo"]["button"], "Set your current BPM");
  // With no current tempo to start from, the keypad opens on the target.
  EXPECT_EQ(piecePage(rows, weekDay(3))["tempo"]["keypadCurrent"], 96);
  EXPECT_TRUE(piecePage({}, weekDay(3)).is_null());
}

TEST(PiecePage, SessionsCountTheirTakesAndTheRunningOneReadsToday) {
  PieceRows rows;
  rows.song = Json{{"id", "p"}, {"title", "Blackbird"}, {"targetBpm", 96}};
  // A session without a duration is the running one. It adds nothing to the time totals but does
  // set the last practice day.
  rows.sessions = {{{"id", "run"}, {"startedAt", weekDay(3, 9)}},
                   {{"id", "s2"}, {"startedAt", weekDay(1, 9)}, {"durationSec", 1200}, {"bpmReached", 84}},
                   {{"id", "s3"}, {"startedAt", weekDay(-2, 9)}, {"durationSec", 600}}};
  rows.recordings = {{{"id", "r1"}, {"takeName", "Take 3"}, {"recordedAt", weekDay(1, 9, 10)}, {"durationSec", 65}, {"bpm", 84}, {"sessionId", "s2"}},
                     {{"id", "r2"}, {"takeName", "Take 2"}, {"recordedAt", weekDay(1, 9, 5)}, {"durationSec", 30}, {"bpm", 80}, {"sessionId", "s2"}},
                     {{"id", "r3"}, {"takeName", "Take 1"}, {"recordedAt", weekDay(-2, 9, 5)}, {"durationSec", 30}, {"bpm", 76}, {"sessionId", "s3"}}};
  const Json page = piecePage(rows, weekDay(3, 12));
  const Json& s = page["sessions"];
  EXPECT_EQ(s[0]["title"], "Today");
  EXPECT_TRUE(s[0]["running"].get<bool>());
  EXPECT_EQ(s[1]["title"], "24 Mar \u00B7 \u2669 84");
  EXPECT_EQ(s[1]["takes"], "2 takes");
  EXPECT_EQ(s[2]["takes"], "1 take");
  EXPECT_EQ(s[0]["takes"], "");
  // Tuesday's 1200 s are the 20 minutes of this week. The 600 s of the Saturday before count only
  // in the total of 30.
  EXPECT_EQ(page["stats"]["week"], "20 min");
  EXPECT_EQ(page["stats"]["total"], "30 min");
  EXPECT_EQ(page["stats"]["last"], "Today");
  // Takes are given newest first, so the last in the list is the song's first and is marked as
  // such.
  EXPECT_EQ(page["recordings"][2]["name"], "Take 1 \u00B7 the first");
  EXPECT_EQ(page["recordings"][0]["line"], "24 Mar \u00B7 1:05 \u00B7 \u2669 84");
}

// A take or a session with no tempo known stores 0: its line names no tempo.
TEST(PiecePage, ATempoOfZeroIsNoTempo) {
  PieceRows rows;
  rows.song = Json{{"id", "p"}, {"title", "Blackbird"}};
  rows.sessions = {{{"id", "s"}, {"startedAt", weekDay(1, 9)}, {"durationSec", 600}, {"bpmReached", 0}}};
  rows.recordings = {{{"id", "r"}, {"takeName", "Take 1"}, {"recordedAt", weekDay(3, 9)}, {"durationSec", 9}, {"bpm", 0}}};
  const Json page = piecePage(rows, weekDay(3, 12));
  EXPECT_EQ(page["recordings"][0]["line"], "Today \u00B7 0:09");
  EXPECT_EQ(page["sessions"][0]["title"], "24 Mar");
}

TEST(PiecePage, ASectionFallsBackOnTheSongsTempoAndReadsItsPreset) {
  SectionRows rows;
  rows.song = Json{{"id", "p"}, {"title", "Blackbird"}, {"targetBpm", 96}, {"currentBpm", 70}};
  rows.section = Json{{"id", "s"}, {"name", "Verse"}, {"studyLevel", 2}, {"bpmTarget", 88}};
  Json page = sectionPage(rows, weekDay(3, 12));
  EXPECT_EQ(page["tempo"]["current"], 70);
  // The 70 shown is borrowed from the song, so it is not the section's own, but its target of 88
  // is. One own value is enough for `hasOwn`, until that target is erased further down.
  EXPECT_FALSE(page["tempo"]["ownCurrent"].get<bool>());
  EXPECT_TRUE(page["tempo"]["ownTarget"].get<bool>());
  EXPECT_TRUE(page["tempo"]["hasOwn"].get<bool>());
  EXPECT_EQ(page["tempo"]["button"], "Set this section's tempo");
  EXPECT_EQ(page["boxes"][1]["action"], "tap:section-level-2");
  EXPECT_FALSE(page["preset"]["valid"].get<bool>());
  // Three accents match the three beats per bar, which the preset needs to be valid.
  const std::string preset = R"({"v":1,"bpm":120,"beatsPerBar":3,"denominator":4,"accents":[3,1,1],"trainer":{"mode":"off"},"groove":{}})";
  (*rows.section)["preset"] = preset;
  (*rows.section)["presetSavedAt"] = weekDay(3, 9, 5);
  page = sectionPage(rows, weekDay(3, 12));
  EXPECT_TRUE(page["preset"]["valid"].get<bool>());
  EXPECT_EQ(page["preset"]["saved"], "Saved Today, 9:05");
  (*rows.section)["presetSavedAt"] = weekDay(1, 9, 5);
  EXPECT_EQ(sectionPage(rows, weekDay(3, 12))["preset"]["saved"], "Saved 24 Mar");
  // Four accents in 3/4 no longer parse: no preset.
  (*rows.section)["preset"] = R"({"v":1,"bpm":120,"beatsPerBar":3,"denominator":4,"accents":[3,1,1,1],"trainer":{"mode":"off"},"groove":{}})";
  EXPECT_FALSE(sectionPage(rows, weekDay(3, 12))["preset"]["valid"].get<bool>());
  rows.section->erase("bpmTarget");
  EXPECT_FALSE(sectionPage(rows, weekDay(3, 12))["tempo"]["hasOwn"].get<bool>());
  // A section page also needs its song row; without one there is no page.
  EXPECT_TRUE(sectionPage({.section = rows.section}, weekDay(3)).is_null());

  rows.backings = {{{"id", "old"}, {"addedAt", 1}, {"lastOpenedAt", 50}},
                   {{"id", "new"}, {"addedAt", 90}},
                   {{"id", "opened"}, {"addedAt", 5}, {"lastOpenedAt", 70}}};
  // The latest opening wins, 70 over 50. The backing added at 90 was never opened, and its added
  // time does not compete with opening times.
  EXPECT_EQ(sectionPage(rows, weekDay(3))["recordBackingId"], "opened");
}

}  // namespace
}  // namespace tq::journal
