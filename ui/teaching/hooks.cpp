#include "teaching/hooks.h"

#include <map>

#include "teaching/lesson_register.h"
#include "teaching/rows.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

using db::Database;
using db::Rows;

TeachingModel::TeachingModel(Database& db, ModelSpec spec, QObject* parent) : QObject(parent), db_(db) {
  rebind(std::move(spec));
}

void TeachingModel::rebind(ModelSpec spec) {
  queries_.clear();
  compute_ = std::move(spec.compute);
  for (ModelSource& source : spec.sources) {
    auto query = std::make_unique<db::LiveQuery>(db_, std::move(source.tables), std::move(source.query));
    connect(query.get(), &db::LiveQuery::rowsChanged, this, &TeachingModel::recompute);
    queries_.push_back(std::move(query));
  }
  recompute();
}

void TeachingModel::recompute() {
  std::vector<const Rows*> rows;
  for (const auto& q : queries_) rows.push_back(&q->result());
  tq::Json next = compute_(rows);
  ++computes_;
  if (next == result_) return;
  result_ = std::move(next);
  emit changed();
}

namespace {

db::LiveQuery::Query select(std::string table, std::string where, db::Params params = {}, std::string orderBy = "rowid") {
  return [table = std::move(table), where = std::move(where), params = std::move(params),
          orderBy = std::move(orderBy)](Database& db) { return selectRows(db, table, where, params, orderBy); };
}

ModelSource source(const std::string& table, std::string where, db::Params params = {}, std::string orderBy = "rowid") {
  return {{table}, select(table, std::move(where), std::move(params), std::move(orderBy))};
}

tq::Json list(const Rows& rows) {
  tq::Json out = tq::Json::array();
  for (const auto& r : rows) out.push_back(r);
  return out;
}

tq::Json firstOrNull(const Rows& rows) { return rows.empty() ? tq::Json(nullptr) : rows.front(); }

Model listModel(Database& db, ModelSource s) {
  return std::make_unique<TeachingModel>(db, ModelSpec{{std::move(s)}, [](const auto& rows) { return list(*rows[0]); }});
}

Model rowModel(Database& db, ModelSource s) {
  return std::make_unique<TeachingModel>(db, ModelSpec{{std::move(s)}, [](const auto& rows) { return firstOrNull(*rows[0]); }});
}

// Rows keyed by one of their columns; the first row of a key wins.
tq::Json mapBy(const Rows& rows, const char* key) {
  tq::Json out = tq::Json::object();
  for (const auto& r : rows) {
    const std::string k = textOf(r, key).toStdString();
    if (!out.contains(k)) out[k] = r;
  }
  return out;
}

Model mapModel(Database& db, ModelSource s, const char* key) {
  return std::make_unique<TeachingModel>(db, ModelSpec{{std::move(s)}, [key](const auto& rows) { return mapBy(*rows[0], key); }});
}

// The sources that expand the calendar over [from, to): templates, events, closures, members.
std::vector<ModelSource> calendarSources(Day from, Day to) {
  return {source("lessons", "deleted_at IS NULL"),
          source("lesson_events", "deleted_at IS NULL AND date >= ? AND date < ?", {from, to}),
          source("closures", "deleted_at IS NULL"),
          {{"group_members", "students"}, select("group_members", kLessonMembersWhere)}};
}

std::vector<LessonOccurrence> occurrencesOf(const std::vector<const Rows*>& rows, Day from, Day to) {
  ExpandOptions options;
  options.closures = mapRows<Closure>(*rows[2], closureFrom);
  options.members = mapRows<GroupMember>(*rows[3], groupMemberFrom);
  return mergeOccurrences(expandTemplates(mapRows<LessonTemplate>(*rows[0], lessonTemplateFrom), from, to, options),
                          mapRows<LessonEvent>(*rows[1], lessonEventFrom));
}

const char* kActiveStudents = "deleted_at IS NULL AND archived_at IS NULL";

}  // namespace

ModelSpec occurrencesSpec(Day from, Day to) {
  return {calendarSources(from, to), [from, to](const auto& rows) { return toJson(occurrencesOf(rows, from, to)); }};
}

