#pragma once
// The register of a term (one column per week, one row per student) and the small rules beside it:
// the current term, a student's slot label, attendance counts, the next lesson, what a schedule kind
// creates. Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "teaching/calendar.h"

namespace tq::teaching {

inline constexpr int REGISTER_MAX_WEEKS = 60;

struct Term {
  QString id, name;
  Day fromDay = 0, toDay = 0;
  std::optional<std::int64_t> deletedAt;
};

// The live term holding the day, else the nearest one (the earlier listed on a tie).
std::optional<Term> currentTerm(const std::vector<Term>& terms, Day day);
// "45′/wk · Tu 16:30" for one slot, "3×30′/wk" or "2 slots" for several, "var." for none.
QString slotLabelOf(const std::vector<LessonTemplate>& templates);

struct RegisterWeek {
  Day start = 0;
  int index = 0;
  bool closedAll = false;
};
enum class RegisterCellKind { lesson, holiday, offWeek, none };
QString registerCellKindText(RegisterCellKind kind);  // "lesson", "holiday", "off-week", "none"
struct RegisterCell {
  RegisterCellKind kind = RegisterCellKind::none;
  std::vector<LessonOccurrence> occs;
};

std::vector<RegisterWeek> termWeeks(Day firstDay, Day lastDay, const std::vector<Closure>& closures);
std::vector<RegisterCell> buildRegisterRow(const std::vector<LessonTemplate>& templates,
                                           const std::vector<LessonOccurrence>& numberedLessons,
                                           const std::vector<RegisterWeek>& weeks, const std::vector<Closure>& closures);

struct AttendanceStats {
  int done = 0, missed = 0;
  std::optional<std::int64_t> left;  // only with a package
};
AttendanceStats attendanceStats(const std::vector<LessonEvent>& events, std::optional<std::int64_t> packageSize);
// The first of the student's occurrences not called off by the teacher; callers pass them sorted.
std::optional<LessonOccurrence> nextOccurrenceOf(const std::vector<LessonOccurrence>& occurrences,
                                                 const QString& studentId);

struct ScheduleKindPlan {
  bool makesTemplate = false;  // "fixed": a weekly slot
  bool makesOneOff = false;    // "trial": one lesson
};
ScheduleKindPlan scheduleKindPlan(const QString& scheduleKind);

}  // namespace tq::teaching
