#pragma once
// Adding a student from the add-student sheet: the place (a chosen one, or one typed as "somewhere
// else" matched to a stored place by name or created), the student, the teacher's own fields, and
// the weekly slot or the trial lesson when both its day and its time are given. Main thread.

#include <QString>
#include <optional>
#include <vector>

#include "teaching/calendar.h"

namespace tq::teaching {

class TeachingData;

struct OwnFieldAnswer {
  QString fieldId, type;  // type: "date", "number", "rating", "text", ...
  QString text;
  std::optional<Day> day;  // for "date"
};

struct AddStudentForm {
  QString firstName, lastName;
  std::optional<Day> birthDate, startedAt;
  QString scheduleKind = QStringLiteral("fixed");  // "fixed", "variable", "trial"
  int repeatWeeks = 1;                             // 1, 2 or 4 for "fixed"
  std::optional<int> weekday, startMinutes;        // the slot, or the trial lesson's time
  std::optional<Day> trialDay;
  int durationMinutes = 60;
  std::optional<QString> placeId;  // a chosen place
  bool somewhereElse = false;
  QString elsewhere;  // the typed place
  QString currency = QStringLiteral("EUR");
  std::vector<OwnFieldAnswer> ownFields;
};

// The new student's id; nothing for a blank first name.
std::optional<QString> addStudent(TeachingData& data, const AddStudentForm& form);

// Whether the add-student sheet asks a student field of this label itself (name, dates, time,
// place...), so the teacher's own field of that label is left out of it.
bool sheetAsksItself(const QString& label);

}  // namespace tq::teaching
