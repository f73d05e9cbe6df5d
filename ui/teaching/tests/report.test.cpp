// The teaching report: CSV escaping, the month's CSV against a golden file written by an independent
// script from the same rows, the summary, and the month and duration labels.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <fstream>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/report.h"
#include "teaching/report_source.h"
#include "teaching/small_teacher.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {

TEST(ReportCsv, EscapesTextFieldsAndDisarmsFormulas) {
  struct Case {
    std::optional<QString> in;
    QString out;
  };
  // A leading =, +, -, @, tab or carriage return gets an apostrophe so that a spreadsheet reads
  // the cell as text; the same sign further in, as in "a=b", is left alone. Commas, semicolons,
  // quotes and line breaks put the field in quotes, with inner quotes doubled. The apostrophe goes
  // inside those quotes, as the HYPERLINK case shows. A tab alone does not cause quoting.
  const Case cases[] = {
      {std::nullopt, ""},
      {"Ana Duarte", "Ana Duarte"},
      {"Okafor, Ben", "\"Okafor, Ben\""},
      {"Ben \"B\" O", "\"Ben \"\"B\"\" O\""},
      {"a;b", "\"a;b\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+49 30 1234", "'+49 30 1234"},
      {"-5 discount", "'-5 discount"},
      {"@home", "'@home"},
      {"=HYPERLINK(\"x\",1)", "\"'=HYPERLINK(\"\"x\"\",1)\""},
      {"a=b", "a=b"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"a\tb", "a\tb"},
  };
  for (const Case& c : cases) EXPECT_EQ(csvText(c.in), c.out) << (c.in ? c.in->toStdString() : "(none)");
}

TEST(ReportCsv, WritesMoneyAndDays) {
  EXPECT_EQ(csvMoney(4500), "45.00");
  EXPECT_EQ(csvMoney(-1250), "-12.50");
  EXPECT_EQ(csvMoney(7), "0.07");
  // The sign needs its own handling: -7 / 100 is 0 in whole numbers, which would lose the minus.
  // An absent amount is blank, not 0.00.
  EXPECT_EQ(csvMoney(-7), "-0.07");
  EXPECT_EQ(csvMoney(std::nullopt), "");
  tq::teaching::testing::useBerlinTime();
  EXPECT_EQ(csvDay(localMs(2026, 3, 7)), "2026-03-07");
  EXPECT_EQ(csvDay(localMs(2026, 3, 29)), "2026-03-29");  // the 23-hour day
}

TEST(ReportLabels, MonthsDurationsAndCounts) {
  tq::teaching::testing::useBerlinTime();
  const ReportMonth march{2026, 3};
  EXPECT_EQ(march.label(), "March 2026");
  EXPECT_EQ(march.fileName(), "teaching-2026-03.csv");
  EXPECT_EQ(march.fromDay(), localMs(2026, 3, 1));
  // The end is the first day of the next month and is itself outside the range.
  EXPECT_EQ(march.toDay(), localMs(2026, 4, 1));
  // Moving crosses the year in both directions: three back from March 2026 is December 2025, ten
  // on is January 2027.
  EXPECT_EQ(march.moved(-3).label(), "December 2025");
  EXPECT_EQ(march.moved(10).fileName(), "teaching-2027-01.csv");
  EXPECT_EQ(ReportMonth::holding(localMs(2026, 12, 31, 23, 59)).label(), "December 2026");

  EXPECT_EQ(durationLabel(45), "45\u2032");
  EXPECT_EQ(durationLabel(120), "2 h");
  EXPECT_EQ(durationLabel(165), "2 h 45\u2032");
  EXPECT_EQ(heldCountLabel({}), "none held");
  // Lessons of equal length show count times length. Mixed lengths show the count and the sum: 45
  // + 60 + 60 = 165 minutes, or 2 h 45′.
  EXPECT_EQ(heldCountLabel({45, 45, 45}), "3 \u00d7 45\u2032");
  EXPECT_EQ(heldCountLabel({45, 60, 60}), "3 \u00b7 2 h 45\u2032");
  EXPECT_EQ(hoursTaught(135), "2h 15m");
  EXPECT_EQ(hoursTaught(120), "2h");
}