Model useOccurrences(Database& db, Day from, Day to) { return std::make_unique<TeachingModel>(db, occurrencesSpec(from, to)); }
Model useStudents(Database& db) { return listModel(db, source("students", kActiveStudents, {}, "name")); }
Model useStudent(Database& db, const std::string& id) { return rowModel(db, source("students", "id = ?", {id})); }
Model useAllStudents(Database& db) { return listModel(db, source("students", "deleted_at IS NULL")); }
Model useStudentEvents(Database& db, const std::string& id) {
  return listModel(db, source("lesson_events", "student_id = ? AND deleted_at IS NULL", {id}, "date DESC"));
}
Model useAllEvents(Database& db) { return listModel(db, source("lesson_events", "deleted_at IS NULL")); }
Model useOpenTasks(Database& db, const std::string& id) {
  return listModel(db, source("tasks", "student_id = ? AND deleted_at IS NULL AND archived_at IS NULL", {id}, "range_end"));
}
Model useAllTasks(Database& db, const std::string& id) {
  return listModel(db, source("tasks", "student_id = ? AND deleted_at IS NULL", {id}, "created_at DESC"));
}
Model usePayments(Database& db, const std::optional<std::string>& id) {
  if (id) return listModel(db, source("payments", "student_id = ? AND deleted_at IS NULL", {*id}, "date DESC"));
  return listModel(db, source("payments", "deleted_at IS NULL", {}, "date DESC"));
}
Model useClosures(Database& db) { return listModel(db, source("closures", "deleted_at IS NULL", {}, "from_day")); }
Model useTerms(Database& db) { return listModel(db, source("terms", "deleted_at IS NULL", {}, "from_day")); }
Model useGroups(Database& db) { return listModel(db, source("lesson_groups", "deleted_at IS NULL", {}, "name")); }
Model useGroupMembers(Database& db) {
  return std::make_unique<TeachingModel>(db, ModelSpec{{source("group_members", "deleted_at IS NULL")}, [](const auto& rows) {
    tq::Json out = tq::Json::object();
    for (const auto& m : *rows[0]) {
      const std::string group = textOf(m, "groupId").toStdString();
      if (!out.contains(group)) out[group] = tq::Json::array();
      out[group].push_back(textOf(m, "studentId").toStdString());
    }
    return out;
  }});
}
Model useSlots(Database& db) { return listModel(db, source("lessons", "deleted_at IS NULL")); }
Model useCustomFields(Database& db, const std::string& scope) {
  return listModel(db, source("custom_fields", "scope = ? AND deleted_at IS NULL AND archived_at IS NULL", {scope}, "sort_order"));
}
Model useStudentFieldValues(Database& db, const std::string& id) {
  return mapModel(db, source("custom_values", "student_id = ? AND lesson_event_id IS NULL AND deleted_at IS NULL", {id}), "fieldId");
}
Model useLessonFieldValues(Database& db, const std::string& eventId) {
  return mapModel(db, source("custom_values", "lesson_event_id = ? AND deleted_at IS NULL", {eventId}), "fieldId");
}
Model useStudentLessonValues(Database& db, const std::string& id) {
  return listModel(db, source("custom_values", "student_id = ? AND lesson_event_id IS NOT NULL AND deleted_at IS NULL", {id}));
}
Model useTeacherPrefs(Database& db) { return rowModel(db, source("teacher_prefs", "id = 'default'")); }
Model useTeacherSections(Database& db) {
  return std::make_unique<TeachingModel>(db, ModelSpec{{source("teacher_prefs", "id = 'default'")}, [](const auto& rows) {
    return sectionsOver(rows[0]->empty() ? std::nullopt : optText(rows[0]->front(), "sections"));
  }});
}
Model usePlaces(Database& db) { return listModel(db, source("teaching_places", "deleted_at IS NULL", {}, "sort_order")); }
Model useRates(Database& db) { return listModel(db, source("teaching_rates", "deleted_at IS NULL", {}, "sort_order")); }

Model useTeacherProfile(Database& db) {
  ModelSpec spec{{source("teacher_prefs", "id = 'default'"), source("teaching_places", "deleted_at IS NULL", {}, "sort_order"),
                  source("teaching_rates", "deleted_at IS NULL", {}, "sort_order")},
                 [](const auto& rows) {
                   const tq::Json prefs = firstOrNull(*rows[0]);
                   auto parsed = [&](const char* key) {
                     const auto text = prefs.is_object() ? optText(prefs, key) : std::nullopt;
                     return text ? tq::Json::parse(text->toStdString(), nullptr, false) : tq::Json();
                   };
                   tq::Json instruments = tq::Json::array();
                   if (const tq::Json stored = parsed("instruments"); stored.is_array())
                     for (const auto& i : stored)
                       if (i.is_string()) instruments.push_back(i);
                   tq::Json modes = parsed("teachingModes");
                   if (!modes.is_object()) modes = tq::Json::object();
                   auto field = [&](const char* key) { return prefs.is_object() ? prefs.value(key, tq::Json()) : tq::Json(); };
                   const tq::Json currency = field("currency");
                   return tq::Json{{"instruments", instruments},
                                   {"modes", modes},
                                   {"places", list(*rows[1])},
                                   {"rates", list(*rows[2])},
                                   {"currency", currency.is_string() && !currency.get<std::string>().empty() ? currency : tq::Json("EUR")},
                                   {"teacherName", field("teacherName")},
                                   {"setupDoneAt", field("setupDoneAt")},
                                   {"calendarSync", field("calendarSync") == 1},
                                   {"calendarId", field("calendarId")}};
                 }};
  return std::make_unique<TeachingModel>(db, std::move(spec));
}

