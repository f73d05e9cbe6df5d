/*
 * Checks the calculations behind the teaching screens, then the saves those screens trigger. The
 * first tests call plain functions for the calendar, the register, the timer card and homework due
 * dates, mostly with tables of inputs and results. The LessonSave tests send calls through
 * TeachingActions into a seeded test database and read the rows back. Days are local midnights in
 * milliseconds, so the time zone must be set before one is built; times of day are minutes after
 * midnight, 990 being 16:30.
 */
#include "teaching/screen_rules.h"

#include <gtest/gtest.h>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/hooks.h"
#include "teaching/rows.h"
#include "teaching/small_teacher.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"
#include "test_support/qt_app.h"

using namespace tq::teaching;
using tq::teaching::testing::dayText;
using tq::teaching::testing::localMs;

namespace {
// Sets the zone from a constructor, so it can be a local variable or a member that is initialised
// ahead of others.
struct BerlinTime {
  BerlinTime() { tq::teaching::testing::useBerlinTime(); }
};
}  // namespace

// A month step keeps the day number and falls back to the last day of a shorter month: 31 March
// goes to 28 February in 2026 and 29 February in 2028. A week step is seven calendar days, not 168
// hours, which would end at 01:00 on 2 April. The plan view ignores the step.
TEST(CalendarRules, MovesTheSelectedDayByTheView) {
  BerlinTime berlin;
  struct Case {
    Day from;
    CalendarView view;
    int step;
    Day expected;
  } cases[] = {
      {localMs(2026, 3, 31), CalendarView::month, -1, localMs(2026, 2, 28)},
      {localMs(2028, 3, 31), CalendarView::month, -1, localMs(2028, 2, 29)},
      {localMs(2026, 1, 31), CalendarView::month, 1, localMs(2026, 2, 28)},
      {localMs(2026, 12, 15), CalendarView::month, 1, localMs(2027, 1, 15)},
      {localMs(2026, 3, 26), CalendarView::week, 1, localMs(2026, 4, 2)},  // across the spring clock change
      {localMs(2026, 3, 29), CalendarView::day, -1, localMs(2026, 3, 28)},
      {localMs(2026, 3, 29), CalendarView::plan, 1, localMs(2026, 3, 29)},
  };
  for (const Case& c : cases) EXPECT_EQ(dayText(moveSelectedDay(c.from, c.view, c.step)), dayText(c.expected)) << dayText(c.from);
}

// The month is padded at both ends to whole weeks. March 2026 needs six days of February before
// its Sunday the 1st, and 6 + 31 = 37 cells round up to 42; February 2027 fills 28 exactly.
TEST(CalendarRules, TheMonthGridHoldsWholeWeeksFromTheMondayBeforeTheFirst) {
  BerlinTime berlin;
  // February 2027 starts on a Monday and has 28 days; March 2026 starts on a Sunday and has 31.
  const auto february = monthGridDays(localMs(2027, 2, 14));
  ASSERT_EQ(february.size(), 28u);
  EXPECT_EQ(dayText(february.front()), "2027-02-01 00:00");
  const auto march = monthGridDays(localMs(2026, 3, 10));
  ASSERT_EQ(march.size(), 42u);
  EXPECT_EQ(dayText(march.front()), "2026-02-23 00:00");
  EXPECT_EQ(dayText(march.back()), "2026-04-05 00:00");
  for (Day d : march) EXPECT_EQ(localDayStart(d), d);  // midnights across the clock change
  // The span is half open: its end is the midnight after the last cell, so 5 April is the last day
  // inside.
  const DaySpan span = viewSpan(CalendarView::month, localMs(2026, 3, 10));
  EXPECT_EQ(span.from, march.front());
  EXPECT_EQ(dayText(span.to), "2026-04-06 00:00");
}

// The dots are the first three statuses in their given order, and more counts the rest: five
// statuses leave 2.
TEST(CalendarRules, AMonthCellShowsThreeDotsAndHowManyMore) {
  const struct {
    QStringList statuses;
    int dots, more;
  } cases[] = {{{}, 0, 0}, {{"done", "makeup", "scheduled"}, 3, 0}, {{"done", "no-show", "scheduled", "scheduled", "excused"}, 3, 2}};
  for (const auto& c : cases) {
    const DayDots dots = dayDots(c.statuses);
    EXPECT_EQ(dots.statuses.size(), c.dots);
    EXPECT_EQ(dots.more, c.more);
    EXPECT_EQ(dots.statuses, c.statuses.mid(0, 3));
  }
}

