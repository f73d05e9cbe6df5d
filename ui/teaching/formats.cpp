/*
 * Turns minute counts and local days into short English text, with weekday names from a table here
 * and month names from a shared helper.
 */
#include "teaching/formats.h"

#include <QDateTime>

#include "foundation/date_formats.h"

namespace tq::teaching {

std::int64_t today(const Clock& clock) { return localDayStart(clock.nowMs()); }

QString fmtHm(int minutes) {
  // 90 gives "1h 30m" and 120 gives "2h"; 0 falls through to "0m".
  const int h = minutes / 60, m = minutes % 60;
  if (h > 0 && m > 0) return QStringLiteral("%1h %2m").arg(h).arg(m);
  if (h > 0) return QStringLiteral("%1h").arg(h);
  return QStringLiteral("%1m").arg(m);
}

namespace {
// English names independent of the machine's locale data; the months are the program's one set.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString dayParts(const QDate& d) {
  // The date must be valid: dayOfWeek then runs from 1 to 7, which the minus one maps onto the
  // table.
  return QStringLiteral("%1 %2 %3").arg(QLatin1String(kWeekdays[d.dayOfWeek() - 1])).arg(d.day()).arg(foundation::shortMonthName(d.month()));
}
}  // namespace

QString fmtDay(std::int64_t day) { return dayParts(QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date()); }

QString fmtDayWithYear(std::int64_t day) {
  const QDate d = QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date();
  return QStringLiteral("%1, %2 %3 %4").arg(QLatin1String(kWeekdays[d.dayOfWeek() - 1])).arg(d.day())
      .arg(foundation::shortMonthName(d.month())).arg(d.year());
}

}  // namespace tq::teaching