// The small teacher on 25 March 2026, with a rate card, an own rate, a package, a student whose name
// needs quoting, lessons marked every way, lessons outside the month and payments with methods and
// notes that need quoting or disarming.
struct ReportFixture {
  ReportFixture() : data(*db.repo) {
    s = seedSmallTeacher(data, today);
    // The seed creates the studio but its id is not at hand, so it is looked up for the rate card
    // below.
    const auto places = db.database->getAllSync("SELECT id FROM teaching_places WHERE kind = 'studio'");
    const Id studio = places.front()["id"].get<std::string>();
    data.createRate({.placeId = studio, .mode = QString("in-person"), .label = QString("Private \u00b7 Studio"),
                     .currency = QString("EUR"), .amountCents = 4800, .perMinutes = 60});
    // An own rate of 30.00 beside the studio's 48.00 per hour, so the report has to choose between
    // them.
    data.updateStudent(s.ben, {{"rateCents", 3000}});
    dev = data.createStudent({.firstName = "Dev", .lastName = "Patel, \"DJ\"", .defaultLessonMinutes = 45});
    // 400.00 for ten lessons comes to 40.00 a lesson, a third way to arrive at a price.
    data.updateStudent(dev, {{"packageSize", 10}, {"packagePriceCents", 40000}});

    for (const auto& e : db.database->getAllSync("SELECT id, student_id, start_minutes FROM lesson_events")) {
      const Id id = e["id"].get<std::string>();
      // The start minute tells the seeded lessons apart: 630 is 10:30, 660 is 11:00, 900 is 15:00
      // and 990 is 16:30. A change to the seed's times would leave lessons unmarked here without
      // an error.
      const std::int64_t start = e["start_minutes"].get<std::int64_t>();
      // Carries a measured length as well, so the hours can differ from the planned ones.
      if (start == 630) data.updateLessonEvent(id, {{"status", "done"}, {"actualMinutes", 50}});
      if (start == 660) data.setLessonEventStatus(id, "done");
      if (start == 900) data.setLessonEventStatus(id, "excused");
      if (start == 990) data.setLessonEventStatus(id, "cancelled-teacher");
    }
    // Lies before March, as the lesson on 1 April lies after it; both should stay out of the
    // month's figures.
    data.createOneOffLesson(dev, localMs(2026, 2, 26), 960, 45, QString("done"));
    data.createOneOffLesson(dev, localMs(2026, 3, 4), 960, 45, QString("done"));
    data.createOneOffLesson(dev, localMs(2026, 3, 11), 960, 45, QString("no-show"));
    data.createOneOffLesson(dev, localMs(2026, 4, 1), 960, 45, QString("done"));
    // Created as held and then deleted, so it must not be counted either.
    data.softDeleteLessonEvent(data.createOneOffLesson(dev, localMs(2026, 3, 18), 960, 45, QString("done")));
    // No student has this id, so the report also meets a lesson whose student cannot be found.
    data.createOneOffLesson("gone-7", localMs(2026, 3, 2), 540, 30, QString("done"));

    // The note starts like a formula. The next payment's note has a comma and a line break, so it
    // needs quoting, and the last payment falls in April.
    data.createPayment(dev, localMs(2026, 3, 10), 20000, QString("EUR"), QString("transfer"), QString("=1+1"));
    data.createPayment(s.ana, today, 4800, QString("EUR"), QString("cash"), QString("March,\r\nthanks"));
    data.createPayment(s.chloe, localMs(2026, 4, 2), 9000, QString("EUR"), QString("card"));
  }