TEST(CalendarRules, OverlappingLessonsShareLanesInClusters) {
  // 10:00-11:00, 10:30-11:30 and 11:00-12:00 in one cluster of two lanes; 13:00 alone; given unsorted.
  const std::vector<Span> lessons = {{660, 720}, {600, 660}, {780, 840}, {630, 690}};
  const auto places = laneLayout(lessons);
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[1].lane, 0);  // 10:00
  EXPECT_EQ(places[3].lane, 1);  // 10:30
  EXPECT_EQ(places[0].lane, 0);  // 11:00 takes the lane freed at 11:00
  // The 10:00 and 11:00 lessons do not overlap each other, but both overlap the one at 10:30. That
  // ties all three into one cluster, and the lane count belongs to the cluster.
  for (int i : {0, 1, 3}) EXPECT_EQ(places[i].lanes, 2);
  EXPECT_EQ(places[2].lane, 0);
  EXPECT_EQ(places[2].lanes, 1);
  // Three at once need three lanes.
  const auto three = laneLayout({{600, 700}, {610, 650}, {620, 640}});
  for (const auto& p : three) EXPECT_EQ(p.lanes, 3);
  EXPECT_EQ(three[2].lane, 2);
}

// The range leaves an hour free around the lessons: 14:15 to 15:45 rounds out to 14 and 16 and
// becomes 13 to 17. The margin is cut at midnight, so 22:30 to 23:30 ends at 24 and 00:30 to 01:30
// starts at 0. An empty day shows 8 to 20.
TEST(CalendarRules, TheHoursFollowTheLessonsAndBlocksKeepAReadableHeight) {
  const struct {
    std::vector<Span> lessons;
    int first, end;
  } cases[] = {{{}, 8, 20}, {{{855, 945}}, 13, 17}, {{{1350, 1410}}, 21, 24}, {{{30, 90}}, 0, 3}};
  for (const auto& c : cases) {
    const HourRange r = hourRange(c.lessons);
    EXPECT_EQ(r.firstHour, c.first);
    EXPECT_EQ(r.endHour, c.end);
  }
  // An hour is 56 units high, counted from the first visible hour, here 9. A start at 600 is one
  // hour down, so top is 56; 15 minutes would give 14 and is raised to 20.
  const BlockBox quarter = lessonBlock(600, 15, 9);
  EXPECT_DOUBLE_EQ(quarter.top, 56);
  EXPECT_DOUBLE_EQ(quarter.height, 20);
  EXPECT_FALSE(quarter.showsMeta);
  const BlockBox hour = lessonBlock(630, 60, 9);
  EXPECT_DOUBLE_EQ(hour.top, 84);
  EXPECT_DOUBLE_EQ(hour.height, 56);
  EXPECT_TRUE(hour.showsMeta);
}

// The closure of 21 to 27 September covers the third week from Monday to Sunday, so that week gets
// no number and the fourth continues with 3.
TEST(RegisterRules, WeekNumbersSkipWhollyClosedWeeks) {
  BerlinTime berlin;
  const Day term = localMs(2026, 9, 7);  // a Monday
  const std::vector<Closure> closures = {{localMs(2026, 9, 21), localMs(2026, 9, 27)}, {localMs(2026, 9, 8), localMs(2026, 9, 8)}};
  const auto weeks = termWeeks(term, localMs(2026, 10, 4), closures);
  const auto numbers = weekNumbers(weeks);
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], 1);  // a single closed day leaves the week counted
  EXPECT_EQ(numbers[1], 2);
  EXPECT_EQ(numbers[2], std::nullopt);
  EXPECT_EQ(numbers[3], 3);
  // The grid opens on the week before the current one.
  EXPECT_EQ(registerFirstColumn(weeks, localMs(2026, 9, 30)), 2);
  // 16 September lies in column 1, so the grid opens at 0; a day outside the term opens it at 0 as
  // well.
  EXPECT_EQ(registerFirstColumn(weeks, localMs(2026, 9, 16)), 0);
  EXPECT_EQ(registerFirstColumn(weeks, localMs(2026, 11, 16)), 0);
}

