#include "teaching/formats.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

#include "base/js_json.h"

namespace tq::teaching {

QString fmtTime(int minutes) {
  return QString::number(minutes / 60) + QLatin1Char(':') + QString::number(minutes % 60).rightJustified(2, '0');
}

std::optional<int> parseTime(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})[:.\\s]?([0-9]{2})$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  auto match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  int hours = match.captured(1).toInt();
  int minutes = match.captured(2).toInt();
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

namespace {
QString symbolOf(const QString& currency) {
  if (currency == QLatin1String("EUR")) return QStringLiteral("\u20AC");
  if (currency == QLatin1String("USD")) return QStringLiteral("$");
  if (currency == QLatin1String("GBP")) return QStringLiteral("\u00A3");
  if (currency == QLatin1String("CHF")) return QStringLiteral("CHF ");
  if (currency == QLatin1String("AUD")) return QStringLiteral("A$");
  return currency + QLatin1Char(' ');
}
}  // namespace

QString fmtMoney(std::optional<double> cents, const QString& currency) {
  if (!cents) return QStringLiteral("\u2014");
  double amount = *cents / 100;
  bool whole = std::isfinite(amount) && amount == std::trunc(amount);
  QString number = whole || !std::isfinite(amount) ? QString::fromStdString(jsNumber(amount))
                                                   : QString::number(amount, 'f', 2);
  return symbolOf(currency) + number;
}

std::optional<std::int64_t> parseMoney(const QString& text) {
  QString t = text;
  qsizetype comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0) t[comma] = QLatin1Char('.');
  static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+)(?:\\.([0-9]{0,2}))?\\s*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  auto match = pattern.match(t);
  if (!match.hasMatch()) return std::nullopt;
  // Counted in whole digits, so 0.29 is 29 cents and not 28.999… rounded.
  QString units = match.captured(1);
  while (units.size() > 1 && units.startsWith(QLatin1Char('0'))) units.remove(0, 1);
  if (units.size() > 15) return std::nullopt;
  QString fraction = match.captured(2).leftJustified(2, QLatin1Char('0'));
  return units.toLongLong() * 100 + fraction.toLongLong();
}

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
