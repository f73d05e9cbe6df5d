#pragma once
// What the teacher's screens write and ask, on the QML root as `app.teachingActions`: bookings,
// lesson statuses, the lesson save and its recap, timers, homework, ratings, custom fields, terms
// and closures, each through the data layer and followed by the reminders' planning where lessons
// change. `TeachingRules` (a QML singleton of Tarvello.Teaching) answers the screens' pure rules
// over the rows their hooks hold. Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "teaching/calendar.h"

namespace tq::foundation {
class HostFileServices;
}

namespace tq::teaching {

class TeachingData;
class TeachingReminders;

// An occurrence as the hooks answer it ({key, eventId, lessonId, studentId, date, ...}).
LessonOccurrence occurrenceFromVariant(const QVariantMap& occurrence);

class TeachingActions : public QObject {
  Q_OBJECT
 public:
  TeachingActions(TeachingData* data, TeachingReminders* reminders, QObject* parent = nullptr);
  void setFiles(foundation::HostFileServices* files) { files_ = files; }
  // Asks for the reminder permission when it is not granted, then runs `then` (also when refused);
  // none: `then` at once.
  using PermissionAsker = std::function<void(std::function<void()> then)>;
  void setPermissionAsker(PermissionAsker ask) { askPermission_ = std::move(ask); }

  // The database's clock: the present moment and today's local midnight.
  Q_INVOKABLE double nowMs() const;
  Q_INVOKABLE double today() const;

  // The calendar screen's sync of the coming 8 weeks into the device calendar; this build has none,
  // so it ends before it reads anything.
  Q_INVOKABLE void syncCalendar();

  // A one-off lesson; its id, or empty without a student or with a time outside the day.
  Q_INVOKABLE QString bookLesson(const QString& studentId, double day, int startMinutes, int durationMinutes,
                                 const QVariant& location);
  // The stored lesson event of an occurrence (stored first when it is a template lesson).
  Q_INVOKABLE QString materialize(const QVariantMap& occurrence);
  // Stores the occurrence and sets its status ("done", "excused", "no-show", "cancelled-teacher").
  Q_INVOKABLE QString markLesson(const QVariantMap& occurrence, const QString& status);
  // A make-up for a missed lesson; false when the lesson is gone or no time is given.
  Q_INVOKABLE bool scheduleMakeup(const QString& missedEventId, double day, int startMinutes, int durationMinutes);

  Q_INVOKABLE void startTimer(const QString& eventId);
  Q_INVOKABLE void stopTimer(const QString& eventId);
  Q_INVOKABLE void discardTimer(const QString& eventId);

  // Saves the lesson (status, what was covered, the next focus, the timer, the homework's rollover)
  // and answers the status stored.
  Q_INVOKABLE QString saveLesson(const QString& eventId, const QString& currentStatus, const QString& covered,
                                 const QString& nextFocus, double dueAt);
  // Saves, then answers the recap of the lesson as stored by that save (its length is the one the
  // save stored); empty when the lesson is gone.
  Q_INVOKABLE QString endLessonWithRecap(const QString& eventId, const QString& currentStatus, const QString& covered,
                                         const QString& nextFocus, double dueAt, const QString& dueLabel);
  // Hands the recap over through the save dialog ("lesson-recap-<yyyy-mm-dd>.txt"); a cancel or a
  // failure is ignored, and `recapHandedOver` follows either.
  Q_INVOKABLE void shareRecap(const QString& text, double lessonDay);

  Q_INVOKABLE void toggleTask(const QString& taskId, bool wasDone);
  // New homework (a review when `reviewOfId` is set); false for a blank title.
  Q_INVOKABLE bool addAssignment(const QString& studentId, const QString& lessonEventId, const QString& title,
                                 const QString& description, double dueAt, const QString& reviewOfId);

  // A tap on dot `k` of a rating: stores k, or clears the value when it already is k.
  Q_INVOKABLE void tapRating(const QString& fieldId, const QString& studentId, const QString& lessonEventId, int k,
                             int current);

  // Custom fields made here are ratings without options or unit; the label is trimmed, a blank one
  // changes nothing (false).
  Q_INVOKABLE bool saveCustomField(const QString& fieldId, const QString& scope, const QString& label, bool showInRow,
                                   bool askOnCreate, bool chart);
  Q_INVOKABLE void moveCustomField(const QString& fieldId, int step);
  Q_INVOKABLE void archiveCustomField(const QString& fieldId);

