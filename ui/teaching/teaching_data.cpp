/*
 * Stores and reads a teacher's records: students, lesson templates and events, groups, repertoire,
 * places, rates, payments, closures, terms and custom fields. Input is normalised first (text
 * trimmed, days moved to local midnight, JSON values coerced) and then goes to repo_ for inserts
 * and updates, or to db_ as direct SQL. Patches and fetched rows use camelCase keys, while column
 * lists given to repo_ directly use snake_case. Ordinary deletion stamps deleted_at and leaves the
 * row, so queries for live rows test that column, while rowOf does not. The calendar is computed
 * on read: templates are expanded over a range and merged with stored events, and
 * materializeOccurrence gives an expanded occurrence a row of its own.
 */
#include "teaching/teaching_data.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <set>

#include "internal/rounding.h"
#include "teaching/rows.h"

namespace tq::teaching {

using db::Params;
using db::Row;
using db::Rows;
using Cols = db::Repository::Cols;

namespace {

// Missing, empty and whitespace-only text all become nullopt, so a cleared form field ends up as
// NULL rather than as an empty string. "  Ann " gives "Ann".
Opt<QString> trimmedOrNull(const Opt<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// Blank text counts as missing here too, so "  " with the fallback "Rate" gives "Rate". The
// fallback is read as UTF-8.
QString trimmedOr(const Opt<QString>& text, const char* fallback) {
  return trimmedOrNull(text).value_or(QString::fromUtf8(fallback));
}

// The type is tested first because get<std::string>() throws on a value of another type. A number
// or null therefore reads as missing text.
Opt<QString> jsonText(const tq::Json& v) {
  if (!v.is_string()) return std::nullopt;
  return QString::fromStdString(v.get<std::string>());
}

std::string jsonString(const QString& text) { return text.toStdString(); }

// JavaScript truthiness of a stored flag.
bool truthy(const tq::Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  // NaN needs its own test: it compares unequal to 0 in C++, yet JavaScript treats it as false.
  if (v.is_number()) return v.get<double>() != 0 && !std::isnan(v.get<double>());
  // Any non-empty string is true, including "0" and "false".
  if (v.is_string()) return !v.get<std::string>().empty();
  // Empty objects and arrays are true as well, while null falls through to false.
  return v.is_object() || v.is_array();
}

// String(value) for the values a JSON object holds.
QString textOfValue(const tq::Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  // Null becomes empty text, unlike String(null) in JavaScript, which would give "null".
  if (v.is_null()) return QString();
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.is_number()) return QString::fromStdString(tq::jsNumber(v.get<double>()));
  return QString::fromStdString(tq::toJsJson(v));
}

// Number(value): nothing for what does not read as a finite number.
Opt<double> numberOfValue(const tq::Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) {
    bool ok = false;
    const QString t = QString::fromStdString(v.get<std::string>()).trimmed();
    // Blank text reads as 0, as in JavaScript, so an empty string inside a stored weekday list
    // means day 0.
    if (t.isEmpty()) return 0.0;
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
  }
  // Null ends up here together with objects, arrays and unreadable text, although Number(null)
  // would be 0. Callers can so tell "no number" from zero.
  return std::nullopt;
}

// Day columns of a patch moved to their local midnight.
Patch withDays(Patch patch, std::initializer_list<const char*> keys) {
  // contains comes before the index because patch[key] on an absent key would add a null entry to
  // the patch. Nulls and other non-numbers pass through unchanged, so a patch can still carry a
  // null day.
  for (const char* key : keys)
    if (patch.contains(key) && patch[key].is_number())
      patch[key] = localDayStart(static_cast<std::int64_t>(patch[key].get<double>()));
  return patch;
}

}  // namespace

// The order and keys of this list decide what sectionsOver returns, so a section added here also
// appears for teachers with stored settings.
tq::Json defaultSections() {
  static const char* const sections[][2] = {{"assignments", "Assignments"}, {"repertoire", "Repertoire"},
                                            {"curriculum", "Curriculum"},   {"books", "Books"},
                                            {"notes", "Notes"},             {"billing", "Billing"}};
  tq::Json list = tq::Json::array();
  for (const auto& s : sections) list.push_back({{"key", s[0]}, {"label", s[1]}, {"on", true}});
  return list;
}

// Lays the stored label and switch over the default list. Stored order and unknown keys are
// ignored, and a section with no stored entry keeps its default. For example,
// [{"key":"books","label":"Library","on":false}] yields six sections in the default order, with
// books renamed and switched off.
tq::Json sectionsOver(const Opt<QString>& storedText) {
  // With exceptions turned off, malformed text parses to a discarded value. That is not an array,
  // so the next line treats it as an empty list and the defaults stand.
  tq::Json stored = storedText ? tq::Json::parse(storedText->toStdString(), nullptr, false) : tq::Json::array();
  if (!stored.is_array()) stored = tq::Json::array();
  tq::Json out = defaultSections();
  for (tq::Json& section : out) {
    for (const tq::Json& entry : stored) {
      // The object test has to come first because value() throws on anything else.
      if (!entry.is_object() || entry.value("key", tq::Json()) != section["key"]) continue;
      const Opt<QString> label = trimmedOrNull(jsonText(entry.value("label", tq::Json())));
      if (label) section["label"] = jsonString(*label);
      // An entry without "on" switches its section off, since the missing value becomes null and
      // null is not truthy. A blank label, in contrast, keeps the default label.
      section["on"] = truthy(entry.value("on", tq::Json()));
      // The first entry with a matching key wins; later duplicates are not looked at.
      break;
    }
  }
  return out;
}

// Joins whichever of the two name parts are not blank, so " Ann " with an empty last name gives
// "Ann" without a trailing space. The full name counts when both parts are blank, and "Student"
// when that is blank too.
QString composeStudentName(const Opt<QString>& firstName, const Opt<QString>& lastName, const Opt<QString>& name) {
  QStringList parts;
  for (const Opt<QString>& p : {firstName, lastName})
    if (auto t = trimmedOrNull(p)) parts << *t;
  if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
  return trimmedOr(name, "Student");
}

// Produces the JSON text that parseWeekdays reads back. The set sorts the days and drops
// duplicates: 3, 1.9, 3 and 7 become "[1,3]", as 1.9 is cut to 1 and 7 is out of range. When no
// valid day is left the result is nullopt, not "[]".
Opt<QString> encodeWeekdays(const Opt<std::vector<double>>& days) {
  if (!days || days->empty()) return std::nullopt;
  std::set<int> kept;
  for (double d : *days) {
    if (!std::isfinite(d)) continue;
    const double whole = std::trunc(d);
    // The range is checked while the value is still a double, because converting a double that
    // does not fit into an int is undefined.
    if (whole >= 0 && whole <= 6) kept.insert(int(whole));
  }
  if (kept.empty()) return std::nullopt;
  return QString::fromStdString(tq::toJsJson(tq::Json(std::vector<int>(kept.begin(), kept.end()))));
}

