/*
 * Pins the texts for dates, clock times and durations, and the day arithmetic behind the day
 * labels. Tests that depend on local time share a fixture that fixes the time zone to Berlin,
 * whose clock changes give days of 23 and 25 hours. The duration tables need no zone.
 */
#include "foundation/date_formats.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDateTime>
#include <cstdlib>
#include <ctime>

using namespace tq::foundation;

namespace {
struct Berlin : ::testing::Test {
  void SetUp() override {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  static std::int64_t at(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch();
  }
};
}  // namespace

using DateFormats = Berlin;

TEST_F(DateFormats, DayAndClockTexts) {
  const std::int64_t t = at(2026, 3, 5, 9, 7);
  EXPECT_EQ(fmtDayMonth(t), "5 Mar");
  EXPECT_EQ(fmtShort(t), "05/03");
  EXPECT_EQ(fmtClock(t), "09:07");
  EXPECT_EQ(fmtDateTime(t), "Mar 5, 2026, 09:07");
  EXPECT_EQ(fmtClock(at(2026, 12, 31, 23, 59)), "23:59");
  EXPECT_EQ(fmtDayMonth(at(2026, 12, 31, 23, 59)), "31 Dec");
}

// A British locale writes "Sept"; every English date of the program reads "Sep" as the rest do,
// while another language keeps its own month names and the long names stay whole.
TEST(LocaleDates, EnglishLocalesTakeTheProgramsShortMonths) {
  const QDate sep(2026, 9, 1);
  const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
  EXPECT_EQ(fmtLocaleDate(gb, sep, "d MMM yyyy"), "1 Sep 2026");
  EXPECT_EQ(fmtLocaleDate(gb, sep, "ddd d MMM"), "Tue 1 Sep");
  EXPECT_EQ(fmtLocaleDate(gb, sep, "MMMM yyyy"), "September 2026");
  // The C locale counts as English, and the quoted MMM is literal text that must not become a
  // month name.
  EXPECT_EQ(fmtLocaleDate(QLocale::c(), sep, "d MMM 'MMM' yyyy"), "1 Sep MMM 2026");
  const QLocale de(QLocale::German, QLocale::Germany);
  EXPECT_EQ(fmtLocaleDate(de, sep, "d MMM yyyy"), de.toString(sep, "d MMM yyyy"));
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(shortMonthName(m).size(), 3) << m;
  EXPECT_EQ(shortMonthName(9), "Sep");
  // A month outside the year gives empty text.
  EXPECT_EQ(shortMonthName(0), "");
}

TEST_F(DateFormats, DayLabelsCountCalendarDays) {
  // Midnight decides, not elapsed time: 23:59 and 00:01 are two minutes apart, yet the label is
  // "yesterday". Tomorrow has no word of its own and shows its date.
  const struct { std::int64_t time, now; const char* label; } cases[] = {
      {at(2026, 3, 5, 8, 0), at(2026, 3, 5, 18, 0), "today"},
      {at(2026, 3, 4, 23, 59), at(2026, 3, 5, 0, 1), "yesterday"},
      {at(2026, 3, 6, 9, 0), at(2026, 3, 5, 18, 0), "6 Mar"},
      {at(2026, 3, 3, 12, 0), at(2026, 3, 5, 18, 0), "3 Mar"},
      // a 23-hour day (clocks go forward on 29 March) still counts as one day
      {at(2026, 3, 29, 0, 30), at(2026, 3, 30, 10, 0), "yesterday"},
      {at(2026, 10, 25, 0, 30), at(2026, 10, 26, 10, 0), "yesterday"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmtDayLabel(c.time, c.now), c.label);
  EXPECT_EQ(addDays(at(2026, 3, 28, 15, 0), 1), at(2026, 3, 29, 0, 0));
  // The result is the start of the target day. Since 29 March has 23 hours, adding 48 hours to
  // midnight on the 28th would give 01:00 on the 30th.
  EXPECT_EQ(addDays(at(2026, 3, 28, 15, 0), 2), at(2026, 3, 30, 0, 0));
  EXPECT_EQ(addDays(at(2026, 3, 1, 15, 0), -1), at(2026, 2, 28, 0, 0));
  EXPECT_EQ(startOfDay(at(2026, 3, 29, 23, 0)), at(2026, 3, 29, 0, 0));
}

TEST(DurationFormats, Tables) {
  // Parts of a second are cut off, and minutes run past 59 instead of turning into hours.
  const struct { double sec; const char* text; } durations[] = {
      {75, "1:15"}, {3600, "60:00"}, {59.9, "0:59"}, {0, "0:00"}, {61, "1:01"}};
  for (const auto& c : durations) EXPECT_EQ(fmtDuration(c.sec), c.text) << c.sec;
  // Lengths are rounded, unlike durations: 59.6 carries over to "1:00". Negative and NaN input
  // give zero.
  const struct { double sec; const char* text; } lengths[] = {
      {5.81, "0:06"}, {5.49, "0:05"}, {5.5, "0:06"}, {59.6, "1:00"}, {0.3, "0:00"}, {-1, "0:00"}, {NAN, "0:00"}};
  for (const auto& c : lengths) EXPECT_EQ(fmtLength(c.sec), c.text) << c.sec;
  // Spans are cut to whole minutes, so 3599 stays at 59, and full hours leave the minutes out.
  const struct { double sec; const char* text; } spans[] = {
      {0, "0 min"}, {30, "<1 min"}, {60, "1 min"}, {3599, "59 min"}, {3600, "1h"}, {3660, "1h 1m"}, {7199, "1h 59m"},
      {7200, "2h"}};
  for (const auto& c : spans) EXPECT_EQ(fmtSpan(c.sec), c.text) << c.sec;
  const struct { int h, m; const char* text; } reminders[] = {
      {0, 0, "12:00 AM"}, {12, 30, "12:30 PM"}, {19, 5, "7:05 PM"}, {11, 59, "11:59 AM"}, {1, 2, "1:02 AM"}};
  for (const auto& c : reminders) EXPECT_EQ(fmtReminderTime(c.h, c.m), c.text);
}

TEST_F(DateFormats, TimeOfDay) {
  // Minutes count from midnight: 9 * 60 + 5 = 545. The hour has no leading zero here.
  const struct { int minutes; const char* text; } shown[] = {{545, "9:05"}, {990, "16:30"}, {0, "0:00"}, {1439, "23:59"}};
  for (const auto& c : shown) EXPECT_EQ(fmtTime(c.minutes), c.text);

  // Without a separator the last two digits are the minutes, so "930" is 9 * 60 + 30 = 570.
  // Minutes need two digits, and digits of other scripts are refused.
  const struct { const char* text; std::optional<int> minutes; } read[] = {
      {"9:30", 570}, {"09.30", 570}, {"0930", 570}, {"9 30", 570}, {"  9:30 ", 570}, {"930", 570},
      {"0:00", 0}, {"23:59", 1439}, {"24:00", std::nullopt}, {"9:5", std::nullopt}, {"12:60", std::nullopt},
      {"9:30:00", std::nullopt}, {"9::30", std::nullopt}, {"", std::nullopt}, {"123:00", std::nullopt},
      {"-9:30", std::nullopt}, {"٩:٣٠", std::nullopt}};
  for (const auto& c : read) EXPECT_EQ(parseTime(QString::fromUtf8(c.text)), c.minutes) << c.text;
}
