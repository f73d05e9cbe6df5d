/*
 * Works out what a term's lesson register shows: which term applies, its weeks, and one row of
 * cells per set of lesson templates. The weeks come first, since each row is built against them
 * and has one cell for each, in the same order. Smaller helpers supply the slot label, the
 * attendance totals and the next lesson. Nothing is stored; results depend only on the arguments.
 */
#include "teaching/lesson_register.h"

#include <map>

#include "teaching/figures.h"

namespace tq::teaching {

// A live term containing the day wins at once, both ends included. Otherwise the term with the
// smallest gap to the day is taken, past or future; on a tie the strict comparison keeps the one
// listed first.
std::optional<Term> currentTerm(const std::vector<Term>& terms, Day day) {
  const Term* nearest = nullptr;
  std::int64_t nearestDistance = 0;
  for (const Term& t : terms) {
    if (t.deletedAt) continue;
    if (t.fromDay <= day && t.toDay >= day) return t;
    const std::int64_t distance = t.fromDay > day ? t.fromDay - day : day - t.toDay;
    if (!nearest || distance < nearestDistance) {
      nearest = &t;
      nearestDistance = distance;
    }
  }
  if (!nearest) return std::nullopt;
  return *nearest;
}

// One slot of 45 minutes on weekday 1 gives "45′/wk · Tu" and its time. Two slots of 45 minutes
// give "2×45′/wk", and three of differing lengths give "3 slots".
QString slotLabelOf(const std::vector<LessonTemplate>& templates) {
  std::vector<const LessonTemplate*> live;
  for (const LessonTemplate& t : templates)
    if (!t.deletedAt) live.push_back(&t);
  if (live.empty()) return QStringLiteral("var.");
  static const char* const weekdays[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
  if (live.size() == 1) {
    const LessonTemplate& t = *live.front();
    const int repeat = t.repeatWeeks.value_or(1);
    const QString every = repeat == 2 ? QStringLiteral("2wk") : repeat == 4 ? QStringLiteral("4wk") : QStringLiteral("wk");
    const QString weekday = t.weekday >= 0 && t.weekday < 7 ? QString::fromLatin1(weekdays[t.weekday]) : QString();
    return QStringLiteral("%1\u2032/%2 \u00B7 %3 %4").arg(t.durationMinutes).arg(every, weekday, fmtTime(t.startMinutes));
  }
  for (const LessonTemplate* t : live)
    if (t->durationMinutes != live.front()->durationMinutes) return QStringLiteral("%1 slots").arg(live.size());
  return QStringLiteral("%1\u00D7%2\u2032/wk").arg(live.size()).arg(live.front()->durationMinutes);
}

QString registerCellKindText(RegisterCellKind kind) {
  switch (kind) {
    case RegisterCellKind::lesson: return QStringLiteral("lesson");
    case RegisterCellKind::holiday: return QStringLiteral("holiday");
    case RegisterCellKind::offWeek: return QStringLiteral("off-week");
    case RegisterCellKind::none: return QStringLiteral("none");
  }
  return {};
}

// Weeks start on the Monday on or before the first day and run while that Monday is not past the
// last day. A term from Wednesday the 3rd to Monday the 15th gives the weeks of the 1st, 8th and
// 15th.
std::vector<RegisterWeek> termWeeks(Day firstDay, Day lastDay, const std::vector<Closure>& closures) {
  std::vector<RegisterWeek> weeks;
  const Day last = localDayStart(lastDay);
  for (Day monday = weekStart(localDayStart(firstDay)); monday <= last && weeks.size() < REGISTER_MAX_WEEKS;
       monday = addDays(monday, 7)) {
    bool closedAll = true;
    for (int d = 0; d < 7 && closedAll; ++d) closedAll = isClosedDay(addDays(monday, d), closures);
    weeks.push_back({monday, int(weeks.size()), closedAll});
  }
  return weeks;
}

std::vector<RegisterCell> buildRegisterRow(const std::vector<LessonTemplate>& templates,
                                           const std::vector<LessonOccurrence>& numberedLessons,
                                           const std::vector<RegisterWeek>& weeks, const std::vector<Closure>& closures) {
  // Lessons are keyed by the Monday of their week, the same key the weeks carry; a lesson outside
  // the given weeks gets no cell.
  std::map<Day, std::vector<LessonOccurrence>> byWeek;
  for (const LessonOccurrence& o : numberedLessons) byWeek[weekStart(o.date)].push_back(o);
  std::vector<RegisterCell> cells;
  for (const RegisterWeek& week : weeks) {
    RegisterCell cell;
    if (auto it = byWeek.find(week.start); it != byWeek.end()) {
      cell.kind = RegisterCellKind::lesson;
      cell.occs = it->second;  // already in day order
      cells.push_back(std::move(cell));
      continue;
    }
    bool due = false, dueClosed = false, offWeek = false;
    for (const LessonTemplate& t : templates) {
      if (t.deletedAt) continue;
      if (auto day = templateDayInWeek(t, week.start)) {
        due = true;
        if (isClosedDay(*day, closures)) dueClosed = true;
        continue;
      }
      // No lesson day this week: the slot's plain weekday tells a skipped week of a running
      // template from one outside its active span, which includes activeFrom and excludes
      // activeUntil.
      const Day weekday = addDays(week.start, t.weekday);
      const bool inWindow = weekday >= localDayStart(t.activeFrom) && (!t.activeUntil || weekday < *t.activeUntil);
      if (inWindow && t.repeatWeeks.value_or(1) > 1) offWeek = true;
    }
    // A closure on a due day outranks an off week, and an off week that is closed throughout also
    // shows as a holiday. A due day that is open but has no lesson does not change the cell's
    // kind.
    if (dueClosed || (week.closedAll && (due || offWeek))) cell.kind = RegisterCellKind::holiday;
    else if (offWeek) cell.kind = RegisterCellKind::offWeek;
    cells.push_back(std::move(cell));
  }
  return cells;
}

AttendanceStats attendanceStats(const std::vector<LessonEvent>& events, std::optional<std::int64_t> packageSize) {
  AttendanceStats s;
  for (const LessonEvent& e : events) {
    if (isHeld(e)) ++s.done;
    else if (isMissed(e)) ++s.missed;
  }
  // Only held lessons use up the package, and the rest stops at zero: 12 held from a package of 10
  // leaves 0, not -2.
  if (packageSize && *packageSize > 0) s.left = std::max<std::int64_t>(0, *packageSize - s.done);
  return s;
}

std::optional<LessonOccurrence> nextOccurrenceOf(const std::vector<LessonOccurrence>& occurrences,
                                                 const QString& studentId) {
  // Takes the first match in list order, so the caller must pass occurrences sorted and starting
  // from the wanted moment.
  for (const LessonOccurrence& o : occurrences)
    if (o.studentId == studentId && o.status != status::cancelledTeacher) return o;
  return std::nullopt;
}

ScheduleKindPlan scheduleKindPlan(const QString& kind) {
  return {kind == QLatin1String("fixed"), kind == QLatin1String("trial")};
}

}  // namespace tq::teaching
