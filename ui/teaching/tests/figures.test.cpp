/*
 * Checks the calculations behind the teaching figures: work and money totals, balances, rankings,
 * attention items, rates, slot labels, terms and the register. The functions take plain lists of
 * lessons, students and payments, so each test builds its input with the small helpers below and
 * compares the result with numbers worked out by hand. Lessons refer to students by id, and some
 * ids are deliberately absent from the student list. Most dates are whole multiples of DAY; the
 * slot and register test uses Berlin dates and sets the time zone first.
 */
#include "teaching/figures.h"

#include <gtest/gtest.h>

#include "berlin.h"
#include "teaching/lesson_register.h"
#include "teaching/pricing.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {

constexpr std::int64_t DAY = 86'400'000;

// An empty measured value means the booked minutes count as the time taught, whereas a measured 0
// is a real value and counts as no time.
LessonEvent lesson(const QString& id, const QString& student, std::int64_t date, const QString& status, int booked = 60,
                   std::optional<int> measured = {}) {
  LessonEvent e;
  e.id = id;
  e.studentId = student;
  e.date = date;
  e.status = status;
  e.durationMinutes = booked;
  e.actualMinutes = measured;
  return e;
}

Student student(const QString& id, const QString& name = "S") {
  Student s;
  s.id = id;
  s.name = name;
  return s;
}

Payment payment(const QString& student, std::int64_t date, std::int64_t cents) {
  Payment p;
  p.studentId = student;
  p.date = date;
  p.amountCents = cents;
  return p;
}

}  // namespace

TEST(MoneyAndAttendance, WorkTotalsCountHeldMissedAndOpenLessons) {
  const std::int64_t from = 10 * DAY, to = 20 * DAY;
  // It lies inside the range with status done, so only deletedAt keeps it out of the totals.
  LessonEvent deleted = lesson("x", "a", from, status::done);
  deleted.deletedAt = 1;
  const std::vector<LessonEvent> events = {
      lesson("1", "a", from, status::done, 60, 75),         // on `from`: counted
      lesson("2", "a", to, status::done),                    // on `to`: not
      lesson("3", "a", from + DAY, status::excused, 45),
      lesson("4", "a", from + DAY, status::cancelledTeacher, 45),
      lesson("5", "a", from + 2 * DAY, status::makeup, 30),
      lesson("6", "a", from + 2 * DAY, status::scheduled, 30),
      lesson("7", "a", from + 3 * DAY, status::done, 60, 0),
      lesson("8", "a", from + 3 * DAY, status::noShow, 60),
      deleted};
  const WorkTotals t = workTotals(events, from, to);
  // Held are lessons 1 and 7, missed are 3 and 8, open are 5 and 6. Lesson 4, cancelled by the
  // teacher, enters none of the three groups and adds no planned minutes.
  EXPECT_EQ(t.lessons, 2);
  EXPECT_EQ(t.missed, 2);
  EXPECT_EQ(t.open, 2);
  EXPECT_EQ(t.minutes, 75);  // measured 0 counts 0
  // Planned minutes use the booked length even where a measured one exists. They split into the
  // three sums below: 120 held, 105 missed and 60 open make 285.
  EXPECT_EQ(t.plannedMinutes, 60 + 45 + 30 + 30 + 60 + 60);
  EXPECT_EQ(t.heldSlotMinutes, 120);
  EXPECT_EQ(t.missedMinutes, 105);
  EXPECT_EQ(t.openMinutes, 60);
  EXPECT_DOUBLE_EQ(*t.fillRate, 75.0 / 285.0);
  // Two held out of two held plus two missed; open lessons do not enter the rate.
  EXPECT_DOUBLE_EQ(*t.showRate, 0.5);

  // The fill rate is not capped at 1: 75 minutes taught in a 60 minute slot give 1.25.
  EXPECT_DOUBLE_EQ(*workTotals({lesson("1", "a", from, status::done, 60, 75)}, from, to).fillRate, 1.25);
  // With just a cancelled lesson both denominators are zero, so the rates are empty instead of 0.
  const WorkTotals none = workTotals({lesson("1", "a", from, status::cancelledTeacher)}, from, to);
  EXPECT_FALSE(none.fillRate);
  EXPECT_FALSE(none.showRate);
  EXPECT_EQ(none.plannedMinutes, 0);
  std::vector<LessonEvent> threeAndOne(3, lesson("h", "a", from, status::done));
  threeAndOne.push_back(lesson("e", "a", from, status::excused));
  EXPECT_DOUBLE_EQ(*workTotals(threeAndOne, from, to).showRate, 0.75);
}

