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

 Q_SIGNALS:
  void recapHandedOver(bool written);

 private:
  void refreshReminders();
  TeachingData* data_;
  TeachingReminders* reminders_;
  foundation::HostFileServices* files_ = nullptr;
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
};

}  // namespace tq::teaching
