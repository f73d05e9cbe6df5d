// The teaching rail's figures from hook rows at a chosen minute of a chosen day: which hero card
// shows, what today, the register, the roster and the last two weeks list.
#include <gtest/gtest.h>

#include <QDateTime>

#include "foundation/date_formats.h"
#include "journal/teaching_rail.h"

namespace tq::journal {
namespace {

// Thursday 17 December 2026, local midnight.
std::int64_t railDay(int offset = 0) {
  // The offset counts days, with negative values before the chosen Thursday.
  return foundation::addDays(QDateTime(QDate(2026, 12, 17), QTime(0, 0)).toMSecsSinceEpoch(), offset);
}

// A value in archivedAt is what moves a student from the active list to the archived one.
tq::Json student(const char* id, const char* name, tq::Json instrument = nullptr, tq::Json archivedAt = nullptr) {
  return {{"id", id}, {"name", name}, {"instrument", instrument}, {"archivedAt", archivedAt}, {"deletedAt", nullptr}};
}
// A stored lesson. Its start is given in minutes after midnight, so 600 is 10:00.
tq::Json event(const char* id, const char* studentId, std::int64_t date, int start, int length, const char* status,
               tq::Json location = nullptr) {
  return {{"id", id},       {"studentId", studentId}, {"date", date},         {"startMinutes", start},
          {"durationMinutes", length}, {"status", status}, {"location", location}, {"deletedAt", nullptr}};
}
// A lesson in today's list, always dated railDay(). Its eventId names the stored lesson it belongs
// to and stays null when there is none.
tq::Json occurrence(const char* key, const char* studentId, int start, int length, const char* status = "scheduled",
                    tq::Json eventId = nullptr) {
  return {{"key", key},          {"eventId", eventId},          {"studentId", studentId}, {"date", railDay()},
          {"startMinutes", start}, {"durationMinutes", length}, {"status", status},       {"location", nullptr}};
}

// The smallest useful data: Ana has an instrument and Ben has none, which the icon checks rely on.
// Each test fills in only the lists it is about.
TeachingRailRows baseRows() {
  TeachingRailRows rows;
  rows.students = tq::Json::array({student("ana", "Ana", "piano"), student("ben", "Ben")});
  rows.profile = {{"instruments", {"electric"}}, {"setupDoneAt", 1}};
  return rows;
}

TEST(TeachingRailHero, ALessonToCloseComesFirstAndHidesTheNextOneUntilItIsClosed) {
  TeachingRailRows rows = baseRows();
  // Three past lessons are still marked scheduled. The newest, Ana's from yesterday, gets the
  // card; Ben's from three days ago is the "1 more", and the one from 40 days ago is too old to
  // count.
  rows.events = tq::Json::array({event("e1", "ana", railDay(-1), 600, 45, "scheduled"),
                                 event("e2", "ben", railDay(-3), 900, 30, "scheduled"),
                                 event("e3", "ben", railDay(-40), 900, 30, "scheduled")});
  rows.today = tq::Json::array({occurrence("t1", "ben", 16 * 60, 30)});
  const tq::Json rail = teachingRail(rows, railDay(), 9 * 60);
  EXPECT_EQ(rail["hero"]["kind"], "close");
  EXPECT_EQ(rail["hero"]["caption"], "NOT CLOSED \u00b7 YESTERDAY");
  EXPECT_EQ(rail["hero"]["title"], "Ana");
  EXPECT_EQ(rail["hero"]["eventId"], "e1");
  EXPECT_EQ(rail["hero"]["more"], "1 more to close") << "a lesson older than 30 days is not asked about";
  EXPECT_TRUE(rail["today"].empty()) << "the next lesson is neither in the card nor under Today";

  // Replacing the list leaves nothing open, so the card passes to Ben's lesson at 16:00.
  rows.events = tq::Json::array({event("e1", "ana", railDay(-1), 600, 45, "done")});
  const tq::Json closed = teachingRail(rows, railDay(), 9 * 60);
  EXPECT_EQ(closed["hero"]["kind"], "next");
  EXPECT_EQ(closed["hero"]["title"], "Ben");
}

TEST(TeachingRailHero, TheNextLessonCountsDownThenShowsNowAndGivesWayToTheDayDone) {
  TeachingRailRows rows = baseRows();
  // Ana's later lesson is listed first on purpose, so the order of the day checked further down
  // cannot come from the order of the rows.
  rows.today = tq::Json::array({occurrence("t1", "ana", 10 * 60, 45), occurrence("t0", "ben", 8 * 60, 30, "done", "ev0")});
  rows.events = tq::Json::array({event("ev0", "ben", railDay(), 8 * 60, 30, "done")});
  struct Case {
    int now;
    const char* kind;
    const char* caption;
  };
  // Ana's lesson runs from 10:00 to 10:45. At 9:50 it is 10 minutes away, at 10:20 it is under
  // way, and at 10:45, the minute it ends, it already counts as over.
  for (const Case& c : {Case{9 * 60 + 50, "next", "NEXT \u00b7 IN 10 MIN"}, Case{10 * 60 + 20, "next", "NOW"},
                        Case{10 * 60 + 45, "done", "DAY DONE"}}) {
    const tq::Json rail = teachingRail(rows, railDay(), c.now);
    EXPECT_EQ(rail["hero"]["kind"], c.kind) << c.now;
    EXPECT_EQ(rail["hero"]["caption"], c.caption) << c.now;
  }
  const tq::Json next = teachingRail(rows, railDay(), 10 * 60 + 20);
  EXPECT_EQ(next["hero"]["time"], "10:00\u201310:45");
  ASSERT_EQ(next["today"].size(), 1u) << "the rest of today leaves the next lesson out";
  EXPECT_EQ(next["today"][0]["name"], "Ben");
  // Ben's lesson is done and has no location, so the word "held" stands where a place would be
  // shown.
  EXPECT_EQ(next["today"][0]["status"], "held");
  EXPECT_EQ(next["today"][0]["icon"], "electric") << "without an instrument of their own: the teacher's only one";
  rows.profile["instruments"] = {"electric", "bass"};
  EXPECT_EQ(teachingRail(rows, railDay(), 600)["today"][0]["icon"], "classical") << "of several, none is the fallback";

  // Only Ben's done lesson adds to the 30 minutes, yet the line below names Ana as well, although
  // her lesson was never closed.
  const tq::Json done = teachingRail(rows, railDay(), 11 * 60);
  EXPECT_EQ(done["hero"]["title"], "30 min");
  EXPECT_EQ(done["hero"]["line"], "taught \u00b7 Ben \u00b7 Ana") << "in the order of the day";
  ASSERT_EQ(done["today"].size(), 2u);
  EXPECT_EQ(done["today"][1]["status"], "") << "a lesson still scheduled shows its place or nothing";

  // The stored lesson ev0 is still in the events, so the card depends on today's list and not on
  // them.
  rows.today = tq::Json::array();
  EXPECT_TRUE(teachingRail(rows, railDay(), 11 * 60)["hero"].is_null()) << "a day without lessons has no card";
}

TEST(TeachingRailRegister, WeeksHeldLessonsAndTheLastSevenClosedLessonsAsDots) {
  TeachingRailRows rows = baseRows();
  const std::int64_t termStart = railDay(-7 * 13);  // a Thursday: its Monday starts week 1
  // The term first ends two weeks before today, so it covers weeks 1 to 12 while today falls in
  // week 14.
  rows.terms = tq::Json::array({{{"id", "t"}, {"name", "Autumn"}, {"fromDay", termStart}, {"toDay", railDay(-7 * 2)},
                                 {"deletedAt", nullptr}}});
  // One status per week from the start of the term. Five of the nine are done, which gives the
  // five lessons held; the last is still scheduled and so has no dot.
  const char* statuses[] = {"done", "no-show", "excused", "cancelled-teacher", "done", "done", "done", "done", "scheduled"};
  tq::Json events = tq::Json::array();
  // The temporary string behind c_str() lives to the end of the whole statement, by which time
  // event() has copied the id into its row.
  for (int i = 0; i < 9; ++i)
    events.push_back(event(("r" + std::to_string(i)).c_str(), "ana", foundation::addDays(termStart, 7 * i), 600, 45, statuses[i]));
  rows.events = events;
  const tq::Json rail = teachingRail(rows, railDay(), 600);
  EXPECT_EQ(rail["register"]["line"], "Autumn \u00b7 5 lessons held") << "week 14 of a 12-week term shows no week";
  // Eight lessons are closed and seven dots fit, so the first "done" drops out. That leaves four
  // good dots, although five lessons were held.
  EXPECT_EQ(rail["register"]["dots"], tq::Json({"bad", "primary", "dim", "good", "good", "good", "good"}))
      << "the seven newest closed lessons, oldest first";

  // With the end moved to two weeks after today the term reaches week 16, and the week appears in
  // the line again.
  rows.terms[0]["toDay"] = railDay(7 * 2);
  EXPECT_EQ(teachingRail(rows, railDay(), 600)["register"]["line"], "Autumn \u00b7 week 14 of 16 \u00b7 5 lessons held");
  rows.terms = tq::Json::array();
  EXPECT_EQ(teachingRail(rows, railDay(), 600)["register"]["noTerm"], true);
}

TEST(TeachingRailRoster, SlotLabelsFromTheFirstOpenTemplateAndTheArchiveApart) {
  TeachingRailRows rows = baseRows();
  // The last argument sets archivedAt, so Cleo belongs to the archive and not among the two active
  // students.
  rows.students.push_back(student("cleo", "Cleo", "violin", 5));
  // Builds a weekly lesson template; a null activeUntil means that it is still open.
  auto slot = [](const char* id, const char* studentId, int minutes, tq::Json repeat, tq::Json until = nullptr) {
    return tq::Json{{"id", id},          {"studentId", studentId}, {"durationMinutes", minutes}, {"repeatWeeks", repeat},
                    {"activeUntil", until}, {"deletedAt", nullptr},  {"weekday", 0},              {"startMinutes", 600}};
  };
  // Ben's s0 ended at 99, far in the past, so s1 with 30 minutes every week is his first open
  // template, and s2 behind it has no effect.
  rows.templates = tq::Json::array({slot("s0", "ben", 60, 1, 99), slot("s1", "ben", 30, 1), slot("s2", "ben", 45, 2),
                                slot("s3", "ana", 45, 4)});
  const tq::Json rail = teachingRail(rows, railDay(), 600);
  ASSERT_EQ(rail["active"].size(), 2u);
  EXPECT_EQ(rail["active"][0]["slot"], "45\u2032/4wk");
  EXPECT_EQ(rail["active"][1]["slot"], "30\u2032/wk") << "an ended template is passed over; the first open one counts";
  ASSERT_EQ(rail["archived"].size(), 1u);
  EXPECT_EQ(rail["archived"][0]["name"], "Cleo");
  EXPECT_EQ(rail["noActive"], false);
  // Null, 0 and 3 all read as weekly; among these cases only 2 and 4 put a number in the label.
  for (const auto& [repeat, label] : std::vector<std::pair<tq::Json, const char*>>{
           {nullptr, "30\u2032/wk"}, {0, "30\u2032/wk"}, {2, "30\u2032/2wk"}, {3, "30\u2032/wk"}, {4, "30\u2032/4wk"}})
    EXPECT_EQ(railSlotLabel(30, repeat), QString::fromUtf8(label)) << repeat.dump();

  // With only an archived student left, the roster counts as having nobody active.
  rows.students = tq::Json::array({student("cleo", "Cleo", "violin", 5)});
  EXPECT_EQ(teachingRail(rows, railDay(), 600)["noActive"], true);
}

TEST(TeachingRailRecent, TheThirteenDaysBeforeTodayByDayWithTheirHeldTime) {
  TeachingRailRows rows = baseRows();
  // Booked for 30 minutes but measured at 35. It starts an hour before Ana's lesson and stands
  // after it in the list, so the expected order can only come from sorting by start.
  tq::Json late = event("b", "ben", railDay(-1), 16 * 60, 30, "done", "Studio");
  late["actualMinutes"] = 35;
  // The ends of the window: 13 days ago is still listed, 14 days ago is not, and today's lesson
  // stays out of this list and counts in taughtMinutes instead.
  rows.events = tq::Json::array({event("a", "ana", railDay(-1), 17 * 60, 45, "no-show"), late,
                                 event("c", "ana", railDay(-13), 600, 60, "done"), event("d", "ana", railDay(-14), 600, 60, "done"),
                                 event("e", "ana", railDay(), 600, 60, "done")});
  const tq::Json recent = teachingRail(rows, railDay(), 12 * 60)["recent"];
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["label"], "Yesterday");
  // Ana's 45 minutes were a no-show and add nothing to the day's total.
  EXPECT_EQ(recent[0]["total"], "35 min taught") << "a measured length counts over the booked one";
  ASSERT_EQ(recent[0]["lessons"].size(), 2u);
  EXPECT_EQ(recent[0]["lessons"][0]["status"], "Studio") << "by start; a held lesson shows its place";
  EXPECT_EQ(recent[0]["lessons"][1]["status"], "didn't happen");
  EXPECT_EQ(recent[1]["day"], railDay(-13));
  EXPECT_EQ(teachingRail(rows, railDay(), 12 * 60)["taughtMinutes"], 60) << "today's held lesson";
}

TEST(TeachingRailAttention, TheMostUrgentStudentWithItsDetail) {
  TeachingRailRows rows = baseRows();
  // Ben's last lesson was 40 days ago and Ana's two, so the long gap makes Ben the one to mention.
  rows.events = tq::Json::array({event("old", "ben", railDay(-40), 600, 45, "done"), event("a1", "ana", railDay(-2), 600, 45, "done")});
  const tq::Json rail = teachingRail(rows, railDay(), 600);
  ASSERT_TRUE(rail["attention"].is_object());
  EXPECT_EQ(rail["attention"]["studentId"], "ben");
  // A result of 0 from rfind with position 0 means that the text starts with this phrase. What
  // follows it is left unchecked.
  EXPECT_EQ(rail["attention"]["text"].get<std::string>().rfind("Ben \u2014 No lesson in", 0), 0u) << rail["attention"].dump();
}

}  // namespace
}  // namespace tq::journal