// Elapsed time is now minus the start, held at zero when the clock stands before the start, and
// progress stops at 1.0. The warning begins once the time left is down to the limit, 5 minutes
// unless warn is set, so 54:59 is quiet and 55:00 warns. Without a start the stored length counts:
// 48 / 60 = 0.8.
TEST(DiaryRules, TheTimerCardCountsTheLessonAndWarnsBeforeItsEnd) {
  const std::int64_t start = 1'800'000'000'000;
  const struct {
    std::optional<std::int64_t> startedAt;
    std::optional<int> actual, warn;
    std::int64_t elapsedSec;
    const char *figure, *caption;
    double progress;
    bool warning;
  } cases[] = {
      {start, {}, {}, 54 * 60 + 59, "54:59 / 60:00", "LESSON RUNNING", 3299.0 / 3600, false},
      {start, {}, {}, 55 * 60, "55:00 / 60:00", "LESSON RUNNING \u00B7 5 MIN LEFT", 3300.0 / 3600, true},
      {start, {}, 10, 50 * 60, "50:00 / 60:00", "LESSON RUNNING \u00B7 10 MIN LEFT", 3000.0 / 3600, true},
      {start, {}, {}, 101 * 60 + 7, "101:07 / 60:00", "LESSON RUNNING \u00B7 5 MIN LEFT", 1.0, true},
      {start, {}, {}, -5, "00:00 / 60:00", "LESSON RUNNING", 0.0, false},
      {{}, 48, {}, 0, "48:00 / 60:00", "LESSON LENGTH", 0.8, false},
      {{}, {}, {}, 0, "00:00 / 60:00", "LESSON TIMER", 0.0, false},
  };
  for (const auto& c : cases) {
    TimerInput in{c.startedAt, c.actual, 60, c.warn, start + c.elapsedSec * 1000};
    const TimerCard card = timerCard(in);
    EXPECT_EQ(card.figure, QString::fromUtf8(c.figure));
    EXPECT_EQ(card.caption, QString::fromUtf8(c.caption));
    EXPECT_DOUBLE_EQ(card.progress, c.progress) << c.figure;
    EXPECT_EQ(card.warning, c.warning) << c.figure;
  }
}

// With a next lesson the due time is its day plus its start. Without one it is midnight seven
// calendar days on, here across the clock change, and both labels are the same.
TEST(DiaryRules, HomeworkIsDueAtTheNextLessonElseAWeekOn) {
  BerlinTime berlin;
  LessonOccurrence next;
  next.date = localMs(2026, 3, 31);
  next.startMinutes = 990;
  const HomeworkDue atNext = homeworkDue(localMs(2026, 3, 24), next);
  EXPECT_EQ(dayText(atNext.dueAt), "2026-03-31 16:30");
  EXPECT_EQ(atNext.label, QString::fromUtf8("Tue 31 Mar \u00B7 next lesson"));
  EXPECT_EQ(atNext.bareLabel, "Tue 31 Mar");
  const HomeworkDue weekOn = homeworkDue(localMs(2026, 3, 24), std::nullopt);
  EXPECT_EQ(dayText(weekOn.dueAt), "2026-03-31 00:00");
  EXPECT_EQ(weekOn.label, "Tue 31 Mar");
  EXPECT_EQ(weekOn.bareLabel, weekOn.label);
}