TEST(MoneyAndAttendance, MoneyTotalsPriceHeldLessonsOnly) {
  const std::int64_t from = 10 * DAY, to = 20 * DAY;
  Student paid = student("a");
  paid.rateCents = 4000;
  Student package = student("p");
  package.packageSize = 3;
  package.packagePriceCents = 10000;
  Student sizeOnly = student("q");
  sizeOnly.packageSize = 3;
  sizeOnly.rateCents = 2500;
  // The package price is spread over its lessons and rounded to a cent: 10000 / 3 gives 3333. A
  // package size without a package price falls back to the student's rate.
  EXPECT_EQ(fallbackPriceOf(&package, {}), 3333);
  EXPECT_EQ(fallbackPriceOf(&sizeOnly, {}), 2500);
  EXPECT_EQ(fallbackPriceOf(nullptr, {}), std::nullopt);

  const std::vector<Student> students = {paid, package, student("free")};
  const std::vector<LessonEvent> events = {lesson("1", "a", from, status::done, 60),
                                           lesson("2", "a", from, status::done, 45, 75),
                                           lesson("3", "free", from, status::done),
                                           lesson("4", "p", from, status::scheduled)};
  const std::vector<Payment> payments = {payment("a", from, 1000), payment("nobody", to - 1, 500),
                                         payment("a", to, 9999)};
  const MoneyTotals m = moneyTotals(events, students, payments, from, to);
  // The default price is flat per lesson: both of student a's lessons cost 4000, although the
  // second was measured at 75 minutes. The scheduled lesson earns nothing.
  EXPECT_EQ(m.earnedCents, 8000);
  EXPECT_EQ(m.pricedLessons, 2);
  // Measured time is used where there is one: 60 + 75. The unpriced lesson's minutes stay out, so
  // they cannot lower the hourly figure.
  EXPECT_EQ(m.pricedMinutes, 135);
  EXPECT_EQ(m.unpricedLessons, 1);
  // 1000 + 500; the payment of 9999 falls on the excluded end of the range.
  EXPECT_EQ(m.collectedCents, 1500);  // a student missing from the list still pays
  EXPECT_EQ(m.outstandingCents, 6500);
  EXPECT_EQ(m.effectiveHourlyCents, 3556);  // 8000 over 2.25 hours

  // A price of zero differs from no price: the lesson counts as priced and the hourly figure is 0,
  // while without a price that figure is empty.
  const PriceOf zero = [](const Student*, const LessonEvent&) { return std::optional<std::int64_t>(0); };
  const MoneyTotals free = moneyTotals({lesson("1", "free", from, status::done)}, students, {}, from, to, zero);
  EXPECT_EQ(free.pricedLessons, 1);
  EXPECT_EQ(free.pricedMinutes, 60);
  EXPECT_EQ(free.effectiveHourlyCents, 0);
  const MoneyTotals unpriced = moneyTotals({lesson("1", "free", from, status::done)}, students, {}, from, to);
  EXPECT_EQ(unpriced.earnedCents, 0);
  EXPECT_FALSE(unpriced.effectiveHourlyCents);
  // Each lesson costs 4500, so two make 9000 over 60 + 75 minutes, which is 2.25 hours, or 4000 an
  // hour.
  const PriceOf nineThousand = [](const Student*, const LessonEvent&) { return std::optional<std::int64_t>(4500); };
  EXPECT_EQ(moneyTotals({lesson("1", "a", from, status::done, 60), lesson("2", "a", from, status::done, 75)}, students,
                        {}, from, to, nineThousand).effectiveHourlyCents,
            4000);
}

