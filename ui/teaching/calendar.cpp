/*
 * Works out which lessons fall on which days. Weekly templates are expanded into dated
 * occurrences, recorded events then replace the occurrences they stand for, and a separate pass
 * numbers the lessons in a range. Day values are milliseconds read in local time. The replacement
 * relies on template occurrences and events building the same key from lesson, day and student.
 */
#include "teaching/calendar.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tq::teaching {

// Qt numbers Monday to Sunday 1 to 7; here they run 0 to 6.
int weekdayMon0(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date().dayOfWeek() - 1; }

Day weekStart(std::int64_t ms) { return addDays(localDayStart(ms), -weekdayMon0(ms)); }

std::int64_t clockTimeOn(Day day, int minutes) {
  // Rounds down for negative minutes too, so the rest stays within 0 to 1439: 1500 gives 01:00 on
  // the next day, and -30 gives 23:30 on the day before.
  const int daysOn = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  const int rest = minutes - daysOn * 1440;
  const QDate date = QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date().addDays(daysOn);
  // Built from a date and a wall-clock time, not by adding milliseconds, so 17:00 stays 17:00 on a
  // day when the clocks change.
  return QDateTime(date, QTime(rest / 60, rest % 60), Qt::LocalTime).toMSecsSinceEpoch();
}

const QStringList& countableStatuses() {
  static const QStringList list = {status::scheduled, status::done, status::noShow, status::excused, status::makeup};
  return list;
}

QString occurrenceKey(const QString& lessonId, Day day, const QString& studentId) {
  return lessonId + QLatin1Char('@') + QString::number(day) + QLatin1Char('#') + studentId;
}

bool isClosedDay(Day day, const std::vector<Closure>& closures) {
  // Both ends count, so a closure with equal from and to days closes that one day.
  return std::any_of(closures.begin(), closures.end(),
                     [day](const Closure& c) { return !c.deletedAt && c.fromDay <= day && c.toDay >= day; });
}

std::optional<Day> templateDayInWeek(const LessonTemplate& t, Day monday) {
  if (t.deletedAt) return std::nullopt;
  const Day candidate = addDays(monday, t.weekday);
  const Day anchor = localDayStart(t.activeFrom);
  if (candidate < anchor) return std::nullopt;
  // activeUntil is exclusive: a lesson falling on that very day is dropped.
  if (t.activeUntil && candidate >= *t.activeUntil) return std::nullopt;
  const int repeat = std::max(1, t.repeatWeeks.value_or(1));
  if (repeat > 1) {
    // First matching weekday on or after the anchor. With a Wednesday anchor (2) and a Monday
    // lesson (0) the offset is (-2 % 7 + 7) % 7 = 5, the following Monday; a repeat of 2 then
    // skips the week after that one.
    const Day first = addDays(anchor, ((t.weekday - weekdayMon0(anchor)) % 7 + 7) % 7);
    // Rounded, so a week of 167 or 169 hours still counts as one.
    const auto weeks = static_cast<long long>(std::llround(double(monday - weekStart(first)) / double(WEEK_MS)));
    if ((weeks % repeat + repeat) % repeat != 0) return std::nullopt;
  }
  return candidate;
}

namespace {

LessonOccurrence templateOccurrence(const LessonTemplate& t, Day day, const QString& studentId) {
  LessonOccurrence o;
  o.key = occurrenceKey(t.id, day, studentId);
  o.lessonId = t.id;
  o.studentId = studentId;
  o.date = day;
  o.startMinutes = t.startMinutes;
  o.durationMinutes = t.durationMinutes;
  o.location = t.location;
  o.groupId = t.groupId;
  return o;
}

void sortByDayAndStart(std::vector<LessonOccurrence>& list) {
  std::stable_sort(list.begin(), list.end(), [](const LessonOccurrence& a, const LessonOccurrence& b) {
    return a.date != b.date ? a.date < b.date : a.startMinutes < b.startMinutes;
  });
}

}  // namespace

std::vector<LessonOccurrence> expandTemplates(const std::vector<LessonTemplate>& templates, Day from, Day to,
                                              const ExpandOptions& options) {
  std::vector<LessonOccurrence> out;
  for (const LessonTemplate& t : templates) {
    if (t.deletedAt) continue;
    QStringList students;
    if (t.groupId) {
      for (const GroupMember& m : options.members)
        if (!m.deletedAt && m.groupId == *t.groupId) students << m.studentId;
    } else {
      students << t.studentId;
    }
    if (students.isEmpty()) continue;
    // Starting from a Monday means the first week can yield a day before from, which is skipped
    // without ending the loop.
    for (Day monday = weekStart(std::max(from, localDayStart(t.activeFrom))); monday < to; monday = addDays(monday, 7)) {
      const std::optional<Day> day = templateDayInWeek(t, monday);
      if (!day || *day < from) continue;
      if (*day >= to) break;
      if (isClosedDay(*day, options.closures)) continue;
      for (const QString& student : students) out.push_back(templateOccurrence(t, *day, student));
    }
  }
  sortByDayAndStart(out);
  return out;
}

LessonOccurrence occurrenceOf(const LessonEvent& e) {
  LessonOccurrence o;
  o.key = e.id;
  o.eventId = e.id;
  o.lessonId = e.lessonId;
  o.studentId = e.studentId;
  o.date = e.date;
  o.startMinutes = e.startMinutes;
  o.durationMinutes = e.durationMinutes;
  o.status = e.status;
  o.makeupForId = e.makeupForId;
  o.location = e.location;
  o.notes = e.notes;
  o.nextFocus = e.nextFocus;
  o.groupId = e.groupId;
  return o;
}

std::vector<LessonOccurrence> mergeOccurrences(const std::vector<LessonOccurrence>& occurrences,
                                               const std::vector<LessonEvent>& events) {
  QSet<QString> replaced;
  // An undeleted event replaces its occurrence whatever its status, so a cancelled lesson does not
  // come back from its template.
  for (const LessonEvent& e : events)
    if (!e.deletedAt && e.lessonId) replaced.insert(occurrenceKey(*e.lessonId, e.date, e.studentId));
  std::vector<LessonOccurrence> out;
  for (const LessonOccurrence& o : occurrences)
    if (!replaced.contains(o.key)) out.push_back(o);
  for (const LessonEvent& e : events)
    if (!e.deletedAt) out.push_back(occurrenceOf(e));
  sortByDayAndStart(out);
  return out;
}

std::vector<LessonOccurrence> numberLessons(const std::vector<LessonOccurrence>& occurrences, Day from, Day to,
                                            const QStringList& countable) {
  std::vector<LessonOccurrence> out;
  // Here to is inclusive, unlike in expandTemplates. Numbers start at 1 within the range, and
  // lessons of other statuses stay in the list unnumbered.
  for (const LessonOccurrence& o : occurrences)
    if (o.date >= from && o.date <= to) out.push_back(o);
  sortByDayAndStart(out);
  int counter = 0;
  for (LessonOccurrence& o : out) o.lessonNumber = countable.contains(o.status) ? std::optional<int>(++counter) : std::nullopt;
  return out;
}

}  // namespace tq::teaching
