#pragma once
// What the teacher's screens compute from their live data: the calendar's month grid, day dots,
// lanes, hours and blocks, the register's week numbers and first column, the lesson timer card, the
// homework due time and the status a lesson save stores. Pure apart from the local time zone; any
// thread.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "teaching/calendar.h"
#include "teaching/lesson_register.h"

namespace tq::teaching {

enum class CalendarView { plan, month, week, day };
std::optional<CalendarView> calendarViewFrom(const QString& text);  // "plan", "month", "week", "day"

// The selected day moved by `step` months (the same day of the month, or the month's last day when
// it is shorter), weeks or days, by the view; the plan view does not move.
Day moveSelectedDay(Day day, CalendarView view, int step);

// The month grid of the month holding `day`: from the Monday on or before the first, whole weeks.
std::vector<Day> monthGridDays(Day day);
// The days a view shows lessons for, [from, to).
struct DaySpan {
  Day from = 0, to = 0;
};
DaySpan viewSpan(CalendarView view, Day selected);

// A month cell's dots: the statuses of the day's first three lessons, and how many more there are.
struct DayDots {
  QStringList statuses;
  int more = 0;
};
DayDots dayDots(const QStringList& statusesInOrder);

// Lessons of one day column, side by side: lane and lane count per lesson, in the order given.
struct Span {
  int startMinutes = 0, endMinutes = 0;
};
struct LanePlace {
  int lane = 0, lanes = 1;
};
std::vector<LanePlace> laneLayout(const std::vector<Span>& lessons);

// The hour rows a time grid shows, firstHour up to endHour (not included): from an hour before the
// earliest start (rounded down) to an hour after the latest end (rounded up), within 0..24; 8 up to
// 20 without lessons.
struct HourRange {
  int firstHour = 8, endHour = 20;
};
HourRange hourRange(const std::vector<Span>& lessons);

inline constexpr double HOUR_ROW_PT = 56;
inline constexpr double MIN_BLOCK_PT = 20;
inline constexpr double BLOCK_META_PT = 40;
struct BlockBox {
  double top = 0, height = 0;
  bool showsMeta = false;
};
BlockBox lessonBlock(int startMinutes, int durationMinutes, int firstHour);

// Term weeks numbered from 1, skipping the wholly closed ones (nothing for those).
std::vector<std::optional<int>> weekNumbers(const std::vector<RegisterWeek>& weeks);
// The week column the register first shows: the week before the current one, 0 when the current
// week is the first or second column or not in the term.
int registerFirstColumn(const std::vector<RegisterWeek>& weeks, Day today);

// The lesson timer card.
struct TimerInput {
  std::optional<std::int64_t> timerStartedAt;
  std::optional<int> actualMinutes;
  int plannedMinutes = 0;
  std::optional<int> warnMinutes;  // 5 when unset
  std::int64_t nowMs = 0;
};
struct TimerCard {
  bool running = false;
  std::int64_t elapsedSec = 0;
  QString figure;   // "55:00 / 60:00"
  QString caption;  // "LESSON RUNNING · 5 MIN LEFT"
  double progress = 0;
  bool warning = false;
};
TimerCard timerCard(const TimerInput& input);

// When new homework is due: at the next lesson's start, else midnight seven days after the lesson.
struct HomeworkDue {
  std::int64_t dueAt = 0;
  QString label;      // "Thu 24 Dec · next lesson"
  QString bareLabel;  // the label without its suffix
};
HomeworkDue homeworkDue(Day lessonDay, const std::optional<LessonOccurrence>& nextLesson);

// The status a lesson save stores: "done" for a lesson still scheduled, else the current one.
QString savedStatus(const QString& currentStatus);
// Whether the save rolls the student's homework over: only a lesson already held before it.
bool saveRollsOver(const QString& statusBeforeSave);
bool isMissedStatus(const QString& status);

// A time typed into a time box: one or two digits of hours, an optional colon, point or blank, then
// two digits of minutes, hours at most 23 and minutes at most 59 (7:30, 07.30, 0730 and 7 30 are 450).
std::optional<int> parseTimeBox(const QString& text);
// 1260 -> "21:00", 450 -> "07:30".
QString clockText(int minutes);

}  // namespace tq::teaching