// Tolerates whatever the column holds: unreadable text or a non-array gives no days, and bad
// elements are skipped one by one. The list ["2", 2, null, 9] gives just day 2.
std::vector<int> parseWeekdays(const Opt<QString>& text) {
  if (!text || text->isEmpty()) return {};
  const tq::Json list = tq::Json::parse(text->toStdString(), nullptr, false);
  if (!list.is_array()) return {};
  std::set<int> kept;
  for (const tq::Json& v : list) {
    const Opt<double> n = numberOfValue(v);
    if (!n) continue;
    const double whole = std::trunc(*n);
    if (whole >= 0 && whole <= 6) kept.insert(int(whole));
  }
  return {kept.begin(), kept.end()};
}

TeachingData::TeachingData(db::Repository& repo) : repo_(repo), db_(repo.database()) {}

// The condition has no deleted_at test, so soft-deleted rows can be returned. Callers that need a
// live row must check that themselves.
std::optional<Row> TeachingData::rowOf(const std::string& table, const Id& id) {
  Rows rows = selectRows(db_, table, "id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Rows deleted earlier are left out, so they keep their first deletion time. The table and column
// names are joined into the SQL text and must be fixed names from the code; the values are bound.
// The time is passed in so that a cascade over several tables carries one stamp.
void TeachingData::softDeleteWhere(const std::string& table, const std::string& column, const Id& value,
                                   std::int64_t now) {
  db_.runSync("UPDATE " + table + " SET deleted_at = ?, updated_at = ?, is_dirty = 1 WHERE " + column +
                  " = ? AND deleted_at IS NULL",
              {now, now, value});
}

// MAX over no rows still returns a row holding NULL, which counts as 0, so the first entry gets 1.
// With a highest order of 4 the next is 5. Gaps left by other rows are not reused.
std::int64_t TeachingData::nextSortOrder(const std::string& table, const std::string& where, const Params& params) {
  auto row = db_.getFirstSync("SELECT MAX(sort_order) AS top FROM " + table + " WHERE " + where, params);
  return (row ? optInt(*row, "top").value_or(0) : 0) + 1;
}

// Students

Id TeachingData::createStudent(const NewStudent& s) {
  // The composed name is stored beside its two parts, so updateStudent has to rebuild it when a
  // part changes. A missing schedule kind, currency and lesson length become "fixed", EUR and 60
  // minutes. Those defaults replace missing values, not empty strings.
  return repo_.insert("students", {{"name", composeStudentName(s.firstName, s.lastName, s.name)},
                                   {"first_name", trimmedOrNull(s.firstName)},
                                   {"last_name", trimmedOrNull(s.lastName)},
                                   {"instrument", trimmedOrNull(s.instrument)},
                                   {"level", trimmedOrNull(s.level)},
                                   {"email", trimmedOrNull(s.email)},
                                   {"phone", trimmedOrNull(s.phone)},
                                   {"guardian_name", trimmedOrNull(s.guardianName)},
                                   {"guardian_contact", trimmedOrNull(s.guardianContact)},
                                   {"birth_date", s.birthDate},
                                   {"started_at", s.startedAt},
                                   {"place_id", s.placeId},
                                   {"rate_id", s.rateId},
                                   {"rate_cents", s.rateCents},
                                   {"schedule_kind", s.scheduleKind.value_or(QStringLiteral("fixed"))},
                                   {"currency", s.currency.value_or(QStringLiteral("EUR"))},
                                   {"default_lesson_minutes", s.defaultLessonMinutes.value_or(60)},
                                   {"notes", s.notes}});
}

// Cleans the name parts in a copy of the patch and, unless the caller sends a name of its own,
// recomposes the full name from the patched and stored parts. The remaining keys go to
// patchColumns as they came.
void TeachingData::updateStudent(const Id& id, const Patch& input) {
  Patch patch = input;
  const bool namesChange = patch.contains("firstName") || patch.contains("lastName");
  for (const char* key : {"firstName", "lastName"}) {
    // Without this test the index below would add a null entry for a name part the caller did not
    // mention.
    if (!patch.contains(key)) continue;
    const Opt<QString> t = trimmedOrNull(jsonText(patch[key]));
    patch[key] = t ? tq::Json(jsonString(*t)) : tq::Json(nullptr);
  }
  // An explicit name wins over the composed one. Otherwise a stored Ann Lee patched with the last
  // name "Ray" gets the name "Ann Ray".
  if (namesChange && !patch.contains("name")) {
    if (auto stored = rowOf("students", id)) {
      // A key present in the patch is used even when it is null, so a part just cleared is not
      // refilled from the stored row. If both parts are cleared, composeStudentName falls back to
      // the stored full name.
      auto pick = [&](const char* key) { return patch.contains(key) ? jsonText(patch[key]) : optText(*stored, key); };
      patch["name"] = jsonString(composeStudentName(pick("firstName"), pick("lastName"), optText(*stored, "name")));
    }
  }
  repo_.update("students", id, repo_.patchColumns("students", patch));
}

void TeachingData::setStudentArchived(const Id& id, bool archived) {
  // A default-constructed Value is NULL, which brings the student back from the archive.
  repo_.update("students", id, {{"archived_at", archived ? db::Value(db_.now()) : db::Value()}});
}

// Takes the student's own rows along, and the shared time shows that they were deleted together.
// The rows stay in the tables; purgeStudent is the method that blanks their contents.
void TeachingData::softDeleteStudent(const Id& id) {
  const std::int64_t now = db_.now();
  softDeleteWhere("students", "id", id, now);
  for (const char* table : {"lessons", "lesson_events", "repertoire", "tasks", "payments"})
    softDeleteWhere(table, "student_id", id, now);
}

// Lesson templates

Id TeachingData::insertTemplate(const std::string& studentId, const Opt<Id>& groupId, int weekday, int startMinutes,
                                int durationMinutes, const Opt<QString>& location, Opt<int> repeatWeeks, Day activeFrom,
                                Opt<Day> activeUntil) {
  // A template belongs either to a student or, with an empty student_id, to a group. Days are
  // stored as given, so callers must pass local midnights. A missing repeat means 1, the same
  // floor that setLessonRepeat applies.
  return repo_.insert("lessons", {{"student_id", studentId},
                                  {"group_id", groupId},
                                  {"weekday", weekday},
                                  {"start_minutes", startMinutes},
                                  {"duration_minutes", durationMinutes},
                                  {"location", location},
                                  {"active_from", activeFrom},
                                  {"active_until", activeUntil},
                                  {"repeat_weeks", repeatWeeks.value_or(1)}});
}

// The template starts on the given day, or today when none is given, and has no end until
// endLessonTemplate sets one.
Id TeachingData::createLessonTemplate(const Id& studentId, int weekday, int startMinutes, int durationMinutes,
                                      const Opt<QString>& location, Opt<int> repeatWeeks, Opt<Day> firstDay) {
  return insertTemplate(studentId, std::nullopt, weekday, startMinutes, durationMinutes, location, repeatWeeks,
                        localDayStart(firstDay.value_or(db_.now())), std::nullopt);
}

// The end is stored as the midnight at which the given day begins. rescheduleLessonTemplate relies
// on this by using the same midnight as the end of the old template and the start of the new one.
void TeachingData::endLessonTemplate(const Id& id, Day day) {
  repo_.update("lessons", id, {{"active_until", localDayStart(day)}});
}

// Splits the series instead of editing it: the old row is closed at fromDay and a new row carries
// the changes from there. Days before fromDay so keep their old slot, and events already linked to
// the old template keep their lesson_id. Returns the id of the new row.
tq::Result<Id> TeachingData::rescheduleLessonTemplate(const Id& id, const TemplateChanges& c, Day fromDay) {
  const auto old = rowOf("lessons", id);
  if (!old) return tq::fail("lesson template " + id + " not found");
  // This copy must be taken before endLessonTemplate writes active_until. The new row inherits the
  // original end from it; read afterwards, the end would equal the new row's own first day.
  const LessonTemplate t = lessonTemplateFrom(*old);
  const Day from = localDayStart(fromDay);
  endLessonTemplate(id, from);
  // Whatever the changes leave out is carried over from the old template, so moving a lesson to
  // another weekday keeps its time, length and location.
  return insertTemplate(t.studentId.toStdString(), std::nullopt, c.weekday.value_or(t.weekday),
                        c.startMinutes.value_or(t.startMinutes), c.durationMinutes.value_or(t.durationMinutes),
                        c.location ? *c.location : t.location, c.repeatWeeks ? c.repeatWeeks : t.repeatWeeks, from,
                        t.activeUntil);
}

void TeachingData::setLessonRepeat(const Id& id, int weeks) {
  // Zero and negative intervals are raised to 1.
  repo_.update("lessons", id, {{"repeat_weeks", std::max(1, weeks)}});
}

// Groups and group slots

Id TeachingData::createGroup(const QString& name, const std::vector<Id>& memberIds) {
  const Id id = repo_.insert("lesson_groups", {{"name", trimmedOr(name, "Group")}});
  // Going through addGroupMember means that an id listed twice yields one membership.
  for (const Id& member : memberIds) addGroupMember(id, member);
  return id;
}

void TeachingData::renameGroup(const Id& id, const QString& name) {
  repo_.update("lesson_groups", id, {{"name", trimmedOr(name, "Group")}});
}

void TeachingData::addGroupMember(const Id& groupId, const Id& studentId) {
  // Adding a current member again does nothing. A membership that was removed does not match, so a
  // returning student gets a new row and the old one stays deleted.
  if (db_.getFirstSync("SELECT id FROM group_members WHERE group_id = ? AND student_id = ? AND deleted_at IS NULL",
                       {groupId, studentId}))
    return;
  repo_.insert("group_members", {{"group_id", groupId}, {"student_id", studentId}});
}

void TeachingData::removeGroupMember(const Id& groupId, const Id& studentId) {
  const std::int64_t now = db_.now();
  // The condition spans two columns, which softDeleteWhere cannot express, so its three
  // assignments are repeated here and should stay in step with it.
  db_.runSync("UPDATE group_members SET deleted_at = ?, updated_at = ?, is_dirty = 1 "
              "WHERE group_id = ? AND student_id = ? AND deleted_at IS NULL",
              {now, now, groupId, studentId});
}

// Memberships and weekly slots go with the group. Lesson events already stored under the group are
// left alone, so lessons that were held stay on record.
void TeachingData::softDeleteGroup(const Id& id) {
  const std::int64_t now = db_.now();
  softDeleteWhere("lesson_groups", "id", id, now);
  softDeleteWhere("group_members", "group_id", id, now);
  softDeleteWhere("lessons", "group_id", id, now);
}

// The empty student id marks the row as a group slot. Its students are not stored on it;
// getOccurrences passes the memberships to the expansion separately.
Id TeachingData::createGroupSlot(const Id& groupId, int weekday, int startMinutes, int durationMinutes,
                                 const Opt<QString>& location, Opt<int> repeatWeeks, Opt<Day> firstDay) {
  return insertTemplate("", groupId, weekday, startMinutes, durationMinutes, location, repeatWeeks,
                        localDayStart(firstDay.value_or(db_.now())), std::nullopt);
}

// Lesson events and occurrences

std::vector<LessonOccurrence> TeachingData::getOccurrences(Day from, Day to) {
  // Templates are loaded without regard to the range, since one that began long ago can still fall
  // inside it; from and to are applied during expansion. Reading in rowid order keeps the input
  // order stable from call to call.
  const auto templates = mapRows<LessonTemplate>(selectRows(db_, "lessons", "deleted_at IS NULL", {}, "rowid"),
                                                 lessonTemplateFrom);
  // The range is half open: from one Monday midnight to the next covers seven days, and an event
  // on the second Monday is left out.
  const auto events = mapRows<LessonEvent>(
      selectRows(db_, "lesson_events", "deleted_at IS NULL AND date >= ? AND date < ?", {from, to}, "rowid"),
      lessonEventFrom);
  ExpandOptions options;
  options.closures = mapRows<Closure>(selectRows(db_, "closures", "deleted_at IS NULL", {}, "rowid"), closureFrom);
  options.members = mapRows<GroupMember>(
      selectRows(db_, "group_members", kLessonMembersWhere, {}, "rowid"), groupMemberFrom);
  // The expansion takes closures and memberships through the options, and the stored events are
  // merged in afterwards.
  return mergeOccurrences(expandTemplates(templates, from, to, options), events);
}

// Returns the id of the stored event behind an occurrence and creates the row if there is none.
// For an occurrence that comes from a template, repeated calls with the same stale copy find the
// first row again instead of adding another.
Id TeachingData::materializeOccurrence(const LessonOccurrence& o) {
  if (o.eventId) return o.eventId->toStdString();
  if (o.lessonId) {
    // The student is part of the lookup because a group slot yields occurrences with the same
    // lesson and date for several members. The date is compared for equality, so it must be the
    // exact midnight that was stored.
    if (auto row = db_.getFirstSync(
            "SELECT id FROM lesson_events WHERE lesson_id = ? AND date = ? AND student_id = ? AND deleted_at IS NULL "
            "ORDER BY rowid LIMIT 1",
            {*o.lessonId, o.date, o.studentId}))
      return (*row)["id"].get<std::string>();
  }
  // The occurrence's values are copied into the row, so a later change to the template does not
  // alter this event.
  return repo_.insert("lesson_events", {{"lesson_id", o.lessonId},
                                        {"student_id", o.studentId},
                                        {"date", o.date},
                                        {"start_minutes", o.startMinutes},
                                        {"duration_minutes", o.durationMinutes},
                                        {"status", o.status},
                                        {"makeup_for_id", o.makeupForId},
                                        {"location", o.location},
                                        {"notes", o.notes},
                                        {"next_focus", o.nextFocus},
                                        {"group_id", o.groupId}});
}

Id TeachingData::createOneOffLesson(const Id& studentId, Day day, int startMinutes, int durationMinutes,
                                    const Opt<QString>& status, const Opt<Id>& makeupForId, const Opt<QString>& location) {
  // With no lesson_id the event stands apart from any template, and materializeOccurrence will not
  // find it by lesson and date.
  return repo_.insert("lesson_events", {{"lesson_id", nullptr},
                                        {"student_id", studentId},
                                        {"date", localDayStart(day)},
                                        {"start_minutes", startMinutes},
                                        {"duration_minutes", durationMinutes},
                                        {"status", status.value_or(status::scheduled)},
                                        {"makeup_for_id", makeupForId},
                                        {"location", location}});
}

// Books a one-off lesson that points back to the missed one through makeup_for_id. Length and
// location come from the missed event unless given, and the missed event itself is not changed. An
// unknown id gives a failed Result.
tq::Result<Id> TeachingData::createMakeup(const Id& missedEventId, Day day, int startMinutes, Opt<int> durationMinutes,
                                          const Opt<QString>& location) {
  const auto row = rowOf("lesson_events", missedEventId);
  if (!row) return tq::fail("lesson event " + missedEventId + " not found");
  const LessonEvent missed = lessonEventFrom(*row);
  return createOneOffLesson(missed.studentId.toStdString(), day, startMinutes,
                            durationMinutes.value_or(missed.durationMinutes), status::makeup, missedEventId,
                            location ? location : missed.location);
}

void TeachingData::setLessonEventStatus(const Id& id, const QString& status) {
  repo_.update("lesson_events", id, {{"status", status}});
}

void TeachingData::updateLessonEvent(const Id& id, const Patch& patch) {
  // The date is moved to midnight because materializeOccurrence looks events up by equality; a
  // time of day left in it would keep the row from matching.
  repo_.update("lesson_events", id, repo_.patchColumns("lesson_events", withDays(patch, {"date"})));
}

void TeachingData::softDeleteLessonEvent(const Id& id) { repo_.softDelete("lesson_events", id); }

tq::Json TeachingData::getAttendanceCounts(const Id& studentId) {
  tq::Json counts = tq::Json::object();
  // GROUP BY returns no row for a status that does not occur, so the known ones are set to 0 first
  // and their keys are present for a student without lessons too.
  for (const QString& s : {status::scheduled, status::done, status::noShow, status::excused, status::cancelledTeacher,
                           status::makeup})
    counts[s.toStdString()] = 0;
  for (const Row& r : db_.getAllSync(
           "SELECT status, COUNT(*) AS n FROM lesson_events WHERE student_id = ? AND deleted_at IS NULL GROUP BY status",
           {studentId})) {
    const std::string s = r["status"].get<std::string>();
    // A stored status outside the known set is skipped, so the counts can add up to less than the
    // number of events.
    if (counts.contains(s)) counts[s] = r["n"];
  }
  return counts;
}

void TeachingData::rolloverStudentTasks(const Id& studentId, Opt<std::int64_t> newEnd) {
  repo_.applyTaskRollover(studentId, newEnd);
}

// Lesson timer

void TeachingData::startLessonTimer(const Id& eventId) {
  // Starting again while the timer runs replaces the first stamp, and the time before it is no
  // longer counted.
  repo_.update("lesson_events", eventId, {{"timer_started_at", db_.now()}});
}

// Returns the minutes it stored, or nullopt when the event does not exist or no timer is running.
// In those cases nothing is written.
Opt<int> TeachingData::stopLessonTimer(const Id& eventId) {
  const auto row = rowOf("lesson_events", eventId);
  if (!row) return std::nullopt;
  const LessonEvent e = lessonEventFrom(*row);
  if (!e.timerStartedAt) return std::nullopt;
  // Milliseconds are rounded to whole minutes with a floor of 1, so stopping after 20 seconds
  // stores 1 instead of 0. The floor also catches a clock that was set back in between.
  const int measured = std::max(1, int(jsRound(double(db_.now() - *e.timerStartedAt) / 60'000.0)));
  // The limit is three times the planned length but at most 240 minutes: 135 for a 45-minute
  // lesson, 240 for one of 90. Stopping the 45-minute lesson after 200 minutes therefore stores
  // 45, while stopping it after 60 stores 60.
  const int longest = std::min(240, e.durationMinutes > 0 ? 3 * e.durationMinutes : 240);
  // A timer left running counts as the planned lesson.
  const int stored = measured <= longest ? measured : e.durationMinutes;
  // Clearing the stamp in the same update as storing the minutes makes a second stop return
  // nullopt rather than measure again.
  repo_.update("lesson_events", eventId, {{"actual_minutes", stored}, {"timer_started_at", nullptr}});
  return stored;
}

void TeachingData::cancelLessonTimer(const Id& eventId) {
  // Minutes stored by an earlier stop stay as they are.
  repo_.update("lesson_events", eventId, {{"timer_started_at", nullptr}});
}

// Repertoire

Id TeachingData::createRepertoireItem(const Id& studentId, const NewRepertoireItem& item) {
  const QString status = item.status.value_or(QStringLiteral("assigned"));
  // A piece created with any status but "assigned" counts as started now, and setRepertoireStatus
  // later keeps that stamp.
  return repo_.insert("repertoire", {{"student_id", studentId},
                                     {"title", trimmedOr(item.title, "Brano")},
                                     {"composer", trimmedOrNull(item.composer)},
                                     {"piece_id", item.pieceId},
                                     {"status", status},
                                     {"started_at", status == "assigned" ? db::Value() : db::Value(db_.now())},
                                     {"notes", item.notes}});
}

void TeachingData::updateRepertoireItem(const Id& id, const Patch& patch) {
  repo_.update("repertoire", id, repo_.patchColumns("repertoire", patch));
}

// Derives both dates from the new status and the stored ones, so callers pass just the status. An
// unknown id is ignored.
void TeachingData::setRepertoireStatus(const Id& id, const QString& status) {
  const auto row = rowOf("repertoire", id);
  if (!row) return;
  const std::int64_t now = db_.now();
  const Opt<std::int64_t> started = optInt(*row, "startedAt");
  const Opt<std::int64_t> completed = optInt(*row, "completedAt");
  // The first start date is kept through later changes, even on a return to "assigned". A piece
  // not yet started gets the current time as soon as its status is something else.
  db::Value startedAt = started ? db::Value(*started) : status == "assigned" ? db::Value() : db::Value(now);
  // Setting "completed" twice keeps the first completion date. Any other status clears it, so a
  // piece completed again later gets a new one.
  db::Value completedAt = status == "completed" ? db::Value(completed.value_or(now)) : db::Value();
  repo_.update("repertoire", id, {{"status", status}, {"started_at", startedAt}, {"completed_at", completedAt}});
}

void TeachingData::softDeleteRepertoireItem(const Id& id) { repo_.softDelete("repertoire", id); }

// Teacher preferences

void TeachingData::patchTeacherPrefs(const Patch& patch) {
  // The preferences live in a single row with the id 'default', which is updated if present and
  // created on the first write.
  Cols cols = repo_.patchColumns("teacher_prefs", patch);
  if (db_.getFirstSync("SELECT id FROM teacher_prefs WHERE id = 'default'")) {
    repo_.update("teacher_prefs", "default", std::move(cols));
    return;
  }
  // The first write fills in the default sections, unless the patch brings its own, so a row
  // created by saving a currency, say, still has a section list.
  if (!patch.contains("sections")) cols.insert(cols.begin(), {"sections", tq::toJsJson(defaultSections())});
  repo_.insertWithId("teacher_prefs", "default", std::move(cols));
}

tq::Json TeachingData::getTeacherSections() {
  const auto row = rowOf("teacher_prefs", "default");
  // Before the first save there is no row, and sectionsOver(nullopt) then returns the plain
  // defaults.
  return sectionsOver(row ? optText(*row, "sections") : std::nullopt);
}

void TeachingData::setTeacherSections(const tq::Json& sections) {
  // The list is stored as JSON text just as it is given. Unknown keys and missing sections are
  // sorted out on reading, in sectionsOver.
  patchTeacherPrefs({{"sections", tq::toJsJson(sections)}});
}

// Builds a patch from the keys that are present, so preferences the caller leaves out keep their
// values. Lists and objects are turned into JSON text, and empty ones into null.
void TeachingData::setTeacherProfile(const tq::Json& profile) {
  Patch patch = Patch::object();
  if (profile.contains("instruments")) {
    const tq::Json& list = profile["instruments"];
    patch["instruments"] = list.is_array() && !list.empty() ? tq::Json(tq::toJsJson(list)) : tq::Json(nullptr);
  }
  if (profile.contains("modes")) {
    // Keeps the modes whose value is exactly true: {"a":true,"b":false,"c":1} is stored as
    // {"a":true}. With nothing switched on the column becomes null, not "{}".
    tq::Json on = tq::Json::object();
    if (profile["modes"].is_object())
      for (auto it = profile["modes"].begin(); it != profile["modes"].end(); ++it)
        if (it.value() == true) on[it.key()] = true;
    patch["teachingModes"] = on.empty() ? tq::Json(nullptr) : tq::Json(tq::toJsJson(on));
  }
  if (profile.contains("setupDoneAt")) patch["setupDoneAt"] = profile["setupDoneAt"];
  if (profile.contains("calendarSync")) patch["calendarSync"] = truthy(profile["calendarSync"]) ? 1 : 0;
  if (profile.contains("calendarId")) patch["calendarId"] = profile["calendarId"];
  if (profile.contains("currency")) patch["currency"] = profile["currency"];
  if (profile.contains("teacherName")) {
    // A blank or non-string name clears the stored one.
    const Opt<QString> name = trimmedOrNull(jsonText(profile["teacherName"]));
    patch["teacherName"] = name ? tq::Json(jsonString(*name)) : tq::Json(nullptr);
  }
  patchTeacherPrefs(patch);
}

// Places and rates

namespace {
// Elements that do not read as numbers are dropped. A value that is not an array gives nullopt,
// which encodeWeekdays passes on, so sending null for a place's weekdays clears them.
Opt<std::vector<double>> numberList(const tq::Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<double> out;
  for (const tq::Json& e : v)
    if (auto n = numberOfValue(e)) out.push_back(*n);
  return out;
}

tq::Json textOrNullJson(const Opt<QString>& t) { return t ? tq::Json(jsonString(*t)) : tq::Json(nullptr); }

// Missing, unreadable, zero and negative values all mean 60 minutes. The text "45" gives 45, and
// 45.4 is rounded to 45.
int perMinutesOf(const tq::Json& v) {
  const Opt<double> n = numberOfValue(v);
  return n && *n > 0 ? int(jsRound(*n)) : 60;
}
}  // namespace

Id TeachingData::createPlace(const QString& kind, const QString& name, const Opt<std::vector<double>>& weekdays) {
  const std::int64_t order = nextSortOrder("teaching_places");
  return repo_.insert("teaching_places", {{"kind", kind},
                                          {"name", trimmedOr(name, "Place")},
                                          {"weekdays", encodeWeekdays(weekdays)},
                                          {"sort_order", order}});
}

// Copies the known keys into a fresh patch, so anything else in the input is dropped. updateRate
// differs here: it starts from the whole input.
void TeachingData::updatePlace(const Id& id, const tq::Json& input) {
  Patch patch = Patch::object();
  if (input.contains("kind")) patch["kind"] = input["kind"];
  if (input.contains("name")) patch["name"] = jsonString(trimmedOr(jsonText(input["name"]), "Place"));
  // An empty list, or one without a valid day, is stored as null, the same as in createPlace.
  if (input.contains("weekdays")) patch["weekdays"] = textOrNullJson(encodeWeekdays(numberList(input["weekdays"])));
  if (input.contains("sortOrder")) patch["sortOrder"] = input["sortOrder"];
  repo_.update("teaching_places", id, repo_.patchColumns("teaching_places", patch));
}

// The place's rates are deleted with it, under the same time. Students that refer to the place
// keep their place_id.
void TeachingData::softDeletePlace(const Id& id) {
  const std::int64_t now = db_.now();
  softDeleteWhere("teaching_places", "id", id, now);
  softDeleteWhere("teaching_rates", "place_id", id, now);
}

Id TeachingData::createRate(const NewRate& r) {
  QString currency = r.currency.value_or(QString());
  // An empty currency counts as missing. The teacher's preferred currency comes next, and EUR if
  // there is no preferences row or its currency is null.
  if (currency.isEmpty()) {
    const auto prefs = rowOf("teacher_prefs", "default");
    currency = prefs ? optText(*prefs, "currency").value_or(QStringLiteral("EUR")) : QStringLiteral("EUR");
  }
  const std::int64_t order = nextSortOrder("teaching_rates");
  return repo_.insert("teaching_rates",
                      {{"place_id", r.placeId},
                       {"mode", r.mode},
                       {"label", trimmedOr(r.label, "Rate")},
                       {"amount_cents", r.amountCents},
                       {"currency", currency},
                       {"per_minutes", perMinutesOf(r.perMinutes ? tq::Json(*r.perMinutes) : tq::Json(nullptr))},
                       {"sort_order", order}});
}

void TeachingData::updateRate(const Id& id, const tq::Json& input) {
  Patch patch = input;
  // A label that is blank or not a string becomes "Rate", as on creation, while a label left out
  // of the patch stays unchanged.
  if (patch.contains("label")) patch["label"] = jsonString(trimmedOr(jsonText(patch["label"]), "Rate"));
  if (patch.contains("perMinutes")) patch["perMinutes"] = perMinutesOf(patch["perMinutes"]);
  repo_.update("teaching_rates", id, repo_.patchColumns("teaching_rates", patch));
}

void TeachingData::softDeleteRate(const Id& id) { repo_.softDelete("teaching_rates", id); }

// Payments

Id TeachingData::createPayment(const Id& studentId, Opt<Day> day, double amountCents, const Opt<QString>& currency,
                               const Opt<QString>& method, const Opt<QString>& note) {
  // The amount is rounded to whole cents and negative amounts become 0. Without a day the payment
  // is dated today, at local midnight.
  return repo_.insert("payments", {{"student_id", studentId},
                                   {"date", localDayStart(day.value_or(db_.now()))},
                                   {"amount_cents", std::max<std::int64_t>(0, roundCents(amountCents))},
                                   {"currency", currency.value_or(QStringLiteral("EUR"))},
                                   {"method", method},
                                   {"note", note}});
}

void TeachingData::updatePayment(const Id& id, const Patch& patch) {
  repo_.update("payments", id, repo_.patchColumns("payments", withDays(patch, {"date"})));
}

void TeachingData::softDeletePayment(const Id& id) { repo_.softDelete("payments", id); }

// Closures and terms

Id TeachingData::createClosure(Day fromDay, Day toDay, const Opt<QString>& reason) {
  // The two days may come in either order: the earlier one becomes from_day, so from the 10th to
  // the 3rd is stored as the 3rd to the 10th. Both are moved to midnight before they are compared.
  const Day a = localDayStart(fromDay), b = localDayStart(toDay);
  return repo_.insert("closures", {{"from_day", std::min(a, b)}, {"to_day", std::max(a, b)}, {"reason", trimmedOrNull(reason)}});
}

void TeachingData::updateClosure(const Id& id, const Patch& patch) {
  repo_.update("closures", id, repo_.patchColumns("closures", withDays(patch, {"fromDay", "toDay"})));
}

void TeachingData::softDeleteClosure(const Id& id) { repo_.softDelete("closures", id); }

Id TeachingData::createTerm(const QString& name, Day fromDay, Day toDay) {
  // Reversed days are swapped in the same way as for a closure.
  const Day a = localDayStart(fromDay), b = localDayStart(toDay);
  return repo_.insert("terms", {{"name", trimmedOr(name, "Term")}, {"from_day", std::min(a, b)}, {"to_day", std::max(a, b)}});
}

void TeachingData::updateTerm(const Id& id, const Patch& input) {
  Patch patch = withDays(input, {"fromDay", "toDay"});
  // The contains test keeps a patch of just the days from resetting the name to "Term".
  if (patch.contains("name")) patch["name"] = jsonString(trimmedOr(jsonText(patch["name"]), "Term"));
  repo_.update("terms", id, repo_.patchColumns("terms", patch));
}

void TeachingData::softDeleteTerm(const Id& id) { repo_.softDelete("terms", id); }

// Custom fields and values

namespace {
// An empty list is stored as null, so a field without options has one form in the database.
// Creating and updating both pass through here to keep that rule.
tq::Json optionsText(const tq::Json& options) {
  if (!options.is_array() || options.empty()) return nullptr;
  return tq::toJsJson(options);
}
}  // namespace

Id TeachingData::createCustomField(const NewCustomField& f) {
  tq::Json options = tq::Json::array();
  if (f.options)
    for (const QString& o : *f.options) options.push_back(jsonString(o));
  const tq::Json optionsJson = optionsText(options);
  // Without an explicit order the field goes last within its own scope. The condition names just
  // the scope, so archived and deleted fields count towards the maximum too.
  const std::int64_t order = f.sortOrder ? *f.sortOrder : nextSortOrder("custom_fields", "scope = ?", {f.scope});
  return repo_.insert("custom_fields",
                      {{"scope", f.scope},
                       {"label", trimmedOr(f.label, "Field")},
                       {"type", f.type},
                       {"options", optionsJson.is_null() ? db::Value() : db::Value(optionsJson.get<std::string>())},
                       {"unit", trimmedOrNull(f.unit)},
                       {"sort_order", order},
                       {"show_in_row", f.showInRow ? 1 : 0},
                       {"ask_on_create", f.askOnCreate ? 1 : 0},
                       {"chart", f.chart ? 1 : 0}});
}

void TeachingData::updateCustomField(const Id& id, const tq::Json& input) {
  // Works on the caller's keys, cleaning the ones that need it; the rest go to patchColumns
  // unchanged.
  Patch patch = input;
  if (patch.contains("label")) patch["label"] = jsonString(trimmedOr(jsonText(patch["label"]), "Field"));
  if (patch.contains("options")) patch["options"] = optionsText(patch["options"]);
  if (patch.contains("unit")) patch["unit"] = textOrNullJson(trimmedOrNull(jsonText(patch["unit"])));
  // The flags are stored as 0 or 1, so whatever the caller sends is first reduced to its
  // truthiness.
  for (const char* flag : {"showInRow", "askOnCreate", "chart"})
    if (patch.contains(flag)) patch[flag] = truthy(patch[flag]) ? 1 : 0;
  repo_.update("custom_fields", id, repo_.patchColumns("custom_fields", patch));
}

// Swaps the sort order of a field with that of the field step places away; a negative step moves
// it towards the front. The fields between are not shifted: with orders 1, 2, 3, moving the first
// by 2 gives 3, 2, 1.
void TeachingData::moveCustomField(const Id& id, int step) {
  const auto field = rowOf("custom_fields", id);
  if (!field) return;
  // Positions are counted among the live, unarchived fields of the same scope, so hidden ones do
  // not use up a step. Ties in sort_order are settled by rowid.
  const Rows list = selectRows(db_, "custom_fields", "scope = ? AND deleted_at IS NULL AND archived_at IS NULL",
                               {textOf(*field, "scope")}, "sort_order, rowid");
  const auto at = std::find_if(list.begin(), list.end(), [&](const Row& r) { return textOf(r, "id").toStdString() == id; });
  // The field itself can be archived or deleted, since rowOf finds it regardless; it then has no
  // position to move from.
  if (at == list.end()) return;
  const auto target = (at - list.begin()) + step;
  // Moving past either end does nothing.
  if (target < 0 || target >= std::ptrdiff_t(list.size())) return;
  const Row& other = list[size_t(target)];
  // Both values come from the list read before the writes, so the first update cannot affect the
  // second.
  repo_.update("custom_fields", id, {{"sort_order", optInt(other, "sortOrder").value_or(0)}});
  repo_.update("custom_fields", textOf(other, "id").toStdString(), {{"sort_order", optInt(*at, "sortOrder").value_or(0)}});
}

void TeachingData::archiveCustomField(const Id& id, bool archived) {
  // Archiving leaves the field's values in place, whereas softDeleteCustomField takes them along.
  repo_.update("custom_fields", id, {{"archived_at", archived ? db::Value(db_.now()) : db::Value()}});
}

void TeachingData::softDeleteCustomField(const Id& id) {
  const std::int64_t now = db_.now();
  softDeleteWhere("custom_fields", "id", id, now);
  softDeleteWhere("custom_values", "field_id", id, now);
}

// Keeps one live value per field and owner: updates it if there is one, inserts it if not, and
// soft-deletes it when the new value is empty. The type chooses which of the three value columns
// is filled.
void TeachingData::setCustomValue(const Id& fieldId, const QString& type, const Opt<Id>& studentId,
                                  const Opt<Id>& lessonEventId, const tq::Json& value) {
  // A lesson event, when given, identifies the value by itself and the student is not compared.
  // Otherwise the row must have no lesson event, which keeps a student's own value apart from
  // values of that student's lessons. COALESCE lets a missing student match a NULL column, which a
  // plain comparison would not.
  const std::optional<Row> target =
      lessonEventId ? db_.getFirstSync("SELECT id FROM custom_values WHERE field_id = ? AND lesson_event_id = ? "
                                       "AND deleted_at IS NULL ORDER BY rowid LIMIT 1",
                                       {fieldId, *lessonEventId})
                    : db_.getFirstSync("SELECT id FROM custom_values WHERE field_id = ? AND COALESCE(student_id, '') = ? "
                                       "AND lesson_event_id IS NULL AND deleted_at IS NULL ORDER BY rowid LIMIT 1",
                                       {fieldId, studentId.value_or("")});
  // Null and "" mean that the value is cleared; 0 and false are real values and are stored.
  const bool empty = value.is_null() || (value.is_string() && value.get<std::string>().empty());
  db::Value text, num, date;
  if (!empty) {
    // Numbers and ratings are stored as whole numbers, so 3.6 becomes 4.
    if (type == "number" || type == "rating") {
      if (auto n = numberOfValue(value)) num = db::Value(static_cast<long long>(jsRound(*n)));
    } else if (type == "date") {
      // The fraction is cut off, and the day is not moved to midnight here, unlike dates that pass
      // through withDays.
      if (auto n = numberOfValue(value)) date = db::Value(static_cast<long long>(*n));
    } else {
      text = db::Value(textOfValue(value));
    }
  }
  // The update writes all three columns, so a value left by an earlier type is cleared along with
  // it.
  if (target) {
    const Id id = (*target)["id"].get<std::string>();
    if (empty) repo_.softDelete("custom_values", id);
    else repo_.update("custom_values", id, {{"value_text", text}, {"value_num", num}, {"value_date", date}});
    return;
  }
  // There was no value and none is given, so no blank row is created.
  if (empty) return;
  repo_.insert("custom_values", {{"field_id", fieldId},
                                 {"student_id", studentId},
                                 {"lesson_event_id", lessonEventId},
                                 {"value_text", text},
                                 {"value_num", num},
                                 {"value_date", date}});
}

// Moves the JSON object kept in students.custom_fields into custom_fields and custom_values,
// creating a text field for each new label. It can be run repeatedly: finished students have a
// NULL column and are no longer selected.
void TeachingData::migrateLegacyCustomFields() {
  const Rows students = selectRows(db_, "students", "deleted_at IS NULL AND custom_fields IS NOT NULL AND custom_fields != ''",
                                   {}, "rowid");
  if (students.empty()) return;
  // Labels are matched trimmed and in lower case, so "Goal" and " goal " share one field. emplace
  // keeps an existing entry, so among equal labels the field with the lowest rowid is used.
  std::map<QString, Id> byLabel;
  for (const Row& f : selectRows(db_, "custom_fields", "scope = 'student'", {}, "rowid"))
    byLabel.emplace(textOf(f, "label").trimmed().toLower(), textOf(f, "id").toStdString());
  for (const Row& s : students) {
    const Id studentId = textOf(s, "id").toStdString();
    tq::Json fields = tq::Json::parse(textOf(s, "customFields").toStdString(), nullptr, false);
    // it.key() works on objects alone, so text that is malformed or holds something else is
    // treated as having no fields.
    if (!fields.is_object()) fields = tq::Json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const QString label = QString::fromStdString(it.key()).trimmed();
      if (label.isEmpty()) continue;
      auto found = byLabel.find(label.toLower());
      if (found == byLabel.end()) {
        NewCustomField field{QStringLiteral("student"), label, QStringLiteral("text")};
        // The new field joins the map at once, so the next student with the same label reuses it.
        // The label keeps the spelling in which it was first met.
        found = byLabel.emplace(label.toLower(), createCustomField(field)).first;
      }
      setCustomValue(found->second, QStringLiteral("text"), studentId, std::nullopt, it.value());
    }
    // Cleared after the student's values are stored. If a write before this throws, the text is
    // still there for another run, and setCustomValue then updates the values already moved
    // instead of doubling them.
    repo_.update("students", studentId, {{"custom_fields", nullptr}});
  }
}

// Gathers what the card shows from the event, its student, the preferences and the tasks linked to
// the event. Without the event there is no card; without the student or the preferences the
// matching fields keep their defaults.
Opt<LessonCardInput> TeachingData::lessonCardFor(const Id& eventId, std::int64_t dueAt, const QString& dueLabel) {
  const auto row = rowOf("lesson_events", eventId);
  if (!row) return std::nullopt;
  const LessonEvent event = lessonEventFrom(*row);
  LessonCardInput card;
  if (const auto student = rowOf("students", event.studentId.toStdString())) {
    card.studentName = textOf(*student, "name");
    card.instrument = optText(*student, "instrument");
  }
  if (const auto prefs = rowOf("teacher_prefs", "default")) card.teacherName = optText(*prefs, "teacherName");
  card.date = event.date;
  card.minutes = heldMinutes(event);
  card.covered = trimmedOrNull(event.notes);
  card.nextFocus = trimmedOrNull(event.nextFocus);
  card.dueAt = dueAt;
  card.dueLabel = dueLabel;
  for (const Row& task : selectRows(db_, "tasks", "lesson_event_id = ? AND deleted_at IS NULL", {eventId}, "rowid")) {
    const auto bpm = optInt(task, "targetBpm");
    // optInt yields a 64-bit value, so the tempo is narrowed explicitly. A task without one passes
    // nullopt, not 0.
    card.assignments.push_back({textOf(task, "title"), optText(task, "description"),
                                bpm ? std::optional<int>(int(*bpm)) : std::nullopt});
  }
  return card;
}

// A student's data

tq::Json TeachingData::collectStudentData(const Id& studentId) {
  // Collects the student's live rows into one JSON object; soft-deleted rows are left out. If the
  // student is deleted, the "student" key is missing while the lists are still present.
  tq::Json out = tq::Json::object();
  out["exportedAt"] = QDateTime::fromMSecsSinceEpoch(db_.now(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
  const Rows student = selectRows(db_, "students", "id = ? AND deleted_at IS NULL", {studentId});
  if (!student.empty()) out["student"] = student.front();
  // The table name goes into the query as given, so this suits tables that have both student_id
  // and deleted_at.
  auto live = [&](const char* table) {
    tq::Json list = tq::Json::array();
    for (Row& r : selectRows(db_, table, "student_id = ? AND deleted_at IS NULL", {studentId}, "rowid"))
      list.push_back(std::move(r));
    return list;
  };
  out["lessons"] = live("lessons");
  out["lessonEvents"] = live("lesson_events");
  out["repertoire"] = live("repertoire");
  out["assignments"] = live("tasks");
  out["payments"] = live("payments");
  // Maps field ids to labels so that the values can be read without the field table. A value whose
  // field was deleted falls back to the field's id.
  std::map<std::string, std::string> labels;
  for (const Row& f : selectRows(db_, "custom_fields", "deleted_at IS NULL"))
    labels[textOf(f, "id").toStdString()] = textOf(f, "label").toStdString();
  tq::Json values = tq::Json::array();
  for (const Row& v : selectRows(db_, "custom_values", "student_id = ? AND deleted_at IS NULL", {studentId}, "rowid")) {
    const std::string fieldId = textOf(v, "fieldId").toStdString();
    tq::Json value = nullptr;
    // Takes the first column that is not null. setCustomValue fills at most one of the three, so
    // their order matters little; a row with none gives null.
    for (const char* key : {"valueText", "valueNum", "valueDate"})
      if (v.contains(key) && !v[key].is_null()) {
        value = v[key];
        break;
      }
    auto label = labels.find(fieldId);
    values.push_back({{"field", label != labels.end() ? label->second : fieldId},
                      {"lessonEventId", v.value("lessonEventId", tq::Json())},
                      {"value", value}});
  }
  out["customValues"] = values;
  out["lessonEventCount"] = out["lessonEvents"].size();
  return out;
}

// Overwrites the student's data in eight tables while keeping the rows and their ids, and marks
// them deleted and dirty. Rows that were soft-deleted before are blanked too, since the conditions
// do not test deleted_at.
tq::Status TeachingData::purgeStudent(const Id& studentId) {
  const std::int64_t now = db_.now();
  // One UPDATE per entry. The values text must be empty or end with a comma and a space, because
  // the common stamp is appended straight after it. The where text holds either a single plain ?
  // or ?1 throughout, both meaning the student id.
  struct Blank {
    const char* table;
    const char* where;
    const char* values;
  };
  // Rows and ids stay; everything personal goes.
  static const Blank blanks[] = {
      {"students", "id = ?",
       "name = '', currency = '', default_lesson_minutes = 0, first_name = NULL, last_name = NULL, email = NULL, "
       "phone = NULL, guardian_name = NULL, guardian_contact = NULL, notes = NULL, billing_info = NULL, program = NULL, "
       "books = NULL, instrument = NULL, level = NULL, birth_date = NULL, custom_fields = NULL, rate_cents = NULL, "
       "package_size = NULL, package_price_cents = NULL, payer = NULL, payments_managed_by = NULL, archived_at = NULL, "
       "started_at = NULL, place_id = NULL, rate_id = NULL, schedule_kind = 'fixed', "},
      {"lessons", "student_id = ?",
       "weekday = 0, start_minutes = 0, duration_minutes = 0, active_from = 0, repeat_weeks = 0, location = NULL, "
       "active_until = NULL, "},
      // Values of the student's lessons go too, also those stored without the student's id.
      {"custom_values",
       "student_id = ?1 OR lesson_event_id IN (SELECT id FROM lesson_events WHERE student_id = ?1)",
       "value_text = NULL, value_num = NULL, value_date = NULL, "},
      {"lesson_events", "student_id = ?",
       "date = 0, start_minutes = 0, duration_minutes = 0, location = NULL, notes = NULL, next_focus = NULL, "
       "makeup_for_id = NULL, timer_started_at = NULL, actual_minutes = NULL, status = 'scheduled', "},
      {"repertoire", "student_id = ?",
       "title = '', composer = NULL, notes = NULL, piece_id = NULL, started_at = NULL, completed_at = NULL, "
       "status = 'assigned', "},
      {"tasks", "student_id = ?",
       "title = '', range_start = 0, range_end = 0, done = 0, description = NULL, from_teacher = NULL, piece_id = NULL, "
       "done_at = NULL, target_bpm = NULL, archived_at = NULL, review_of_id = NULL, "},
      {"payments", "student_id = ?", "currency = '', date = 0, amount_cents = 0, method = NULL, note = NULL, "},
      {"group_members", "student_id = ?", ""},
  };
  // The old values must not survive in the image's free space nor in its recovery copy.
  return db_.eraseForGood([&] {
    // All the updates run inside the one callback handed to eraseForGood, whose Status is the
    // result.
    for (const Blank& b : blanks) {
      // ?2 is the time and is used twice, so the statement binds two values in total.
      const std::string stamp = "deleted_at = ?2, updated_at = ?2, is_dirty = 1, created_at = 0";
      std::string where = b.where;
      // A plain ? must be numbered because it follows ?2 in the finished statement: SQLite gives
      // it the next number after the highest so far, so "student_id = ?" would ask for a third
      // value that is not bound. Conditions already written with ?1 are left as they are.
      if (where.find("?1") == std::string::npos) where.replace(where.find('?'), 1, "?1");
      db_.runSync(std::string("UPDATE ") + b.table + " SET " + b.values + stamp + " WHERE " + where, {studentId, now});
    }
  });
}

}  // namespace tq::teaching
