/*
 * Connects the teaching screens to the store and to the calculation functions. Screens pass
 * loosely typed maps, lists and doubles; the helpers turn them into typed values, and results go
 * back as variants. TeachingActions writes through TeachingData and, where reminders may be
 * affected, calls refreshReminders after the write. File exports build their text first, open a
 * save dialog and report the outcome by signal. TeachingRules answers questions from its arguments
 * and hands most of the work to free functions, often of the same name.
 */
#include "teaching/teaching_actions.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "db/live_query.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "foundation/host_files.h"
#include "teaching/calendar_sync.h"
#include "teaching/add_student.h"
#include "teaching/lesson_card.h"
#include "teaching/report.h"
#include "teaching/report_source.h"
#include "teaching/rows.h"
#include "teaching/screen_rules.h"
#include "teaching/teacher_setup.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"

namespace tq::teaching {

namespace {

// Goes through Qt's JSON types and back through text. Maps and lists come across; a bare number,
// string or bool becomes null.
tq::Json jsonOfVariant(const QVariant& v) {
  const QJsonValue value = QJsonValue::fromVariant(v);
  if (value.isObject()) return tq::Json::parse(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString());
  if (value.isArray()) return tq::Json::parse(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString());
  return tq::Json();
}

// An empty string counts as missing. Blanks are kept here, unlike in trimmedText, where text of
// spaces counts as missing too.
std::optional<QString> variantText(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  const QString text = v.toString();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> trimmedText(const QString& text) {
  const QString t = text.trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

tq::Json textOrNullOf(const std::optional<QString>& text) { return text ? tq::Json(text->toStdString()) : tq::Json(); }

std::vector<Closure> closuresOfVariant(const QVariantList& rows) {
  std::vector<Closure> out;
  for (const QVariant& r : rows) out.push_back(closureFrom(jsonOfVariant(r)));
  return out;
}

const QString kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                               "October", "November", "December"};
const QString kWeekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Days arrive as doubles, which hold millisecond timestamps exactly, and are cut to whole
// milliseconds before the local date is taken.
QDate dateOfDay(double day) { return QDateTime::fromMSecsSinceEpoch(std::int64_t(day), Qt::LocalTime).date(); }
QString dayAndShortMonth(double day) {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2").arg(d.day()).arg(foundation::shortMonthName(d.month()));
}

// One span for each lesson in the same order, with the duration turned into an end time: start 600
// and duration 45 give 600 to 645.
std::vector<Span> spansOf(const QVariantList& lessons) {
  std::vector<Span> spans;
  for (const QVariant& v : lessons) {
    const QVariantMap m = v.toMap();
    const int start = m.value("startMinutes").toInt();
    spans.push_back({start, start + m.value("durationMinutes").toInt()});
  }
  return spans;
}

}  // namespace

// Missing fields get defaults instead of an error: date and times become 0 and the status becomes
// scheduled. An absent eventId stays absent, so the occurrence still reads as one without a stored
// event.
LessonOccurrence occurrenceFromVariant(const QVariantMap& m) {
  const tq::Json j = jsonOfVariant(m);
  LessonOccurrence o;
  o.key = textOf(j, "key");
  o.eventId = optText(j, "eventId");
  o.lessonId = optText(j, "lessonId");
  o.studentId = textOf(j, "studentId");
  o.date = optInt(j, "date").value_or(0);
  o.startMinutes = int(optInt(j, "startMinutes").value_or(0));
  o.durationMinutes = int(optInt(j, "durationMinutes").value_or(0));
  o.status = optText(j, "status").value_or(status::scheduled);
  o.makeupForId = optText(j, "makeupForId");
  o.location = optText(j, "location");
  o.notes = optText(j, "notes");
  o.nextFocus = optText(j, "nextFocus");
  o.groupId = optText(j, "groupId");
  if (const auto n = optInt(j, "lessonNumber")) o.lessonNumber = int(*n);
  return o;
}

TeachingActions::TeachingActions(TeachingData* data, TeachingReminders* reminders, QObject* parent)
    : QObject(parent), data_(data), reminders_(reminders) {}

// Takes the database's clock when there is one, so times here agree with the store's own. The
// system clock is the fallback.
double TeachingActions::nowMs() const { return data_ ? double(data_->database().now()) : double(QDateTime::currentMSecsSinceEpoch()); }
double TeachingActions::today() const { return double(localDayStart(std::int64_t(nowMs()))); }

void TeachingActions::refreshReminders() {
  if (reminders_) reminders_->refresh();
}

void TeachingActions::syncCalendar() {
  if (!data_) return;
  CalendarSync sync(*data_, nullptr);
  sync.syncOccurrencesToCalendar(8);
}

// The start must lie within the day, 0 to 1439 minutes, and the duration must be positive. The end
// is not checked against midnight, so 1430 with 60 minutes is accepted. An empty string means
// nothing was booked.
QString TeachingActions::bookLesson(const QString& studentId, double day, int startMinutes, int durationMinutes,
                                    const QVariant& location) {
  if (!data_ || studentId.isEmpty() || startMinutes < 0 || startMinutes >= 1440 || durationMinutes <= 0) return {};
  const Id id = data_->createOneOffLesson(studentId.toStdString(), Day(day), startMinutes, durationMinutes, {}, {},
                                          variantText(location));
  refreshReminders();
  return QString::fromStdString(id);
}

// Turns an occurrence from the calendar into a stored event and returns its id, which the event
// methods work with.
QString TeachingActions::materialize(const QVariantMap& occurrence) {
  if (!data_) return {};
  return QString::fromStdString(data_->materializeOccurrence(occurrenceFromVariant(occurrence)));
}

// Accepts done, excused, no-show and cancelled by the teacher; any other status returns an empty
// id and writes nothing. The occurrence is materialised first because a status can be set just on
// a stored event.
QString TeachingActions::markLesson(const QVariantMap& occurrence, const QString& newStatus) {
  if (!data_ || (newStatus != status::done && newStatus != status::excused && newStatus != status::noShow &&
                 newStatus != status::cancelledTeacher))
    return {};
  const QString id = materialize(occurrence);
  data_->setLessonEventStatus(id.toStdString(), newStatus);
  refreshReminders();
  return id;
}

bool TeachingActions::scheduleMakeup(const QString& missedEventId, double day, int startMinutes, int durationMinutes) {
  if (!data_ || startMinutes < 0 || startMinutes >= 1440) return false;
  // A duration of 0 or less means the caller has no length to give, and createMakeup receives
  // none.
  const auto made = data_->createMakeup(missedEventId.toStdString(), Day(day), startMinutes,
                                        durationMinutes > 0 ? std::optional<int>(durationMinutes) : std::nullopt);
  if (!made.ok()) return false;
  refreshReminders();
  return true;
}

void TeachingActions::startTimer(const QString& eventId) {
  if (data_) data_->startLessonTimer(eventId.toStdString());
}
void TeachingActions::stopTimer(const QString& eventId) {
  if (data_) data_->stopLessonTimer(eventId.toStdString());
}
void TeachingActions::discardTimer(const QString& eventId) {
  if (data_) data_->cancelLessonTimer(eventId.toStdString());
}

// Saves the lesson's status, notes and next focus and returns the status stored. An empty result
// means nothing was saved, either without data or because the event is missing or deleted.
QString TeachingActions::saveLesson(const QString& eventId, const QString& currentStatus, const QString& covered,
                                    const QString& nextFocus, double dueAt) {
  if (!data_) return {};
  const Id id = eventId.toStdString();
  const Rows rows = selectRows(data_->database(), "lesson_events", "id = ? AND deleted_at IS NULL", {id});
  if (rows.empty()) return {};
  // Loaded before the update, since the timer start and the student id used further down come from
  // this copy.
  const LessonEvent before = lessonEventFrom(rows.front());
  const QString stored = savedStatus(currentStatus);
  // Blank notes or focus are stored as null, so clearing a text box clears the stored text.
  data_->updateLessonEvent(id, {{"status", stored.toStdString()},
                                {"notes", textOrNullOf(trimmedText(covered))},
                                {"nextFocus", textOrNullOf(trimmedText(nextFocus))}});
  // A running timer is stopped as part of saving; without this it would go on counting for a
  // lesson that is over.
  if (before.timerStartedAt) data_->stopLessonTimer(id);
  // Tests the status the caller passed in, not the one just stored, so a lesson that was scheduled
  // until now does not pass the test here.
  if (saveRollsOver(currentStatus)) data_->rolloverStudentTasks(before.studentId.toStdString(), std::int64_t(dueAt));
  refreshReminders();
  return stored;
}

// Saves the lesson and returns the text of its recap, or an empty string when the save or the
// second load fails.
QString TeachingActions::endLessonWithRecap(const QString& eventId, const QString& currentStatus, const QString& covered,
                                            const QString& nextFocus, double dueAt, const QString& dueLabel) {
  // The length as it stood before the save: a timer the save stops reports the planned length.
  const auto before = data_ ? data_->lessonCardFor(eventId.toStdString(), std::int64_t(dueAt), dueLabel) : std::nullopt;
  // An empty result also covers missing data, which is why data_ can be used without a check
  // below.
  if (saveLesson(eventId, currentStatus, covered, nextFocus, dueAt).isEmpty()) return {};
  // Loaded again because the recap must contain the notes just saved; the minutes are then put
  // back from the first load.
  auto card = data_->lessonCardFor(eventId.toStdString(), std::int64_t(dueAt), dueLabel);
  if (card && before) card->minutes = before->minutes;
  return card ? buildLessonCardText(*card) : QString();
}

// Asks where to save the recap and writes it there. recapHandedOver reports true just when the
// file was written; a cancelled dialog, a failed write or an empty text reports false.
void TeachingActions::shareRecap(const QString& text, double lessonDay) {
  if (!files_ || text.isEmpty()) {
    Q_EMIT recapHandedOver(false);
    return;
  }
  foundation::DialogOptions options;
  options.title = QStringLiteral("Send lesson recap");
  options.defaultPath = QStringLiteral("lesson-recap-%1.txt").arg(dateOfDay(lessonDay).toString(Qt::ISODate));
  options.filters.push_back({QStringLiteral("Text"), {QStringLiteral("txt")}});
  // The dialog may answer after this object is gone, so the signal goes through a guarded pointer.
  // The file service is captured as a plain pointer and has to outlive the dialog.
  QPointer<TeachingActions> self(this);
  auto* files = files_;
  files_->saveDialog(options, [self, files, text](Result<std::optional<QString>> chosen) {
    bool written = false;
    // Two checks: the dialog can fail, and it can succeed without a path when the user cancels.
    if (chosen.ok() && *chosen) written = files->writeTextFile(**chosen, text).ok();
    if (self) Q_EMIT self->recapHandedOver(written);
  });
}

void TeachingActions::toggleTask(const QString& taskId, bool wasDone) {
  if (data_ && !taskId.isEmpty()) data_->repository().toggleTask(taskId.toStdString(), wasDone);
}

// Needs a student and a title that is not blank; returns false otherwise. The lesson and the
// reviewed task are optional, and empty ids leave those links unset.
bool TeachingActions::addAssignment(const QString& studentId, const QString& lessonEventId, const QString& title,
                                    const QString& description, double dueAt, const QString& reviewOfId) {
  const auto t = trimmedText(title);
  if (!data_ || !t || studentId.isEmpty()) return false;
  db::NewTask task;
  task.title = *t;
  task.description = trimmedText(description);
  task.rangeEnd = std::int64_t(dueAt);
  task.studentId = studentId.toStdString();
  if (!lessonEventId.isEmpty()) task.lessonEventId = lessonEventId.toStdString();
  if (!reviewOfId.isEmpty()) task.reviewOfId = reviewOfId.toStdString();
  data_->repository().createTask(task);
  return true;
}

// Tapping the rating that is already set clears it: with current 3, a tap on 3 stores null and a
// tap on 4 stores 4.
void TeachingActions::tapRating(const QString& fieldId, const QString& studentId, const QString& lessonEventId, int k,
                                int current) {
  if (!data_ || fieldId.isEmpty()) return;
  const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<Id>(s.toStdString()); };
  data_->setCustomValue(fieldId.toStdString(), QStringLiteral("rating"), opt(studentId), opt(lessonEventId),
                        k == current ? tq::Json() : tq::Json(k));
}

// An empty fieldId creates a field, any other id updates that one. An update ignores scope, so a
// field cannot move between students and lessons this way.
bool TeachingActions::saveCustomField(const QString& fieldId, const QString& scope, const QString& label, bool showInRow,
                                      bool askOnCreate, bool chart) {
  const auto l = trimmedText(label);
  if (!data_ || !l) return false;
  if (!fieldId.isEmpty()) {
    // Saving makes the field a rating and clears options and unit, which belong to other field
    // types.
    data_->updateCustomField(fieldId.toStdString(), {{"label", l->toStdString()},
                                                     {"type", "rating"},
                                                     {"options", nullptr},
                                                     {"unit", nullptr},
                                                     {"showInRow", showInRow},
                                                     {"askOnCreate", askOnCreate},
                                                     {"chart", chart}});
    return true;
  }
  // The scope is checked just for new fields, as it is written once at creation.
  if (scope != QLatin1String("student") && scope != QLatin1String("lesson")) return false;
  NewCustomField f;
  f.scope = scope;
  f.label = *l;
  f.type = QStringLiteral("rating");
  f.showInRow = showInRow;
  f.askOnCreate = askOnCreate;
  f.chart = chart;
  data_->createCustomField(f);
  return true;
}

void TeachingActions::moveCustomField(const QString& fieldId, int step) {
  // Fields move one place at a time; any other step is ignored.
  if (data_ && (step == 1 || step == -1)) data_->moveCustomField(fieldId.toStdString(), step);
}

void TeachingActions::archiveCustomField(const QString& fieldId) {
  if (data_) data_->archiveCustomField(fieldId.toStdString());
}

// An end before the start is raised to the start, so a reversed range becomes a term of one day.
// An empty termId creates a term.
bool TeachingActions::saveTerm(const QString& termId, const QString& name, double fromDay, double toDay) {
  if (!data_ || fromDay < 0 || toDay < 0) return false;
  if (termId.isEmpty()) data_->createTerm(name, Day(fromDay), Day(std::max(fromDay, toDay)));
  else
    data_->updateTerm(termId.toStdString(), {{"name", name.toStdString()},
                                             {"fromDay", std::int64_t(fromDay)},
                                             {"toDay", std::int64_t(std::max(fromDay, toDay))}});
  return true;
}

void TeachingActions::removeTerm(const QString& termId) {
  if (data_) data_->softDeleteTerm(termId.toStdString());
}

// A negative toDay stands for no end and gives a closure of a single day. Reminders are refreshed
// because a closure can change which lessons take place.
bool TeachingActions::addClosure(const QString& reason, double fromDay, double toDay) {
  if (!data_ || fromDay < 0) return false;
  data_->createClosure(Day(fromDay), Day(toDay < 0 ? fromDay : std::max(fromDay, toDay)), trimmedText(reason));
  refreshReminders();
  return true;
}

void TeachingActions::removeClosure(const QString& closureId) {
  if (!data_) return;
  data_->softDeleteClosure(closureId.toStdString());
  refreshReminders();
}

// The month report and a student's data

void TeachingActions::saveThroughDialog(const QString& title, const QString& fileName, const QString& filterName,
                                        const QString& extension, const QString& text,
                                        std::function<void(QString)> done) {
  // Each path calls done once: with an empty string after a written file or a cancelled dialog,
  // and with the reason after a failure. A caller therefore cannot tell cancelling from success.
  if (!files_) {
    done(QStringLiteral("no writable directory"));
    return;
  }
  foundation::DialogOptions options;
  options.title = title;
  options.defaultPath = fileName;
  options.filters.push_back({filterName, {extension}});
  auto* files = files_;
  // Holds the text, the callback and the file service but not this object, so a callback that
  // needs the object has to guard it, as the callers here do.
  files_->saveDialog(options, [files, text, done = std::move(done)](Result<std::optional<QString>> chosen) {
    if (!chosen.ok()) return done(QString::fromStdString(chosen.reason()));
    if (!*chosen) return done(QString());
    const Status written = files->writeTextFile(**chosen, text);
    done(written.ok() ? QString() : QString::fromStdString(written.reason()));
  });
}

void TeachingActions::exportMonthCsv(double day, bool perStudent) {
  if (!data_) return Q_EMIT csvExported(QStringLiteral("no writable directory"));
  const ReportMonth month = ReportMonth::holding(Day(day));
  // Built before the dialog opens, so the file shows the data as it was when the export was
  // requested.
  const QString csv =
      buildCsv(loadReportRequest(data_->database(), month.fromDay(), month.toDay(), month.label(), perStudent));
  QPointer<TeachingActions> self(this);
  saveThroughDialog(QStringLiteral("Export CSV"), month.fileName(), QStringLiteral("CSV"), QStringLiteral("csv"), csv,
                    [self](const QString& error) {
                      if (self) Q_EMIT self->csvExported(error);
                    });
}

QString TeachingActions::monthSummary(double day) const {
  if (!data_) return {};
  const ReportMonth month = ReportMonth::holding(Day(day));
  return buildSummary(loadReportRequest(data_->database(), month.fromDay(), month.toDay(), month.label(), false));
}

void TeachingActions::shareMonthSummary(double day) {
  const ReportMonth month = ReportMonth::holding(Day(day));
  saveThroughDialog(QStringLiteral("Share the summary"),
                    QStringLiteral("teaching-summary-%1-%2.txt").arg(month.year).arg(month.month, 2, 10, QChar(u'0')),
                    QStringLiteral("Text"), QStringLiteral("txt"), monthSummary(day), [self = QPointer<TeachingActions>(this)](const QString& error) {
                      if (self) Q_EMIT self->summaryExported(error);
                    });
}

QString TeachingActions::monthLabel(double day) const { return ReportMonth::holding(Day(day)).label(); }
// First day of the month that lies step months away from the one holding the day; step 0 gives the
// start of that same month.
double TeachingActions::monthStart(double day, int step) const {
  return double(ReportMonth::holding(Day(day)).moved(step).fromDay());
}

void TeachingActions::exportStudentData(const QString& studentId) {
  if (!data_ || studentId.isEmpty()) return Q_EMIT studentDataExported(QStringLiteral("no student"));
  const tq::Json record = data_->collectStudentData(studentId.toStdString());
  QString name = record.contains("student") ? textOf(record["student"], "name") : QString();
  // The name only suggests the file's name: nothing in it may lead out of the chosen folder.
  static const QRegularExpression unsafe(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
  // Each unsuitable character becomes a dash, so "Ana/Bo" turns into "Ana-Bo". Trimming comes
  // after the replacement, so the emptiness test below sees the final name.
  name = name.replace(unsafe, QStringLiteral("-")).trimmed();
  // A leading dot would make a hidden file, or leave a name such as "..", so those fall back to
  // the plain word.
  if (name.isEmpty() || name.startsWith(u'.')) name = QStringLiteral("Student");
  QPointer<TeachingActions> self(this);
  saveThroughDialog(name + QStringLiteral(" \u2014 data export"), name + QStringLiteral(" \u2014 data export.json"),
                    QStringLiteral("JSON"), QStringLiteral("json"), QString::fromStdString(record.dump(2)),
                    [self](const QString& error) {
                      if (self) Q_EMIT self->studentDataExported(error);
                    });
}

// Reminders are refreshed whether or not the purge succeeded; the result tells the caller which it
// was.
bool TeachingActions::purgeStudent(const QString& studentId) {
  if (!data_ || studentId.isEmpty()) return false;
  const Status erased = data_->purgeStudent(studentId.toStdString());
  refreshReminders();
  return erased.ok();
}

namespace {
// Works for JSON objects; any other value gives an empty map.
QVariantMap variantOfJson(const tq::Json& v) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(v.dump())).object().toVariantMap();
}
}  // namespace

