/*
 * Calculations behind the teaching screens, from calendar navigation and lesson layout to the
 * register, the lesson timer and typed times. Days are local-time milliseconds since the epoch,
 * and times of day are minutes from midnight. The current time comes in as an argument, so a
 * result follows from what the caller passes. The month grid also feeds viewSpan, so the loaded
 * range and the drawn cells cover the same days.
 */
#include "teaching/screen_rules.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "teaching/formats.h"

namespace tq::teaching {

namespace {
QDate localDateOf(Day day) { return QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date(); }
// Goes back through the calendar date instead of adding 24-hour steps, so a day stays at local
// midnight when the clocks change.
Day dayOfDate(const QDate& date) { return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch(); }
QString twoDigits(std::int64_t n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }
}  // namespace

std::optional<CalendarView> calendarViewFrom(const QString& text) {
  if (text == QLatin1String("plan")) return CalendarView::plan;
  if (text == QLatin1String("month")) return CalendarView::month;
  if (text == QLatin1String("week")) return CalendarView::week;
  if (text == QLatin1String("day")) return CalendarView::day;
  return std::nullopt;
}

Day moveSelectedDay(Day day, CalendarView view, int step) {
  switch (view) {
    // The plan has no step of its own: the day is cut to its start and step is ignored.
    case CalendarView::plan: return localDayStart(day);
    case CalendarView::day: return addDays(day, step);
    case CalendarView::week: return addDays(day, 7 * step);
    case CalendarView::month: {
      const QDate d = localDateOf(day);
      // Steps from the first of the month and then clamps the day, since adding months to the 31st
      // could miss. 31 January plus 1 gives 28 February, or 29 in a leap year; stepping back from
      // there gives 28 January, not the 31st.
      const QDate first = QDate(d.year(), d.month(), 1).addMonths(step);
      return dayOfDate(QDate(first.year(), first.month(), std::min(d.day(), first.daysInMonth())));
    }
  }
  return day;
}

// Whole Monday-first weeks covering the month, with days of the neighbouring months at both ends.
// A 31-day month that starts on a Wednesday has lead 2 and (2 + 31 + 6) / 7 = 5 rows, so 35 days;
// the count varies by month.
std::vector<Day> monthGridDays(Day day) {
  const QDate d = localDateOf(day);
  const QDate first(d.year(), d.month(), 1);
  const int lead = first.dayOfWeek() - 1;
  const int rows = (lead + first.daysInMonth() + 6) / 7;
  std::vector<Day> days;
  days.reserve(rows * 7);
  for (int i = 0; i < rows * 7; ++i) days.push_back(dayOfDate(first.addDays(i - lead)));
  return days;
}

// The end is exclusive: it is the start of the day after the last one shown. Plan and month take
// the full grid, neighbouring days included.
DaySpan viewSpan(CalendarView view, Day selected) {
  switch (view) {
    case CalendarView::day: return {localDayStart(selected), addDays(selected, 1)};
    case CalendarView::week: {
      const Day monday = weekStart(selected);
      return {monday, addDays(monday, 7)};
    }
    case CalendarView::plan:
    case CalendarView::month: {
      const auto grid = monthGridDays(selected);
      return {grid.front(), addDays(grid.back(), 1)};
    }
  }
  return {};
}

DayDots dayDots(const QStringList& statuses) {
  DayDots dots;
  dots.statuses = statuses.mid(0, 3);
  dots.more = std::max(0, int(statuses.size()) - 3);
  return dots;
}

// Places overlapping lessons side by side. Lessons are visited by start time, each takes the first
// lane that is already free, and a run of lessons linked by overlap forms one cluster with a
// shared lane count. 600-660, 630-690 and 660-720 get lanes 0, 1 and 0, with lanes = 2 for all
// three. Results keep the input order.
std::vector<LanePlace> laneLayout(const std::vector<Span>& lessons) {
  std::vector<std::size_t> order(lessons.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lessons[a].startMinutes < lessons[b].startMinutes; });
  std::vector<LanePlace> places(lessons.size());
  std::vector<std::size_t> cluster;
  std::vector<int> laneEnds;
  int clusterEnd = 0;
  // The lane count is known once the cluster is complete, so it is written back to its members
  // here. The call after the loop is needed for the last cluster.
  auto closeCluster = [&] {
    const int lanes = std::max<int>(1, int(laneEnds.size()));
    for (std::size_t i : cluster) places[i].lanes = lanes;
    cluster.clear();
    laneEnds.clear();
  };
  for (std::size_t i : order) {
    const Span& s = lessons[i];
    // This has to run before a lane is chosen, or the lesson would be measured against lanes of a
    // finished cluster. Touching ends do not overlap.
    if (!cluster.empty() && s.startMinutes >= clusterEnd) closeCluster();
    int lane = 0;
    while (lane < int(laneEnds.size()) && laneEnds[lane] > s.startMinutes) ++lane;
    if (lane == int(laneEnds.size())) laneEnds.push_back(s.endMinutes);
    else laneEnds[lane] = s.endMinutes;
    places[i].lane = lane;
    // Takes the maximum because a short lesson inside a long one must not end the cluster early.
    clusterEnd = cluster.empty() ? s.endMinutes : std::max(clusterEnd, s.endMinutes);
    cluster.push_back(i);
  }
  closeCluster();
  return places;
}

