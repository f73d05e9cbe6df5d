/*
 * Turns instants, dates and lengths into short display texts, and reads a typed time of day back
 * into minutes. Instants pass through `local`, so days and hours follow the computer's time zone,
 * and moves between days are made on calendar dates, not by adding 24 hours. English month names
 * come from one table, whether a text is built here or by QLocale.
 */
#include "foundation/date_formats.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace tq::foundation {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QDateTime local(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }
QString two(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }
QString month(const QDate& d) { return shortMonthName(d.month()); }

}  // namespace

QString shortMonthName(int month) {
  // An invalid QDate reports month 0, so it gets an empty name instead of reading outside the
  // table.
  if (month < 1 || month > 12) return {};
  return QString::fromLatin1(kMonths[month - 1]);
}

QString fmtLocaleDate(const QLocale& locale, const QDate& date, const QString& format) {
  const bool english = locale.language() == QLocale::English || locale.language() == QLocale::C;
  if (!english) return locale.toString(date, format);
  // Each run of exactly three M outside quotes becomes the quoted short name.
  QString out;
  // Quoted text in a format is literal, so an M inside it must stay as it is. A doubled quote
  // flips this twice and leaves it unchanged.
  bool quoted = false;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'') {
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    qsizetype run = 0;
    while (!quoted && i + run < format.size() && format[i + run] == u'M') ++run;
    // For September "d MMM yyyy" becomes "d 'Sep' yyyy"; the quotes keep toString from reading the
    // name's letters as format codes. A run of four is copied whole below, so MMMM still gives the
    // full name.
    if (run == 3) {
      out += QLatin1Char('\'') + shortMonthName(date.month()) + QLatin1Char('\'');
      i += run;
    } else if (run > 0) {
      out += format.mid(i, run);
      i += run;
    } else {
      out += c;
      ++i;
    }
  }
  return locale.toString(date, out);
}

QString fmtDayMonth(std::int64_t ms) {
  QDate d = local(ms).date();
  return QString::number(d.day()) + QLatin1Char(' ') + month(d);
}

QString fmtShort(std::int64_t ms) {
  QDate d = local(ms).date();
  return two(d.day()) + QLatin1Char('/') + two(d.month());
}

QString fmtClock(std::int64_t ms) {
  QTime t = local(ms).time();
  return two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

std::int64_t startOfDay(std::int64_t ms) { return local(ms).date().startOfDay(Qt::LocalTime).toMSecsSinceEpoch(); }

// Adding days * 86,400,000 ms would miss midnight whenever a clock change lies between the two
// days.
std::int64_t addDays(std::int64_t ms, int days) {
  return local(ms).date().addDays(days).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

QString fmtDayLabel(std::int64_t ms, std::int64_t nowMs) {
  // Two neighbouring midnights are 23 or 25 hours apart across a one-hour clock change; 23 / 24 =
  // 0.958 still rounds to 1, "yesterday". A later day gives a negative number and falls through to
  // the date.
  double days = std::round(static_cast<double>(startOfDay(nowMs) - startOfDay(ms)) / 86'400'000.0);
  if (days == 0) return QStringLiteral("today");
  if (days == 1) return QStringLiteral("yesterday");
  return fmtDayMonth(ms);
}

QString fmtDateTime(std::int64_t ms) {
  QDateTime at = local(ms);
  QDate d = at.date();
  return month(d) + QLatin1Char(' ') + QString::number(d.day()) + QStringLiteral(", ") + QString::number(d.year()) +
         QStringLiteral(", ") + two(at.time().hour()) + QLatin1Char(':') + two(at.time().minute());
}

QString fmtDuration(double seconds) {
  auto whole = static_cast<long long>(std::floor(seconds));
  return QString::number(whole / 60) + QLatin1Char(':') + two(static_cast<int>(whole % 60));
}

QString fmtLength(double seconds) {
  // NaN, infinities and negative lengths show as "0:00"; converting a non-finite value to an
  // integer would be undefined.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  return fmtDuration(std::floor(seconds + 0.5));
}

QString fmtSpan(double seconds) {
  auto minutes = static_cast<long long>(std::floor(seconds / 60));
  if (minutes < 1) return seconds > 0 ? QStringLiteral("<1 min") : QStringLiteral("0 min");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min");
  QString out = QString::number(minutes / 60) + QLatin1Char('h');
  // 3900 seconds are 65 minutes: 65 / 60 gives "1h" and the remainder adds " 5m".
  if (minutes % 60 != 0) out += QLatin1Char(' ') + QString::number(minutes % 60) + QLatin1Char('m');
  return out;
}

QString fmtReminderTime(int hour, int minute) {
  // Hours 0 and 12 both show as 12, so 0:05 reads "12:05 AM" and 12:05 reads "12:05 PM".
  int shown = hour % 12 == 0 ? 12 : hour % 12;
  return QString::number(shown) + QLatin1Char(':') + two(minute) +
         (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString fmtTime(int minutes) {
  return QString::number(minutes / 60) + QLatin1Char(':') + QString::number(minutes % 60).rightJustified(2, '0');
}

std::optional<int> parseTime(const QString& text) {
  // With no separator the minutes claim the last two digits: in "930" the hour group first takes
  // "93", then gives back the 3, leaving 9 and 30. The Unicode option widens \s to spaces beyond
  // ASCII, while [0-9] still admits ASCII digits only.
  static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2})[:.\\s]?([0-9]{2})$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  auto match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  int hours = match.captured(1).toInt();
  int minutes = match.captured(2).toInt();
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

}  // namespace tq::foundation
