/*
 * Turns a filled-in form into a student record plus what hangs on it: a teaching place, answers to
 * custom fields and a first lesson. The place is settled first because the student record stores
 * its id, and the student comes before answers and lessons because those are written against the
 * new id. A separate check tells whether a label is among a fixed list of questions.
 */
#include "teaching/add_student.h"

#include <QStringList>
#include <cmath>

#include "teaching/lesson_register.h"
#include "teaching/rows.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

bool sheetAsksItself(const QString& label) {
  // Entries must be in lower case, since the label is trimmed and lower-cased before the lookup.
  static const QStringList asked = {
      "first name", "last name",       "name",            "full name",  "date of birth", "birth date", "birthday",
      "dob",        "enrolled on",     "enrolment date",  "enrollment date", "start date", "started on", "duration",
      "lesson length", "time",         "day",             "where",      "location"};
  return asked.contains(label.trimmed().toLower());
}

std::optional<QString> addStudent(TeachingData& data, const AddStudentForm& f) {
  const QString first = f.firstName.trimmed();
  // Leaves before anything is written, so a blank name creates no place either.
  if (first.isEmpty()) return std::nullopt;
  db::Database& db = data.database();
  const Rows places = selectRows(db, "teaching_places", "deleted_at IS NULL", {}, "sort_order");

  std::optional<QString> placeId, location;
  if (f.somewhereElse) {
    const QString typed = f.elsewhere.trimmed();
    // Reuses a place whose name differs only in case or outer spaces: typing "town hall" picks a
    // stored "Town Hall" and takes its spelling.
    for (const Row& p : places)
      if (!typed.isEmpty() && textOf(p, "name").trimmed().compare(typed, Qt::CaseInsensitive) == 0) {
        placeId = textOf(p, "id");
        location = textOf(p, "name");
        break;
      }
    if (!placeId && !typed.isEmpty()) {
      placeId = QString::fromStdString(data.createPlace(QStringLiteral("studio"), typed, {}));
      location = typed;
    }
  } else if (f.placeId) {
    for (const Row& p : places)
      if (textOf(p, "id") == *f.placeId) {
        placeId = *f.placeId;
        location = textOf(p, "name");
      }
  }

  NewStudent s;
  s.firstName = first;
  const QString last = f.lastName.trimmed();
  if (!last.isEmpty()) s.lastName = last;
  s.birthDate = f.birthDate;
  s.startedAt = f.startedAt;
  s.scheduleKind = f.scheduleKind;
  if (placeId) s.placeId = placeId->toStdString();
  s.currency = f.currency;
  s.defaultLessonMinutes = f.durationMinutes;
  const Id id = data.createStudent(s);

  for (const OwnFieldAnswer& a : f.ownFields) {
    if (a.type == QLatin1String("date")) {
      if (a.day) data.setCustomValue(a.fieldId.toStdString(), a.type, id, std::nullopt, *a.day);
      continue;
    }
    const QString text = a.text.trimmed();
    if (text.isEmpty()) continue;
    if (a.type == QLatin1String("number") || a.type == QLatin1String("rating")) {
      bool ok = false;
      const double n = text.toDouble(&ok);
      if (!ok || !std::isfinite(n)) continue;
      data.setCustomValue(a.fieldId.toStdString(), a.type, id, std::nullopt, n);
    } else {
      data.setCustomValue(a.fieldId.toStdString(), a.type, id, std::nullopt, text.toStdString());
    }
  }

  const ScheduleKindPlan plan = scheduleKindPlan(f.scheduleKind);
  // Without the day or start time it needs, no lesson is made, but the student stays.
  if (plan.makesTemplate && f.weekday && f.startMinutes)
    data.createLessonTemplate(id, *f.weekday, *f.startMinutes, f.durationMinutes, location, f.repeatWeeks);
  else if (plan.makesOneOff && f.trialDay && f.startMinutes)
    data.createOneOffLesson(id, *f.trialDay, *f.startMinutes, f.durationMinutes, std::nullopt, std::nullopt, location);
  return QString::fromStdString(id);
}

}  // namespace tq::teaching
