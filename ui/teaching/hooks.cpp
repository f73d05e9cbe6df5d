/*
 * Defines, for named hooks, which tables to read and how to shape their rows into JSON, and wraps
 * each definition in a model. A spec pairs a list of sources with a function that receives their
 * rows by position, so the order of the sources and the indexes in the function must change
 * together. C++ callers use the typed functions. QML gives a hook name with loose arguments, which
 * go through a lookup table that yields no spec until the required ones are present.
 */
#include "teaching/hooks.h"

#include <QQmlEngine>
#include <cmath>
#include <map>

#include "teaching/lesson_register.h"
#include "teaching/rows.h"
#include "teaching/screen_figures.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"

namespace tq::teaching {

using db::Database;
using db::Rows;

namespace {

db::LiveQuery::Query select(std::string table, std::string where, db::Params params = {}, std::string orderBy = "rowid") {
  // Holds its own copies, because the returned query runs after this call's arguments are gone.
  // where is SQL text, so values go into params and are bound to its placeholders.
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

// A missing row becomes null, not an empty object, so code that reads fields from the result has
// to check for an object first, as useTeacherProfileSpec does.
tq::Json firstOrNull(const Rows& rows) { return rows.empty() ? tq::Json(nullptr) : rows.front(); }

ModelSpec listSpec(ModelSource s) {
  // rows holds one pointer per source, in source order, so a spec with a single source reads
  // rows[0].
  return {{std::move(s)}, [](const auto& rows) { return list(*rows[0]); }};
}

ModelSpec rowSpec(ModelSource s) {
  return {{std::move(s)}, [](const auto& rows) { return firstOrNull(*rows[0]); }};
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

ModelSpec mapSpec(ModelSource s, const char* key) {
  // key is captured as a bare pointer, so the text must outlive the spec; the callers here pass
  // string literals.
  return {{std::move(s)}, [key](const auto& rows) { return mapBy(*rows[0], key); }};
}

Model hookModel(Database& db, ModelSpec spec) { return std::make_unique<TeachingModel>(db, std::move(spec)); }

// The sources that expand the calendar over [from, to): templates, events, closures, members.
std::vector<ModelSource> calendarSources(Day from, Day to) {
  // The order matters: occurrencesOf and registerDataSpec read these as rows[0] to rows[3]. Only
  // the events are limited to the range, since a template that started long before it can still
  // yield lessons inside it.
  return {source("lessons", "deleted_at IS NULL"),
          source("lesson_events", "deleted_at IS NULL AND date >= ? AND date < ?", {from, to}),
          source("closures", "deleted_at IS NULL"),
          {{"group_members", "students"}, select("group_members", kLessonMembersWhere)}};
}

std::vector<LessonOccurrence> occurrencesOf(const std::vector<const Rows*>& rows, Day from, Day to) {
  // Closures and members steer only the expansion of templates. Recorded events are merged in as
  // they are, so an event on a closed day still shows.
  ExpandOptions options;
  options.closures = mapRows<Closure>(*rows[2], closureFrom);
  options.members = mapRows<GroupMember>(*rows[3], groupMemberFrom);
  return mergeOccurrences(expandTemplates(mapRows<LessonTemplate>(*rows[0], lessonTemplateFrom), from, to, options),
                          mapRows<LessonEvent>(*rows[1], lessonEventFrom));
}

// Shared by the student list and the register, so both leave out the same students.
const char* kActiveStudents = "deleted_at IS NULL AND archived_at IS NULL";

}  // namespace

ModelSpec occurrencesSpec(Day from, Day to) {
  // The projection expands the same range the events query is bound to. If the two differed,
  // template occurrences would appear on days whose replacing events were not read.
  return {calendarSources(from, to), [from, to](const auto& rows) { return toJson(occurrencesOf(rows, from, to)); }};
}

Model useOccurrences(Database& db, Day from, Day to) { return hookModel(db, occurrencesSpec(from, to)); }
ModelSpec useStudentsSpec() { return listSpec(source("students", kActiveStudents, {}, "name")); }
// Has no deleted_at filter, unlike the lists, so the row of a deleted or archived student is still
// found by id.
ModelSpec useStudentSpec(const std::string& id) { return rowSpec(source("students", "id = ?", {id})); }
ModelSpec useAllStudentsSpec() { return listSpec(source("students", "deleted_at IS NULL")); }
ModelSpec useStudentEventsSpec(const std::string& id) {
  return listSpec(source("lesson_events", "student_id = ? AND deleted_at IS NULL", {id}, "date DESC"));
}
ModelSpec useLessonEventSpec(const std::string& id) {
  return rowSpec(source("lesson_events", "id = ? AND deleted_at IS NULL", {id}));
}
ModelSpec useAllEventsSpec() { return listSpec(source("lesson_events", "deleted_at IS NULL")); }
// Open means neither deleted nor archived; useAllTasksSpec keeps the archived ones and puts the
// newest first.
ModelSpec useOpenTasksSpec(const std::string& id) {
  return listSpec(source("tasks", "student_id = ? AND deleted_at IS NULL AND archived_at IS NULL", {id}, "range_end"));
}
ModelSpec useAllTasksSpec(const std::string& id) {
  return listSpec(source("tasks", "student_id = ? AND deleted_at IS NULL", {id}, "created_at DESC"));
}
// Without an id the result covers the payments of all students.
ModelSpec usePaymentsSpec(const std::optional<std::string>& id) {
  if (id) return listSpec(source("payments", "student_id = ? AND deleted_at IS NULL", {*id}, "date DESC"));
  return listSpec(source("payments", "deleted_at IS NULL", {}, "date DESC"));
}
ModelSpec useClosuresSpec() { return listSpec(source("closures", "deleted_at IS NULL", {}, "from_day")); }
ModelSpec useTermsSpec() { return listSpec(source("terms", "deleted_at IS NULL", {}, "from_day")); }
ModelSpec useGroupsSpec() { return listSpec(source("lesson_groups", "deleted_at IS NULL", {}, "name")); }
ModelSpec useGroupMembersSpec() {
  // Maps each group id to an array of student ids. A group without members has no key at all, so
  // readers must allow for its absence.
  return ModelSpec{{source("group_members", "deleted_at IS NULL")}, [](const auto& rows) {
    tq::Json out = tq::Json::object();
    for (const auto& m : *rows[0]) {
      const std::string group = textOf(m, "groupId").toStdString();
      if (!out.contains(group)) out[group] = tq::Json::array();
      out[group].push_back(textOf(m, "studentId").toStdString());
    }
    return out;
  }};
}
ModelSpec useSlotsSpec() { return listSpec(source("lessons", "deleted_at IS NULL")); }
ModelSpec useCustomFieldsSpec(const std::string& scope) {
  return listSpec(source("custom_fields", "scope = ? AND deleted_at IS NULL AND archived_at IS NULL", {scope}, "sort_order"));
}
// Values with no lesson event belong to the student as a whole; those given for a lesson are read
// by the two specs below. The result maps field ids to rows.
ModelSpec useStudentFieldValuesSpec(const std::string& id) {
  return mapSpec(source("custom_values", "student_id = ? AND lesson_event_id IS NULL AND deleted_at IS NULL", {id}), "fieldId");
}
ModelSpec useLessonFieldValuesSpec(const std::string& eventId) {
  return mapSpec(source("custom_values", "lesson_event_id = ? AND deleted_at IS NULL", {eventId}), "fieldId");
}
// A list and not a map, because one field can have a value for each lesson, and a map by fieldId
// would keep just one of them.
ModelSpec useStudentLessonValuesSpec(const std::string& id) {
  return listSpec(source("custom_values", "student_id = ? AND lesson_event_id IS NOT NULL AND deleted_at IS NULL", {id}));
}
ModelSpec useTeacherPrefsSpec() { return rowSpec(source("teacher_prefs", "id = 'default'")); }
ModelSpec useTeacherSectionsSpec() {
  return ModelSpec{{source("teacher_prefs", "id = 'default'")}, [](const auto& rows) {
    return sectionsOver(rows[0]->empty() ? std::nullopt : optText(rows[0]->front(), "sections"));
  }};
}
ModelSpec usePlacesSpec() { return listSpec(source("teaching_places", "deleted_at IS NULL", {}, "sort_order")); }
ModelSpec useRatesSpec() { return listSpec(source("teaching_rates", "deleted_at IS NULL", {}, "sort_order")); }

ModelSpec useTeacherProfileSpec() {
  ModelSpec spec{{source("teacher_prefs", "id = 'default'"), source("teaching_places", "deleted_at IS NULL", {}, "sort_order"),
                  source("teaching_rates", "deleted_at IS NULL", {}, "sort_order")},
                 [](const auto& rows) {
                   const tq::Json prefs = firstOrNull(*rows[0]);
                   auto parsed = [&](const char* key) {
                     const auto text = prefs.is_object() ? optText(prefs, key) : std::nullopt;
                     // With exceptions switched off, text that is not valid JSON comes back as a
                     // discarded value. That is neither an array nor an object, so the checks
                     // below turn it into an empty list or an empty object.
                     return text ? tq::Json::parse(text->toStdString(), nullptr, false) : tq::Json();
                   };
                   tq::Json instruments = tq::Json::array();
                   if (const tq::Json stored = parsed("instruments"); stored.is_array())
                     for (const auto& i : stored)
                       if (i.is_string()) instruments.push_back(i);
                   tq::Json modes = parsed("teachingModes");
                   if (!modes.is_object()) modes = tq::Json::object();
                   // The object check is needed because value() throws on null, which is what
                   // prefs is while no row is stored.
                   auto field = [&](const char* key) { return prefs.is_object() ? prefs.value(key, tq::Json()) : tq::Json(); };
                   const tq::Json currency = field("currency");
                   // EUR is used when the currency is missing, empty or not text. calendarSync is
                   // stored as a number and becomes true only for 1.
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
  return spec;
}

QString valueText(const tq::Json& row, const std::optional<QString>& unit) {
  if (!row.is_object()) return {};
  // A number wins over a date and a date over text. A stored 0 is still a value, and the unit is
  // added to numbers only, so 5 with "km" reads "5 km".
  if (const auto n = optNumber(row, "valueNum")) {
    const QString number = QString::fromStdString(tq::jsNumber(*n));
    return unit && !unit->isEmpty() ? number + QLatin1Char(' ') + *unit : number;
  }
  if (const auto day = optInt(row, "valueDate")) return fmtDay(*day);
  return optText(row, "valueText").value_or(QString());
}

ModelSpec useStudentRowChipsSpec() {
  ModelSpec spec{{source("custom_fields", "scope = 'student' AND deleted_at IS NULL AND archived_at IS NULL", {}, "sort_order"),
                  source("custom_values", "lesson_event_id IS NULL AND deleted_at IS NULL")},
                 [](const auto& rows) {
                   std::map<std::string, QStringList> chips;
                   std::vector<std::string> order;
                   // Fields form the outer loop, so a student's chips follow the sort_order of the
                   // fields, whatever order the values were stored in.
                   for (const auto& field : *rows[0]) {
                     if (optInt(field, "showInRow").value_or(0) != 1) continue;
                     for (const auto& v : *rows[1]) {
                       const auto student = optText(v, "studentId");
                       if (!student || textOf(v, "fieldId") != textOf(field, "id")) continue;
                       const QString text = valueText(v, optText(field, "unit"));
                       // Comes before the student is recorded, so a student whose values are all
                       // blank gets no entry.
                       if (text.isEmpty()) continue;
                       // Notes each student once, at the first chip; walking the chips map would
                       // go by id instead.
                       if (!chips.count(student->toStdString())) order.push_back(student->toStdString());
                       chips[student->toStdString()] << text;
                     }
                   }
                   tq::Json out = tq::Json::object();
                   for (const auto& s : order) out[s] = chips[s].join(QStringLiteral(" \u00B7 ")).toStdString();
                   return out;
                 }};
  return spec;
}

ModelSpec registerDataSpec(Day firstDay, Day lastDay) {
  // Callers give an inclusive lastDay, while the event query and the template expansion need an
  // exclusive end. numberLessons takes an inclusive end again and therefore gets lastDay.
  const Day end = addDays(lastDay, 1);
  std::vector<ModelSource> sources = calendarSources(firstDay, end);
  // Has to follow the four calendar sources, because it is read as rows[4].
  sources.push_back(source("students", kActiveStudents, {}, "name"));
  return {std::move(sources), [firstDay, lastDay, end](const auto& rows) {
            const auto templates = mapRows<LessonTemplate>(*rows[0], lessonTemplateFrom);
            const auto members = mapRows<GroupMember>(*rows[3], groupMemberFrom);
            const auto closures = mapRows<Closure>(*rows[2], closureFrom);
            const auto weeks = termWeeks(firstDay, lastDay, closures);
            const auto occurrences = occurrencesOf(rows, firstDay, end);
            // True when the template runs at some point in the range. activeUntil is exclusive, so
            // a template ending exactly on firstDay is already out.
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
                // A group template belongs to a student through membership alone; its own
                // studentId is compared only when it has no group.
                const bool member = t.groupId && std::any_of(members.begin(), members.end(), [&](const GroupMember& m) {
                                      return !m.deletedAt && m.groupId == *t.groupId && m.studentId == id;
                                    });
                if (member || (!t.groupId && t.studentId == id)) own.push_back(t);
              }
              std::vector<LessonOccurrence> mine;
              for (const LessonOccurrence& o : occurrences)
                if (o.studentId == id) mine.push_back(o);
              // Only this student's occurrences are passed, so the numbering starts at 1 for each
              // student.
              const auto lessons = numberLessons(mine, firstDay, lastDay);
              std::vector<LessonTemplate> activeOwn;
              for (const LessonTemplate& t : own)
                if (active(t)) activeOwn.push_back(t);
              // Either a lesson or an active template is enough for a row, so lessons recorded
              // without a template still show.
              if (lessons.empty() && activeOwn.empty()) continue;
              tq::Json cells = tq::Json::array();
              // The cells are built from all of the student's templates, while the slot label uses
              // only those active in the range.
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
  return hookModel(db, registerDataSpec(firstDay, lastDay));
}

Model useStudents(Database& db) { return hookModel(db, useStudentsSpec()); }
Model useStudent(Database& db, const std::string& id) { return hookModel(db, useStudentSpec(id)); }
Model useAllStudents(Database& db) { return hookModel(db, useAllStudentsSpec()); }
Model useStudentEvents(Database& db, const std::string& id) { return hookModel(db, useStudentEventsSpec(id)); }
Model useAllEvents(Database& db) { return hookModel(db, useAllEventsSpec()); }
Model useLessonEvent(Database& db, const std::string& id) { return hookModel(db, useLessonEventSpec(id)); }
Model useOpenTasks(Database& db, const std::string& id) { return hookModel(db, useOpenTasksSpec(id)); }
Model useAllTasks(Database& db, const std::string& id) { return hookModel(db, useAllTasksSpec(id)); }
Model usePayments(Database& db, const std::optional<std::string>& id) { return hookModel(db, usePaymentsSpec(id)); }
Model useClosures(Database& db) { return hookModel(db, useClosuresSpec()); }
Model useTerms(Database& db) { return hookModel(db, useTermsSpec()); }
Model useGroups(Database& db) { return hookModel(db, useGroupsSpec()); }
Model useGroupMembers(Database& db) { return hookModel(db, useGroupMembersSpec()); }
Model useSlots(Database& db) { return hookModel(db, useSlotsSpec()); }
Model useCustomFields(Database& db, const std::string& scope) { return hookModel(db, useCustomFieldsSpec(scope)); }
Model useStudentFieldValues(Database& db, const std::string& id) { return hookModel(db, useStudentFieldValuesSpec(id)); }
Model useLessonFieldValues(Database& db, const std::string& eventId) { return hookModel(db, useLessonFieldValuesSpec(eventId)); }
Model useStudentLessonValues(Database& db, const std::string& id) { return hookModel(db, useStudentLessonValuesSpec(id)); }
Model useTeacherPrefs(Database& db) { return hookModel(db, useTeacherPrefsSpec()); }
Model useTeacherSections(Database& db) { return hookModel(db, useTeacherSectionsSpec()); }
Model usePlaces(Database& db) { return hookModel(db, usePlacesSpec()); }
Model useRates(Database& db) { return hookModel(db, useRatesSpec()); }
Model useTeacherProfile(Database& db) { return hookModel(db, useTeacherProfileSpec()); }
Model useStudentRowChips(Database& db) { return hookModel(db, useStudentRowChipsSpec()); }

namespace {

using HookSpec = std::function<std::optional<ModelSpec>(const HookArgs&)>;

// Each hook by its name, over the arguments it needs.
const std::map<QString, HookSpec>& hookTable() {
  // Three adapters bring specs of different signatures into one shape: none ignores the arguments,
  // byText needs the one text argument its member pointer names, and byDays needs both days. A
  // missing argument gives no spec at all, not a spec with an empty result.
  auto none = [](ModelSpec (*spec)()) { return HookSpec([spec](const HookArgs&) { return std::optional(spec()); }); };
  auto byText = [](ModelSpec (*spec)(const std::string&), std::optional<std::string> HookArgs::*arg) {
    return HookSpec([spec, arg](const HookArgs& a) -> std::optional<ModelSpec> {
      if (!(a.*arg)) return std::nullopt;
      return spec(*(a.*arg));
    });
  };
  auto byDays = [](ModelSpec (*spec)(Day, Day)) {
    return HookSpec([spec](const HookArgs& a) -> std::optional<ModelSpec> {
      if (!a.from || !a.to) return std::nullopt;
      return spec(*a.from, *a.to);
    });
  };
  // Built on the first call and kept from then on. isHook and hookSpec know only the names listed
  // here, so a new hook needs an entry. usePayments has its own lambda because its student is
  // optional, and byText would refuse to run without one.
  static const std::map<QString, HookSpec> table{
      {"useOccurrences", byDays(occurrencesSpec)},
      {"useRegisterData", byDays(registerDataSpec)},
      {"useMonthReport", byDays(monthReportSpec)},
      {"useTeachingStats", byDays(teachingStatsSpec)},
      {"useBilling", byDays(billingSpec)},
      {"useDashboard", none(dashboardSpec)},
      {"useStudents", none(useStudentsSpec)},
      {"useStudent", byText(useStudentSpec, &HookArgs::studentId)},
      {"useAllStudents", none(useAllStudentsSpec)},
      {"useStudentEvents", byText(useStudentEventsSpec, &HookArgs::studentId)},
      {"useAllEvents", none(useAllEventsSpec)},
      {"useLessonEvent", byText(useLessonEventSpec, &HookArgs::lessonEventId)},
      {"useOpenTasks", byText(useOpenTasksSpec, &HookArgs::studentId)},
      {"useAllTasks", byText(useAllTasksSpec, &HookArgs::studentId)},
      {"usePayments", HookSpec([](const HookArgs& a) { return std::optional(usePaymentsSpec(a.studentId)); })},
      {"useClosures", none(useClosuresSpec)},
      {"useTerms", none(useTermsSpec)},
      {"useGroups", none(useGroupsSpec)},
      {"useGroupMembers", none(useGroupMembersSpec)},
      {"useSlots", none(useSlotsSpec)},
      {"useCustomFields", byText(useCustomFieldsSpec, &HookArgs::scope)},
      {"useStudentFieldValues", byText(useStudentFieldValuesSpec, &HookArgs::studentId)},
      {"useLessonFieldValues", byText(useLessonFieldValuesSpec, &HookArgs::lessonEventId)},
      {"useStudentLessonValues", byText(useStudentLessonValuesSpec, &HookArgs::studentId)},
      {"useTeacherPrefs", none(useTeacherPrefsSpec)},
      {"useTeacherSections", none(useTeacherSectionsSpec)},
      {"useTeacherProfile", none(useTeacherProfileSpec)},
      {"usePlaces", none(usePlacesSpec)},
      {"useRates", none(useRatesSpec)},
      {"useStudentRowChips", none(useStudentRowChipsSpec)},
  };
  return table;
}

// Empty text counts as absent, so a hook that needs an id gives no spec while the id is blank,
// instead of querying for an empty one.
std::optional<std::string> hookText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  const QString text = v.toString();
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

std::optional<Day> hookDay(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  // Read as a double, the type of numbers in QML. Present-day times in milliseconds lie far below
  // 2^53 and convert exactly; a fraction is cut off.
  const double ms = v.toDouble(&ok);
  if (!ok || !std::isfinite(ms)) return std::nullopt;
  return static_cast<Day>(ms);
}

}  // namespace

bool isHook(const QString& hook) { return hookTable().count(hook) > 0; }

// Empty both for an unknown name and for a known hook that still lacks an argument; isHook tells
// the two apart.
std::optional<ModelSpec> hookSpec(const QString& hook, const HookArgs& args) {
  const auto it = hookTable().find(hook);
  if (it == hookTable().end()) return std::nullopt;
  return it->second(args);
}

void TeachingHook::setHook(const QString& hook) {
  if (hook == hook_) return;
  // An unknown name is stored all the same, and spec() then returns nothing until a known one is
  // set.
  if (!isHook(hook)) qWarning("TeachingHook: no hook is named %s", qPrintable(hook));
  hook_ = hook;
  Q_EMIT argumentChanged();
  argumentsChanged();
}

// slot is a reference, so the assignment changes the caller's variable directly. An equal value
// ends early, which keeps a repeated binding from signalling a change.
void TeachingHook::setArgument(QVariant& slot, const QVariant& v) {
  if (slot == v) return;
  slot = v;
  Q_EMIT argumentChanged();
  argumentsChanged();
}

std::optional<ModelSpec> TeachingHook::spec() const {
  // Filled by position, so this order must match the fields of HookArgs. from and to have the same
  // type, and swapping them would still compile.
  return hookSpec(hook_, {hookText(studentId_), hookText(lessonEventId_), hookText(scope_), hookDay(from_), hookDay(to_)});
}

void registerTeachingTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  qmlRegisterType<TeachingHook>("Tarvello.Teaching", 1, 0, "TeachingHook");
  // The factory returns a new object for each QML engine that asks, and that engine takes
  // ownership of it.
  qmlRegisterSingletonType<TeachingRules>("Tarvello.Teaching", 1, 0, "TeachingRules",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new TeachingRules(); });
}

}  // namespace tq::teaching
