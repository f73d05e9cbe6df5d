/*
 * Checks the lesson calendar from plain day arithmetic up to numbered lessons, with dates placed
 * around Berlin's clock changes. The tests follow the path of the data: templates are expanded
 * into occurrences for a span of days, stored events are merged over them, and the result is
 * numbered. Days are held as the milliseconds of local midnight, so an hour gained or lost would
 * show up as a wrong date. Weekdays count from Monday as 0.
 */
#include "teaching/calendar.h"

#include <gtest/gtest.h>

#include "berlin.h"

using namespace tq::teaching;
using tq::teaching::testing::dayText;
using tq::teaching::testing::localMs;

namespace {

// The zone is set before each test body, since the tables inside the tests call localMs() while
// they are being built.
class LessonCalendar : public ::testing::Test {
 protected:
  void SetUp() override { tq::teaching::testing::useBerlinTime(); }
};

// A slot from 16:30 to 17:15 for student s1. Tests change single fields of the result where they
// need something else.
LessonTemplate weekly(const QString& id, int weekday, std::int64_t activeFrom, int repeat = 1) {
  LessonTemplate t;
  t.id = id;
  t.studentId = "s1";
  t.weekday = weekday;
  t.startMinutes = 990;
  t.durationMinutes = 45;
  t.activeFrom = activeFrom;
  t.repeatWeeks = repeat;
  return t;
}

// Keeps the time in the text, so a date that has slipped off midnight by an hour fails the
// comparison.
QStringList daysOf(const std::vector<LessonOccurrence>& list) {
  QStringList out;
  for (const LessonOccurrence& o : list) out << QString::fromStdString(dayText(o.date));
  return out;
}

}  // namespace

// The starting point may be any time of day, but the result is midnight of the target day: 23:30
// on 29 March plus one day is 00:00 on 30 March.
TEST_F(LessonCalendar, DayArithmeticWalksTheCalendarAcrossClockChanges) {
  const struct {
    std::int64_t at;
    int days;
    const char* day;
  } moves[] = {
      {localMs(2026, 3, 28, 12), 1, "2026-03-29 00:00"},   // onto the 23-hour day
      {localMs(2026, 3, 29, 23, 30), 1, "2026-03-30 00:00"},
      {localMs(2026, 3, 30, 0, 30), -1, "2026-03-29 00:00"},
      {localMs(2026, 3, 23), 7, "2026-03-30 00:00"},        // a week of 167 hours
      {localMs(2026, 10, 25, 23, 59), 1, "2026-10-26 00:00"},
      {localMs(2026, 10, 19), 7, "2026-10-26 00:00"},       // a week of 169 hours
      {localMs(2026, 12, 31, 18), 1, "2027-01-01 00:00"},
      {localMs(2026, 1, 1), -1, "2025-12-31 00:00"},
  };
  for (const auto& m : moves) EXPECT_EQ(dayText(addDays(m.at, m.days)), m.day) << dayText(m.at) << " + " << m.days;
  // Adding 86,400,000 ms would land at 01:00 on the day after the spring change.
  EXPECT_EQ(addDays(localMs(2026, 3, 29), 1) - localMs(2026, 3, 29), 23LL * 3'600'000);

  // Sunday is 6 and belongs to the week begun six days earlier, which may lie in the year before:
  // 4 January 2026 goes back to 29 December 2025.
  const struct {
    std::int64_t at;
    int weekday;
    const char* monday;
  } weeks[] = {
      {localMs(2026, 3, 29, 2, 30), 6, "2026-03-23 00:00"},  // the hour the clock skips
      {localMs(2026, 3, 30, 0, 0), 0, "2026-03-30 00:00"},
      {localMs(2026, 10, 25, 2, 30), 6, "2026-10-19 00:00"},  // the hour the clock repeats
      {localMs(2026, 10, 28, 9, 0), 2, "2026-10-26 00:00"},
      {localMs(2026, 1, 4, 23, 59), 6, "2025-12-29 00:00"},
  };
  for (const auto& w : weeks) {
    EXPECT_EQ(weekdayMon0(w.at), w.weekday) << dayText(w.at);
    EXPECT_EQ(dayText(weekStart(w.at)), w.monday) << dayText(w.at);
  }

  // Times of day are clock times: 16:30 is 16:30 on the short and the long day.
  EXPECT_EQ(dayText(clockTimeOn(localMs(2026, 3, 29), 990)), "2026-03-29 16:30");
  // Adding 990 elapsed minutes to midnight would give 15:30 on this 25-hour day.
  EXPECT_EQ(dayText(clockTimeOn(localMs(2026, 10, 25), 990)), "2026-10-25 16:30");
  // Minutes past 1440 carry on into the next day by the clock: 1500 is 25:00, so 01:00 on the
  // 26th. Counting 25 elapsed hours would stop at midnight.
  EXPECT_EQ(dayText(clockTimeOn(localMs(2026, 10, 25), 1500)), "2026-10-26 01:00");
}