// Without data, a row or a stored value, readReminderPrefs receives nothing and supplies the
// preferences by itself, so the screen still gets a full answer.
QVariantMap TeachingActions::reminderPrefs() const {
  if (!data_) return variantOfJson(readReminderPrefs(std::nullopt));
  const Rows row = selectRows(data_->database(), "teacher_prefs", "id = 'default'");
  return variantOfJson(readReminderPrefs(row.empty() ? std::nullopt : optText(row.front(), "reminders")));
}

// Merges one preference into the stored ones and returns the merged set at once, without waiting
// for the permission question.
QVariantMap TeachingActions::setReminderPref(const QString& key, const QVariant& value) {
  if (!data_) return reminderPrefs();
  tq::Json patch = tq::Json::object();
  // A bool must stay a JSON bool; everything else is stored as a whole number, and text that is
  // not a number becomes 0.
  if (value.typeId() == QMetaType::Bool) patch[key.toStdString()] = value.toBool();
  else patch[key.toStdString()] = value.toInt();
  const tq::Json merged = writeReminderPrefs(*data_, patch);
  const ReminderPrefs p = reminderPrefsOf(merged);
  const bool anyOn = p.markAttendance || p.tomorrow || p.unpaid || p.quiet || p.packageEnding;
  QPointer<TeachingActions> self(this);
  // Permission is asked just when at least one reminder is on. The refresh then waits for the
  // answer, while in the other cases it runs straight away.
  if (anyOn && askPermission_) askPermission_([self] {
      if (self) self->refreshReminders();
    });
  else refreshReminders();
  return variantOfJson(merged);
}

