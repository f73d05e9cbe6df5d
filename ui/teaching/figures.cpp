/*
 * Computes work and money figures from lists of lessons, students and payments. Nothing is stored:
 * the functions read their arguments and return totals, ranked lists or items needing attention.
 * The period functions share one half-open span check, money is earned only by lessons whose
 * status is done, and prices come from the caller's pricing function or else from the student. The
 * attention list builds on the balance calculation and gives each finding a weight that sets its
 * place.
 */
#include "teaching/figures.h"

#include <algorithm>
#include <set>

#include "internal/rounding.h"

namespace tq::teaching {
namespace {

constexpr std::int64_t DAY_MS = 86'400'000;

// from counts and to does not, so adjoining periods do not count a lesson twice.
bool inSpan(Day date, Day from, Day to) { return date >= from && date < to; }

const Student* findStudent(const std::vector<Student>& students, const QString& id) {
  for (const Student& s : students)
    if (s.id == id) return &s;
  return nullptr;
}

std::optional<std::int64_t> priceWith(const PriceOf& priceOf, const Student* student, const LessonEvent& e) {
  // An empty pricing function selects the fallback. A supplied one decides alone: if it returns
  // nothing, the lesson is unpriced and the fallback is not tried.
  return priceOf ? priceOf(student, e) : fallbackPriceOf(student, e);
}

QString nameOr(const Student* s) { return s ? s->name : QStringLiteral("\u2014"); }

}  // namespace

bool isHeld(const LessonEvent& e) { return e.status == status::done; }
bool isMissed(const LessonEvent& e) { return e.status == status::noShow || e.status == status::excused; }
bool isUpcoming(const LessonEvent& e) { return e.status == status::scheduled; }
// A recorded actualMinutes wins even when it is 0.
int heldMinutes(const LessonEvent& e) { return e.actualMinutes ? *e.actualMinutes : e.durationMinutes; }

std::optional<std::int64_t> packageLessonCents(const Student& s) {
  // The size is checked before it is used as a divisor. A package of 10 lessons for 45000 cents
  // gives 4500 a lesson.
  if (s.packageSize && *s.packageSize > 0 && s.packagePriceCents)
    return roundCents(double(*s.packagePriceCents) / double(*s.packageSize));
  return std::nullopt;
}

std::optional<std::int64_t> fallbackPriceOf(const Student* s, const LessonEvent&) {
  if (!s) return std::nullopt;
  // The package price takes precedence over rateCents.
  if (auto package = packageLessonCents(*s)) return package;
  return s->rateCents;
}

WorkTotals workTotals(const std::vector<LessonEvent>& events, Day from, Day to) {
  WorkTotals t;
  for (const LessonEvent& e : events) {
    // cancelledTeacher lessons drop out before planned minutes are added, so they do not lower the
    // fill rate.
    if (e.deletedAt || !inSpan(e.date, from, to) || e.status == status::cancelledTeacher) continue;
    t.plannedMinutes += e.durationMinutes;
    if (isHeld(e)) {
      ++t.lessons;
      t.minutes += heldMinutes(e);
      t.heldSlotMinutes += e.durationMinutes;
    } else if (isMissed(e)) {
      ++t.missed;
      t.missedMinutes += e.durationMinutes;
    } else {
      // Takes the remaining statuses, so a makeup lesson counts as open.
      ++t.open;
      t.openMinutes += e.durationMinutes;
    }
  }
  // 75 held minutes out of 100 planned give 0.75. The rate can pass 1, because held time is the
  // actual length and planned time the booked one.
  if (t.plannedMinutes > 0) t.fillRate = double(t.minutes) / double(t.plannedMinutes);
  // Open lessons are left out: 8 held and 2 missed give 0.8.
  if (t.lessons + t.missed > 0) t.showRate = double(t.lessons) / double(t.lessons + t.missed);
  return t;
}

MoneyTotals moneyTotals(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                        const std::vector<Payment>& payments, Day from, Day to, const PriceOf& priceOf) {
  MoneyTotals m;
  for (const LessonEvent& e : events) {
    if (e.deletedAt || !isHeld(e) || !inSpan(e.date, from, to)) continue;
    if (auto price = priceWith(priceOf, findStudent(students, e.studentId), e)) {
      m.earnedCents += *price;
      ++m.pricedLessons;
      // Only priced lessons add minutes, so unpriced ones do not pull down the hourly figure.
      m.pricedMinutes += heldMinutes(e);
    } else {
      ++m.unpricedLessons;
    }
  }
  for (const Payment& p : payments)
    if (!p.deletedAt && inSpan(p.date, from, to)) m.collectedCents += p.amountCents;
  // Lessons and payments are each placed by their own date, so a span can come out negative when
  // payments for other periods fall into it.
  m.outstandingCents = m.earnedCents - m.collectedCents;
  // 9000 cents over 120 priced minutes give 4500 an hour.
  if (m.pricedMinutes > 0) m.effectiveHourlyCents = roundCents(double(m.earnedCents) / (double(m.pricedMinutes) / 60.0));
  return m;
}

PeriodTotals periodTotals(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                          const std::vector<Payment>& payments, Day from, Day to, const PriceOf& priceOf) {
  return {workTotals(events, from, to), moneyTotals(events, students, payments, from, to, priceOf)};
}

StudentBalance studentBalance(const QString& studentId, const std::vector<LessonEvent>& events,
                              const std::vector<Student>& students, const std::vector<Payment>& payments,
                              const PriceOf& priceOf) {
  StudentBalance b;
  const Student* student = findStudent(students, studentId);
  for (const LessonEvent& e : events) {
    if (e.deletedAt || !isHeld(e) || e.studentId != studentId) continue;
    ++b.heldLessons;
    if (auto price = priceWith(priceOf, student, e)) b.earnedCents += *price;
    else ++b.unpricedLessons;
  }
  for (const Payment& p : payments) {
    if (p.deletedAt || p.studentId != studentId) continue;
    b.collectedCents += p.amountCents;
    if (!b.lastPaymentAt || p.date > *b.lastPaymentAt) b.lastPaymentAt = p.date;
  }
  // Covers the whole history with no span. Above zero, the held lessons are worth more than the
  // student has paid.
  b.balanceCents = b.earnedCents - b.collectedCents;
  return b;
}

namespace {

template <class Entry>
Entry& entryFor(std::vector<Entry>& list, const LessonEvent& e, const std::vector<Student>& students) {
  // The returned reference points into the vector, so it holds only until another entry is added;
  // callers use it within a single turn of their loop.
  for (Entry& entry : list)
    if (entry.id == e.studentId) return entry;
  Entry entry;
  entry.id = e.studentId;
  entry.name = nameOr(findStudent(students, e.studentId));
  list.push_back(entry);
  return list.back();
}

}  // namespace

std::vector<StudentRevenue> revenueByStudent(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                             Day from, Day to, const PriceOf& priceOf) {
  std::vector<StudentRevenue> list;
  for (const LessonEvent& e : events) {
    if (e.deletedAt || !isHeld(e) || !inSpan(e.date, from, to)) continue;
    StudentRevenue& r = entryFor(list, e, students);
    ++r.lessons;
    if (auto price = priceWith(priceOf, findStudent(students, e.studentId), e)) r.cents += *price;
    else ++r.unpriced;
  }
  std::stable_sort(list.begin(), list.end(), [](const StudentRevenue& a, const StudentRevenue& b) {
    return a.cents != b.cents ? a.cents > b.cents : QString::localeAwareCompare(a.name, b.name) < 0;
  });
  return list;
}

std::vector<StudentHours> hoursByStudent(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                         Day from, Day to) {
  std::vector<StudentHours> list;
  for (const LessonEvent& e : events) {
    if (e.deletedAt || !isHeld(e) || !inSpan(e.date, from, to)) continue;
    StudentHours& h = entryFor(list, e, students);
    ++h.lessons;
    h.minutes += heldMinutes(e);
  }
  std::stable_sort(list.begin(), list.end(), [](const StudentHours& a, const StudentHours& b) {
    return a.minutes != b.minutes ? a.minutes > b.minutes : QString::localeAwareCompare(a.name, b.name) < 0;
  });
  return list;
}

std::map<Day, std::int64_t> minutesByDay(const std::vector<LessonEvent>& events) {
  std::map<Day, std::int64_t> days;
  for (const LessonEvent& e : events)
    if (!e.deletedAt && isHeld(e)) days[e.date] += heldMinutes(e);
  return days;
}

QString attentionKindText(AttentionKind kind) {
  switch (kind) {
    case AttentionKind::quiet: return QStringLiteral("quiet");
    case AttentionKind::owes: return QStringLiteral("owes");
    case AttentionKind::packageEnding: return QStringLiteral("package-ending");
    case AttentionKind::makeupPending: return QStringLiteral("makeup-pending");
  }
  return {};
}

std::vector<AttentionItem> needsAttention(const std::vector<LessonEvent>& events, const std::vector<Student>& students,
                                          const std::vector<Payment>& payments, std::int64_t now,
                                          const AttentionOptions& options) {
  std::vector<AttentionItem> items;
  for (const Student& s : students) {
    if (s.deletedAt || s.archivedAt) continue;
    std::vector<const LessonEvent*> own;
    for (const LessonEvent& e : events)
      if (!e.deletedAt && e.studentId == s.id) own.push_back(&e);
    auto add = [&](AttentionKind kind, QString detail, double weight, std::optional<std::int64_t> amount = {}) {
      items.push_back({kind, s.id, s.name, std::move(detail), weight, amount});
    };

    std::optional<Day> lastHeld, firstHeld;
    int held = 0;
    bool bookedAhead = false;
    for (const LessonEvent* e : own) {
      if (isHeld(*e)) {
        ++held;
        if (!lastHeld || e->date > *lastHeld) lastHeld = e->date;
        if (!firstHeld || e->date < *firstHeld) firstHeld = e->date;
      }
      if (isUpcoming(*e) && e->date >= now) bookedAhead = true;
    }
    // Needs at least one held lesson, so a student who has not started yet is not reported as
    // quiet.
    if (lastHeld && now - *lastHeld > std::int64_t(options.quietDays) * DAY_MS && !bookedAhead) {
      // Whole weeks, rounded down: 24 days read as 3 weeks and weigh 103.
      const std::int64_t weeks = (now - *lastHeld) / WEEK_MS;
      int missedSince = 0;
      for (const LessonEvent* e : own)
        if (isMissed(*e) && e->date > *lastHeld) ++missedSince;
      QString detail = QStringLiteral("No lesson in %1 weeks").arg(weeks);
      if (missedSince > 0) detail += QStringLiteral(" \u00B7 %1 missed since").arg(missedSince);
      add(AttentionKind::quiet, detail, 100.0 + double(weeks));
    }

    if (options.includeMoney) {
      const StudentBalance b = studentBalance(s.id, events, students, payments, options.priceOf);
      if (b.balanceCents > 0) {
        // The wait is counted from the last payment, or from the first held lesson if nothing was
        // paid. With neither it starts now and comes to 0 days.
        const std::int64_t since = b.lastPaymentAt ? *b.lastPaymentAt : firstHeld.value_or(now);
        const std::int64_t days = (now - since) / DAY_MS;
        // The weight rises by one every three days and tops out at 100, where the weights of quiet
        // students begin: 30 days give 70, and 120 or more give 100.
        if (days >= options.oweDays)
          add(AttentionKind::owes, QStringLiteral("outstanding for %1 days").arg(days),
              60.0 + std::min(40.0, double(days) / 3.0), b.balanceCents);
      }
    }

    if (s.packageSize && *s.packageSize > 0) {
      const std::int64_t left = *s.packageSize - held;
      // Two or more lessons left produce no item.
      if (left <= 0) add(AttentionKind::packageEnding, QStringLiteral("Package finished \u2014 0 lessons left"), 70);
      else if (left == 1) add(AttentionKind::packageEnding, QStringLiteral("1 lesson left in the package"), 70);
    }

    // Ids of lessons that another lesson makes up for. Since own leaves out deleted events,
    // deleting the makeup lesson sets the missed one back to pending.
    std::set<QString> madeUp;
    for (const LessonEvent* e : own)
      if (e->makeupForId) madeUp.insert(*e->makeupForId);
    int pending = 0;
    for (const LessonEvent* e : own)
      if (isMissed(*e) && !madeUp.count(e->id)) ++pending;
    // One lesson weighs 51 and each further one adds 1, so 21 or more pass a package item at 70.
    if (pending == 1) add(AttentionKind::makeupPending, QStringLiteral("1 missed lesson to reschedule"), 51);
    else if (pending > 1)
      add(AttentionKind::makeupPending, QStringLiteral("%1 missed lessons to reschedule").arg(pending), 50.0 + pending);
  }
  // Stable, so items of equal weight keep the order of the students and of the checks above.
  std::stable_sort(items.begin(), items.end(), [](const AttentionItem& a, const AttentionItem& b) { return a.weight > b.weight; });
  return items;
}

}  // namespace tq::teaching
