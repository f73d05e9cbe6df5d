/*
 * Loads from the database what a teaching report needs: the live rows, the teacher's currency and
 * a price rule built from the stored rates and places.
 */
#include "teaching/report_source.h"

#include "teaching/pricing.h"
#include "teaching/rows.h"

namespace tq::teaching {

QString teacherCurrency(db::Database& db) {
  const Rows prefs = selectRows(db, "teacher_prefs", "id = 'default'");
  const auto code = prefs.empty() ? std::nullopt : optText(prefs.front(), "currency");
  // A missing row, a missing code and an empty code all fall back to EUR.
  return code && !code->isEmpty() ? *code : QStringLiteral("EUR");
}

ReportRequest loadReportRequest(db::Database& db, Day fromDay, Day toDay, const QString& label, bool perStudent) {
  const char* live = "deleted_at IS NULL";
  ReportRequest r;
  // The lessons and payments are not limited to the span, because the all-time balance needs the
  // older ones.
  r.events = mapRows<LessonEvent>(selectRows(db, "lesson_events", live, {}, "rowid"), lessonEventFrom);
  r.students = mapRows<Student>(selectRows(db, "students", live, {}, "rowid"), studentFrom);
  r.payments = mapRows<Payment>(selectRows(db, "payments", live, {}, "date DESC"), paymentFrom);
  r.fromDay = fromDay;
  r.toDay = toDay;
  r.currency = teacherCurrency(db);
  r.label = label;
  r.perStudent = perStudent;
  // The sort order matters: rateForStudent takes the first rate that matches.
  r.priceOf = makePriceOf(mapRows<Rate>(selectRows(db, "teaching_rates", live, {}, "sort_order"), rateFrom),
                          mapRows<Place>(selectRows(db, "teaching_places", live, {}, "sort_order"), placeFrom));
  return r;
}

}  // namespace tq::teaching