int TeachingActions::pendingMakeups() const {
  if (!data_) return 0;
  // The namespace is needed: inside this method the plain name would find the method itself, not
  // the function that counts.
  return teaching::pendingMakeups(
      mapRows<LessonEvent>(selectRows(data_->database(), "lesson_events", "deleted_at IS NULL"), lessonEventFrom));
}

// The patch is passed on key by key as given, so its keys must be ones the store knows. An empty
// patch does nothing.
void TeachingActions::updateStudent(const QString& studentId, const QVariantMap& patch) {
  if (!data_ || studentId.isEmpty() || patch.isEmpty()) return;
  data_->updateStudent(studentId.toStdString(), jsonOfVariant(patch));
  refreshReminders();
}

bool TeachingActions::recordPayment(const QString& studentId, double day, double cents, const QString& method) {
  // Written as a negated comparison so that a NaN amount is refused along with zero and negative
  // ones.
  if (!data_ || studentId.isEmpty() || !(cents > 0)) return false;
  // Rounded to whole cents, so 4500.4 is stored as 4500. The currency is the teacher's current
  // one, not a choice made with the payment.
  data_->createPayment(studentId.toStdString(), Day(day), std::round(cents), teacherCurrency(data_->database()),
                       trimmedText(method));
  refreshReminders();
  return true;
}