TEST(MoneyAndAttendance, BalancesAndRankings) {
  Student a = student("a", "Arne");
  a.rateCents = 3000;
  Student b = student("b", "Bea");
  b.rateCents = 3000;
  const std::vector<Student> students = {a, b};
  const std::vector<LessonEvent> events = {lesson("1", "a", DAY, status::done, 60), lesson("2", "a", 2 * DAY, status::done, 30),
                                           lesson("3", "b", DAY, status::done, 90), lesson("4", "b", DAY, status::done),
                                           lesson("5", "ghost", DAY, status::done, 120)};
  // The later payment comes first in the list, so lastPaymentAt has to be the latest date and not
  // the last entry. The balance is 2 × 3000 earned minus 2500 paid.
  const StudentBalance balance = studentBalance("a", events, students, {payment("a", 3 * DAY, 2000), payment("a", DAY, 500)});
  EXPECT_EQ(balance.earnedCents, 6000);
  EXPECT_EQ(balance.collectedCents, 2500);
  EXPECT_EQ(balance.balanceCents, 3500);
  EXPECT_EQ(balance.lastPaymentAt, 3 * DAY);
  EXPECT_EQ(balance.heldLessons, 2);

  const auto revenue = revenueByStudent(events, students, 0, 10 * DAY);
  ASSERT_EQ(revenue.size(), 3u);
  EXPECT_EQ(revenue[0].name, "Arne");  // equal cents: alphabetical
  EXPECT_EQ(revenue[1].name, "Bea");
  // A student id without a record keeps its row under a dash, and its lesson counts as unpriced
  // because there is no rate to use.
  EXPECT_EQ(revenue[2].name, QString::fromUtf8("—"));
  EXPECT_EQ(revenue[2].unpriced, 1);
  const auto hours = hoursByStudent(events, students, 0, 10 * DAY);
  // Bea has 90 + 60 = 150 minutes, the unknown student 120 and Arne 90, so the ranking by time
  // differs from the one by money.
  EXPECT_EQ(hours[0].name, "Bea");
  EXPECT_EQ(hours[0].minutes, 150);
  EXPECT_EQ(hours[1].name, QString::fromUtf8("—"));
  // Lessons of all students on a day are summed, the unknown one included: 60 + 90 + 60 + 120 =
  // 330.
  EXPECT_EQ(minutesByDay(events), (std::map<Day, std::int64_t>{{DAY, 330}, {2 * DAY, 30}}));
}

TEST(MoneyAndAttendance, NeedsAttentionOrdersWhatIsUrgent) {
  const std::int64_t now = 100 * DAY;
  Student quiet = student("q", "Quinn");
  Student owes = student("o", "Olga");
  owes.rateCents = 5000;
  Student package = student("p", "Pia");
  package.packageSize = 10;
  Student archived = student("x", "Xavier");
  // Xavier's last lesson was 90 days ago, far past the quiet limit, yet being archived keeps him
  // off the list.
  archived.archivedAt = 1;
  std::vector<LessonEvent> events = {
      lesson("q1", "q", now - 22 * DAY, status::done), lesson("q2", "q", now - 10 * DAY, status::noShow),
      lesson("o1", "o", now - 40 * DAY, status::done), lesson("o2", "o", now - 2 * DAY, status::done),
      lesson("o3", "o", now, status::scheduled),
      lesson("m1", "o", now - 5 * DAY, status::excused), lesson("m2", "o", now - 4 * DAY, status::noShow),
      lesson("m3", "o", now - 1 * DAY, status::makeup), lesson("x1", "x", now - 90 * DAY, status::done)};
  // Index 7 is m3, which becomes the make-up for m1. That leaves m2 as Olga's one missed lesson
  // still to reschedule.
  events[7].makeupForId = "m1";
  // Twelve held lessons against a package of 10: the remainder stops at 0 and does not go to -2.
  for (int i = 0; i < 12; ++i) events.push_back(lesson("p" + QString::number(i), "p", now - DAY, status::done));
  const auto items = needsAttention(events, {quiet, owes, package, archived}, {payment("o", now - 30 * DAY, 100)}, now);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, AttentionKind::quiet);
  // The last held lesson was 22 days ago, which is 3 whole weeks. The no-show since then does not
  // end the quiet spell but is reported as missed.
  EXPECT_EQ(items[0].detail, QString::fromUtf8("No lesson in 3 weeks · 1 missed since"));
  EXPECT_DOUBLE_EQ(items[0].weight, 103);
  // Equal weights keep the order of the students.
  EXPECT_EQ(items[1].kind, AttentionKind::owes);
  EXPECT_EQ(items[1].detail, "outstanding for 30 days");
  // Two held lessons at 5000 minus the payment of 100. The payment was made exactly 30 days ago,
  // which is enough to be listed.
  EXPECT_EQ(items[1].amountCents, 9900);
  EXPECT_DOUBLE_EQ(items[1].weight, 70);
  EXPECT_EQ(items[2].kind, AttentionKind::packageEnding);
  EXPECT_EQ(items[2].detail, QString::fromUtf8("Package finished — 0 lessons left"));
  EXPECT_EQ(items[3].kind, AttentionKind::makeupPending);
  EXPECT_EQ(items[3].studentId, "q");
  EXPECT_EQ(items[4].kind, AttentionKind::makeupPending);
  EXPECT_EQ(items[4].studentId, "o");  // of two missed lessons one has its make-up
  EXPECT_EQ(items[4].detail, "1 missed lesson to reschedule");
  EXPECT_EQ(attentionKindText(items[2].kind), "package-ending");

  // Exactly 21 days is not quiet; 29 days since a payment is not owing; without money no "owes".
  events[0].date = now - 21 * DAY;
  const auto later = needsAttention(events, {quiet, owes}, {payment("o", now - 29 * DAY, 100)}, now);
  for (const auto& item : later) EXPECT_NE(item.kind, AttentionKind::quiet);
  for (const auto& item : later) EXPECT_NE(item.kind, AttentionKind::owes);
  AttentionOptions noMoney;
  noMoney.includeMoney = false;
  for (const auto& item : needsAttention(events, {owes}, {}, now, noMoney)) EXPECT_NE(item.kind, AttentionKind::owes);
}

