/*
 * Turns a ReportRequest into a CSV export or a short text summary, and holds the month arithmetic
 * and duration labels that go with them. Both builders take period figures from periodTotals with
 * the same price rule, so their totals agree. The CSV adds dated lesson and payment rows and, on
 * request, a block per student. Throughout, an amount that cannot be priced is left blank and
 * counted as unpriced, so that it is not mistaken for zero.
 */
#include "teaching/report.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

#include "teaching/formats.h"

namespace tq::teaching {

namespace {

// The end day is exclusive: a row dated exactly toDay belongs to the next span.
bool inReportSpan(Day day, const ReportRequest& r) { return day >= r.fromDay && day < r.toDay; }

const Student* reportStudent(const std::vector<Student>& students, const QString& id) {
  for (const Student& s : students)
    if (s.id == id) return &s;
  return nullptr;
}

// A student who is not in the list, such as a deleted one, is shown by id so the row can still be
// told apart.
QString studentCell(const ReportRequest& r, const QString& studentId) {
  const Student* s = reportStudent(r.students, studentId);
  return csvText(s ? s->name : studentId);
}

PriceOf priceRuleOf(const ReportRequest& r) { return r.priceOf ? r.priceOf : PriceOf(fallbackPriceOf); }

QString hoursDecimal(std::int64_t minutes) { return QString::number(double(minutes) / 60.0, 'f', 2); }

// The result points into rows, which must therefore outlive it. The stable sort keeps rows of the
// same date in their incoming order.
template <class T>
std::vector<const T*> sortedByDate(const std::vector<T>& rows, const ReportRequest& r) {
  std::vector<const T*> out;
  for (const T& row : rows)
    if (!row.deletedAt && inReportSpan(row.date, r)) out.push_back(&row);
  std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->date < b->date; });
  return out;
}

}  // namespace

QString csvText(const std::optional<QString>& value) {
  if (!value) return {};
  QString v = *value;
  // A spreadsheet reads a cell opening with one of these as a formula (a TAB or CR before it too).
  static const QString formulaStarts = QStringLiteral("=+-@\t\r");
  // The apostrophe goes in before the quoting test, so a value that needs both gets both: =A1;B2
  // becomes '=A1;B2 and is then wrapped in quotes.
  if (!v.isEmpty() && formulaStarts.contains(v[0])) v.prepend(u'\'');
  static const QString special = QStringLiteral("\",\n;\r");
  // Plain values go out unquoted. Otherwise inner quotes are doubled before the outer pair is
  // added, so that a reader can tell the two apart.
  if (std::none_of(v.begin(), v.end(), [](QChar c) { return special.contains(c); })) return v;
  v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + v + u'"';
}

// The sign is written separately because -5 / 100 is 0 and would lose it: -5 gives -0.05 and 1234
// gives 12.34. No amount gives an empty cell, while zero gives 0.00.
QString csvMoney(std::optional<std::int64_t> cents) {
  if (!cents) return {};
  const std::int64_t a = std::llabs(*cents);
  return QStringLiteral("%1%2.%3")
      .arg(*cents < 0 ? QStringLiteral("-") : QString())
      .arg(a / 100)
      .arg(int(a % 100), 2, 10, QChar(u'0'));
}

QString csvDay(Day day) { return QDateTime::fromMSecsSinceEpoch(day).date().toString(QStringLiteral("yyyy-MM-dd")); }