// The teacher's setup and new students

namespace {

// A missing key reads as false. The key "private" fills privateTeacher, as in the stored JSON.
TeachingModes modesOfVariant(const QVariantMap& m) {
  return {.online = m.value("online").toBool(), .inPerson = m.value("inPerson").toBool(),
          .privateTeacher = m.value("private").toBool(), .school = m.value("school").toBool()};
}

// Missing, null and empty text all become no value, so ids that arrive as "" compare equal to ids
// that are absent.
std::optional<QString> optTextOf(const QVariant& v) {
  if (!v.isValid() || v.isNull() || v.toString().isEmpty()) return std::nullopt;
  return v.toString();
}

// An entry with an empty existingId is a place that has yet to be created. Weekdays are taken as
// they come, without a range check.
std::vector<PendingPlace> pendingPlacesOf(const QVariantList& list) {
  std::vector<PendingPlace> out;
  for (const QVariant& v : list) {
    const QVariantMap m = v.toMap();
    PendingPlace p{m.value("key").toString(), optTextOf(m.value("existingId")), m.value("kind").toString(),
                   m.value("name").toString(), {}};
    for (const QVariant& d : m.value("weekdays").toList()) p.weekdays.push_back(d.toInt());
    out.push_back(std::move(p));
  }
  return out;
}

// The counterpart of pendingPlacesOf: a list can go to the screen and come back with the same
// keys, ids and weekdays.
QVariantMap variantOfPlace(const PendingPlace& p) {
  QVariantList days;
  for (int d : p.weekdays) days << d;
  return {{"key", p.key}, {"existingId", p.existingId ? QVariant(*p.existingId) : QVariant()}, {"kind", p.kind},
          {"name", p.name}, {"weekdays", days}};
}

std::optional<Day> dayOfVariant(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!v.isValid() || v.isNull() || !ok || d < 0) return std::nullopt;
  return Day(d);
}

// Returns an optional because 0 is a real answer, being midnight or, for the weekday that
// addStudent reads through it, the first day of the week. There is no upper limit here.
std::optional<int> minutesOfVariant(const QVariant& v) {
  bool ok = false;
  const int n = v.toInt(&ok);
  if (!v.isValid() || v.isNull() || !ok || n < 0) return std::nullopt;
  return n;
}

}  // namespace

// Finds the stored rate for a row of the setup screen. Without one, the answer has no amount and a
// price basis of 60 minutes.
QVariantMap TeachingActions::storedRateAnswer(const QVariantMap& row, const QVariantList& places) const {
  QVariantMap answer{{"amountCents", QVariant()}, {"perMinutes", 60}};
  if (!data_) return answer;
  const std::vector<Rate> rates =
      mapRows<Rate>(selectRows(data_->database(), "teaching_rates", "deleted_at IS NULL", {}, "sort_order"), rateFrom);
  const std::optional<QString> placeKey = optTextOf(row.value("placeKey")), mode = optTextOf(row.value("mode"));
  const Rate* rate = nullptr;
  if (!placeKey) {
    rate = findRate(rates, std::nullopt, mode);
    // The same fallback finishTeacherSetup uses for the general row, so the amount shown is the
    // one that saving will update.
    if (!rate && !mode) rate = soleUnboundRate(rates);
  } else {
    // The row knows its place by the screen's key, while rates hold stored ids, so the key is
    // translated through the place list. A place not yet stored has no id and so no rate.
    for (const PendingPlace& p : pendingPlacesOf(places))
      if (p.key == *placeKey && p.existingId) rate = findRate(rates, p.existingId, mode);
  }
  if (rate) {
    answer["amountCents"] = rate->amountCents ? QVariant(double(*rate->amountCents)) : QVariant();
    answer["perMinutes"] = rate->perMinutes;
  }
  return answer;
}

