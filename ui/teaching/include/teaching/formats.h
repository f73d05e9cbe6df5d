#pragma once
// Teaching mode's formats: times of day as whole minutes after local midnight, money as whole cents
// with a three-letter currency code, lesson lengths, and the local calendar day. Pure apart from the
// local time zone; any thread.

#include <QString>

#include "base/clock.h"
#include "foundation/date_formats.h"
#include <cstdint>
#include <optional>

namespace tq::teaching {

// 545 -> "9:05", 990 -> "16:30".
QString fmtTime(int minutes);
// One or two hour digits, an optional ":", "." or white-space character, exactly two minute digits;
// hour at most 23, minutes at most 59. "9:30", "09.30", "0930", "9 30" -> 570; anything else nothing.
std::optional<int> parseTime(const QString& text);

// "—" for no amount; else the currency's symbol and cents / 100, whole without decimals, otherwise
// with two: fmtMoney(1250) -> "€12.50", fmtMoney(3000, "CHF") -> "CHF 30".
QString fmtMoney(std::optional<double> cents, const QString& currency = QStringLiteral("EUR"));
// Whole cents of "12,5", "12.50" (1250) or "12." (1200); nothing for a sign, a thousands separator or
// three decimals.
std::optional<std::int64_t> parseMoney(const QString& text);

// Epoch milliseconds of the start of the local calendar day holding `ms`: the foundation's rule.
inline std::int64_t localDayStart(std::int64_t ms) { return foundation::startOfDay(ms); }
// The local midnight of today by the clock given.
std::int64_t today(const Clock& clock = processClock());

// 45 -> "45m", 60 -> "1h", 135 -> "2h 15m", 0 -> "0m".
QString fmtHm(int minutes);
// The day as the en-GB date formatter writes a short weekday, day and short month: "Tue 15 Dec",
// "Tue 1 Sept"; with the year "Tue, 15 Dec 2026".
QString fmtDay(std::int64_t day);
QString fmtDayWithYear(std::int64_t day);

}  // namespace tq::teaching
