#pragma once
// The teaching data layer: the only code that writes the teaching tables (students, lesson
// templates and events, groups, repertoire, teacher preferences, places and rates, payments,
// closures, terms, custom fields and values) and the cascades, exports and purge over them.
//
// Every operation is synchronous on the main thread: its statements run at once, one after another
// without a transaction, each marking its table changed so live models re-run and the image is
// saved. Rows are never removed: deletes are soft, and a student's purge blanks their rows. Dates
// are stored as local midnights, times of day as minutes. Engine errors throw db::DbError; a patch
// key that names no column is a programming error (std::invalid_argument). Missing rows that an
// operation copies from are ordinary failures, answered as a Result.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "db/repository.h"
#include "teaching/calendar.h"
#include "teaching/lesson_card.h"

namespace tq::teaching {

using db::Id;
using db::Patch;
template <class T>
using Opt = std::optional<T>;

// "Ana" + "" + "x" -> "Ana"; all empty -> "Student".
QString composeStudentName(const Opt<QString>& firstName, const Opt<QString>& lastName, const Opt<QString>& name);
// Whole numbers 0..6, distinct and sorted, as a JSON array text; nothing when none is left.
Opt<QString> encodeWeekdays(const Opt<std::vector<double>>& days);
std::vector<int> parseWeekdays(const Opt<QString>& text);

// DEFAULT_SECTIONS: the sections of a student's page, [{key, label, on}], all on.
tq::Json defaultSections();
// The stored `sections` text laid over the defaults: default order, a stored entry's trimmed label
// (the default when blank) and its `on`; entries with other keys dropped.
tq::Json sectionsOver(const Opt<QString>& storedText);

struct NewStudent {
  Opt<QString> firstName, lastName, name, instrument, level, email, phone, guardianName, guardianContact;
  Opt<std::int64_t> birthDate, startedAt, rateCents;
  Opt<Id> placeId, rateId;
  Opt<QString> scheduleKind, currency, notes;
  Opt<int> defaultLessonMinutes;
};

struct TemplateChanges {
  Opt<int> weekday, startMinutes, durationMinutes, repeatWeeks;
  Opt<Opt<QString>> location;  // set (null included) replaces the old location
};

struct NewRepertoireItem {
  QString title;
  Opt<QString> composer, status, notes;
  Opt<Id> pieceId;
};

struct NewRate {
  Opt<Id> placeId;
  Opt<QString> mode, label, currency;
  Opt<double> amountCents, perMinutes;
};

struct NewCustomField {
  QString scope, label, type;
  Opt<QStringList> options;
  Opt<QString> unit;
  Opt<std::int64_t> sortOrder;
  bool showInRow = false, askOnCreate = false, chart = false;
};

class TeachingData {
 public:
  explicit TeachingData(db::Repository& repo);
  db::Database& database() { return db_; }
  db::Repository& repository() { return repo_; }

  // Students
  Id createStudent(const NewStudent& input);
  void updateStudent(const Id& id, const Patch& patch);
  void setStudentArchived(const Id& id, bool archived);
  void softDeleteStudent(const Id& id);

  // Lesson templates
  Id createLessonTemplate(const Id& studentId, int weekday, int startMinutes, int durationMinutes,
                          const Opt<QString>& location = {}, Opt<int> repeatWeeks = {}, Opt<Day> firstDay = {});
  void endLessonTemplate(const Id& id, Day day);
  tq::Result<Id> rescheduleLessonTemplate(const Id& id, const TemplateChanges& changes, Day fromDay);
  void setLessonRepeat(const Id& id, int weeks);

  // Groups and group slots
  Id createGroup(const QString& name, const std::vector<Id>& memberIds = {});
  void renameGroup(const Id& id, const QString& name);
  void addGroupMember(const Id& groupId, const Id& studentId);
  void removeGroupMember(const Id& groupId, const Id& studentId);
  void softDeleteGroup(const Id& id);
  Id createGroupSlot(const Id& groupId, int weekday, int startMinutes, int durationMinutes,
                     const Opt<QString>& location = {}, Opt<int> repeatWeeks = {}, Opt<Day> firstDay = {});