// Turns the screen's answers into SetupAnswers and stores them. The presence of a key decides
// whether a question counts as answered: an empty place list that is present means no places,
// while an absent one leaves them alone.
void TeachingActions::finishSetup(const QVariantMap& a) {
  if (!data_) return;
  SetupAnswers answers;
  if (a.contains("instruments")) answers.instruments = a.value("instruments").toStringList();
  if (a.contains("modes")) answers.modes = modesOfVariant(a.value("modes").toMap());
  if (a.contains("places")) answers.places = pendingPlacesOf(a.value("places").toList());
  if (a.contains("rates")) {
    std::map<QString, RateAnswer> rates;
    const QVariantMap given = a.value("rates").toMap();
    for (auto it = given.begin(); it != given.end(); ++it) {
      const QVariantMap r = it.value().toMap();
      RateAnswer ans;
      bool ok = false;
      const double cents = r.value("amountCents").toDouble(&ok);
      // A null, negative or non-numeric amount leaves the answer without one, and
      // finishTeacherSetup then clears the amount of an existing rate. Zero is a real price.
      if (ok && !r.value("amountCents").isNull() && cents >= 0) ans.amountCents = std::llround(cents);
      ans.perMinutes = r.value("perMinutes", 60).toInt();
      rates[it.key()] = ans;
    }
    answers.rates = rates;
  }
  // An empty currency counts as not answered, so the stored one stays in use.
  answers.currency = optTextOf(a.value("currency"));
  answers.skipRates = a.value("skipRates").toBool();
  finishTeacherSetup(*data_, answers, data_->database().now());
  QPointer<TeachingActions> self(this);
  // The setup is already stored by now, so the permission answer affects just when the reminders
  // are refreshed.
  if (askPermission_) askPermission_([self] {
      if (self) self->refreshReminders();
    });
  else refreshReminders();
}

// Fills the form from the screen's map and returns the new student's id, or an empty string if the
// student was not created. Left-out values mean a fixed weekly schedule with lessons of 60
// minutes.
QString TeachingActions::addStudent(const QVariantMap& m) {
  if (!data_) return {};
  AddStudentForm form;
  form.firstName = m.value("firstName").toString();
  form.lastName = m.value("lastName").toString();
  form.birthDate = dayOfVariant(m.value("birthDate"));
  form.startedAt = dayOfVariant(m.value("startedAt"));
  form.scheduleKind = m.value("scheduleKind", QStringLiteral("fixed")).toString();
  form.repeatWeeks = m.value("repeatWeeks", 1).toInt();
  form.weekday = minutesOfVariant(m.value("weekday"));
  form.startMinutes = minutesOfVariant(m.value("startMinutes"));
  form.trialDay = dayOfVariant(m.value("trialDay"));
  form.durationMinutes = m.value("durationMinutes", 60).toInt();
  form.placeId = optTextOf(m.value("placeId"));
  form.somewhereElse = m.value("somewhereElse").toBool();
  form.elsewhere = m.value("elsewhere").toString();
  form.currency = teacherCurrency(data_->database());
  for (const QVariant& v : m.value("ownFields").toList()) {
    const QVariantMap f = v.toMap();
    // Text and day are both passed along with the field's type, so the right one can be picked for
    // each field.
    form.ownFields.push_back({f.value("fieldId").toString(), f.value("type").toString(), f.value("text").toString(),
                              dayOfVariant(f.value("day"))});
  }
  const auto id = teaching::addStudent(*data_, form);
  if (!id) return {};
  refreshReminders();
  return *id;
}

// Ends the weekly slot as of today and archives the student. The record stays, unlike with
// deleteStudent or purgeStudent. An empty slotId means there is no slot to end.
void TeachingActions::stopLessons(const QString& studentId, const QString& slotId) {
  if (!data_ || studentId.isEmpty()) return;
  if (!slotId.isEmpty()) data_->endLessonTemplate(slotId.toStdString(), Day(today()));
  data_->setStudentArchived(studentId.toStdString(), true);
  refreshReminders();
}

void TeachingActions::deleteStudent(const QString& studentId) {
  if (!data_ || studentId.isEmpty()) return;
  data_->softDeleteStudent(studentId.toStdString());
  refreshReminders();
}

// Saves the personal data and the kind of schedule. Birth date and start date are written on each
// call, so a caller that leaves one out clears it.
void TeachingActions::saveStudentInfo(const QString& studentId, const QVariantMap& info) {
  if (!data_ || studentId.isEmpty()) return;
  const auto dayOrNull = [](const QVariant& v) { return dayOfVariant(v) ? tq::Json(*dayOfVariant(v)) : tq::Json(nullptr); };
  const QString kind = info.value("scheduleKind").toString();
  tq::Json patch = {{"birthDate", dayOrNull(info.value("birthDate"))},
                    {"startedAt", dayOrNull(info.value("startedAt"))},
                    {"scheduleKind", kind.toStdString()}};
  const QString first = info.value("firstName").toString().trimmed(), last = info.value("lastName").toString().trimmed();
  // Names are written just when they differ from those the form opened with, so saving an
  // untouched form leaves the stored names alone. If one changes, both are written, and an emptied
  // one becomes null.
  if (first != info.value("openingFirst").toString().trimmed() || last != info.value("openingLast").toString().trimmed()) {
    patch["firstName"] = first.isEmpty() ? tq::Json(nullptr) : tq::Json(first.toStdString());
    patch["lastName"] = last.isEmpty() ? tq::Json(nullptr) : tq::Json(last.toStdString());
  }
  data_->updateStudent(studentId.toStdString(), patch);
  const QString slotId = info.value("slotId").toString();
  // A weekly slot belongs to the fixed schedule, so switching to another kind ends it as of today.
  if (kind != QLatin1String("fixed") && !slotId.isEmpty()) data_->endLessonTemplate(slotId.toStdString(), Day(today()));
  refreshReminders();
}