// The span includes from and excludes to. The rhythm counts from the first matching weekday on or
// after activeFrom, not from that week: a start on Wednesday 25 March with a Monday slot every
// other week gives 30 March and then 13 April. Seen months later it still holds: 17 March plus
// fifteen steps of 14 days is 13 October.
TEST_F(LessonCalendar, TemplatesKeepWeekdayAndRhythmAcrossTheClockChanges) {
  const struct {
    const char* name;
    int weekday;
    int repeat;
    std::int64_t activeFrom, from, to;
    QStringList days;
  } cases[] = {
      {"weekly on the spring-change Sunday", 6, 1, localMs(2026, 3, 1), localMs(2026, 3, 16), localMs(2026, 4, 6),
       {"2026-03-22 00:00", "2026-03-29 00:00", "2026-04-05 00:00"}},
      {"weekly on the autumn-change Sunday", 6, 1, localMs(2026, 9, 1), localMs(2026, 10, 12), localMs(2026, 11, 2),
       {"2026-10-18 00:00", "2026-10-25 00:00", "2026-11-01 00:00"}},
      {"weekly Monday after both changes", 0, 1, localMs(2026, 3, 23), localMs(2026, 3, 23), localMs(2026, 4, 7),
       {"2026-03-23 00:00", "2026-03-30 00:00", "2026-04-06 00:00"}},
      {"every other week across spring", 0, 2, localMs(2026, 3, 16), localMs(2026, 3, 1), localMs(2026, 4, 28),
       {"2026-03-16 00:00", "2026-03-30 00:00", "2026-04-13 00:00", "2026-04-27 00:00"}},
      {"every other week from a start in March, seen in autumn", 1, 2, localMs(2026, 3, 17), localMs(2026, 10, 12),
       localMs(2026, 11, 16), {"2026-10-13 00:00", "2026-10-27 00:00", "2026-11-10 00:00"}},
      {"every other week on the change Sunday itself", 6, 2, localMs(2026, 10, 11), localMs(2026, 10, 1),
       localMs(2026, 11, 9), {"2026-10-11 00:00", "2026-10-25 00:00", "2026-11-08 00:00"}},
      {"every fourth week across autumn", 2, 4, localMs(2026, 9, 30), localMs(2026, 9, 28), localMs(2026, 12, 1),
       {"2026-09-30 00:00", "2026-10-28 00:00", "2026-11-25 00:00"}},
      {"weekly from a Wednesday on a Monday slot", 0, 1, localMs(2026, 3, 25, 15), localMs(2026, 3, 23),
       localMs(2026, 4, 7), {"2026-03-30 00:00", "2026-04-06 00:00"}},
      {"every other week anchored on a Wednesday start", 0, 2, localMs(2026, 3, 25), localMs(2026, 3, 23),
       localMs(2026, 4, 28), {"2026-03-30 00:00", "2026-04-13 00:00", "2026-04-27 00:00"}},
      {"repeat 0 counts as weekly", 3, 0, localMs(2026, 10, 1), localMs(2026, 10, 19), localMs(2026, 11, 2),
       {"2026-10-22 00:00", "2026-10-29 00:00"}},
  };
  for (const auto& c : cases) {
    const auto list = expandTemplates({weekly("t", c.weekday, c.activeFrom, c.repeat)}, c.from, c.to);
    EXPECT_EQ(daysOf(list), c.days) << c.name;
    for (const LessonOccurrence& o : list) EXPECT_EQ(weekdayMon0(o.date), c.weekday) << c.name;
  }
}