  // Terms and closures; days are local midnights. A term needs both days, a closure its first.
  Q_INVOKABLE bool saveTerm(const QString& termId, const QString& name, double fromDay, double toDay);
  Q_INVOKABLE void removeTerm(const QString& termId);
  // `toDay` below 0: the one day `fromDay`.
  Q_INVOKABLE bool addClosure(const QString& reason, double fromDay, double toDay);
  Q_INVOKABLE void removeClosure(const QString& closureId);

  // The month report of the month holding `day`: the CSV through the save dialog
  // ("teaching-YYYY-MM.csv"), answered by `csvExported` (an empty error when written or
  // cancelled); the summary text, and the summary handed over through the save dialog, answered
  // by `summaryExported` as the CSV is.
  Q_INVOKABLE void exportMonthCsv(double day, bool perStudent);
  Q_INVOKABLE QString monthSummary(double day) const;
  Q_INVOKABLE void shareMonthSummary(double day);
  Q_INVOKABLE QString monthLabel(double day) const;            // "March 2026"
  Q_INVOKABLE double monthStart(double day, int step) const;  // the first of the month `step` months on

  // A student's data rights: everything held about them as JSON through the save dialog, answered
  // by `studentDataExported` (an empty error when written or cancelled); the erasure for good.
  Q_INVOKABLE void exportStudentData(const QString& studentId);
  Q_INVOKABLE bool purgeStudent(const QString& studentId);

  // The teaching reminder preferences, merged over the defaults; a change stores the merged
  // preferences and plans the reminders again (asking for the permission first while one is on).
  Q_INVOKABLE QVariantMap reminderPrefs() const;
  Q_INVOKABLE QVariantMap setReminderPref(const QString& key, const QVariant& value);
  Q_INVOKABLE int pendingMakeups() const;

  // Billing: a patch of the student's columns (camel case; null clears), then the reminders'
  // planning; a payment of more than 0 cents on `day` in the teacher's currency.
  Q_INVOKABLE void updateStudent(const QString& studentId, const QVariantMap& patch);
  Q_INVOKABLE bool recordPayment(const QString& studentId, double day, double cents, const QString& method);

  // The setup wizard: a rate row's stored answer {amountCents (or null), perMinutes} for the places
  // shown ([{key, existingId, kind, name, weekdays}]), and the finish with the pending answers
  // {instruments?, modes?, places?, rates? {row key: {amountCents, perMinutes}}, currency?, skipRates}.
  Q_INVOKABLE QVariantMap storedRateAnswer(const QVariantMap& row, const QVariantList& places) const;
  Q_INVOKABLE void finishSetup(const QVariantMap& answers);
  // A student from the add-student sheet (the form's keys as in add_student.h; -1 for no day or
  // time); the new id, or empty for a blank first name.
  Q_INVOKABLE QString addStudent(const QVariantMap& form);

  // The student screen: stopping ends the slot today and archives the student; deleting takes
  // their lessons, homework and payments with them; the info sheet writes names only when they
  // changed and ends the slot today when the lessons stop being recurring; the slot sheet moves the
  // slot from a week today, or creates one from today.
  Q_INVOKABLE void stopLessons(const QString& studentId, const QString& slotId);
  Q_INVOKABLE void deleteStudent(const QString& studentId);
  Q_INVOKABLE void saveStudentInfo(const QString& studentId, const QVariantMap& info);
  Q_INVOKABLE void saveSlot(const QString& studentId, const QString& slotId, const QVariantMap& slot);

  // The teacher's setup screen, each change stored at once: profile fields (teacherName,
  // instruments, modes), places (created when `placeId` is empty; their id), a rate card row's
  // amount or minutes (the rate's id, created for the row when it had none), and the currency of
  // the profile and of every live rate.
  Q_INVOKABLE void setProfile(const QVariantMap& profile);
  Q_INVOKABLE QString savePlace(const QString& placeId, const QString& kind, const QString& name, const QVariantList& weekdays);
  Q_INVOKABLE void removePlace(const QString& placeId);
  Q_INVOKABLE QString saveRowRate(const QVariantMap& row, const QString& rateId, const QVariantMap& change,
                                  const QString& currency);
  Q_INVOKABLE void setRatesCurrency(const QString& code);

 Q_SIGNALS:
  void recapHandedOver(bool written);
  void csvExported(const QString& error);
  void summaryExported(const QString& error);
  void studentDataExported(const QString& error);

