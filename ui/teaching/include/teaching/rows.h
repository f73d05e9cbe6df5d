#pragma once
// Teaching rows as the database answers them (camel-case keys) and as the rules take them, both
// ways. Reads here leave out nothing; callers pick live rows in SQL. Main thread only for the reads.

#include <QString>
#include <optional>
#include <string>

#include "db/database.h"
#include "teaching/calendar.h"
#include "teaching/figures.h"
#include "teaching/lesson_register.h"
#include "teaching/pricing.h"

namespace tq::teaching {

using db::Row;
using db::Rows;

std::optional<QString> optText(const Row& row, const char* key);
QString textOf(const Row& row, const char* key);
std::optional<std::int64_t> optInt(const Row& row, const char* key);
std::optional<double> optNumber(const Row& row, const char* key);

LessonTemplate lessonTemplateFrom(const Row& row);
LessonEvent lessonEventFrom(const Row& row);
Closure closureFrom(const Row& row);
GroupMember groupMemberFrom(const Row& row);
Student studentFrom(const Row& row);
Payment paymentFrom(const Row& row);
Rate rateFrom(const Row& row);
Place placeFrom(const Row& row);
Term termFrom(const Row& row);

template <class T, class F>
std::vector<T> mapRows(const Rows& rows, F from) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(from(r));
  return out;
}

tq::Json toJson(const LessonOccurrence& occurrence);
tq::Json toJson(const std::vector<LessonOccurrence>& occurrences);

// The group members whose lessons are expanded: live rows of students who are not deleted, since a
// deleted student's memberships stay for the record.
inline constexpr const char* kLessonMembersWhere =
    "deleted_at IS NULL AND student_id NOT IN (SELECT id FROM students WHERE deleted_at IS NOT NULL)";

// SELECT * of `table` with a WHERE clause written by our code and bound values, keyed by camel case.
Rows selectRows(db::Database& db, const std::string& table, const std::string& where, const db::Params& params = {},
                const std::string& orderBy = {});

}  // namespace tq::teaching