// Creates or reschedules a weekly slot and brings the student's defaults in line with it. Nothing
// is written without a valid start time.
void TeachingActions::saveSlot(const QString& studentId, const QString& slotId, const QVariantMap& slot) {
  if (!data_ || studentId.isEmpty()) return;
  const auto start = minutesOfVariant(slot.value("startMinutes"));
  if (!start) return;
  const int weekday = std::clamp(slot.value("weekday").toInt(), 0, 6);
  // Kept between 5 and 240 minutes: 300 becomes 240, and a missing value counts as 60.
  const int duration = std::clamp(slot.value("durationMinutes", 60).toInt(), 5, 240);
  const int repeat = slot.value("repeatWeeks", 1).toInt();
  const std::optional<QString> placeId = optTextOf(slot.value("placeId"));
  std::optional<QString> location = optTextOf(slot.value("placeName"));
  // The chosen place's name comes first; the slot's earlier location is kept when no place name is
  // given.
  if (!location) location = optTextOf(slot.value("slotLocation"));
  // The student's own default length, place and schedule kind follow the slot, so lessons booked
  // later start from the same values.
  data_->updateStudent(studentId.toStdString(),
                       {{"defaultLessonMinutes", duration},
                        {"placeId", placeId ? tq::Json(placeId->toStdString()) : tq::Json(nullptr)},
                        {"scheduleKind", "fixed"}});
  if (!slotId.isEmpty()) {
    // An existing slot is rescheduled with the day a week from today as its reference; without a
    // slotId a new template is created instead.
    TemplateChanges changes;
    changes.weekday = weekday;
    changes.startMinutes = *start;
    changes.durationMinutes = duration;
    changes.repeatWeeks = repeat;
    changes.location = location;
    (void)data_->rescheduleLessonTemplate(slotId.toStdString(), changes, teaching::addDays(Day(today()), 7));
  } else {
    data_->createLessonTemplate(studentId.toStdString(), weekday, *start, duration, location, repeat);
  }
  refreshReminders();
}

void TeachingActions::setProfile(const QVariantMap& profile) {
  if (!data_) return;
  data_->setTeacherProfile(jsonOfVariant(profile));
  refreshReminders();
}

// Returns the place's id, new or given, or an empty string for a blank name. The kind is used on
// creation and is not changed by an update.
QString TeachingActions::savePlace(const QString& placeId, const QString& kind, const QString& name,
                                   const QVariantList& weekdays) {
  if (!data_ || name.trimmed().isEmpty()) return {};
  std::vector<double> days;
  for (const QVariant& d : weekdays) days.push_back(d.toDouble());
  if (placeId.isEmpty()) return QString::fromStdString(data_->createPlace(kind, name.trimmed(), days));
  tq::Json list = tq::Json::array();
  for (double d : days) list.push_back(d);
  // An update without weekdays stores null, which clears the days chosen earlier.
  data_->updatePlace(placeId.toStdString(), {{"name", name.trimmed().toStdString()}, {"weekdays", days.empty() ? tq::Json(nullptr) : list}});
  return placeId;
}

void TeachingActions::removePlace(const QString& placeId) {
  if (!data_ || placeId.isEmpty()) return;
  data_->softDeletePlace(placeId.toStdString());
  refreshReminders();
}

// Saves one edited cell of a rate row, either the amount or the minutes it covers, and returns the
// rate's id. The caller needs that id for its next edit, or a second rate would be created. Here
// placeKey is stored as the place id directly, so rows must be built from places whose key is
// their stored id.
QString TeachingActions::saveRowRate(const QVariantMap& row, const QString& rateId, const QVariantMap& change,
                                     const QString& currency) {
  if (!data_) return rateId;
  const std::optional<QString> placeKey = optTextOf(row.value("placeKey")), mode = optTextOf(row.value("mode"));
  const QString label = row.value("label").toString();
  const bool amount = change.contains("amountCents");
  const QVariant cents = change.value("amountCents");
  // Separates an amount that was cleared from one that was not touched: a change containing a null
  // amount is still a change of the amount.
  const bool hasCents = amount && cents.isValid() && !cents.isNull() && cents.toDouble() >= 0;
  QString id = rateId;
  if (!id.isEmpty()) {
    // A change of the amount also renews label and currency; a change of the minutes touches
    // nothing else.
    if (amount)
      data_->updateRate(id.toStdString(), {{"amountCents", hasCents ? tq::Json(std::llround(cents.toDouble())) : tq::Json(nullptr)},
                                           {"label", label.toStdString()},
                                           {"currency", currency.toStdString()}});
    else
      data_->updateRate(id.toStdString(), {{"perMinutes", change.value("perMinutes").toInt()}});
  } else if (!amount || hasCents) {
    NewRate rate{.placeId = placeKey ? std::optional(placeKey->toStdString()) : std::nullopt, .mode = mode, .label = label,
                 .currency = currency};
    if (hasCents) rate.amountCents = double(std::llround(cents.toDouble()));
    if (!amount) rate.perMinutes = change.value("perMinutes").toDouble();
    id = QString::fromStdString(data_->createRate(rate));
  }
  refreshReminders();
  return id;
}

// Sets the profile's currency and relabels each undeleted rate with it. The amounts stay as they
// are: 4500 cents remain 4500 in the new currency.
void TeachingActions::setRatesCurrency(const QString& code) {
  if (!data_ || code.isEmpty()) return;
  data_->setTeacherProfile({{"currency", code.toStdString()}});
  for (const Row& r : selectRows(data_->database(), "teaching_rates", "deleted_at IS NULL"))
    data_->updateRate(textOf(r, "id").toStdString(), {{"currency", code.toStdString()}});
  refreshReminders();
}

// The screens' rules

QString TeachingRules::fmtDay(double day) const { return teaching::fmtDay(std::int64_t(day)); }
QString TeachingRules::fmtTime(int minutes) const { return teaching::fmtTime(minutes); }
// Qt counts months and weekdays from 1, so both name tables are read at the number minus one.
QString TeachingRules::monthTitle(double day) const {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2").arg(kMonthNames[d.month() - 1]).arg(d.year());
}
QString TeachingRules::longDay(double day) const {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2 %3").arg(kWeekdayNames[d.dayOfWeek() - 1]).arg(d.day()).arg(kMonthNames[d.month() - 1]);
}
// Names the Monday and the Sunday of the week that holds the day, six days apart.
QString TeachingRules::weekTitle(double day) const {
  const Day monday = teaching::weekStart(std::int64_t(day));
  return dayAndShortMonth(double(monday)) + QStringLiteral(" \u2013 ") + dayAndShortMonth(double(teaching::addDays(monday, 6)));
}
// The namespace is spelled out here and below because the method has the same name as the function
// it calls.
double TeachingRules::addDays(double day, int n) const { return double(teaching::addDays(std::int64_t(day), n)); }
double TeachingRules::weekStart(double day) const { return double(teaching::weekStart(std::int64_t(day))); }
int TeachingRules::weekday(double day) const { return weekdayMon0(std::int64_t(day)); }

// An unknown view name leaves the day where it is.
double TeachingRules::moveDay(double day, const QString& view, int step) const {
  const auto v = calendarViewFrom(view);
  return v ? double(moveSelectedDay(std::int64_t(day), *v, step)) : day;
}

QVariantMap TeachingRules::viewSpan(const QString& view, double selected) const {
  // An unknown view name is treated as the month, which also covers the days of a week or a single
  // day view.
  const DaySpan span = teaching::viewSpan(calendarViewFrom(view).value_or(CalendarView::month), std::int64_t(selected));
  return {{"from", double(span.from)}, {"to", double(span.to)}};
}