HourRange hourRange(const std::vector<Span>& lessons) {
  if (lessons.empty()) return {};
  int earliest = lessons.front().startMinutes, latest = lessons.front().endMinutes;
  for (const Span& s : lessons) {
    earliest = std::min(earliest, s.startMinutes);
    latest = std::max(latest, s.endMinutes);
  }
  // Integer division truncates toward zero, so negative minutes need their own rounding: down for
  // the start, up for the end. -30 gives first = -1.
  const int first = earliest >= 0 ? earliest / 60 : -((-earliest + 59) / 60);
  const int end = latest >= 0 ? (latest + 59) / 60 : -(-latest / 60);
  // One spare hour on each side, kept within the day: lessons from 600 to 720 give 9 to 13.
  return {std::clamp(first - 1, 0, 24), std::clamp(end + 1, 0, 24)};
}

BlockBox lessonBlock(int startMinutes, int durationMinutes, int firstHour) {
  BlockBox box;
  box.top = double(startMinutes - firstHour * 60) / 60.0 * HOUR_ROW_PT;
  // Short lessons are raised to the minimum height, so a block can reach past its real end time.
  box.height = std::max(MIN_BLOCK_PT, double(durationMinutes) / 60.0 * HOUR_ROW_PT);
  box.showsMeta = box.height >= BLOCK_META_PT;
  return box;
}

// Closed weeks get no number and do not use one up: open, closed, open gives 1, none, 2.
std::vector<std::optional<int>> weekNumbers(const std::vector<RegisterWeek>& weeks) {
  std::vector<std::optional<int>> numbers;
  int next = 1;
  for (const RegisterWeek& w : weeks) numbers.push_back(w.closedAll ? std::nullopt : std::optional<int>(next++));
  return numbers;
}

// Starts one column before the current week: index 5 gives 4, while index 0 or 1 gives 0. A week
// that is not in the list also gives 0.
int registerFirstColumn(const std::vector<RegisterWeek>& weeks, Day today) {
  const Day monday = weekStart(today);
  for (std::size_t i = 0; i < weeks.size(); ++i)
    if (weeks[i].start == monday) return i >= 2 ? int(i) - 1 : 0;
  return 0;
}

TimerCard timerCard(const TimerInput& in) {
  TimerCard card;
  card.running = in.timerStartedAt.has_value();
  // A running timer is measured from its start and held at 0 if the clock is behind it; a stopped
  // one shows the recorded minutes.
  card.elapsedSec = card.running ? std::max<std::int64_t>(0, (in.nowMs - *in.timerStartedAt) / 1000)
                                 : std::int64_t(in.actualMinutes.value_or(0)) * 60;
  card.figure = QStringLiteral("%1:%2 / %3:00")
                    .arg(twoDigits(card.elapsedSec / 60), twoDigits(card.elapsedSec % 60), QString::number(in.plannedMinutes));
  // At least one planned minute, so the division below cannot be by zero.
  const std::int64_t plannedSec = std::int64_t(std::max(1, in.plannedMinutes)) * 60;
  card.progress = std::min(1.0, double(card.elapsedSec) / double(plannedSec));
  const int warn = in.warnMinutes.value_or(5);
  if (card.running) {
    // With 60 planned and 5 to warn, this turns true at 3300 seconds and stays true past the
    // planned end, where the remainder is negative.
    card.warning = std::int64_t(in.plannedMinutes) * 60 - card.elapsedSec <= std::int64_t(warn) * 60;
    card.caption = card.warning ? QStringLiteral("LESSON RUNNING \u00B7 %1 MIN LEFT").arg(warn) : QStringLiteral("LESSON RUNNING");
  } else {
    card.caption = in.actualMinutes ? QStringLiteral("LESSON LENGTH") : QStringLiteral("LESSON TIMER");
  }
  return card;
}

// Homework is due at the start of the next lesson, or seven days after this one when no next
// lesson is known.
HomeworkDue homeworkDue(Day lessonDay, const std::optional<LessonOccurrence>& next) {
  HomeworkDue due;
  if (next) {
    due.dueAt = clockTimeOn(next->date, next->startMinutes);
    due.bareLabel = fmtDay(next->date);
    due.label = due.bareLabel + QStringLiteral(" \u00B7 next lesson");
  } else {
    due.dueAt = addDays(lessonDay, 7);
    due.bareLabel = due.label = fmtDay(due.dueAt);
  }
  return due;
}

// Just the scheduled status becomes done on saving; a missed or cancelled lesson keeps its status.
QString savedStatus(const QString& current) { return current == status::scheduled ? status::done : current; }
bool saveRollsOver(const QString& before) { return before == status::done || before == status::makeup; }
bool isMissedStatus(const QString& s) { return s == status::noShow || s == status::excused; }

// Accepts one or two hour digits, an optional colon, dot or space, and exactly two minute digits.
// "930" backtracks to 9 and 30 and gives 570; "9:5" and "24:00" give nothing.
std::optional<int> parseTimeBox(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^(\\d{1,2})[:. ]?(\\d{2})$"));
  const auto m = form.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
  if (h > 23 || min > 59) return std::nullopt;
  return h * 60 + min;
}

QString clockText(int minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

}  // namespace tq::teaching
