#pragma once
// The lesson calendar: weekly lesson templates, stored lesson events, closures and group memberships
// turned into the lessons of a span of days, the lesson numbers of a span, and the day and week
// arithmetic every part of teaching mode uses. Pure and synchronous; any thread, though the local
// time zone is read.
//
// Days are epoch milliseconds of a local midnight. Day arithmetic walks the calendar (QDate), never
// adds 86,400,000 ms, so a lesson day stays on midnight across a clock change. Weekdays run from 0
// (Monday) to 6 (Sunday); times of day are whole minutes after midnight.
//
// Lesson statuses are the stored texts themselves (a patch may store any text), so they stay QString.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/task_rollover.h"
#include "foundation/date_formats.h"
#include "teaching/formats.h"

namespace tq::teaching {

using Day = std::int64_t;
inline constexpr std::int64_t WEEK_MS = 604'800'000;

// Local midnight of the calendar day n days after the day of `ms` (n may be negative).
using foundation::addDays;
// 0 for Monday up to 6 for Sunday.
int weekdayMon0(std::int64_t ms);
// The Monday at 00:00 of the week holding `ms`.
Day weekStart(std::int64_t ms);
// The local time `minutes` after the start of `day` by the clock: 990 is 16:30 even on a day of 23
// or 25 hours; 1500 is 01:00 of the next day.
std::int64_t clockTimeOn(Day day, int minutes);

namespace status {
inline const QString scheduled = QStringLiteral("scheduled");
inline const QString done = QStringLiteral("done");
inline const QString noShow = QStringLiteral("no-show");
inline const QString excused = QStringLiteral("excused");
inline const QString makeup = QStringLiteral("makeup");
inline const QString cancelledTeacher = QStringLiteral("cancelled-teacher");
}  // namespace status
// The statuses that use up a lesson number: all but "cancelled-teacher".
const QStringList& countableStatuses();

struct LessonTemplate {
  QString id;
  QString studentId;                     // empty for a group slot
  std::optional<QString> groupId;
  int weekday = 0;
  int startMinutes = 0;
  int durationMinutes = 0;
  std::optional<QString> location;
  std::int64_t activeFrom = 0;           // first day it may hold a lesson
  std::optional<std::int64_t> activeUntil;  // first day it no longer holds one
  std::optional<int> repeatWeeks;        // missing or below 1: every week
  std::optional<std::int64_t> deletedAt;
};

struct LessonEvent {
  QString id;
  std::optional<QString> lessonId;       // missing for a one-off lesson or a make-up
  QString studentId;
  Day date = 0;
  int startMinutes = 0;
  int durationMinutes = 0;
  QString status = status::scheduled;
  std::optional<QString> makeupForId, location, notes, nextFocus, groupId;
  std::optional<std::int64_t> timerStartedAt;
  std::optional<int> actualMinutes;      // the measured length
  std::optional<std::int64_t> deletedAt;
};

struct Closure {
  Day fromDay = 0, toDay = 0;            // both included
  std::optional<std::int64_t> deletedAt;
};

struct GroupMember {
  QString groupId, studentId;
  std::optional<std::int64_t> deletedAt;
};

struct LessonOccurrence {
  QString key;                           // template id@day#student, or the event's id
  std::optional<QString> eventId, lessonId;
  QString studentId;
  Day date = 0;
  int startMinutes = 0;
  int durationMinutes = 0;
  QString status = status::scheduled;
  std::optional<QString> makeupForId, location, notes, nextFocus, groupId;
  std::optional<int> lessonNumber;       // set by numberLessons
  bool operator==(const LessonOccurrence&) const = default;
};

struct ExpandOptions {
  std::vector<Closure> closures;
  std::vector<GroupMember> members;
};

QString occurrenceKey(const QString& lessonId, Day day, const QString& studentId);
bool isClosedDay(Day day, const std::vector<Closure>& closures);
// The template's lesson day in the week of `monday`, or nothing when it holds none that week.
std::optional<Day> templateDayInWeek(const LessonTemplate& lesson, Day monday);
// The template lessons on the days from `from` up to, not including, `to`, by day and start.
std::vector<LessonOccurrence> expandTemplates(const std::vector<LessonTemplate>& templates, Day from, Day to,
                                              const ExpandOptions& options = {});
LessonOccurrence occurrenceOf(const LessonEvent& event);
// The occurrences with the live stored events in place of the template lessons they stand for.
std::vector<LessonOccurrence> mergeOccurrences(const std::vector<LessonOccurrence>& occurrences,
                                               const std::vector<LessonEvent>& events);
// The occurrences from `from` to `to`, both included, numbered in order among the countable ones.
std::vector<LessonOccurrence> numberLessons(const std::vector<LessonOccurrence>& occurrences, Day from, Day to,
                                            const QStringList& countable = countableStatuses());

using db::planTaskRollover;
using db::RolloverPlan;
using db::RolloverTask;

}  // namespace tq::teaching