QString buildCsv(const ReportRequest& r) {
  // One rule prices the lesson rows, the student block and the totals, so the sections cannot
  // disagree on a price.
  const PriceOf priceOf = priceRuleOf(r);
  QStringList lines;
  lines << QStringLiteral("date,student,status,scheduled_min,actual_min,value");
  for (const LessonEvent* e : sortedByDate(r.events, r)) {
    const bool held = isHeld(*e);
    QString value;
    // A lesson that was not held keeps an empty value, and so does a held one without a price.
    if (held) value = csvMoney(priceOf(reportStudent(r.students, e->studentId), *e));
    lines << QStringList{csvDay(e->date), studentCell(r, e->studentId), e->status,
                         QString::number(e->durationMinutes), held ? QString::number(heldMinutes(*e)) : QString(), value}
                 .join(u',');
  }

  // The empty string becomes a blank line that separates this section, with its own header, from
  // the one before.
  lines << QString() << QStringLiteral("payment_date,student,amount,method,note");
  for (const Payment* p : sortedByDate(r.payments, r))
    lines << QStringList{csvDay(p->date), studentCell(r, p->studentId), csvMoney(p->amountCents), csvText(p->method),
                         csvText(p->note)}
                 .join(u',');

  if (r.perStudent) {
    lines << QString() << QStringLiteral("student,lessons,missed,minutes,earned,unpriced,collected,balance_all_time");
    for (const Student& s : r.students) {
      if (s.deletedAt) continue;
      bool any = false;
      int held = 0, missed = 0, unpriced = 0;
      std::int64_t minutes = 0, earned = 0;
      for (const LessonEvent& e : r.events) {
        if (e.deletedAt || e.studentId != s.id || !inReportSpan(e.date, r)) continue;
        any = true;
        if (isMissed(e)) ++missed;
        if (!isHeld(e)) continue;
        ++held;
        minutes += heldMinutes(e);
        if (auto price = priceOf(&s, e)) earned += *price;
        else ++unpriced;
      }
      // A student with payments but no lessons in the span gets no row here; the payments are
      // still listed in the section above.
      if (!any) continue;
      std::int64_t collected = 0;
      for (const Payment& p : r.payments)
        if (!p.deletedAt && p.studentId == s.id && inReportSpan(p.date, r)) collected += p.amountCents;
      // The balance is worked out from the unfiltered rows and takes no span, so it can differ
      // from earned minus collected on the same line.
      const StudentBalance all = studentBalance(s.id, r.events, r.students, r.payments, priceOf);
      // Earned is blank only if each held lesson lacks a price. With 3 held and 1 unpriced it
      // shows the sum of the other two, and with none held it shows 0.00.
      const bool noEarned = unpriced > 0 && unpriced == held;
      const bool noBalance = all.heldLessons > 0 && all.unpricedLessons == all.heldLessons;
      lines << QStringList{csvText(s.name),
                           QString::number(held),
                           QString::number(missed),
                           QString::number(minutes),
                           noEarned ? QString() : csvMoney(earned),
                           QString::number(unpriced),
                           csvMoney(collected),
                           noBalance ? QString() : csvMoney(all.balanceCents)}
                   .join(u',');
    }
  }

  const PeriodTotals t = periodTotals(r.events, r.students, r.payments, r.fromDay, r.toDay, priceOf);
  const bool noEarned = t.money.unpricedLessons > 0 && t.money.pricedLessons == 0;
  lines << QString() << QStringLiteral("TOTAL,lessons,missed,hours,earned,unpriced,collected")
        << QStringList{csvText(r.label),
                       QString::number(t.work.lessons),
                       QString::number(t.work.missed),
                       hoursDecimal(t.work.minutes),
                       noEarned ? QString() : csvMoney(t.money.earnedCents),
                       QString::number(t.money.unpricedLessons),
                       csvMoney(t.money.collectedCents)}
               .join(u',');
  lines << QString() << QStringLiteral("currency,") + r.currency;
  if (const int n = t.money.unpricedLessons; n > 0)
    lines << QStringLiteral("note,") +
                 csvText(QStringLiteral("%1 %2 no declared rate \u2014 blank value cells, excluded from every total")
                             .arg(n)
                             .arg(n == 1 ? QStringLiteral("held lesson has") : QStringLiteral("held lessons have")));
  return lines.join(u'\n');
}

// Gives 2h for 120 minutes, 1h 30m for 90 and 0h 45m for 45.
QString hoursTaught(std::int64_t minutes) {
  QString text = QStringLiteral("%1h").arg(minutes / 60);
  if (minutes % 60 != 0) text += QStringLiteral(" %1m").arg(minutes % 60);
  return text;
}