 private:
  void refreshReminders();
  TeachingData* data_;
  TeachingReminders* reminders_;
  foundation::HostFileServices* files_ = nullptr;
  PermissionAsker askPermission_;
  // The save dialog, then the text written where it points; `done` with an empty error when
  // written or cancelled.
  void saveThroughDialog(const QString& title, const QString& fileName, const QString& filterName,
                         const QString& extension, const QString& text, std::function<void(QString)> done);
};

// The screens' pure rules (screen_rules.h) over the rows of the teaching hooks, as QML values.
class TeachingRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString fmtDay(double day) const;
  Q_INVOKABLE QString fmtTime(int minutes) const;
  Q_INVOKABLE QString monthTitle(double day) const;  // "December 2026"
  Q_INVOKABLE QString longDay(double day) const;     // "Thursday 17 December"
  Q_INVOKABLE QString weekTitle(double day) const;   // "14 Dec – 20 Dec"
  Q_INVOKABLE double addDays(double day, int n) const;
  Q_INVOKABLE double weekStart(double day) const;
  Q_INVOKABLE int weekday(double day) const;  // 0 Monday .. 6 Sunday
  Q_INVOKABLE double moveDay(double day, const QString& view, int step) const;
  Q_INVOKABLE QVariantMap viewSpan(const QString& view, double selected) const;  // {from, to}
  Q_INVOKABLE bool isClosed(double day, const QVariantList& closures) const;
  // The month grid: [{day, number, inMonth, closed, isToday, selected, dots: [status], more, label}].
  Q_INVOKABLE QVariantList monthCells(double selected, double today, const QVariantList& occurrences,
                                      const QVariantList& closures) const;
  // The occurrences on `day` by start.
  Q_INVOKABLE QVariantList lessonsOn(double day, const QVariantList& occurrences) const;
  // {firstHour, endHour} of lessons or slots ({startMinutes, durationMinutes}).
  Q_INVOKABLE QVariantMap hourRange(const QVariantList& lessons) const;
  // Per lesson of one column, in the order given: {lane, lanes, top, height, showsMeta}.
  Q_INVOKABLE QVariantList blocks(const QVariantList& lessons, int firstHour) const;
  // The plan's slots: live templates still running on `today`, [{slot, weekday}] by weekday and start.
  Q_INVOKABLE QVariantList activeSlots(const QVariantList& templates, double today) const;
  Q_INVOKABLE QVariantList weekNumbers(const QVariantList& weeks) const;  // number or null per week
  Q_INVOKABLE int registerFirstColumn(const QVariantList& weeks, double today) const;
  // The shown term: `chosenId` when live, else the current one for `today`; null without terms.
  Q_INVOKABLE QVariant shownTerm(const QVariantList& terms, const QString& chosenId, double today) const;
  Q_INVOKABLE QVariantMap timerCard(const QVariant& event, const QVariant& prefs, double nowMs) const;
  // {dueAt, label, bareLabel} from the lesson's day and the next occurrences of the student.
  Q_INVOKABLE QVariantMap homeworkDue(double lessonDay, const QVariantList& occurrences, const QString& studentId) const;
  Q_INVOKABLE QString savedStatus(const QString& current) const;
  Q_INVOKABLE bool isMissed(const QString& status) const;
  // A typed time of day (7:30, 07.30, 0730, 7 30) as minutes; -1 when it is not one.
  Q_INVOKABLE int parseTimeBox(const QString& text) const;
  Q_INVOKABLE QString clockText(int minutes) const;  // 1260 -> "21:00"
  Q_INVOKABLE QString fmtHm(int minutes) const;      // 135 -> "2h 15m"
  Q_INVOKABLE QString fmtMoney(const QVariant& cents, const QString& currency) const;
  // The stats screen's span for "week", "month" or "year" around `nowMs`: {from, to, label}.
  Q_INVOKABLE QVariantMap statsPeriod(const QString& period, double nowMs) const;
  // The teacher's setup over modes {online, inPerson, private, school} and places [{key, kind, name}].
  Q_INVOKABLE QStringList setupSteps(const QVariantMap& modes) const;
  Q_INVOKABLE QVariantList rateRows(const QVariantMap& modes, const QVariantList& places) const;
  Q_INVOKABLE QVariantList shownPlaces(const QVariantMap& modes, const QVariantList& places) const;
  Q_INVOKABLE QString placeIcon(const QString& kind) const;
  Q_INVOKABLE bool privateRoomsApply(const QVariantMap& modes) const;
  Q_INVOKABLE bool schoolsApply(const QVariantMap& modes) const;
  Q_INVOKABLE bool sheetAsksItself(const QString& label) const;
  // The student's first occurrence not called off by the teacher, or null.
  Q_INVOKABLE QVariant nextOccurrence(const QVariantList& occurrences, const QString& studentId) const;
  // The first of the rate rows ([{id, placeId, mode, ...}]) with exactly this place and mode, or null.
  Q_INVOKABLE QVariant findRate(const QVariantList& rates, const QVariant& placeId, const QVariant& mode) const;
};

}  // namespace tq::teaching
