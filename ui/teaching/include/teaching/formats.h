#pragma once
// Teaching mode's formats: times of day as whole minutes after local midnight, money as whole cents
// with a three-letter currency code, lesson lengths, and the local calendar day. Pure apart from the
// local time zone; any thread.

#include <QString>

#include "base/clock.h"
#include "foundation/date_formats.h"
#include "foundation/money_format.h"
#include <cstdint>
#include <optional>

namespace tq::teaching {

// Times of day are the foundation's: 545 -> "9:05".
using foundation::fmtTime;
using foundation::parseTime;

// Money is the foundation's too: fmtMoney(1250) -> "€12.50".
using foundation::fmtMoney;
using foundation::parseMoney;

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
