#pragma once
// The read side of teaching mode: models that screens bind to. Each runs one or more live queries
// over the teaching tables (re-run once per event-loop turn after a write marks a table changed) and
// recomputes its answer only when a query's rows changed or it is bound to new arguments. Answers
// are JSON values (rows keyed in camel case), shown to QML through `value`. Main thread only.
//
// Every list is empty, and every single row null, until its query has answered; "live" means
// without a deletion time.

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/live_model.h"
#include "db/view_model.h"
#include "teaching/calendar.h"

namespace tq::teaching {

using ModelSource = db::ModelSource;
using ModelSpec = db::ModelSpec;
using TeachingModel = db::LiveModel;
using Model = std::unique_ptr<TeachingModel>;

// The specs, for rebinding a model to new arguments.
ModelSpec occurrencesSpec(Day from, Day to);
ModelSpec registerDataSpec(Day firstDay, Day lastDay);

Model useOccurrences(db::Database& db, Day from, Day to);
Model useStudents(db::Database& db);  // neither deleted nor archived, by name
Model useStudent(db::Database& db, const std::string& studentId);  // deleted or not
Model useAllStudents(db::Database& db);
Model useStudentEvents(db::Database& db, const std::string& studentId);
Model useAllEvents(db::Database& db);
Model useLessonEvent(db::Database& db, const std::string& lessonEventId);  // live, or null
Model useOpenTasks(db::Database& db, const std::string& studentId);
Model useAllTasks(db::Database& db, const std::string& studentId);
Model usePayments(db::Database& db, const std::optional<std::string>& studentId = {});
Model useClosures(db::Database& db);
Model useTerms(db::Database& db);
Model useGroups(db::Database& db);
Model useGroupMembers(db::Database& db);  // group id -> member student ids
Model useSlots(db::Database& db);
Model useCustomFields(db::Database& db, const std::string& scope);
Model useStudentFieldValues(db::Database& db, const std::string& studentId);  // field id -> value row
Model useLessonFieldValues(db::Database& db, const std::string& lessonEventId);
Model useStudentLessonValues(db::Database& db, const std::string& studentId);
Model useTeacherPrefs(db::Database& db);
Model useTeacherSections(db::Database& db);
Model useTeacherProfile(db::Database& db);
Model usePlaces(db::Database& db);
Model useRates(db::Database& db);
Model useStudentRowChips(db::Database& db);  // student id -> chip text
// {weeks: [{start, index, closedAll}], rows: [{student, slotLabel, cells: [{kind, occs}]}]}
Model useRegisterData(db::Database& db, Day firstDay, Day lastDay);

// The arguments a hook may take; each hook reads the ones it names.
struct HookArgs {
  std::optional<std::string> studentId, lessonEventId, scope;
  std::optional<Day> from, to;
};
// The spec of the hook named as in this header ("useStudents", "useOccurrences", ...) for `args`;
// none for an unknown name or while an argument it needs is missing.
std::optional<ModelSpec> hookSpec(const QString& hook, const HookArgs& args);
bool isHook(const QString& hook);

// A teaching hook that a screen owns: `TeachingHook { hook: "useStudent"; studentId: params.id }`
// from "Tarvello.Teaching". Its value is the hook's answer for the arguments bound to it (null
// while one it needs is unset). Arguments left unset are undefined in QML.
class TeachingHook : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString hook READ hook WRITE setHook NOTIFY argumentChanged)
  Q_PROPERTY(QVariant studentId READ studentId WRITE setStudentId NOTIFY argumentChanged)
  Q_PROPERTY(QVariant lessonEventId READ lessonEventId WRITE setLessonEventId NOTIFY argumentChanged)
  Q_PROPERTY(QVariant scope READ scope WRITE setScope NOTIFY argumentChanged)
  Q_PROPERTY(QVariant from READ from WRITE setFrom NOTIFY argumentChanged)
  Q_PROPERTY(QVariant to READ to WRITE setTo NOTIFY argumentChanged)

 public:
  using db::ViewModel::ViewModel;
  QString hook() const { return hook_; }
  void setHook(const QString& hook);
  QVariant studentId() const { return studentId_; }
  void setStudentId(const QVariant& v) { setArgument(studentId_, v); }
  QVariant lessonEventId() const { return lessonEventId_; }
  void setLessonEventId(const QVariant& v) { setArgument(lessonEventId_, v); }
  QVariant scope() const { return scope_; }
  void setScope(const QVariant& v) { setArgument(scope_, v); }
  QVariant from() const { return from_; }
  void setFrom(const QVariant& v) { setArgument(from_, v); }
  QVariant to() const { return to_; }
  void setTo(const QVariant& v) { setArgument(to_, v); }

 Q_SIGNALS:
  void argumentChanged();

 protected:
  std::optional<ModelSpec> spec() const override;

 private:
  void setArgument(QVariant& slot, const QVariant& v);
  QString hook_;
  QVariant studentId_, lessonEventId_, scope_, from_, to_;
};

// Makes `TeachingHook` creatable from QML ("import Tarvello.Teaching").
void registerTeachingTypes();

// A custom value as shown: the number and its unit, the day (fmtDay), or the text; "" without a row.
QString valueText(const tq::Json& valueRow, const std::optional<QString>& unit = {});

}  // namespace tq::teaching
