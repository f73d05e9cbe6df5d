#include "teaching/formats.h"

#include <QDateTime>

namespace tq::teaching {

std::int64_t today(const Clock& clock) { return localDayStart(clock.nowMs()); }

QString fmtHm(int minutes) {
  const int h = minutes / 60, m = minutes % 60;
  if (h > 0 && m > 0) return QStringLiteral("%1h %2m").arg(h).arg(m);
  if (h > 0) return QStringLiteral("%1h").arg(h);
  return QStringLiteral("%1m").arg(m);
}

namespace {
// The en-GB names, "Sept" included, independent of the machine's locale data.
const char* const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

QString dayParts(const QDate& d) {
  return QStringLiteral("%1 %2 %3").arg(QLatin1String(kWeekdays[d.dayOfWeek() - 1])).arg(d.day()).arg(QLatin1String(kMonths[d.month() - 1]));
}
}  // namespace

QString fmtDay(std::int64_t day) { return dayParts(QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date()); }

QString fmtDayWithYear(std::int64_t day) {
  const QDate d = QDateTime::fromMSecsSinceEpoch(day, Qt::LocalTime).date();
  return QStringLiteral("%1, %2 %3 %4").arg(QLatin1String(kWeekdays[d.dayOfWeek() - 1])).arg(d.day())
      .arg(QLatin1String(kMonths[d.month() - 1])).arg(d.year());
}

}  // namespace tq::teaching
