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
#include <string>
#include <vector>

#include "db/live_query.h"
#include "teaching/calendar.h"

namespace tq::teaching {

struct ModelSource {
  std::vector<std::string> tables;
  db::LiveQuery::Query query;
};
struct ModelSpec {
  std::vector<ModelSource> sources;
  // The answer from the rows of each source, in source order.
  std::function<tq::Json(const std::vector<const db::Rows*>& rows)> compute;
};

class TeachingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value NOTIFY changed)

 public:
  TeachingModel(db::Database& db, ModelSpec spec, QObject* parent = nullptr);
  // New arguments: new queries, run at once.
  void rebind(ModelSpec spec);
  const tq::Json& result() const { return result_; }
  QVariant value() const { return db::toVariant(result_); }
  int computes() const { return computes_; }

 signals:
  void changed();

 private:
  void recompute();

  db::Database& db_;
  std::function<tq::Json(const std::vector<const db::Rows*>&)> compute_;
  std::vector<std::unique_ptr<db::LiveQuery>> queries_;
  tq::Json result_;
  int computes_ = 0;
};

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

// A custom value as shown: the number and its unit, the day (fmtDay), or the text; "" without a row.
QString valueText(const tq::Json& valueRow, const std::optional<QString>& unit = {});

}  // namespace tq::teaching
