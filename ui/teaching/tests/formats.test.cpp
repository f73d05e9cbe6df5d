#include "teaching/formats.h"
#include "test_support/fake_clock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <ctime>

using namespace tq::teaching;

TEST(TeachingFormats, TimeOfDay) {
  const struct { int minutes; const char* text; } shown[] = {{545, "9:05"}, {990, "16:30"}, {0, "0:00"}, {1439, "23:59"}};
  for (const auto& c : shown) EXPECT_EQ(fmtTime(c.minutes), c.text);

  const struct { const char* text; std::optional<int> minutes; } read[] = {
      {"9:30", 570}, {"09.30", 570}, {"0930", 570}, {"9 30", 570}, {"  9:30 ", 570}, {"930", 570},
      {"0:00", 0}, {"23:59", 1439}, {"24:00", std::nullopt}, {"9:5", std::nullopt}, {"12:60", std::nullopt},
      {"9:30:00", std::nullopt}, {"9::30", std::nullopt}, {"", std::nullopt}, {"123:00", std::nullopt},
      {"-9:30", std::nullopt}, {"٩:٣٠", std::nullopt}};
  for (const auto& c : read) EXPECT_EQ(parseTime(QString::fromUtf8(c.text)), c.minutes) << c.text;
}

TEST(TeachingFormats, Money) {
  const struct { std::optional<double> cents; const char* currency; const char* text; } shown[] = {
      {1250, "EUR", "€12.50"}, {1500, "EUR", "€15"}, {3000, "CHF", "CHF 30"}, {525, "SEK", "SEK 5.25"},
      {1999, "USD", "$19.99"}, {100, "GBP", "£1"}, {4005, "AUD", "A$40.05"}, {0, "EUR", "€0"},
      {std::nullopt, "EUR", "—"}};
  for (const auto& c : shown) EXPECT_EQ(fmtMoney(c.cents, c.currency), QString::fromUtf8(c.text)) << c.text;
  EXPECT_EQ(fmtMoney(1250), QString::fromUtf8("€12.50"));

  const struct { const char* text; std::optional<std::int64_t> cents; } read[] = {
      {"12,5", 1250}, {"12.50", 1250}, {"12.", 1200}, {" 12 ", 1200}, {"0.29", 29}, {"1.15", 115},
      {"007", 700}, {"12,34", 1234}, {"12.345", std::nullopt}, {"-3", std::nullopt},
      {"1,234.50", std::nullopt}, {"", std::nullopt}, {".5", std::nullopt}, {"1e3", std::nullopt},
      {"12,5,0", std::nullopt}};
  for (const auto& c : read) EXPECT_EQ(parseMoney(c.text), c.cents) << c.text;
}

// In Berlin the spring change makes 29 March 2026 a 23-hour day, the autumn one 25 October a 25-hour day.
TEST(TeachingFormats, LocalDayStartAcrossClockChanges) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  auto localMs = [](int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch();
  };
  const std::int64_t springDay = localMs(2026, 3, 29, 0, 0);
  EXPECT_EQ(localDayStart(localMs(2026, 3, 29, 23, 59)), springDay);
  EXPECT_EQ(localDayStart(localMs(2026, 3, 30, 0, 0)) - springDay, 23 * 3600 * 1000);
  EXPECT_EQ(localDayStart(localMs(2026, 10, 25, 12, 0)), localMs(2026, 10, 25, 0, 0));
  EXPECT_EQ(localDayStart(localMs(2026, 10, 26, 0, 0)) - localMs(2026, 10, 25, 0, 0), 25 * 3600 * 1000);
  EXPECT_EQ(localDayStart(springDay), springDay);
}

TEST(TeachingFormats, LessonLengthsAndDays) {
  const struct { int minutes; const char* text; } lengths[] = {{45, "45m"}, {60, "1h"}, {135, "2h 15m"}, {0, "0m"}, {600, "10h"}};
  for (const auto& c : lengths) EXPECT_EQ(fmtHm(c.minutes), c.text);
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch(); };
  EXPECT_EQ(fmtDay(day(2026, 12, 15)), "Tue 15 Dec");
  EXPECT_EQ(fmtDay(day(2026, 9, 1) + 23 * 3600 * 1000), "Tue 1 Sept");
  EXPECT_EQ(fmtDay(day(2026, 3, 29)), "Sun 29 Mar");
  EXPECT_EQ(fmtDayWithYear(day(2026, 10, 25)), "Sun, 25 Oct 2026");
  tq::test_support::FakeClock clock(day(2026, 3, 29) + 22 * 3600 * 1000);
  EXPECT_EQ(today(clock), day(2026, 3, 29));
}