bool TeachingRules::isClosed(double day, const QVariantList& closures) const {
  return isClosedDay(std::int64_t(day), closuresOfVariant(closures));
}

// The lessons of one day by start time; equal starts keep their given order. Dates are compared as
// exact milliseconds, so both sides must be the start of the local day.
QVariantList TeachingRules::lessonsOn(double day, const QVariantList& occurrences) const {
  QVariantList out;
  for (const QVariant& v : occurrences)
    if (std::int64_t(v.toMap().value("date").toDouble()) == std::int64_t(day)) out << v;
  std::stable_sort(out.begin(), out.end(), [](const QVariant& a, const QVariant& b) {
    return a.toMap().value("startMinutes").toInt() < b.toMap().value("startMinutes").toInt();
  });
  return out;
}

// One map for each cell of monthGridDays, ready to draw. selected and today are matched exactly,
// so they must be day starts or no cell is marked.
QVariantList TeachingRules::monthCells(double selected, double today, const QVariantList& occurrences,
                                       const QVariantList& closures) const {
  const auto closed = closuresOfVariant(closures);
  const int month = dateOfDay(selected).month();
  QVariantList cells;
  for (const Day day : monthGridDays(std::int64_t(selected))) {
    QStringList statuses;
    for (const QVariant& o : lessonsOn(double(day), occurrences)) statuses << o.toMap().value("status").toString();
    const DayDots dots = dayDots(statuses);
    // The underscore keeps the variable from hiding the function it is set from.
    const bool isClosedDay_ = isClosedDay(day, closed);
    QString label = longDay(double(day));
    // Counts all lessons of the day, while the dots show no more than three: five lessons give
    // three dots, more = 2 and a label with 5.
    if (!statuses.isEmpty()) label += QStringLiteral(", %1 lessons").arg(statuses.size());
    if (isClosedDay_) label += QStringLiteral(", time off");
    const QDate d = dateOfDay(double(day));
    cells << QVariantMap{{"day", double(day)},
                         {"number", d.day()},
                         {"inMonth", d.month() == month},
                         {"closed", isClosedDay_},
                         {"isToday", day == std::int64_t(today)},
                         {"selected", day == std::int64_t(selected)},
                         {"dots", QVariant(dots.statuses)},
                         {"more", dots.more},
                         {"label", label}};
  }
  return cells;
}

QVariantMap TeachingRules::hourRange(const QVariantList& lessons) const {
  const HourRange r = teaching::hourRange(spansOf(lessons));
  return {{"firstHour", r.firstHour}, {"endHour", r.endHour}};
}

// Returns one block for each lesson in the given order, so the screen can pair them by index.
// firstHour should be the one from hourRange, as the top position is measured from it.
QVariantList TeachingRules::blocks(const QVariantList& lessons, int firstHour) const {
  const auto spans = spansOf(lessons);
  const auto lanes = laneLayout(spans);
  QVariantList out;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The span holds an end time, so the duration is worked out again by subtraction.
    const BlockBox box = lessonBlock(spans[i].startMinutes, spans[i].endMinutes - spans[i].startMinutes, firstHour);
    out << QVariantMap{{"lane", lanes[i].lane}, {"lanes", lanes[i].lanes}, {"top", box.top}, {"height", box.height},
                       {"showsMeta", box.showsMeta}};
  }
  return out;
}

// Drops deleted slots and those that have run out, then sorts by weekday and start time.
QVariantList TeachingRules::activeSlots(const QVariantList& templates, double today) const {
  QVariantList out;
  for (const QVariant& v : templates) {
    const QVariantMap m = v.toMap();
    const QVariant until = m.value("activeUntil");
    if (!m.value("deletedAt").isNull() && m.value("deletedAt").isValid()) continue;
    // The end day is exclusive: a slot with activeUntil equal to today is already gone.
    if (until.isValid() && !until.isNull() && until.toDouble() <= today) continue;
    out << m;
  }
  std::stable_sort(out.begin(), out.end(), [](const QVariant& a, const QVariant& b) {
    const QVariantMap x = a.toMap(), y = b.toMap();
    if (x.value("weekday").toInt() != y.value("weekday").toInt()) return x.value("weekday").toInt() < y.value("weekday").toInt();
    return x.value("startMinutes").toInt() < y.value("startMinutes").toInt();
  });
  return out;
}

QVariantList TeachingRules::weekNumbers(const QVariantList& weeks) const {
  std::vector<RegisterWeek> list;
  for (const QVariant& v : weeks) {
    const QVariantMap m = v.toMap();
    list.push_back({std::int64_t(m.value("start").toDouble()), m.value("index").toInt(), m.value("closedAll").toBool()});
  }
  QVariantList out;
  // A closed week is sent as an explicit null, so the list keeps one entry for each week and the
  // columns stay aligned.
  for (const auto& n : teaching::weekNumbers(list)) out << (n ? QVariant(*n) : QVariant::fromValue(nullptr));
  return out;
}

int TeachingRules::registerFirstColumn(const QVariantList& weeks, double today) const {
  std::vector<RegisterWeek> list;
  // The lookup compares start days, so the other two fields are filled with placeholders.
  for (const QVariant& v : weeks) list.push_back({std::int64_t(v.toMap().value("start").toDouble()), 0, false});
  return teaching::registerFirstColumn(list, std::int64_t(today));
}

// The chosen term wins if it exists and is not deleted; otherwise the term that currentTerm picks
// for today is shown. The screen gets its own original row back, with fields the typed Term may
// not carry. No match gives null.
QVariant TeachingRules::shownTerm(const QVariantList& terms, const QString& chosenId, double today) const {
  std::vector<Term> list;
  for (const QVariant& v : terms) {
    const tq::Json row = jsonOfVariant(v);
    if (!chosenId.isEmpty() && textOf(row, "id") == chosenId && !optInt(row, "deletedAt")) return v;
    list.push_back(termFrom(row));
  }
  const auto current = currentTerm(list, std::int64_t(today));
  if (!current) return QVariant::fromValue(nullptr);
  for (const QVariant& v : terms)
    if (v.toMap().value("id").toString() == current->id) return v;
  return QVariant::fromValue(nullptr);
}

