#pragma once
// The teaching report of a span of days in its two written forms: the CSV text (lessons, payments,
// the per-student section, totals, currency and the unpriced note) and the short summary to share,
// plus the month names, file name and duration labels the money screens show beside them. Pure apart
// from the local time zone; any thread.
//
// CSV text fields are quoted when they hold a double quote, comma, semicolon, line feed or carriage
// return (inner quotes doubled), and a text field that begins with = + - or @ is written after an
// apostrophe, so a spreadsheet shows it as text instead of running it as a formula.

#include <QString>
#include <optional>
#include <vector>

#include "teaching/calendar.h"
#include "teaching/figures.h"

namespace tq::teaching {

struct ReportRequest {
  std::vector<LessonEvent> events;  // every live lesson event; the span is applied here
  std::vector<Student> students;    // live students, archived ones included
  std::vector<Payment> payments;    // every live payment
  Day fromDay = 0, toDay = 0;       // toDay excluded
  QString currency = QStringLiteral("EUR");
  QString label;
  bool perStudent = true;
  PriceOf priceOf;  // fallbackPriceOf when empty
};

// One escaped CSV text field; nothing is the empty field.
QString csvText(const std::optional<QString>& value);
// 4500 -> "45.00", -1250 -> "-12.50"; nothing -> "".
QString csvMoney(std::optional<std::int64_t> cents);
// The local calendar day as 2026-03-07.
QString csvDay(Day day);

QString buildCsv(const ReportRequest& request);
QString buildSummary(const ReportRequest& request);

// A month of the local calendar: its span and its English name ("March 2026").
struct ReportMonth {
  int year = 0, month = 1;  // month 1..12
  Day fromDay() const;
  Day toDay() const;
  QString label() const;
  QString fileName() const;  // "teaching-2026-03.csv"
  ReportMonth moved(int months) const;
  static ReportMonth holding(Day day);
};

// "45′", "2 h", "2 h 15′" (the prime sign).
QString durationLabel(int minutes);
// The billing row's count: "none held", "3 × 45′", "3 · 2 h 45′" from the held minutes of each lesson.
QString heldCountLabel(const std::vector<int>& heldMinutesEach);
// "2h 15m", "2h": the report's hours.
QString hoursTaught(std::int64_t minutes);

}  // namespace tq::teaching