TEST_F(LessonCalendar, TemplateDayInWeekFollowsWindowAndRepeat) {
  const std::int64_t weekA = localMs(2026, 3, 16);
  LessonTemplate biweekly = weekly("t", 0, weekA, 2);
  const struct {
    int week;
    bool lesson;
  } rhythm[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {-1, false}, {-2, false}};
  // Week -2 would fit the two-week rhythm, but it lies before activeFrom and so has no lesson.
  for (const auto& r : rhythm) {
    const auto day = templateDayInWeek(biweekly, addDays(weekA, 7 * r.week));
    EXPECT_EQ(day.has_value(), r.lesson) << "week A" << (r.week >= 0 ? "+" : "") << r.week;
  }

  LessonTemplate ending = weekly("t", 2, localMs(2026, 3, 1));
  ending.activeUntil = localMs(2026, 4, 1);  // a Wednesday: the until day holds no lesson
  // Wednesday 25 March is before the end and keeps its lesson; the next one would fall on 1 April
  // itself and is gone.
  EXPECT_TRUE(templateDayInWeek(ending, localMs(2026, 3, 23)));
  EXPECT_FALSE(templateDayInWeek(ending, localMs(2026, 3, 30)));

  LessonTemplate noRepeat = weekly("t", 4, localMs(2026, 3, 1));
  // A template without a repeat value counts as weekly, as does 0 in the test above.
  noRepeat.repeatWeeks.reset();
  EXPECT_TRUE(templateDayInWeek(noRepeat, localMs(2026, 3, 30)));
  // The value does not matter here, just that one is set.
  noRepeat.deletedAt = 1;
  EXPECT_FALSE(templateDayInWeek(noRepeat, localMs(2026, 3, 30)));
}

// A group template names a group instead of a student and expands into one occurrence for each
// current member, so three members on one Tuesday give three entries.
TEST_F(LessonCalendar, GroupSlotsClosuresAndEmptySpans) {
  LessonTemplate group = weekly("g1", 1, localMs(2026, 3, 1));
  group.studentId = "";
  group.groupId = "grp";
  ExpandOptions options;
  // Two of the five drop out: "x" belongs to another group, and "gone" has its third field set.
  // The others keep the order in which they are listed.
  options.members = {{"grp", "a", {}}, {"grp", "b", {}}, {"other", "x", {}}, {"grp", "gone", 5}, {"grp", "c", {}}};
  const std::int64_t monday = localMs(2026, 3, 23);
  const auto list = expandTemplates({group}, monday, addDays(monday, 7), options);
  ASSERT_EQ(list.size(), 3u);
  QStringList keys;
  for (const auto& o : list) {
    EXPECT_EQ(o.lessonId, "g1");
    EXPECT_EQ(o.date, localMs(2026, 3, 24));
    EXPECT_EQ(o.startMinutes, 990);
    EXPECT_EQ(o.groupId, "grp");
    keys << o.key;
  }
  // The key joins template, day and student, which keeps the members of one group lesson apart.
  EXPECT_EQ(keys, QStringList({"g1@" + QString::number(localMs(2026, 3, 24)) + "#a",
                               "g1@" + QString::number(localMs(2026, 3, 24)) + "#b",
                               "g1@" + QString::number(localMs(2026, 3, 24)) + "#c"}));
  // A group without members yields no lesson at all rather than one without a student.
  group.groupId = "empty";
  EXPECT_TRUE(expandTemplates({group}, monday, addDays(monday, 7), options).empty());

  // A one-day closure on the spring-change Sunday closes that day only; a deleted one closes nothing.
  std::vector<LessonTemplate> all;
  for (int d = 0; d < 7; ++d) all.push_back(weekly("d" + QString::number(d), d, localMs(2026, 3, 1)));
  ExpandOptions closed;
  // A closure includes both its ends, so the same day twice closes one day. Without the 9 in its
  // third field, the second closure would also remove 24, 25 and 26 March.
  closed.closures = {{localMs(2026, 3, 29), localMs(2026, 3, 29), {}}, {localMs(2026, 3, 24), localMs(2026, 3, 26), 9}};
  EXPECT_EQ(daysOf(expandTemplates(all, monday, addDays(monday, 7), closed)),
            QStringList({"2026-03-23 00:00", "2026-03-24 00:00", "2026-03-25 00:00", "2026-03-26 00:00",
                         "2026-03-27 00:00", "2026-03-28 00:00"}));
  EXPECT_TRUE(isClosedDay(localMs(2026, 3, 29), closed.closures));
  EXPECT_FALSE(isClosedDay(localMs(2026, 3, 30), closed.closures));
  EXPECT_FALSE(isClosedDay(localMs(2026, 3, 25), closed.closures));

  // An empty span, with from equal to to, holds no lessons even on a day that has one.
  EXPECT_TRUE(expandTemplates(all, monday, monday).empty());
  // Sorted by day, then start; equal ones in template order.
  all[3].startMinutes = 600;
  std::vector<LessonTemplate> twoOnThursday = {all[3], weekly("late", 3, localMs(2026, 3, 1)), weekly("same", 3, localMs(2026, 3, 1))};
  twoOnThursday[1].startMinutes = 1000;
  twoOnThursday[2].startMinutes = 1000;
  // Passed in as late, d3, same. d3 moves to the front because it starts at 600, while the other
  // two tie at 1000 and must keep their order.
  const auto thursday = expandTemplates({twoOnThursday[1], twoOnThursday[0], twoOnThursday[2]}, monday, addDays(monday, 7));
  ASSERT_EQ(thursday.size(), 3u);
  EXPECT_EQ(thursday[0].lessonId, "d3");
  EXPECT_EQ(thursday[1].lessonId, "late");
  EXPECT_EQ(thursday[2].lessonId, "same");
}