namespace {

// Gives each test a seeded teacher and a clock that starts at 09:50, ten minutes before the lesson
// from todays(). Members are initialised in declaration order, which matters here: the zone before
// the first localMs, the database before data, and data before actions and the seeding.
class LessonSave : public ::testing::Test {
 protected:
  // The comma expression makes the Qt application exist before TeachingData is built, and passes
  // on just the repository.
  LessonSave() : data((tq::test_support::qtApp(), *fixture.repo)), actions(&data, nullptr) {}
  BerlinTime berlin;
  tq::db::testing::TestDatabase fixture{"lesson-save", localMs(2026, 3, 24, 9, 50), "id"};
  TeachingData data;
  TeachingActions actions;
  SmallTeacher seeded = seedSmallTeacher(data, localMs(2026, 3, 24));
  // Stores today's 10:00 occurrence of the seeded slot as an event and returns its id, which the
  // save, timer and makeup calls need.
  std::string todays() {
    LessonOccurrence o;
    o.lessonId = QString::fromStdString(seeded.anaSlot);
    o.studentId = QString::fromStdString(seeded.ana);
    o.date = localMs(2026, 3, 24);
    o.startMinutes = 600;
    o.durationMinutes = 60;
    o.location = QStringLiteral("Studio");
    return data.materializeOccurrence(o);
  }
  LessonEvent event(const std::string& id) {
    return lessonEventFrom(selectRows(data.database(), "lesson_events", "id = ?", {id}).front());
  }
  tq::Json task(const std::string& title) {
    return selectRows(data.database(), "tasks", "title = ?", {title}).front();
  }
};

}  // namespace

TEST_F(LessonSave, TheFirstSaveHoldsTheLessonAndTheNextRollsItsHomeworkOver) {
  const std::string id = todays();
  const double due = double(localMs(2026, 3, 31, 10));
  actions.addAssignment(QString::fromStdString(seeded.ana), QString::fromStdString(id), "Scales", "", due, "");
  // This leaves Scales done, which is the condition for the second save to archive it.
  actions.toggleTask(QString::fromStdString(task("Scales")["id"].get<std::string>()), false);

  // The first save turns scheduled into done and trims the texts; a focus of blanks alone is
  // stored as null.
  EXPECT_EQ(actions.saveLesson(QString::fromStdString(id), "scheduled", "  Arpeggios ", "  ", due), "done");
  LessonEvent saved = event(id);
  EXPECT_EQ(saved.status, "done");
  EXPECT_EQ(saved.notes, QString("Arpeggios"));
  EXPECT_EQ(saved.nextFocus, std::nullopt);
  EXPECT_FALSE(task("Scales").contains("archivedAt") && !task("Scales")["archivedAt"].is_null());

  EXPECT_EQ(actions.saveLesson(QString::fromStdString(id), "done", "Arpeggios", "Pedal", due), "done");
  EXPECT_FALSE(task("Scales")["archivedAt"].is_null());  // done homework is archived by the second save
  EXPECT_EQ(event(id).nextFocus, QString("Pedal"));
}

// A save turns a scheduled lesson into done, but no-show and makeup come back as they went in.
TEST_F(LessonSave, AMakeupKeepsItsStatusAndAMissedLessonKeepsItsOwn) {
  const std::string missed = todays();
  data.setLessonEventStatus(missed, "no-show");
  EXPECT_EQ(actions.saveLesson(QString::fromStdString(missed), "no-show", "", "", 0), "no-show");
  ASSERT_TRUE(actions.scheduleMakeup(QString::fromStdString(missed), double(localMs(2026, 3, 26)), 900, 45));
  const auto makeups = selectRows(data.database(), "lesson_events", "makeup_for_id = ?", {missed});
  ASSERT_EQ(makeups.size(), 1u);
  const LessonEvent makeup = lessonEventFrom(makeups.front());
  // The length comes from the call, 45 instead of 60, while the place comes from the missed
  // lesson, as scheduleMakeup is given none.
  EXPECT_EQ(makeup.durationMinutes, 45);
  EXPECT_EQ(makeup.location, QString("Studio"));
  EXPECT_EQ(actions.saveLesson(makeup.id, "makeup", "", "", 0), "makeup");
  EXPECT_FALSE(actions.scheduleMakeup(QString::fromStdString(missed), double(localMs(2026, 3, 26)), -1, 45));
}