TEST(MoneyAndAttendance, RatesByStudentPlaceAndMode) {
  const std::vector<Place> places = {{"online", "online", "Zoom", {}}, {"studio", "studio", "Room", {}}};
  auto rate = [](const QString& id, std::optional<QString> place, std::optional<QString> mode, std::optional<std::int64_t> cents) {
    Rate r;
    r.id = id;
    r.placeId = place;
    r.mode = mode;
    r.amountCents = cents;
    return r;
  };
  // Sorted from the least to the most specific match, so that dropping rates from the back removes
  // the best remaining one each time. Place and mode together win, then place alone, then mode
  // alone, then a rate with neither.
  const std::vector<Rate> all = {rate("none", {}, {}, 2000), rate("noPlaceOnline", {}, QString("online"), 2500),
                                 rate("placeOnly", QString("online"), {}, 2800),
                                 rate("placeOnline", QString("online"), QString("online"), 3000)};
  Student s = student("s");
  // The mode is not set on the student; it follows from the kind of this place, which is "online".
  s.placeId = "online";
  const struct {
    int dropped;  // rates removed from the back of the list
    const char* wanted;
  } order[] = {{0, "placeOnline"}, {1, "placeOnly"}, {2, "noPlaceOnline"}, {3, "none"}};
  for (const auto& o : order) {
    const std::vector<Rate> some(all.begin(), all.end() - o.dropped);
    EXPECT_EQ(rateForStudent(s, some, places)->id, o.wanted);
  }
  Student nowhere = student("n");
  // A student without a place gets the single rate in the list. With two rates and nothing to
  // choose between them, the result is empty instead of a guess.
  EXPECT_EQ(rateForStudent(nowhere, {rate("r1", {}, QString("in-person"), 100)}, places)->id, "r1");
  EXPECT_FALSE(rateForStudent(nowhere, {rate("r1", {}, QString("x"), 100), rate("r2", {}, QString("y"), 100)}, places));

  Student own = student("own");
  own.rateCents = 4000;
  // The student's own rate covers 45 minutes, so the price scales with time.
  own.defaultLessonMinutes = 45;
  const auto price = makePriceOf(all, places);
  EXPECT_EQ(price(&own, lesson("1", "own", 0, status::done, 45)), 4000);
  // The measured 30 minutes set the price, not the booked 60: 4000 × 30 / 45 = 2667 after
  // rounding.
  EXPECT_EQ(price(&own, lesson("1", "own", 0, status::done, 60, 30)), 2667);
  Student package = student("p");
  package.packageSize = 10;
  package.packagePriceCents = 35000;
  // A package lesson costs 35000 / 10 = 3500 whatever its length, and this comes before the
  // general rates in the list.
  EXPECT_EQ(price(&package, lesson("1", "p", 0, status::done, 90)), 3500);
  EXPECT_EQ(ownRateOf(own).id, "student:own");
  // Without a rate there is no price, which callers must keep apart from a price of 0.
  EXPECT_EQ(lessonPriceCents(std::nullopt, 30), std::nullopt);
}