  // The zone must be set before the two members below, which compute local times. The database
  // comes before data because data refers to its repository.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  Day today = localMs(2026, 3, 25);
  tq::db::testing::TestDatabase db{"teaching-report", localMs(2026, 3, 25, 18), "r"};
  TeachingData data;
  SmallTeacher s;
  Id dev;
};

// Binary mode keeps the bytes as they are, which matters for the \r\n inside a quoted payment
// note. A missing file reads as empty text and fails the comparison.
std::string goldenText(const char* name) {
  std::ifstream in(std::string(TEACHING_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ReportCsv, MonthOfTheSmallTeacherMatchesTheGoldenFile) {
  ReportFixture f;
  const ReportMonth march{2026, 3};
  // The rows the golden file was written from, for the script beside it; kept where the next test
  // process does not sweep it away.
  if (const char* dir = std::getenv("TQ_TEST_DATA_ROOT")) {
    const tq::db::Bytes image = f.db.database->exportImage();
    std::ofstream(std::string(dir) + "/teaching-report-fixture.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }
  // The range runs from 1 March up to 1 April; the final true asks for the part per student.
  const ReportRequest request = loadReportRequest(*f.db.database, march.fromDay(), march.toDay(), march.label(), true);
  EXPECT_EQ(buildCsv(request).toStdString(), goldenText("teaching-2026-03.csv"));

  // A copy with that one flag changed: the per-student columns go, while the totals still follow
  // after a blank line and the text ends without a line break.
  ReportRequest bare = request;
  bare.perStudent = false;
  const QString csv = buildCsv(bare);
  EXPECT_FALSE(csv.contains(QStringLiteral("balance_all_time")));
  EXPECT_TRUE(csv.contains(QStringLiteral("\n\nTOTAL,lessons,missed,hours,earned,unpriced,collected\n")));
  EXPECT_FALSE(csv.endsWith(u'\n'));
}

TEST(ReportCsv, AllUnpricedMonthLeavesEarnedBlankAndAddsTheNote) {
  ReportFixture f;
  const ReportMonth march{2026, 3};
  ReportRequest request = loadReportRequest(*f.db.database, march.fromDay(), march.toDay(), march.label(), false);
  // Replaces the price lookup so that no lesson has a price, whatever the rates in the fixture
  // say.
  request.priceOf = [](const Student*, const LessonEvent&) { return std::optional<std::int64_t>(); };
  const QStringList lines = buildCsv(request).split(u'\n');
  // Stops here if the text is too short, since the indexes below count back from the end.
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.last(),
            "note,\"5 held lessons have no declared rate \u2014 blank value cells, excluded from every total\"");
  // Five held lessons, two missed, 4.00 hours, earned left blank instead of 0.00, five unpriced
  // and 473.00 collected. The collected sum does not depend on prices: 200.00 and 48.00 come from
  // the fixture and the other 225.00 from the seeded data.
  EXPECT_EQ(lines[lines.size() - 4], "March 2026,5,2,4.00,,5,473.00");
  EXPECT_EQ(lines[lines.size() - 2], "currency,EUR");
  const QString summary = buildSummary(request);
  EXPECT_TRUE(summary.contains(QStringLiteral("\nEarned: \u2014\n(5 lessons have no rate set and is not counted)\n")))
      << summary;
  // Without earnings there is nothing to divide by the hours, so the line is left out.
  EXPECT_FALSE(summary.contains(QStringLiteral("Effective hourly")));
}

TEST(ReportSummary, MonthOfTheSmallTeacher) {
  ReportFixture f;
  const ReportMonth march{2026, 3};
  // Uses the same rows and range as the CSV test, so the two golden files describe one month and
  // should change together.
  const ReportRequest request = loadReportRequest(*f.db.database, march.fromDay(), march.toDay(), march.label(), true);
  EXPECT_EQ(buildSummary(request).toStdString(), goldenText("teaching-2026-03-summary.txt"));
}

}  // namespace