QVariantMap TeachingRules::timerCard(const QVariant& event, const QVariant& prefs, double nowMs) const {
  const QVariantMap e = event.toMap(), p = prefs.toMap();
  TimerInput in;
  // Tells a stored 0 from a missing value: 0 recorded minutes are shown as a lesson length, while
  // a missing value gives the plain timer caption.
  const auto optNum = [](const QVariantMap& m, const char* key) -> std::optional<double> {
    const QVariant v = m.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toDouble();
  };
  if (auto t = optNum(e, "timerStartedAt")) in.timerStartedAt = std::int64_t(*t);
  if (auto a = optNum(e, "actualMinutes")) in.actualMinutes = int(*a);
  in.plannedMinutes = e.value("durationMinutes").toInt();
  // Without a stored preference the field stays empty, and the free timerCard then uses 5 minutes.
  if (auto w = optNum(p, "timerWarnMinutes")) in.warnMinutes = int(*w);
  in.nowMs = std::int64_t(nowMs);
  const TimerCard c = teaching::timerCard(in);
  return {{"running", c.running}, {"elapsedSec", double(c.elapsedSec)}, {"figure", c.figure},
          {"caption", c.caption}, {"progress", c.progress}, {"warning", c.warning}};
}

// Sorts the occurrences by date and start time before nextOccurrenceOf looks for the student's
// next lesson, so the order the screen sends does not matter.
QVariantMap TeachingRules::homeworkDue(double lessonDay, const QVariantList& occurrences, const QString& studentId) const {
  std::vector<LessonOccurrence> list;
  for (const QVariant& v : occurrences) list.push_back(occurrenceFromVariant(v.toMap()));
  std::stable_sort(list.begin(), list.end(), [](const LessonOccurrence& a, const LessonOccurrence& b) {
    return a.date != b.date ? a.date < b.date : a.startMinutes < b.startMinutes;
  });
  const HomeworkDue due = teaching::homeworkDue(std::int64_t(lessonDay), nextOccurrenceOf(list, studentId));
  return {{"dueAt", double(due.dueAt)}, {"label", due.label}, {"bareLabel", due.bareLabel}};
}

QString TeachingRules::savedStatus(const QString& current) const { return teaching::savedStatus(current); }
bool TeachingRules::isMissed(const QString& s) const { return isMissedStatus(s); }
// Start, end and label of a statistics period. A week ends at the following Monday, and a year at
// the next 1 January, reached by moving January twelve months on. Any other name gives the current
// month.
QVariantMap TeachingRules::statsPeriod(const QString& period, double nowMs) const {
  const Day now = Day(nowMs);
  if (period == QLatin1String("week")) {
    const Day monday = teaching::weekStart(now);
    return {{"from", double(monday)}, {"to", double(teaching::addDays(monday, 7))}, {"label", QStringLiteral("This week")}};
  }
  const ReportMonth month = ReportMonth::holding(now);
  if (period == QLatin1String("year")) {
    const ReportMonth january{month.year, 1};
    return {{"from", double(january.fromDay())}, {"to", double(january.moved(12).fromDay())},
            {"label", QString::number(month.year)}};
  }
  return {{"from", double(month.fromDay())}, {"to", double(month.toDay())}, {"label", kMonthNames[month.month - 1]}};
}
QStringList TeachingRules::setupSteps(const QVariantMap& modes) const {
  QStringList out;
  for (SetupStep step : teaching::setupSteps(modesOfVariant(modes))) out << setupStepText(step);
  return out;
}
// Built by the same function that finishTeacherSetup uses, so the keys the screen sends back with
// its answers match on saving.
QVariantList TeachingRules::rateRows(const QVariantMap& modes, const QVariantList& places) const {
  std::vector<PlaceLike> likes;
  for (const PendingPlace& p : pendingPlacesOf(places)) likes.push_back({p.key, p.kind, p.name});
  QVariantList out;
  for (const RateRow& r : deriveRateRows(modesOfVariant(modes), likes))
    out << QVariantMap{{"key", r.key}, {"label", r.label}, {"placeKey", r.placeKey ? QVariant(*r.placeKey) : QVariant()},
                       {"mode", r.mode ? QVariant(*r.mode) : QVariant()}};
  return out;
}
// The online place added here has no existingId. It becomes a stored place when the setup is
// finished.
QVariantList TeachingRules::shownPlaces(const QVariantMap& modes, const QVariantList& places) const {
  QVariantList out;
  for (const PendingPlace& p : teaching::shownPlaces(modesOfVariant(modes), pendingPlacesOf(places))) out << variantOfPlace(p);
  return out;
}
QString TeachingRules::placeIcon(const QString& kind) const { return teaching::placeIcon(kind); }
bool TeachingRules::privateRoomsApply(const QVariantMap& m) const { return teaching::privateRoomsApply(modesOfVariant(m)); }
bool TeachingRules::schoolsApply(const QVariantMap& m) const { return teaching::schoolsApply(modesOfVariant(m)); }
bool TeachingRules::sheetAsksItself(const QString& label) const { return teaching::sheetAsksItself(label); }
// Passes the occurrences on in the given order, without the sorting homeworkDue does. The result
// is the caller's own map, found again by its key.
QVariant TeachingRules::nextOccurrence(const QVariantList& occurrences, const QString& studentId) const {
  std::vector<LessonOccurrence> list;
  for (const QVariant& v : occurrences) list.push_back(occurrenceFromVariant(v.toMap()));
  const auto next = nextOccurrenceOf(list, studentId);
  if (!next) return QVariant();
  for (const QVariant& v : occurrences)
    if (v.toMap().value("key").toString() == next->key) return v;
  return QVariant();
}
// The same matching rule as the free findRate, applied to raw rows. Empty text equals a missing
// value, so a rate without a place is found with "" as well as with null.
QVariant TeachingRules::findRate(const QVariantList& rates, const QVariant& placeId, const QVariant& mode) const {
  const std::optional<QString> place = optTextOf(placeId), wanted = optTextOf(mode);
  for (const QVariant& v : rates) {
    const QVariantMap r = v.toMap();
    if (optTextOf(r.value("placeId")) == place && optTextOf(r.value("mode")) == wanted) return v;
  }
  return QVariant();
}
// Unreadable input gives -1, because 0 already stands for midnight.
int TeachingRules::parseTimeBox(const QString& text) const { return teaching::parseTimeBox(text).value_or(-1); }
QString TeachingRules::clockText(int minutes) const { return teaching::clockText(minutes); }
QString TeachingRules::fmtHm(int minutes) const { return teaching::fmtHm(minutes); }
// An amount that is missing or not a number is passed on as no amount, so it is not shown as a
// price of zero. An empty currency falls back to EUR.
QString TeachingRules::fmtMoney(const QVariant& cents, const QString& currency) const {
  bool ok = false;
  const double v = cents.toDouble(&ok);
  return teaching::fmtMoney(cents.isValid() && !cents.isNull() && ok ? std::optional<double>(v) : std::nullopt,
                            currency.isEmpty() ? QStringLiteral("EUR") : currency);
}

}  // namespace tq::teaching
