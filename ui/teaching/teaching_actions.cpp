#include "teaching/teaching_actions.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <algorithm>

#include "db/live_query.h"
#include "db/repository.h"
#include "foundation/host_files.h"
#include "teaching/calendar_sync.h"
#include "teaching/lesson_card.h"
#include "teaching/rows.h"
#include "teaching/screen_rules.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"

namespace tq::teaching {

namespace {

tq::Json jsonOfVariant(const QVariant& v) {
  const QJsonValue value = QJsonValue::fromVariant(v);
  if (value.isObject()) return tq::Json::parse(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString());
  if (value.isArray()) return tq::Json::parse(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString());
  return tq::Json();
}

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
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

QDate dateOfDay(double day) { return QDateTime::fromMSecsSinceEpoch(std::int64_t(day), Qt::LocalTime).date(); }
QString dayAndShortMonth(double day) {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2").arg(d.day()).arg(QLatin1String(kShortMonthNames[d.month() - 1]));
}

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

QString TeachingActions::bookLesson(const QString& studentId, double day, int startMinutes, int durationMinutes,
                                    const QVariant& location) {
  if (!data_ || studentId.isEmpty() || startMinutes < 0 || startMinutes >= 1440 || durationMinutes <= 0) return {};
  const Id id = data_->createOneOffLesson(studentId.toStdString(), Day(day), startMinutes, durationMinutes, {}, {},
                                          variantText(location));
  refreshReminders();
  return QString::fromStdString(id);
}

QString TeachingActions::materialize(const QVariantMap& occurrence) {
  if (!data_) return {};
  return QString::fromStdString(data_->materializeOccurrence(occurrenceFromVariant(occurrence)));
}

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

QString TeachingActions::saveLesson(const QString& eventId, const QString& currentStatus, const QString& covered,
                                    const QString& nextFocus, double dueAt) {
  if (!data_) return {};
  const Id id = eventId.toStdString();
  const Rows rows = selectRows(data_->database(), "lesson_events", "id = ? AND deleted_at IS NULL", {id});
  if (rows.empty()) return {};
  const LessonEvent before = lessonEventFrom(rows.front());
  const QString stored = savedStatus(currentStatus);
  data_->updateLessonEvent(id, {{"status", stored.toStdString()},
                                {"notes", textOrNullOf(trimmedText(covered))},
                                {"nextFocus", textOrNullOf(trimmedText(nextFocus))}});
  if (before.timerStartedAt) data_->stopLessonTimer(id);
  if (saveRollsOver(currentStatus)) data_->rolloverStudentTasks(before.studentId.toStdString(), std::int64_t(dueAt));
  refreshReminders();
  return stored;
}

QString TeachingActions::endLessonWithRecap(const QString& eventId, const QString& currentStatus, const QString& covered,
                                            const QString& nextFocus, double dueAt, const QString& dueLabel) {
  if (saveLesson(eventId, currentStatus, covered, nextFocus, dueAt).isEmpty()) return {};
  // Read after the save, so a timer the save stopped reports the length it stored.
  const auto card = data_->lessonCardFor(eventId.toStdString(), std::int64_t(dueAt), dueLabel);
  return card ? buildLessonCardText(*card) : QString();
}

void TeachingActions::shareRecap(const QString& text, double lessonDay) {
  if (!files_ || text.isEmpty()) {
    Q_EMIT recapHandedOver(false);
    return;
  }
  foundation::DialogOptions options;
  options.title = QStringLiteral("Send lesson recap");
  options.defaultPath = QStringLiteral("lesson-recap-%1.txt").arg(dateOfDay(lessonDay).toString(Qt::ISODate));
  options.filters.push_back({QStringLiteral("Text"), {QStringLiteral("txt")}});
  QPointer<TeachingActions> self(this);
  auto* files = files_;
  files_->saveDialog(options, [self, files, text](Result<std::optional<QString>> chosen) {
    bool written = false;
    if (chosen.ok() && *chosen) written = files->writeTextFile(**chosen, text).ok();
    if (self) Q_EMIT self->recapHandedOver(written);
  });
}

void TeachingActions::toggleTask(const QString& taskId, bool wasDone) {
  if (data_ && !taskId.isEmpty()) data_->repository().toggleTask(taskId.toStdString(), wasDone);
}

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

void TeachingActions::tapRating(const QString& fieldId, const QString& studentId, const QString& lessonEventId, int k,
                                int current) {
  if (!data_ || fieldId.isEmpty()) return;
  const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<Id>(s.toStdString()); };
  data_->setCustomValue(fieldId.toStdString(), QStringLiteral("rating"), opt(studentId), opt(lessonEventId),
                        k == current ? tq::Json() : tq::Json(k));
}

bool TeachingActions::saveCustomField(const QString& fieldId, const QString& scope, const QString& label, bool showInRow,
                                      bool askOnCreate, bool chart) {
  const auto l = trimmedText(label);
  if (!data_ || !l) return false;
  if (!fieldId.isEmpty()) {
    data_->updateCustomField(fieldId.toStdString(), {{"label", l->toStdString()},
                                                     {"type", "rating"},
                                                     {"options", nullptr},
                                                     {"unit", nullptr},
                                                     {"showInRow", showInRow},
                                                     {"askOnCreate", askOnCreate},
                                                     {"chart", chart}});
    return true;
  }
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
  if (data_ && (step == 1 || step == -1)) data_->moveCustomField(fieldId.toStdString(), step);
}

void TeachingActions::archiveCustomField(const QString& fieldId) {
  if (data_) data_->archiveCustomField(fieldId.toStdString());
}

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

// The screens' rules

QString TeachingRules::fmtDay(double day) const { return teaching::fmtDay(std::int64_t(day)); }
QString TeachingRules::fmtTime(int minutes) const { return teaching::fmtTime(minutes); }
QString TeachingRules::monthTitle(double day) const {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2").arg(kMonthNames[d.month() - 1]).arg(d.year());
}
QString TeachingRules::longDay(double day) const {
  const QDate d = dateOfDay(day);
  return QStringLiteral("%1 %2 %3").arg(kWeekdayNames[d.dayOfWeek() - 1]).arg(d.day()).arg(kMonthNames[d.month() - 1]);
}
QString TeachingRules::weekTitle(double day) const {
  const Day monday = teaching::weekStart(std::int64_t(day));
  return dayAndShortMonth(double(monday)) + QStringLiteral(" \u2013 ") + dayAndShortMonth(double(teaching::addDays(monday, 6)));
}
double TeachingRules::addDays(double day, int n) const { return double(teaching::addDays(std::int64_t(day), n)); }
double TeachingRules::weekStart(double day) const { return double(teaching::weekStart(std::int64_t(day))); }
int TeachingRules::weekday(double day) const { return weekdayMon0(std::int64_t(day)); }

double TeachingRules::moveDay(double day, const QString& view, int step) const {
  const auto v = calendarViewFrom(view);
  return v ? double(moveSelectedDay(std::int64_t(day), *v, step)) : day;
}

QVariantMap TeachingRules::viewSpan(const QString& view, double selected) const {
  const DaySpan span = teaching::viewSpan(calendarViewFrom(view).value_or(CalendarView::month), std::int64_t(selected));
  return {{"from", double(span.from)}, {"to", double(span.to)}};
}

bool TeachingRules::isClosed(double day, const QVariantList& closures) const {
  return isClosedDay(std::int64_t(day), closuresOfVariant(closures));
}

QVariantList TeachingRules::lessonsOn(double day, const QVariantList& occurrences) const {
  QVariantList out;
  for (const QVariant& v : occurrences)
    if (std::int64_t(v.toMap().value("date").toDouble()) == std::int64_t(day)) out << v;
  std::stable_sort(out.begin(), out.end(), [](const QVariant& a, const QVariant& b) {
    return a.toMap().value("startMinutes").toInt() < b.toMap().value("startMinutes").toInt();
  });
  return out;
}

QVariantList TeachingRules::monthCells(double selected, double today, const QVariantList& occurrences,
                                       const QVariantList& closures) const {
  const auto closed = closuresOfVariant(closures);
  const int month = dateOfDay(selected).month();
  QVariantList cells;
  for (const Day day : monthGridDays(std::int64_t(selected))) {
    QStringList statuses;
    for (const QVariant& o : lessonsOn(double(day), occurrences)) statuses << o.toMap().value("status").toString();
    const DayDots dots = dayDots(statuses);
    const bool isClosedDay_ = isClosedDay(day, closed);
    QString label = longDay(double(day));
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

QVariantList TeachingRules::blocks(const QVariantList& lessons, int firstHour) const {
  const auto spans = spansOf(lessons);
  const auto lanes = laneLayout(spans);
  QVariantList out;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const BlockBox box = lessonBlock(spans[i].startMinutes, spans[i].endMinutes - spans[i].startMinutes, firstHour);
    out << QVariantMap{{"lane", lanes[i].lane}, {"lanes", lanes[i].lanes}, {"top", box.top}, {"height", box.height},
                       {"showsMeta", box.showsMeta}};
  }
  return out;
}

QVariantList TeachingRules::activeSlots(const QVariantList& templates, double today) const {
  QVariantList out;
  for (const QVariant& v : templates) {
    const QVariantMap m = v.toMap();
    const QVariant until = m.value("activeUntil");
    if (!m.value("deletedAt").isNull() && m.value("deletedAt").isValid()) continue;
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
  for (const auto& n : teaching::weekNumbers(list)) out << (n ? QVariant(*n) : QVariant::fromValue(nullptr));
  return out;
}

int TeachingRules::registerFirstColumn(const QVariantList& weeks, double today) const {
  std::vector<RegisterWeek> list;
  for (const QVariant& v : weeks) list.push_back({std::int64_t(v.toMap().value("start").toDouble()), 0, false});
  return teaching::registerFirstColumn(list, std::int64_t(today));
}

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
  const auto optNum = [](const QVariantMap& m, const char* key) -> std::optional<double> {
    const QVariant v = m.value(key);
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toDouble();
  };
  if (auto t = optNum(e, "timerStartedAt")) in.timerStartedAt = std::int64_t(*t);
  if (auto a = optNum(e, "actualMinutes")) in.actualMinutes = int(*a);
  in.plannedMinutes = e.value("durationMinutes").toInt();
  if (auto w = optNum(p, "timerWarnMinutes")) in.warnMinutes = int(*w);
  in.nowMs = std::int64_t(nowMs);
  const TimerCard c = teaching::timerCard(in);
  return {{"running", c.running}, {"elapsedSec", double(c.elapsedSec)}, {"figure", c.figure},
          {"caption", c.caption}, {"progress", c.progress}, {"warning", c.warning}};
}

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

}  // namespace tq::teaching