  // Lesson events and occurrences
  std::vector<LessonOccurrence> getOccurrences(Day from, Day to);
  Id materializeOccurrence(const LessonOccurrence& occurrence);
  Id createOneOffLesson(const Id& studentId, Day day, int startMinutes, int durationMinutes,
                        const Opt<QString>& status = {}, const Opt<Id>& makeupForId = {}, const Opt<QString>& location = {});
  tq::Result<Id> createMakeup(const Id& missedEventId, Day day, int startMinutes, Opt<int> durationMinutes = {},
                              const Opt<QString>& location = {});
  void setLessonEventStatus(const Id& id, const QString& status);
  void updateLessonEvent(const Id& id, const Patch& patch);
  void softDeleteLessonEvent(const Id& id);
  // Counts of the student's live events under each status key, each starting at 0.
  tq::Json getAttendanceCounts(const Id& studentId);
  void rolloverStudentTasks(const Id& studentId, Opt<std::int64_t> newEnd);

  // Lesson timer
  void startLessonTimer(const Id& eventId);
  // Stores the measured length (the planned one when the timer was left running) and answers it;
  // nothing when the event is missing or its timer is not running.
  Opt<int> stopLessonTimer(const Id& eventId);
  void cancelLessonTimer(const Id& eventId);

  // Repertoire
  Id createRepertoireItem(const Id& studentId, const NewRepertoireItem& item);
  void updateRepertoireItem(const Id& id, const Patch& patch);
  void setRepertoireStatus(const Id& id, const QString& status);
  void softDeleteRepertoireItem(const Id& id);

  // Teacher preferences (the one row "default")
  void patchTeacherPrefs(const Patch& patch);
  tq::Json getTeacherSections();
  void setTeacherSections(const tq::Json& sections);
  // Writes only the fields the profile carries: instruments, modes, setupDoneAt, calendarSync,
  // calendarId, currency, teacherName.
  void setTeacherProfile(const tq::Json& profile);

  // Places and rates
  Id createPlace(const QString& kind, const QString& name, const Opt<std::vector<double>>& weekdays);
  void updatePlace(const Id& id, const tq::Json& patch);
  void softDeletePlace(const Id& id);
  Id createRate(const NewRate& rate);
  void updateRate(const Id& id, const tq::Json& patch);
  void softDeleteRate(const Id& id);

  // Payments
  Id createPayment(const Id& studentId, Opt<Day> day, double amountCents, const Opt<QString>& currency = {},
                   const Opt<QString>& method = {}, const Opt<QString>& note = {});
  void updatePayment(const Id& id, const Patch& patch);
  void softDeletePayment(const Id& id);

  // Closures and terms
  Id createClosure(Day fromDay, Day toDay, const Opt<QString>& reason = {});
  void updateClosure(const Id& id, const Patch& patch);
  void softDeleteClosure(const Id& id);
  Id createTerm(const QString& name, Day fromDay, Day toDay);
  void updateTerm(const Id& id, const Patch& patch);
  void softDeleteTerm(const Id& id);

  // Custom fields and values
  Id createCustomField(const NewCustomField& field);
  void updateCustomField(const Id& id, const tq::Json& patch);
  void moveCustomField(const Id& id, int step);
  void archiveCustomField(const Id& id, bool archived = true);
  void softDeleteCustomField(const Id& id);
  void setCustomValue(const Id& fieldId, const QString& type, const Opt<Id>& studentId, const Opt<Id>& lessonEventId,
                      const tq::Json& value);
  // Moves the students' old free-form fields into custom fields; run at every start.
  void migrateLegacyCustomFields();

  // The recap of a lesson as it is stored now, so a timer stopped by the save reports its measured
  // length: the student, the teacher's name, the held minutes, the notes and the lesson's live
  // homework. Nothing when the event is missing.
  Opt<LessonCardInput> lessonCardFor(const Id& eventId, std::int64_t dueAt, const QString& dueLabel);

  // A student's data
  tq::Json collectStudentData(const Id& studentId);
  // Blanks and soft-deletes every row of the student, then leaves no copy of the old values in the
  // database image or its recovery copy; an error when that last write failed.
  tq::Status purgeStudent(const Id& studentId);

 private:
  std::optional<db::Row> rowOf(const std::string& table, const Id& id);
  // One soft-delete stamp on the live rows of `table` whose `column` is `value`.
  void softDeleteWhere(const std::string& table, const std::string& column, const Id& value, std::int64_t now);
  Id insertTemplate(const std::string& studentId, const Opt<Id>& groupId, int weekday, int startMinutes,
                    int durationMinutes, const Opt<QString>& location, Opt<int> repeatWeeks, Day activeFrom,
                    Opt<Day> activeUntil);
  std::int64_t nextSortOrder(const std::string& table, const std::string& where = "1", const db::Params& params = {});

  db::Repository& repo_;
  db::Database& db_;
};

}  // namespace tq::teaching