QString buildSummary(const ReportRequest& r) {
  const PeriodTotals t = periodTotals(r.events, r.students, r.payments, r.fromDay, r.toDay, priceRuleOf(r));
  const int unpriced = t.money.unpricedLessons;
  QStringList lines;
  lines << r.label + QStringLiteral(" \u2014 teaching report");
  lines << QStringLiteral("Hours taught: ") + hoursTaught(t.work.minutes);
  QString lessons = QStringLiteral("Lessons: %1").arg(t.work.lessons);
  if (t.work.missed != 0) lessons += QStringLiteral(" \u00b7 %1 missed").arg(t.work.missed);
  lines << lessons;
  // With no priced lesson at all, earned is passed on as absent instead of as a zero sum.
  const bool noEarned = unpriced > 0 && t.money.pricedLessons == 0;
  lines << QStringLiteral("Earned: ") +
               fmtMoney(noEarned ? std::nullopt : std::optional<double>(double(t.money.earnedCents)), r.currency);
  if (unpriced > 0)
    lines << QStringLiteral("(%1 %2 no rate set and is not counted)")
                 .arg(unpriced)
                 .arg(unpriced == 1 ? QStringLiteral("lesson has") : QStringLiteral("lessons have"));
  lines << QStringLiteral("Collected: ") + fmtMoney(double(t.money.collectedCents), r.currency);
  if (t.money.effectiveHourlyCents)
    lines << QStringLiteral("Effective hourly: ") + fmtMoney(double(*t.money.effectiveHourlyCents), r.currency) +
                 QStringLiteral("/h");
  lines.removeAll(QString());
  return lines.join(u'\n');
}

// Local midnight on the first of the month, in milliseconds since the epoch.
Day ReportMonth::fromDay() const { return QDateTime(QDate(year, month, 1), QTime(0, 0)).toMSecsSinceEpoch(); }
// The start of the next month, used as an exclusive end. Going through the calendar covers months
// of different length and clock changes.
Day ReportMonth::toDay() const { return moved(1).fromDay(); }

QString ReportMonth::label() const {
  // Indexed by month - 1, so month must lie between 1 and 12.
  static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
  return QStringLiteral("%1 %2").arg(QLatin1String(names[month - 1])).arg(year);
}

// Zero padding makes the names sort by date, as in teaching-2024-03.csv.
QString ReportMonth::fileName() const {
  return QStringLiteral("teaching-%1-%2.csv").arg(year, 4, 10, QChar(u'0')).arg(month, 2, 10, QChar(u'0'));
}

// Counts months from year 0 so that a step can cross a year: December 2024 plus 1 is index 24300,
// which is January 2025.
ReportMonth ReportMonth::moved(int months) const {
  const int index = year * 12 + (month - 1) + months;
  // Integer division rounds toward zero, so a negative index is shifted by 11 to round down; index
  // -1 then gives year -1, month 12.
  const int y = index >= 0 ? index / 12 : (index - 11) / 12;
  return {y, index - y * 12 + 1};
}

ReportMonth ReportMonth::holding(Day day) {
  const QDate d = QDateTime::fromMSecsSinceEpoch(day).date();
  return {d.year(), d.month()};
}

// Gives 45′ for 45 minutes, 2 h for 120 and 1 h 30′ for 90.
QString durationLabel(int minutes) {
  if (minutes < 60) return QStringLiteral("%1\u2032").arg(minutes);
  if (minutes % 60 == 0) return QStringLiteral("%1 h").arg(minutes / 60);
  return QStringLiteral("%1 h %2\u2032").arg(minutes / 60).arg(minutes % 60);
}

// Equal lessons are shown as a product and mixed ones as a total: 60, 60, 60 gives 3 × 60′, while
// 60, 45 gives 2 · 1 h 45′.
QString heldCountLabel(const std::vector<int>& each) {
  if (each.empty()) return QStringLiteral("none held");
  const int n = int(each.size());
  if (std::all_of(each.begin(), each.end(), [&](int m) { return m == each.front(); }))
    return QStringLiteral("%1 \u00d7 %2\u2032").arg(n).arg(each.front());
  int total = 0;
  for (int m : each) total += m;
  return QStringLiteral("%1 \u00b7 ").arg(n) + durationLabel(total);
}

}  // namespace tq::teaching