// An event replaces the occurrence of its template on the same day and appears under its own id.
// The expansion gives u on 19 and 26 October and t on 25 October and 1 November.
TEST_F(LessonCalendar, StoredEventsStandInForTheirTemplateLessons) {
  const std::int64_t monday = localMs(2026, 10, 19);
  const auto occurrences = expandTemplates({weekly("t", 6, localMs(2026, 9, 1)), weekly("u", 0, localMs(2026, 9, 1))},
                                           monday, addDays(monday, 14));
  ASSERT_EQ(occurrences.size(), 4u);
  auto event = [](const QString& id, std::optional<QString> lessonId, std::int64_t day, const QString& status) {
    LessonEvent e;
    e.id = id;
    e.lessonId = lessonId;
    e.studentId = "s1";
    e.date = day;
    e.startMinutes = 990;
    e.durationMinutes = 45;
    e.status = status;
    return e;
  };
  // A deleted event must not replace anything, so u's lesson on 26 October has to survive the
  // merge.
  LessonEvent deleted = event("e-deleted", QString("u"), localMs(2026, 10, 26), status::done);
  deleted.deletedAt = 7;
  // The makeup has no lessonId, so it is added instead of standing in for a lesson. It shares day
  // and start with the lesson called off and follows it, as in the list of events.
  const auto merged = mergeOccurrences(
      occurrences, {event("e-called-off", QString("t"), localMs(2026, 10, 25), status::cancelledTeacher), deleted,
                    event("e-makeup", std::nullopt, localMs(2026, 10, 25), status::makeup)});
  QStringList keys;
  for (const auto& o : merged) keys << o.key;
  const QString mon26 = QString::number(localMs(2026, 10, 26));
  EXPECT_EQ(keys, QStringList({"u@" + QString::number(localMs(2026, 10, 19)) + "#s1", "e-called-off", "e-makeup",
                               "u@" + mon26 + "#s1", "t@" + QString::number(localMs(2026, 11, 1)) + "#s1"}));
  EXPECT_EQ(merged[1].status, status::cancelledTeacher);
  EXPECT_EQ(merged[1].eventId, "e-called-off");

  // Numbering includes both ends; the lesson called off uses up no number.
  const auto numbered = numberLessons(merged, localMs(2026, 10, 19), localMs(2026, 11, 1));
  ASSERT_EQ(numbered.size(), 5u);
  // In merged order: u is 1, the lesson called off has no number, the makeup is 2, and the two
  // template lessons after it are 3 and 4.
  const std::optional<int> numbers[] = {1, std::nullopt, 2, 3, 4};
  for (size_t i = 0; i < numbered.size(); ++i) EXPECT_EQ(numbered[i].lessonNumber, numbers[i]) << i;
  // With the same day at both ends the span still covers that day, unlike in expandTemplates().
  EXPECT_EQ(numberLessons(merged, localMs(2026, 10, 26), localMs(2026, 10, 26)).size(), 1u);
}
