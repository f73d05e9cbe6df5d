#pragma once
// Date, time and duration texts shared by the journal, the takes, the statistics and the home
// screen. Times are epoch milliseconds shown in local time. Pure apart from the local time zone.

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>

namespace tq::foundation {

// The program's one set of short month names, "Sep" for September: 1 -> "Jan".
QString shortMonthName(int month);
// `date` in the locale's `format` (QLocale's), except that a locale writing English months takes
// the short names above, so "Sep" never reads "Sept" beside another date.
QString fmtLocaleDate(const QLocale& locale, const QDate& date, const QString& format);

QString fmtDayMonth(std::int64_t ms);   // "5 Mar"
QString fmtShort(std::int64_t ms);      // "05/03"
QString fmtClock(std::int64_t ms);      // "09:07"
// "today" or "yesterday" for a day 0 or 1 days before the day of `nowMs`, else fmtDayMonth.
QString fmtDayLabel(std::int64_t ms, std::int64_t nowMs);
QString fmtDateTime(std::int64_t ms);   // "Mar 5, 2026, 09:07"
std::int64_t startOfDay(std::int64_t ms);
// Local midnight of the day of `ms` moved by `days` calendar days.
std::int64_t addDays(std::int64_t ms, int days);
QString fmtDuration(double seconds);    // 75 -> "1:15", 3600 -> "60:00"
// The length of a recording, to the nearest second, wherever it shows: 5.81 -> "0:06", 5.49 -> "0:05".
// (A position, fmtDuration, counts the seconds passed.)
QString fmtLength(double seconds);
QString fmtSpan(double seconds);        // "0 min", "<1 min", "5 min", "1h", "1h 5m"
QString fmtReminderTime(int hour, int minute);  // 12-hour: "7:05 PM"

// A time of day as whole minutes after local midnight: 545 -> "9:05", 990 -> "16:30".
QString fmtTime(int minutes);
// One or two hour digits, an optional ":", "." or white-space character, exactly two minute digits;
// hour at most 23, minutes at most 59. "9:30", "09.30", "0930", "9 30" -> 570; anything else nothing.
std::optional<int> parseTime(const QString& text);

}  // namespace tq::foundation
