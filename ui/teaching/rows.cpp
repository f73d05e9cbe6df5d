/*
 * Turns database rows into the teaching types, and lesson occurrences into JSON. selectRows runs a
 * query and passes its rows through keyedRow, and the mappers then pick fields by key through
 * small typed readers. A reader treats a missing key and a value of the wrong type alike, as
 * absent. The mapper then either leaves the field empty or fills in a default, so a mapper does
 * not reject an incomplete row.
 */
#include "teaching/rows.h"

#include "db/repository.h"
#include "internal/text_or_null.h"

namespace tq::teaching {

// An empty string counts as present; only a missing key or a value that is not text, null
// included, gives nothing.
std::optional<QString> optText(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// For fields where absent and empty text need not be told apart, such as ids and names.
QString textOf(const Row& row, const char* key) { return optText(row, key).value_or(QString()); }

std::optional<double> optNumber(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::int64_t> optInt(const Row& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  // A number stored as floating point loses its fraction, so 45.9 becomes 45.
  return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
}

namespace {
int intOf(const Row& row, const char* key) { return static_cast<int>(optInt(row, key).value_or(0)); }
// Unlike intOf, this keeps an absent value apart from a stored zero.
std::optional<int> optSmallInt(const Row& row, const char* key) {
  if (auto v = optInt(row, key)) return static_cast<int>(*v);
  return std::nullopt;
}
}  // namespace

LessonTemplate lessonTemplateFrom(const Row& r) {
  LessonTemplate t;
  t.id = textOf(r, "id");
  t.studentId = textOf(r, "studentId");
  t.groupId = optText(r, "groupId");
  t.weekday = intOf(r, "weekday");
  t.startMinutes = intOf(r, "startMinutes");
  t.durationMinutes = intOf(r, "durationMinutes");
  t.location = optText(r, "location");
  t.activeFrom = optInt(r, "activeFrom").value_or(0);
  // Stays empty when absent, whereas an absent start above becomes 0, the epoch.
  t.activeUntil = optInt(r, "activeUntil");
  t.repeatWeeks = optSmallInt(r, "repeatWeeks");
  t.deletedAt = optInt(r, "deletedAt");
  return t;
}

LessonEvent lessonEventFrom(const Row& r) {
  LessonEvent e;
  e.id = textOf(r, "id");
  e.lessonId = optText(r, "lessonId");
  e.studentId = textOf(r, "studentId");
  e.date = optInt(r, "date").value_or(0);
  e.startMinutes = intOf(r, "startMinutes");
  e.durationMinutes = intOf(r, "durationMinutes");
  // A row without a status is taken as scheduled.
  e.status = optText(r, "status").value_or(status::scheduled);
  e.makeupForId = optText(r, "makeupForId");
  e.location = optText(r, "location");
  e.notes = optText(r, "notes");
  e.nextFocus = optText(r, "nextFocus");
  e.groupId = optText(r, "groupId");
  e.timerStartedAt = optInt(r, "timerStartedAt");
  e.actualMinutes = optSmallInt(r, "actualMinutes");
  e.deletedAt = optInt(r, "deletedAt");
  return e;
}

Closure closureFrom(const Row& r) {
  // The values are matched to the fields by position, so their order must follow the declaration
  // of Closure.
  return {optInt(r, "fromDay").value_or(0), optInt(r, "toDay").value_or(0), optInt(r, "deletedAt")};
}

GroupMember groupMemberFrom(const Row& r) { return {textOf(r, "groupId"), textOf(r, "studentId"), optInt(r, "deletedAt")}; }

Student studentFrom(const Row& r) {
  Student s;
  s.id = textOf(r, "id");
  s.name = textOf(r, "name");
  // Must stay empty when absent: rateForStudent takes a present amount, even zero, as the
  // student's own rate and looks no further.
  s.rateCents = optInt(r, "rateCents");
  s.packageSize = optInt(r, "packageSize");
  s.packagePriceCents = optInt(r, "packagePriceCents");
  s.rateId = optText(r, "rateId");
  s.placeId = optText(r, "placeId");
  s.currency = optText(r, "currency").value_or(QStringLiteral("EUR"));
  // A stored zero passes through here; ownRateOf replaces a length that is not positive with 60.
  s.defaultLessonMinutes = static_cast<int>(optInt(r, "defaultLessonMinutes").value_or(60));
  s.archivedAt = optInt(r, "archivedAt");
  s.deletedAt = optInt(r, "deletedAt");
  s.createdAt = optInt(r, "createdAt").value_or(0);
  s.updatedAt = optInt(r, "updatedAt").value_or(0);
  return s;
}

Payment paymentFrom(const Row& r) {
  Payment p;
  p.id = textOf(r, "id");
  p.studentId = textOf(r, "studentId");
  p.date = optInt(r, "date").value_or(0);
  // A payment without an amount counts as zero in the sums, while a rate without one stays empty.
  p.amountCents = optInt(r, "amountCents").value_or(0);
  p.currency = optText(r, "currency").value_or(QStringLiteral("EUR"));
  p.method = optText(r, "method");
  p.note = optText(r, "note");
  p.deletedAt = optInt(r, "deletedAt");
  return p;
}

Rate rateFrom(const Row& r) {
  Rate rate;
  rate.id = textOf(r, "id");
  rate.placeId = optText(r, "placeId");
  rate.mode = optText(r, "mode");
  rate.label = textOf(r, "label");
  // Left empty when absent, so that lessonPriceCents reports no price instead of a free lesson.
  rate.amountCents = optInt(r, "amountCents");
  rate.currency = optText(r, "currency").value_or(QStringLiteral("EUR"));
  rate.perMinutes = static_cast<int>(optInt(r, "perMinutes").value_or(60));
  rate.sortOrder = optInt(r, "sortOrder");
  rate.deletedAt = optInt(r, "deletedAt");
  return rate;
}

// Filled by position. modeOfPlace later treats a kind other than online, including an empty one,
// as in-person.
Place placeFrom(const Row& r) { return {textOf(r, "id"), textOf(r, "kind"), textOf(r, "name"), optInt(r, "deletedAt")}; }

Term termFrom(const Row& r) {
  return {textOf(r, "id"), textOf(r, "name"), optInt(r, "fromDay").value_or(0), optInt(r, "toDay").value_or(0),
          optInt(r, "deletedAt")};
}

tq::Json toJson(const LessonOccurrence& o) {
  tq::Json j = tq::Json::object();
  j["key"] = o.key.toStdString();
  j["eventId"] = textOrNull(o.eventId);
  j["lessonId"] = textOrNull(o.lessonId);
  j["studentId"] = o.studentId.toStdString();
  j["date"] = o.date;
  j["startMinutes"] = o.startMinutes;
  j["durationMinutes"] = o.durationMinutes;
  j["status"] = o.status.toStdString();
  j["makeupForId"] = textOrNull(o.makeupForId);
  j["location"] = textOrNull(o.location);
  j["notes"] = textOrNull(o.notes);
  j["nextFocus"] = textOrNull(o.nextFocus);
  j["groupId"] = textOrNull(o.groupId);
  // The key is left out when there is no number, so a reader has to test for it.
  if (o.lessonNumber) j["lessonNumber"] = *o.lessonNumber;
  return j;
}

tq::Json toJson(const std::vector<LessonOccurrence>& list) {
  tq::Json out = tq::Json::array();
  for (const LessonOccurrence& o : list) out.push_back(toJson(o));
  return out;
}

// The table, condition and order are joined into the SQL as they stand, so they must be SQL text
// chosen by the program; varying values belong in params. The condition cannot be empty, since
// WHERE is written regardless.
Rows selectRows(db::Database& db, const std::string& table, const std::string& where, const db::Params& params,
                const std::string& orderBy) {
  std::string sql = "SELECT * FROM " + table + " WHERE " + where;
  if (!orderBy.empty()) sql += " ORDER BY " + orderBy;
  Rows out;
  // Conditions use column names such as deleted_at, while the mappers look up keys such as
  // deletedAt, so rows have to pass through keyedRow before they are mapped.
  for (const Row& r : db.getAllSync(sql, params)) out.push_back(db::keyedRow(table, r));
  return out;
}

}  // namespace tq::teaching
