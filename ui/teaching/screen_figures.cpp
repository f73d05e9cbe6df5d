/*
 * Describes the figures behind the teaching screens as specs, each made of a list of sources and a
 * function that turns their rows into JSON. The sources load whole live tables, and the function
 * narrows them to the wanted days and does the sums with the shared pricing and totals code. Rows
 * reach the function by index in the order the sources are listed, so adding or moving a source
 * means renumbering the uses of rows. Money without a known price is sent as null or counted as
 * unpriced, and the finished labels are composed here too.
 */
#include "teaching/screen_figures.h"

#include <QStringList>
#include <algorithm>

#include "teaching/figures.h"
#include "teaching/formats.h"
#include "teaching/pricing.h"
#include "teaching/report.h"
#include "teaching/rows.h"

namespace tq::teaching {

namespace {

ModelSource liveSource(const std::string& table, std::string orderBy = "rowid") {
  // The table and order are captured by value because the reader runs after this call has
  // returned. Deleted rows are dropped here, so the functions below do not test deletedAt again.
  return {{table}, [table, orderBy](db::Database& db) { return selectRows(db, table, "deleted_at IS NULL", {}, orderBy); }};
}

// The database's clock as one row, read again whenever lessons or students change.
ModelSource clockSource() {
  // Returns exactly one row, which is why the readers of it call front() without testing for
  // empty.
  return {{"lesson_events", "students"}, [](db::Database& db) { return Rows{tq::Json{{"now", db.now()}}}; }};
}

// Keeps an unknown amount as null, so that a screen can tell it from zero.
tq::Json centsOrNull(std::optional<std::int64_t> cents) { return cents ? tq::Json(*cents) : tq::Json(nullptr); }
tq::Json rateOrNull(std::optional<double> rate) { return rate ? tq::Json(*rate) : tq::Json(nullptr); }

}  // namespace

// Row order: 0 lessons, 1 students, 2 payments, 3 rates, 4 places, 5 teacher preferences.
ModelSpec monthReportSpec(Day from, Day to) {
  return {{liveSource("lesson_events"), liveSource("students"), liveSource("payments"),
           liveSource("teaching_rates", "sort_order"), liveSource("teaching_places", "sort_order"),
           {{"teacher_prefs"}, [](db::Database& db) { return selectRows(db, "teacher_prefs", "id = 'default'"); }}},
          [from, to](const auto& rows) {
            // Rates arrive in sort_order, and the first match wins when a student's rate is looked
            // up.
            const auto priceOf = makePriceOf(mapRows<Rate>(*rows[3], rateFrom), mapRows<Place>(*rows[4], placeFrom));
            const PeriodTotals t = periodTotals(mapRows<LessonEvent>(*rows[0], lessonEventFrom),
                                                mapRows<Student>(*rows[1], studentFrom),
                                                mapRows<Payment>(*rows[2], paymentFrom), from, to, priceOf);
            // True when there are unpriced lessons and no priced one. The earned sum would then be
            // a misleading zero, so it and the difference are sent as null.
            const bool noEarned = t.money.unpricedLessons > 0 && t.money.pricedLessons == 0;
            // The preferences row may not exist, and front() on an empty list is undefined, hence
            // the test first.
            const auto code = rows[5]->empty() ? std::nullopt : optText(rows[5]->front(), "currency");
            return tq::Json{
                {"lessons", t.work.lessons},
                {"missed", t.work.missed},
                {"minutes", t.work.minutes},
                {"hours", hoursTaught(t.work.minutes).toStdString()},
                {"earnedCents", noEarned ? tq::Json(nullptr) : tq::Json(t.money.earnedCents)},
                {"differenceCents", noEarned ? tq::Json(nullptr) : tq::Json(t.money.earnedCents - t.money.collectedCents)},
                {"unpriced", t.money.unpricedLessons},
                {"collectedCents", t.money.collectedCents},
                {"effectiveHourlyCents", centsOrNull(t.money.effectiveHourlyCents)},
                {"currency", code && !code->isEmpty() ? code->toStdString() : std::string("EUR")}};
          }};
}

// Row order: 0 lessons, 1 students, 2 clock. No payments or rates are loaded, so this spec carries
// no money figures.
ModelSpec teachingStatsSpec(Day from, Day to) {
  return {{liveSource("lesson_events"), liveSource("students"), clockSource()}, [from, to](const auto& rows) {
            const auto events = mapRows<LessonEvent>(*rows[0], lessonEventFrom);
            const auto students = mapRows<Student>(*rows[1], studentFrom);
            const std::int64_t now = rows[2]->front().value("now", std::int64_t(0));
            const WorkTotals w = workTotals(events, from, to);
            tq::Json hours = tq::Json::array();
            for (const StudentHours& h : hoursByStudent(events, students, from, to))
              hours.push_back({{"id", h.id.toStdString()}, {"name", h.name.toStdString()}, {"minutes", h.minutes},
                               {"lessons", h.lessons}});
            tq::Json days = tq::Json::object();
            // Takes all live lessons and not just the span, so days outside from and to can
            // appear. The day number is turned into text because JSON object keys must be strings.
            for (const auto& [day, minutes] : minutesByDay(events)) days[std::to_string(day)] = minutes;
            AttentionOptions options;
            // Payments are not among the sources, so items about money could not be judged here.
            options.includeMoney = false;
            tq::Json attention = tq::Json::array();
            for (const AttentionItem& a : needsAttention(events, students, {}, now, options)) {
              // Keeps the first six items in the order needsAttention returns them.
              if (attention.size() == 6) break;
              attention.push_back({{"kind", attentionKindText(a.kind).toStdString()},
                                   {"studentId", a.studentId.toStdString()},
                                   {"name", a.name.toStdString()},
                                   {"detail", a.detail.toStdString()}});
            }
            // Looks at all live lessons, so it can be true while the chosen span has no held
            // lesson.
            bool anyDone = false;
            for (const LessonEvent& e : events) anyDone = anyDone || isHeld(e);
            return tq::Json{{"work",
                             {{"lessons", w.lessons},
                              {"missed", w.missed},
                              {"open", w.open},
                              {"minutes", w.minutes},
                              {"plannedMinutes", w.plannedMinutes},
                              {"heldSlotMinutes", w.heldSlotMinutes},
                              {"missedMinutes", w.missedMinutes},
                              {"openMinutes", w.openMinutes},
                              {"fillRate", rateOrNull(w.fillRate)},
                              {"showRate", rateOrNull(w.showRate)}}},
                            {"hours", hours},
                            {"dayMinutes", days},
                            {"attention", attention},
                            {"anyDone", anyDone}};
          }};
}

// Row order: 0 lessons, 1 students, 2 payments, 3 rates, 4 places, 5 teacher preferences. Payments
// come newest first, with the later row first on equal dates, and the list of recent payments
// below depends on that.
ModelSpec billingSpec(Day from, Day to) {
  return {{liveSource("lesson_events"), liveSource("students"), liveSource("payments", "date DESC, rowid DESC"),
           liveSource("teaching_rates", "sort_order"), liveSource("teaching_places", "sort_order"),
           {{"teacher_prefs"}, [](db::Database& db) { return selectRows(db, "teacher_prefs", "id = 'default'"); }}},
          [from, to](const auto& rows) {
            const auto events = mapRows<LessonEvent>(*rows[0], lessonEventFrom);
            const auto students = mapRows<Student>(*rows[1], studentFrom);
            const auto payments = mapRows<Payment>(*rows[2], paymentFrom);
            const auto rates = mapRows<Rate>(*rows[3], rateFrom);
            const auto places = mapRows<Place>(*rows[4], placeFrom);
            const auto priceOf = makePriceOf(rates, places);
            const auto code = rows[5]->empty() ? std::nullopt : optText(rows[5]->front(), "currency");
            const QString currency = code && !code->isEmpty() ? *code : QStringLiteral("EUR");

            const PeriodTotals t = periodTotals(events, students, payments, from, to, priceOf);
            // Earned stays a number here even if no lesson has a price; the unpriced count beside
            // it shows what is left out. Outstanding covers the span alone: 30000 earned and 25000
            // collected gives 5000, whatever was owed before.
            tq::Json out = {{"currency", currency.toStdString()},
                            {"figures",
                             {{"earnedCents", t.money.earnedCents},
                              {"collectedCents", t.money.collectedCents},
                              {"outstandingCents", t.money.earnedCents - t.money.collectedCents},
                              {"held", t.work.lessons},
                              {"unpriced", t.money.unpricedLessons},
                              {"effectiveHourlyCents", centsOrNull(t.money.effectiveHourlyCents)}}}};

            // Keeps the student beside the finished row so the sort can compare names without
            // reading them back from JSON. The pointer leads into students, which must not be
            // changed while the lines are in use.
            struct ReportLine {
              const Student* student;
              tq::Json row;
            };
            std::vector<ReportLine> report;
            int heldTotal = 0;
            std::int64_t minutesTotal = 0;
            for (const Student& s : students) {
              bool any = false;
              int excused = 0, noShow = 0, unpriced = 0, priced = 0;
              std::int64_t earned = 0;
              std::vector<int> held;
              for (const LessonEvent& e : events) {
                // The start day is included and the end day is not, as in the report.
                if (e.studentId != s.id || e.date < from || e.date >= to) continue;
                any = true;
                // Excused and missed lessons are counted before the held test, which would
                // otherwise skip them.
                if (e.status == status::excused) ++excused;
                if (e.status == status::noShow) ++noShow;
                if (!isHeld(e)) continue;
                held.push_back(heldMinutes(e));
                // An unpriced lesson still counts as held and still adds its minutes; it only adds
                // nothing to the earned sum.
                if (auto p = priceOf(&s, e)) {
                  earned += *p;
                  ++priced;
                } else {
                  ++unpriced;
                }
              }
              // Students without a lesson of any status in the span are left out of the report.
              if (!any) continue;
              // The line starts with the held lessons, or with none held. Two lessons of 60 and 45
              // minutes, one excused and one unpriced give 2 · 1 h 45′ · 1E · 0U · 1 unpriced.
              QStringList parts{heldCountLabel(held)};
              if (excused > 0 || noShow > 0) parts << QStringLiteral("%1E \u00b7 %2U").arg(excused).arg(noShow);
              if (unpriced > 0) parts << QStringLiteral("%1 unpriced").arg(unpriced);
              // These totals add up the rows shown, so a lesson whose student is no longer live is
              // not in them.
              heldTotal += int(held.size());
              for (int m : held) minutesTotal += m;
              report.push_back({&s,
                                {{"studentId", s.id.toStdString()},
                                 {"name", s.name.toStdString()},
                                 {"line", parts.join(QStringLiteral(" \u00b7 ")).toStdString()},
                                 {"earnedCents", unpriced > 0 && priced == 0 ? tq::Json(nullptr) : tq::Json(earned)}}});
            }
            // Compares names by the rules of the user's locale, so accented letters sort where a
            // reader expects them.
            std::stable_sort(report.begin(), report.end(), [](const ReportLine& a, const ReportLine& b) {
              return a.student->name.localeAwareCompare(b.student->name) < 0;
            });
            tq::Json reportRows = tq::Json::array();
            for (const ReportLine& r : report) reportRows.push_back(r.row);
            out["report"] = reportRows;
            out["heldTotal"] = heldTotal;
            out["minutesTotal"] = minutesTotal;
            // Built from the same sums as the rows, for example 1 lesson · 45′ or 2 lessons · 1 h
            // 45′.
            out["totalLine"] = (QString::number(heldTotal) + (heldTotal == 1 ? QStringLiteral(" lesson") : QStringLiteral(" lessons")) +
                                QStringLiteral(" \u00b7 ") + durationLabel(int(minutesTotal)))
                                   .toStdString();

            // The balance is kept as a number beside the row because it is the first sort key.
            struct BalanceLine {
              const Student* student;
              std::int64_t balance;
              tq::Json row;
            };
            std::vector<BalanceLine> balances;
            tq::Json balanceOf = tq::Json::object();
            for (std::size_t i = 0; i < students.size(); ++i) {
              const Student& s = students[i];
              // The raw row carries billing fields that are read from it directly below. Using the
              // same index relies on students holding one entry per row in the same order, so
              // students must not be filtered or sorted before this loop.
              const db::Row& stored = (*rows[1])[i];
              // Takes no span, so the figures in this part cover all live lessons and payments,
              // unlike the report above.
              const StudentBalance b = studentBalance(s.id, events, students, payments, priceOf);
              // A copy without the student's own amount shows which rate would apply if that
              // amount were removed. With an own amount of 3500, rate shows 3500 while inherited
              // shows the linked rate or the one found by place and mode.
              Student inheritedFrom = s;
              inheritedFrom.rateCents.reset();
              // No rate at all gives null, while a rate without an amount gives an object whose
              // amountCents is null.
              const auto rateJson = [](const std::optional<Rate>& r) -> tq::Json {
                if (!r) return nullptr;
                return {{"label", r->label.toStdString()}, {"amountCents", centsOrNull(r->amountCents)},
                        {"currency", r->currency.toStdString()}, {"perMinutes", r->perMinutes}};
              };
              QStringList parts;
              if (s.archivedAt) parts << QStringLiteral("Stopped");
              if (b.unpricedLessons > 0) parts << QStringLiteral("%1 unpriced").arg(b.unpricedLessons);
              tq::Json packageLeft = nullptr;
              if (s.packageSize && *s.packageSize > 0) {
                // Held lessons of all time are taken off the package size and the result stops at
                // zero: 10 minus 7 leaves 3, and 10 minus 12 leaves 0.
                packageLeft = std::max<std::int64_t>(0, *s.packageSize - b.heldLessons);
                parts << QStringLiteral("%1 left in package").arg(packageLeft.get<std::int64_t>());
              }
              parts << (b.lastPaymentAt ? QStringLiteral("Last paid ") + fmtDay(*b.lastPaymentAt) : QStringLiteral("Never paid"));
              // Payments are already newest first, so the first six that belong to the student are
              // the latest six. Other students' payments are skipped before the limit is tested.
              tq::Json recent = tq::Json::array();
              for (const Payment& p : payments) {
                if (p.studentId != s.id) continue;
                if (recent.size() == 6) break;
                recent.push_back({{"id", p.id.toStdString()}, {"day", fmtDay(p.date).toStdString()},
                                  {"method", p.method ? p.method->toStdString() : std::string()},
                                  {"amountCents", p.amountCents}, {"currency", p.currency.toStdString()}});
              }
              tq::Json row = {{"studentId", s.id.toStdString()},
                              {"name", s.name.toStdString()},
                              {"line", parts.join(QStringLiteral(" \u00b7 ")).toStdString()},
                              {"archived", bool(s.archivedAt)},
                              {"earnedCents", b.earnedCents},
                              {"collectedCents", b.collectedCents},
                              {"balanceCents", b.balanceCents},
                              {"unpriced", b.unpricedLessons},
                              {"held", b.heldLessons},
                              {"rate", rateJson(rateForStudent(s, rates, places))},
                              {"inherited", rateJson(rateForStudent(inheritedFrom, rates, places))},
                              {"rateCents", centsOrNull(s.rateCents)},
                              {"defaultLessonMinutes", s.defaultLessonMinutes},
                              {"packageSize", centsOrNull(s.packageSize)},
                              {"packagePriceCents", centsOrNull(s.packagePriceCents)},
                              {"payments", recent},
                              {"payer", stored.value("payer", tq::Json())},
                              {"paymentsManagedBy", stored.value("paymentsManagedBy", tq::Json())},
                              {"billingInfo", stored.value("billingInfo", tq::Json())}};
              // Holds a row for each live student, archived and settled ones included, so a single
              // student can be looked up by id even when missing from the list.
              balanceOf[s.id.toStdString()] = row;
              // An archived student stays in the list while the balance is not zero, in either
              // direction, and drops out once it is settled.
              if (!s.archivedAt || b.balanceCents != 0) balances.push_back({&s, b.balanceCents, row});
            }
            // Highest balance first, with equal balances in name order.
            std::stable_sort(balances.begin(), balances.end(), [](const BalanceLine& a, const BalanceLine& b) {
              if (a.balance != b.balance) return a.balance > b.balance;
              return a.student->name.localeAwareCompare(b.student->name) < 0;
            });
            tq::Json balanceRows = tq::Json::array();
            for (const BalanceLine& b : balances) balanceRows.push_back(b.row);
            out["balances"] = balanceRows;
            out["balanceOf"] = balanceOf;
            return out;
          }};
}

// Row order: 0 lessons, 1 students, 2 clock, 3 tasks, 4 teacher preferences. Archived tasks are
// dropped by the query, while archived students are dropped in the function.
ModelSpec dashboardSpec() {
  return {{liveSource("lesson_events"), liveSource("students"), clockSource(),
           {{"tasks"}, [](db::Database& db) { return selectRows(db, "tasks", "deleted_at IS NULL AND archived_at IS NULL"); }},
           {{"teacher_prefs"}, [](db::Database& db) { return selectRows(db, "teacher_prefs", "id = 'default'"); }}},
          [](const auto& rows) {
            const auto events = mapRows<LessonEvent>(*rows[0], lessonEventFrom);
            std::vector<Student> active;
            // Runs parallel to active: stored[i] is the raw row behind active[i], needed for the
            // instrument and schedule fields. The two must be filled together and never sorted on
            // their own.
            std::vector<const db::Row*> stored;
            const auto all = mapRows<Student>(*rows[1], studentFrom);
            for (std::size_t i = 0; i < all.size(); ++i)
              if (!all[i].archivedAt) {
                active.push_back(all[i]);
                stored.push_back(&(*rows[1])[i]);
              }
            // Attention is judged from the start of the local day, so the time of day does not
            // affect the result.
            const std::int64_t today = localDayStart(rows[2]->front().value("now", std::int64_t(0)));
            AttentionOptions options;
            options.includeMoney = false;
            const auto attention = needsAttention(events, active, {}, today, options);
            // Set if the teacher lists exactly one instrument, which then stands in for students
            // who have none recorded. With several listed there is no telling which one applies.
            std::optional<QString> onlyInstrument;
            if (!rows[4]->empty())
              if (const auto text = optText(rows[4]->front(), "instruments")) {
                // Parsing is told not to throw, so malformed text yields a value that is not an
                // array and the default stays unset.
                const tq::Json list = tq::Json::parse(text->toStdString(), nullptr, false);
                if (list.is_array() && list.size() == 1 && list[0].is_string())
                  onlyInstrument = QString::fromStdString(list[0].get<std::string>());
              }
            // Sorts indexes instead of the students, which keeps active and stored in step. For
            // names C, A, B the order becomes 1, 2, 0.
            std::vector<std::size_t> order(active.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
              return active[a].name.localeAwareCompare(active[b].name) < 0;
            });
            tq::Json out = tq::Json::array();
            for (std::size_t i : order) {
              const Student& s = active[i];
              tq::Json detail = nullptr;
              // Shows one item per student, the first in the order needsAttention returned; a
              // student without one gets null.
              for (const AttentionItem& a : attention)
                if (a.studentId == s.id) {
                  detail = a.detail.toStdString();
                  break;
                }
              int tasks = 0;
              // Each comparison adds 0 or 1. A task with no done value counts as open, as does one
              // whose value is other than 1.
              for (const db::Row& t : *rows[3]) tasks += textOf(t, "studentId") == s.id && optInt(t, "done").value_or(0) != 1;
              const auto instrument = optText(*stored[i], "instrument");
              // The student's own instrument wins; an empty one is treated like a missing one.
              const std::optional<QString> shown = instrument && !instrument->isEmpty() ? instrument : onlyInstrument;
              out.push_back({{"id", s.id.toStdString()},
                             {"name", s.name.toStdString()},
                             {"instrument", shown ? tq::Json(shown->toStdString()) : tq::Json(nullptr)},
                             {"scheduleKind", optText(*stored[i], "scheduleKind").value_or("fixed").toStdString()},
                             {"attention", detail},
                             {"openTasks", tasks}});
            }
            return out;
          }};
}

}  // namespace tq::teaching