QString valueText(const tq::Json& row, const std::optional<QString>& unit) {
  if (!row.is_object()) return {};
  if (const auto n = optNumber(row, "valueNum")) {
    const QString number = QString::fromStdString(tq::jsNumber(*n));
    return unit && !unit->isEmpty() ? number + QLatin1Char(' ') + *unit : number;
  }
  if (const auto day = optInt(row, "valueDate")) return fmtDay(*day);
  return optText(row, "valueText").value_or(QString());
}

Model useStudentRowChips(Database& db) {
  ModelSpec spec{{source("custom_fields", "scope = 'student' AND deleted_at IS NULL AND archived_at IS NULL", {}, "sort_order"),
                  source("custom_values", "lesson_event_id IS NULL AND deleted_at IS NULL")},
                 [](const auto& rows) {
                   std::map<std::string, QStringList> chips;
                   std::vector<std::string> order;
                   for (const auto& field : *rows[0]) {
                     if (optInt(field, "showInRow").value_or(0) != 1) continue;
                     for (const auto& v : *rows[1]) {
                       const auto student = optText(v, "studentId");
                       if (!student || textOf(v, "fieldId") != textOf(field, "id")) continue;
                       const QString text = valueText(v, optText(field, "unit"));
                       if (text.isEmpty()) continue;
                       if (!chips.count(student->toStdString())) order.push_back(student->toStdString());
                       chips[student->toStdString()] << text;
                     }
                   }
                   tq::Json out = tq::Json::object();
                   for (const auto& s : order) out[s] = chips[s].join(QStringLiteral(" \u00B7 ")).toStdString();
                   return out;
                 }};
  return std::make_unique<TeachingModel>(db, std::move(spec));
}

ModelSpec registerDataSpec(Day firstDay, Day lastDay) {
  const Day end = addDays(lastDay, 1);
  std::vector<ModelSource> sources = calendarSources(firstDay, end);
  sources.push_back(source("students", kActiveStudents, {}, "name"));
  return {std::move(sources), [firstDay, lastDay, end](const auto& rows) {
            const auto templates = mapRows<LessonTemplate>(*rows[0], lessonTemplateFrom);
            const auto members = mapRows<GroupMember>(*rows[3], groupMemberFrom);
            const auto closures = mapRows<Closure>(*rows[2], closureFrom);
            const auto weeks = termWeeks(firstDay, lastDay, closures);
            const auto occurrences = occurrencesOf(rows, firstDay, end);
            auto active = [&](const LessonTemplate& t) {
              return t.activeFrom <= lastDay && (!t.activeUntil || *t.activeUntil > firstDay);
            };
            tq::Json out = {{"weeks", tq::Json::array()}, {"rows", tq::Json::array()}};
            for (const RegisterWeek& w : weeks)
              out["weeks"].push_back({{"start", w.start}, {"index", w.index}, {"closedAll", w.closedAll}});
            for (const auto& studentRow : *rows[4]) {
              const QString id = textOf(studentRow, "id");
              std::vector<LessonTemplate> own;
              for (const LessonTemplate& t : templates) {
                const bool member = t.groupId && std::any_of(members.begin(), members.end(), [&](const GroupMember& m) {
                                      return !m.deletedAt && m.groupId == *t.groupId && m.studentId == id;
                                    });
                if (member || (!t.groupId && t.studentId == id)) own.push_back(t);
              }
              std::vector<LessonOccurrence> mine;
              for (const LessonOccurrence& o : occurrences)
                if (o.studentId == id) mine.push_back(o);
              const auto lessons = numberLessons(mine, firstDay, lastDay);
              std::vector<LessonTemplate> activeOwn;
              for (const LessonTemplate& t : own)
                if (active(t)) activeOwn.push_back(t);
              if (lessons.empty() && activeOwn.empty()) continue;
              tq::Json cells = tq::Json::array();
              for (const RegisterCell& c : buildRegisterRow(own, lessons, weeks, closures))
                cells.push_back({{"kind", registerCellKindText(c.kind).toStdString()}, {"occs", toJson(c.occs)}});
              out["rows"].push_back({{"student", studentRow},
                                     {"slotLabel", slotLabelOf(activeOwn).toStdString()},
                                     {"cells", cells}});
            }
            return out;
          }};
}

Model useRegisterData(Database& db, Day firstDay, Day lastDay) {
  return std::make_unique<TeachingModel>(db, registerDataSpec(firstDay, lastDay));
}

}  // namespace tq::teaching