TEST(MoneyAndAttendance, SlotLabelsTermsAndTheRegister) {
  tq::teaching::testing::useBerlinTime();
  LessonTemplate slot;
  slot.weekday = 1;
  slot.startMinutes = 990;
  slot.durationMinutes = 45;
  slot.repeatWeeks = 2;
  slot.activeFrom = localMs(2026, 3, 3);
  // Weekday 1 is Tuesday and minute 990 is 16:30. The label shows the day, time and repeat for a
  // single slot; several slots of equal length give a count and length, and mixed lengths give
  // just the count.
  EXPECT_EQ(slotLabelOf({slot}), QString::fromUtf8("45′/2wk · Tu 16:30"));
  EXPECT_EQ(slotLabelOf({}), "var.");
  LessonTemplate other = slot;
  EXPECT_EQ(slotLabelOf({slot, other, other}), QString::fromUtf8("3×45′/wk"));
  other.durationMinutes = 30;
  EXPECT_EQ(slotLabelOf({slot, other}), "2 slots");

  const std::vector<Term> terms = {{"a", "Spring", 10 * DAY, 20 * DAY, {}}, {"b", "Summer", 30 * DAY, 40 * DAY, {}}};
  // Days 24 to 26 lie in the gap between the terms, where the nearer one is chosen. Day 24 is 4
  // days after Spring and 6 before Summer; day 25 is 5 from both, and the tie goes to the earlier
  // term.
  EXPECT_EQ(currentTerm(terms, 24 * DAY)->id, "a");
  EXPECT_EQ(currentTerm(terms, 26 * DAY)->id, "b");
  EXPECT_EQ(currentTerm(terms, 25 * DAY)->id, "a");
  EXPECT_EQ(currentTerm(terms, 35 * DAY)->id, "b");
  EXPECT_FALSE(currentTerm({}, 0));

  EXPECT_EQ(termWeeks(localMs(2026, 3, 25), localMs(2026, 3, 25), {}).size(), 1u);
  // Two years hold more than 100 weeks, but the list stops at 60.
  EXPECT_EQ(termWeeks(localMs(2026, 1, 1), localMs(2027, 12, 31), {}).size(), 60u);

  // A fully closed week shows a holiday even in the slot's off week; a slot before the term's first
  // day shows an empty cell in the first week.
  const std::vector<Closure> closures = {{localMs(2026, 3, 30), localMs(2026, 4, 5), {}}};
  // 18 March is a Wednesday, but weeks run from Monday, so the four start on 16, 23 and 30 March
  // and 6 April. The closure fills the third from Monday to Sunday.
  const auto weeks = termWeeks(localMs(2026, 3, 18), localMs(2026, 4, 12), closures);
  ASSERT_EQ(weeks.size(), 4u);
  EXPECT_TRUE(weeks[2].closedAll);
  const auto cells = buildRegisterRow({slot}, {}, weeks, closures);
  // The slot falls on every second Tuesday from 3 March: the 17th lies before the term begins, the
  // 24th is off, the 31st is closed and 7 April is off again.
  const RegisterCellKind kinds[] = {RegisterCellKind::none, RegisterCellKind::offWeek, RegisterCellKind::holiday,
                                    RegisterCellKind::offWeek};
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(registerCellKindText(cells[i].kind), registerCellKindText(kinds[i])) << i;
}

TEST(MoneyAndAttendance, SmallRulesOfTheStudentScreen) {
  const std::vector<LessonEvent> events = {lesson("1", "a", DAY, status::done), lesson("2", "a", DAY, status::done),
                                           lesson("3", "a", DAY, status::noShow), lesson("4", "a", DAY, status::excused),
                                           lesson("5", "a", DAY, status::makeup)};
  const AttendanceStats withPackage = attendanceStats(events, 10);
  EXPECT_EQ(withPackage.done, 2);
  EXPECT_EQ(withPackage.missed, 2);
  // Held lessons alone use up the package: 10 - 2 = 8. Missed lessons and the open make-up take
  // nothing from it.
  EXPECT_EQ(withPackage.left, 8);
  // Two held lessons from a package of 1 stop at 0, while a size of 0 means no package, so nothing
  // is reported as left.
  EXPECT_EQ(attendanceStats(events, 1).left, 0);
  EXPECT_FALSE(attendanceStats(events, 0).left);

  LessonOccurrence off, on;
  off.studentId = on.studentId = "a";
  off.status = status::cancelledTeacher;
  on.key = "next";
  // The cancelled occurrence comes first in the list and is passed over; when it is the only one,
  // the result is empty.
  EXPECT_EQ(nextOccurrenceOf({off, on}, "a")->key, "next");
  EXPECT_FALSE(nextOccurrenceOf({off}, "a"));
  EXPECT_TRUE(scheduleKindPlan("fixed").makesTemplate);
  EXPECT_TRUE(scheduleKindPlan("trial").makesOneOff);
  // A variable schedule creates neither a repeating template nor a single lesson.
  EXPECT_FALSE(scheduleKindPlan("variable").makesTemplate || scheduleKindPlan("variable").makesOneOff);
  const Place online{"p", "online", "Zoom", {}}, school{"q", "school", "Hall", {}};
  // The mode comes from the place's kind, not its name: "online" stays online, a school counts as
  // in-person, and no place gives no mode.
  EXPECT_EQ(modeOfPlace(&online), "online");
  EXPECT_EQ(modeOfPlace(&school), "in-person");
  EXPECT_FALSE(modeOfPlace(nullptr));
}
