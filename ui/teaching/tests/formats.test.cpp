/*
 * Checks the teaching screens' day arithmetic and short labels in Berlin time, where a local day
 * may last 23 or 25 hours, so day starts have to come from the calendar and not from multiples of
 * 24 hours.
 */
#include "teaching/formats.h"
#include "test_support/fake_clock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <ctime>

using namespace tq::teaching;

// In Berlin the spring change makes 29 March 2026 a 23-hour day, the autumn one 25 October a 25-hour day.
TEST(TeachingFormats, LocalDayStartAcrossClockChanges) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Goes through Qt's local time, so TZ must be set before the first call.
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
  // Zero parts are left out: 135 is 2 × 60 + 15, 60 has no minutes part, yet 0 still prints "0m".
  const struct { int minutes; const char* text; } lengths[] = {{45, "45m"}, {60, "1h"}, {135, "2h 15m"}, {0, "0m"}, {600, "10h"}};
  for (const auto& c : lengths) EXPECT_EQ(fmtHm(c.minutes), c.text);
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const auto day = [](int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch(); };
  EXPECT_EQ(fmtDay(day(2026, 12, 15)), "Tue 15 Dec");
  EXPECT_EQ(fmtDay(day(2026, 9, 1) + 23 * 3600 * 1000), "Tue 1 Sep");
  EXPECT_EQ(fmtDay(day(2026, 3, 29)), "Sun 29 Mar");
  EXPECT_EQ(fmtDayWithYear(day(2026, 10, 25)), "Sun, 25 Oct 2026");
  // 22 elapsed hours after midnight is already 23:00 on this day, because 02:00 jumps to 03:00;
  // one hour more would be 30 March.
  tq::test_support::FakeClock clock(day(2026, 3, 29) + 22 * 3600 * 1000);
  EXPECT_EQ(today(clock), day(2026, 3, 29));
}