// Ended while its timer runs, a lesson stores the measured length; its recap, built from the lesson
// as it stood before the save, reports the planned one.
TEST_F(LessonSave, EndingUnderARunningTimerStoresTheMeasuredLengthAndTheRecapStatesThePlannedOne) {
  const std::string id = todays();
  // The timer runs on the fixture's clock, so moving that by 120,000 ms gives a measured length of
  // exactly 2 minutes. Ending the lesson also clears the timer's start.
  actions.startTimer(QString::fromStdString(id));
  fixture.clock.advance(2 * 60'000);
  const QString recap = actions.endLessonWithRecap(QString::fromStdString(id), "scheduled", "Scales", "", 0, "Tue 31 Mar");
  EXPECT_EQ(event(id).actualMinutes, 2);
  EXPECT_EQ(event(id).timerStartedAt, std::nullopt);
  EXPECT_TRUE(recap.contains(QString::fromUtf8("Piano \u00B7 with Mara Lind \u00B7 60 min")) ||
              recap.contains(QString::fromUtf8("piano \u00B7 with Mara Lind \u00B7 60 min")))
      << recap.toStdString();
  EXPECT_FALSE(recap.contains(" 2 min"));
  // A length stored earlier is the one the recap states.
  const QString again = actions.endLessonWithRecap(QString::fromStdString(id), "done", "Scales", "", 0, "Tue 31 Mar");
  EXPECT_TRUE(again.contains(QString::fromUtf8("\u00B7 2 min"))) << again.toStdString();
  EXPECT_TRUE(actions.endLessonWithRecap("nope", "scheduled", "", "", 0, "").isEmpty());
}

TEST_F(LessonSave, BookingARatingAndTheFieldFormWriteWhatTheScreensAsk) {
  EXPECT_TRUE(actions.bookLesson(QString::fromStdString(seeded.ben), double(localMs(2026, 3, 27)), 960, 30, "Online").size() > 0);
  EXPECT_TRUE(actions.bookLesson("", double(localMs(2026, 3, 27)), 960, 30, {}).isEmpty());
  EXPECT_TRUE(actions.bookLesson(QString::fromStdString(seeded.ben), double(localMs(2026, 3, 27)), -1, 30, {}).isEmpty());
  // Three bookings were tried for this day and one row exists, so the two refused ones stored
  // nothing.
  const auto booked = selectRows(data.database(), "lesson_events", "date = ? AND lesson_id IS NULL", {localMs(2026, 3, 27)});
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(textOf(booked.front(), "location"), "Online");

  const QString id = QString::fromStdString(todays());
  const QString field = QString::fromStdString(seeded.techniqueField);
  // The last two arguments are the dot tapped and the rating held now. A different dot stores its
  // number; the same one clears the rating.
  actions.tapRating(field, QString::fromStdString(seeded.ana), id, 3, 0);
  auto values = [&] { return selectRows(data.database(), "custom_values", "lesson_event_id = ? AND deleted_at IS NULL", {id.toStdString()}); };
  ASSERT_EQ(values().size(), 1u);
  EXPECT_EQ(optNumber(values().front(), "valueNum"), 3);
  actions.tapRating(field, QString::fromStdString(seeded.ana), id, 3, 3);  // the third dot of a 3 clears it
  EXPECT_TRUE(values().empty());

  // A field moved over from the old free-form fields becomes a rating when saved in the form.
  const Id legacy = data.createCustomField({.scope = "student", .label = "Goal", .type = "text"});
  // With an id the call edits that field, and with an empty id, as below, it creates one. Labels
  // are trimmed first, so blanks alone are refused.
  EXPECT_TRUE(actions.saveCustomField(QString::fromStdString(legacy), "student", " Goals ", true, false, false));
  const auto row = selectRows(data.database(), "custom_fields", "id = ?", {legacy}).front();
  EXPECT_EQ(textOf(row, "type"), "rating");
  EXPECT_EQ(textOf(row, "label"), "Goals");
  EXPECT_FALSE(actions.saveCustomField("", "lesson", "   ", false, false, true));
  EXPECT_TRUE(actions.saveCustomField("", "lesson", "Technique 2", false, false, true));
  // In sort_order a new field comes last, and its final flag ends up in chart.
  const auto lessonFields = selectRows(data.database(), "custom_fields", "scope = 'lesson' AND deleted_at IS NULL", {}, "sort_order");
  EXPECT_EQ(textOf(lessonFields.back(), "label"), "Technique 2");
  EXPECT_EQ(optInt(lessonFields.back(), "chart"), 1);
}
